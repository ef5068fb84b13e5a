// Folder listings and file identities on POSIX.
#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "system_text.h"

namespace platform {

// Lists a folder's entries with their attributes, and identifies files by device and inode.
// ListFolder clears the caller's vector before reading and again if reading fails, so no partial
// listing gets out. Both functions report failure as FALSE with the last error set.
BOOL ListFolder(LPCSTR path, std::vector<FolderEntry>* entries) {
  if (!path || !*path || !entries) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  entries->clear();
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* folder = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!folder) {
    SetLastError(ErrorFromErrno(errno));
    // Once fdopendir succeeds the stream owns fd and closedir closes it; only a failed fdopendir
    // leaves it to be closed here.
    if (fd >= 0) ::close(fd);
    return FALSE;
  }
  for (;;) {
    // readdir returns null both at the end and on error; only errno tells them apart.
    errno = 0;
    const dirent* e = ::readdir(folder);
    if (!e) break;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    FolderEntry entry{e->d_name, 0};
    struct stat st;
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      entry.attributes |= kFileAttributeReparsePoint;
    // This call follows links, so a link also gets its target's kind, while a dangling one keeps
    // only the link attribute.
    if (::fstatat(fd, e->d_name, &st, 0) == 0)
      entry.attributes |= S_ISDIR(st.st_mode)   ? FILE_ATTRIBUTE_DIRECTORY
                          : S_ISREG(st.st_mode) ? FILE_ATTRIBUTE_NORMAL
                                                : kFileAttributeDevice;
    if (e->d_name[0] == '.') entry.attributes |= kFileAttributeHidden;
    entries->push_back(std::move(entry));
  }
  const int failure = errno;
  ::closedir(folder);
  if (failure) {
    entries->clear();
    SetLastError(ErrorFromErrno(failure));
    return FALSE;
  }
  // readdir promises no order. Names compare by bytes, so "B" precedes "a".
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return TRUE;
}

BOOL GetFileIdentity(LPCSTR path, FileIdentity* identity) {
  struct stat st;
  if (!path || !*path || !identity) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (::stat(path, &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  identity->volume = static_cast<std::uint64_t>(st.st_dev);
  identity->index = static_cast<std::uint64_t>(st.st_ino);
  return TRUE;
}

}  // namespace platform
