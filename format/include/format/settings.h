// Limits that keep a hostile file from taking the machine: each is a DWORD value under the
// module's key "Software\Quorvanes\OrvexQDW" (HKEY_CURRENT_USER first, then
// HKEY_LOCAL_MACHINE), and a process may set its own for itself. Zero or a value of another
// type counts as not set.
#pragma once

#include "platform/wintypes.h"

namespace format {

enum class Limit {
  // The largest plain file a compressed container may expand to, in bytes.
  kMaxExpandedSize,
  // The most elements one scene build may make: segments, primitives and their points.
  kMaxSceneElements,
};

struct LimitInfo {
  Limit limit;
  const char* name;  // the registry value's name
  DWORD defaultValue;
};

inline constexpr char kSettingsKey[] = "Software\\Quorvanes\\OrvexQDW";
inline constexpr LimitInfo kLimits[] = {
    {Limit::kMaxExpandedSize, "MaxExpandedSize", 256u << 20},
    {Limit::kMaxSceneElements, "MaxSceneElements", 20'000'000u},
};

// The value in force: the process's own, else the registry's, else the default.
DWORD LimitValue(Limit limit);
// Sets the process's own value (0 forgets it); false for a name that is no limit.
bool SetProcessLimit(const char* name, DWORD value);

}  // namespace format
