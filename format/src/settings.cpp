/*
 * Finds the value of a limit by taking the first nonzero one from the process's own setting, the
 * current user's registry, the machine's registry and the built-in default. Process settings are
 * atomics, so one thread may set a limit while another reads it.
 */
#include "format/settings.h"

#include <atomic>
#include <cstring>

#include "platform/registry.h"

namespace format {
namespace {

constexpr bool InLimitOrder() {
  for (std::size_t i = 0; i < std::size(kLimits); ++i)
    if (static_cast<std::size_t>(kLimits[i].limit) != i) return false;
  return true;
}
static_assert(InLimitOrder(), "kLimits is indexed by Limit");

std::atomic<DWORD> g_processLimits[std::size(kLimits)] = {};

DWORD RegistryValue(HKEY hive, const char* name) {
  HKEY key = nullptr;
  if (platform::RegOpenKeyExA(hive, kSettingsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
  DWORD type = REG_NONE, value = 0, size = sizeof value;
  const LONG rc = platform::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  platform::RegCloseKey(key);
  // A value of another type or size counts as 0, which LimitValue takes as not set.
  return rc == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value ? value : 0;
}

}  // namespace

DWORD LimitValue(Limit limit) {
  const auto index = static_cast<std::size_t>(limit);
  if (const DWORD own = g_processLimits[index].load()) return own;
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    if (const DWORD stored = RegistryValue(hive, kLimits[index].name)) return stored;
  return kLimits[index].defaultValue;
}

bool SetProcessLimit(const char* name, DWORD value) {
  for (std::size_t i = 0; i < std::size(kLimits); ++i)
    if (name && std::strcmp(name, kLimits[i].name) == 0) {
      // Storing 0 removes the process's setting, and the registry decides again.
      g_processLimits[i] = value;
      return true;
    }
  return false;
}

}  // namespace format
