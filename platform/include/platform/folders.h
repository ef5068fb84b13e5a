// Folders as a walk over them needs them: what a folder holds, what each entry is, and which
// paths reach the same file or folder (so that a walk through links meets each one once and
// never goes round a loop).
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace platform {

// Attributes of a folder entry besides FILE_ATTRIBUTE_DIRECTORY and FILE_ATTRIBUTE_NORMAL (a
// regular file).
inline constexpr DWORD kFileAttributeHidden = 0x2;   // hidden: here, a name beginning with '.'
inline constexpr DWORD kFileAttributeDevice = 0x40;  // a FIFO, socket or device
inline constexpr DWORD kFileAttributeReparsePoint = 0x400;  // the name is a symbolic link

struct FolderEntry {
  std::string name;  // the bytes the folder stores
  // What the name reaches, through a link too: FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_NORMAL
  // or kFileAttributeDevice, none of them for a link that reaches nothing; with
  // kFileAttributeHidden and kFileAttributeReparsePoint added where they hold.
  DWORD attributes = 0;
};

// The entries of the folder at path but "." and "..", in the order of their names' bytes, so
// that every walk meets them alike. FALSE with the last error when the folder cannot be read.
QDW_PLATFORM_API BOOL ListFolder(LPCSTR path, std::vector<FolderEntry>* entries);

// What a path reaches after links: a volume and an index on it, equal for two paths exactly
// when they reach the same file or folder.
struct FileIdentity {
  std::uint64_t volume = 0, index = 0;
  auto operator<=>(const FileIdentity&) const = default;
};
// FALSE with the last error when nothing can be reached at path.
QDW_PLATFORM_API BOOL GetFileIdentity(LPCSTR path, FileIdentity* identity);

}  // namespace platform
