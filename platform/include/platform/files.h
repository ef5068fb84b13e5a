// File attributes, whole-file copies and the parts of a path, as the components use them.
#pragma once

#include <string>
#include <string_view>

#include "platform/system.h"

inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;

namespace platform {

// The separator of folders in a path.
inline constexpr char kPathSeparator = '/';

// FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_READONLY when the owner cannot write,
// else FILE_ATTRIBUTE_NORMAL; INVALID_FILE_ATTRIBUTES when the path cannot be queried.
QDW_PLATFORM_API DWORD GetFileAttributesA(LPCSTR path);
// Only the read-only attribute changes anything: it takes the write permissions away, or gives
// the owner's back.
QDW_PLATFORM_API BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);
// True when the path names something that is not a folder.
QDW_PLATFORM_API bool FileExists(std::string_view path);
// True when both paths name the same existing file (through links too).
QDW_PLATFORM_API bool IsSameFile(std::string_view a, std::string_view b);
// Copies a file whole. The copy is written beside the destination and renamed over it, so it
// appears only complete, and whatever stood at the destination (a link too) is replaced, never
// written through. failIfExists: fails with ERROR_FILE_EXISTS when the destination exists.
QDW_PLATFORM_API BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);

// A path's folder (with its trailing separator; empty for a bare name), the name without
// extension, and the extension with its dot (from the last dot of the name; empty without).
struct PathParts {
  std::string folder;
  std::string name;
  std::string extension;
};
QDW_PLATFORM_API PathParts SplitPath(std::string_view path);

}  // namespace platform
