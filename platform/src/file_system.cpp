// File attributes and copies on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "system_text.h"

namespace platform {

namespace {

// Answers questions about files by path and copies files, keeping no state between calls. Failing
// BOOL functions end in FailWith, which sets the last error and yields FALSE in one expression.
// CopyFileA fills a temporary file through WriteAll and only then gives it the target's name, so a
// failed copy leaves no partial target.
BOOL FailWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Continues after short writes and interruptions; a write of zero bytes counts as failure, which
// prevents an endless loop.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

DWORD GetFileAttributesA(LPCSTR path) {
  struct stat st;
  if (!path || !*path || ::stat(path, &st) != 0) {
    // Without a path stat was not called, so errno means nothing here.
    SetLastError(path && *path ? ErrorFromErrno(errno) : ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  // Judges by the owner's write bit alone, not by what the caller may do.
  return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
  struct stat st;
  if (!path || ::stat(path, &st) != 0) return FailWith(path ? ErrorFromErrno(errno) : ERROR_INVALID_PARAMETER);
  // Read-only clears all three write bits, but undoing it restores only the owner's: 0664 becomes
  // 0444, then 0644.
  const mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)
                                                             : st.st_mode | S_IWUSR;
  return ::chmod(path, mode & 07777) == 0 ? TRUE : FailWith(ErrorFromErrno(errno));
}

bool FileExists(std::string_view path) {
  const std::string p(path);
  const DWORD attributes = GetFileAttributesA(p.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsSameFile(std::string_view a, std::string_view b) {
  struct stat x, y;
  return ::stat(std::string(a).c_str(), &x) == 0 && ::stat(std::string(b).c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  if (!from || !to || !*to) return FailWith(ERROR_INVALID_PARAMETER);
  struct stat st;
  // lstat makes a dangling link count as existing too.
  if (failIfExists && ::lstat(to, &st) == 0) return FailWith(ERROR_FILE_EXISTS);
  const int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return FailWith(ErrorFromErrno(errno));
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(in);
    return FailWith(ERROR_ACCESS_DENIED);
  }
  // In the target's own folder, so that link and rename stay within one file system.
  std::string temporary = std::string(to) + ".XXXXXX";
  const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (out < 0) {
    const DWORD error = ErrorFromErrno(errno);
    ::close(in);
    return FailWith(error);
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAll(out, buffer, static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  // Taken now because fchmod and close may overwrite errno.
  const DWORD error = ok ? 0 : ErrorFromErrno(errno);
  ok = ok && ::fchmod(out, st.st_mode & 0777) == 0;
  ok = ::close(out) == 0 && ok;
  ::close(in);
  // link fails if the name has been taken since the check above; rename replaces it in one step.
  if (ok && failIfExists && ::link(temporary.c_str(), to) != 0) ok = false;
  else if (ok && !failIfExists && ::rename(temporary.c_str(), to) != 0) ok = false;
  const DWORD finalError = ok ? 0 : error ? error : ErrorFromErrno(errno);
  // After link the temporary name still exists and must go; after rename it is already gone.
  if (!ok || failIfExists) ::unlink(temporary.c_str());
  return ok ? TRUE : FailWith(finalError);
}

// The parts joined give the path again: with '/' as separator, "a/b.tar.gz" splits into "a/",
// "b.tar" and ".gz".
PathParts SplitPath(std::string_view path) {
  PathParts parts;
  const std::size_t slash = path.rfind(kPathSeparator);
  const std::size_t nameAt = slash == std::string_view::npos ? 0 : slash + 1;
  parts.folder = std::string(path.substr(0, nameAt));
  const std::string_view file = path.substr(nameAt);
  const std::size_t dot = file.rfind('.');
  parts.name = std::string(file.substr(0, dot));
  if (dot != std::string_view::npos) parts.extension = std::string(file.substr(dot));
  return parts;
}

}  // namespace platform
