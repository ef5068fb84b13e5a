// What the result of loading a drawing means, in words: one table of result codes with their
// names and sentences, for every front end that reports a load.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace format {

// A scene build that would make more elements than the MaxSceneElements limit allows
// (HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_QUOTA)).
inline constexpr HRESULT kSceneLimitExceeded = MakeHResult(0x80070718u);

// The name of a result code as a load reports it (the module's codes overlap numerically;
// a load gives the file's), in hex when it has none.
std::string LoadResultName(HRESULT hr);
// The name of a result code as a class record's Read or Write reports it (the savable
// object's codes), in hex when it has none.
std::string RecordResultName(HRESULT hr);

// "sentence[: the system's reason] (NAME)" for a failed load, from its result code and the
// system error it left (0 when none): "cannot open: No such file or directory
// (ILodestarFile_E_OPENFAILED)".
std::string DescribeLoadResult(HRESULT hr, DWORD systemError);

}  // namespace format
