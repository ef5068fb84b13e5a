// Files, temporary files and the per-thread last error, on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "handles.h"
#include "platform/system.h"
#include "system_text.h"

namespace {

// Provides Win32-style file calls over POSIX descriptors, each wrapped in a FileHandle. Handles
// are made by NewHandle or taken from the fixed set in GetStdHandle, and the calls that receive
// one unwrap it through AsFile. Failures of system calls pass through FailWithErrno into this
// variable, which is separate for each thread. Calls whose failure value can also be a valid
// result set it to zero on success, so that callers can tell the two apart.
thread_local DWORD t_lastError = 0;

}  // namespace

namespace platform {

// Takes ownership of fd: it is closed here if the allocation fails, so callers need no cleanup of
// their own.
HANDLE NewHandle(int fd) {
  auto* h = new (std::nothrow) FileHandle{fd};
  if (!h) {
    ::close(fd);
    t_lastError = ERROR_NOT_ENOUGH_MEMORY;
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// Rejects only null and INVALID_HANDLE_VALUE. Any other value is taken for a live FileHandle, so a
// handle must not be used after CloseHandle.
FileHandle* AsFile(HANDLE h) {
  if (!h || h == INVALID_HANDLE_VALUE) {
    t_lastError = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  return static_cast<FileHandle*>(h);
}

// Call it before anything else can change errno. It returns FALSE so that a caller can return its
// result directly.
BOOL FailWithErrno() {
  t_lastError = ErrorFromErrno(errno);
  return FALSE;
}

DWORD GetFileType(HANDLE file) {
  FileHandle* f = AsFile(file);
  struct stat st;
  if (!f || ::fstat(f->fd, &st) != 0) {
    if (f) FailWithErrno();
    return kFileTypeUnknown;
  }
  // kFileTypeUnknown is also the answer for a file of another kind; a last error of zero sets that
  // apart from failure.
  t_lastError = 0;
  if (S_ISREG(st.st_mode)) return kFileTypeDisk;
  if (S_ISCHR(st.st_mode)) return kFileTypeChar;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return kFileTypePipe;
  return kFileTypeUnknown;
}

HANDLE GetStdHandle(DWORD which) {
  // Static, so repeated calls give the same pointers and all threads share them.
  static FileHandle streams[] = {{0}, {1}, {2}};
  switch (which) {
    case STD_INPUT_HANDLE: return &streams[0];
    case STD_OUTPUT_HANDLE: return &streams[1];
    case STD_ERROR_HANDLE: return &streams[2];
    default:
      t_lastError = ERROR_INVALID_PARAMETER;
      return INVALID_HANDLE_VALUE;
  }
}

BOOL GetConsoleMode(HANDLE console, DWORD* mode) {
  FileHandle* f = AsFile(console);
  if (!f || !mode) return FALSE;
  if (!::isatty(f->fd)) return FailWithErrno();
  *mode = 0;
  return TRUE;
}

HANDLE CreateUnnamedTemporaryFile() {
  char dir[MAX_PATH];
  const DWORD length = GetTempPathA(sizeof dir, dir);
  // GetTempPathA returns the size it needs when the buffer is too small, so a result of at least
  // the buffer size means dir was not filled.
  if (length == 0 || length >= sizeof dir) {
    t_lastError = kErrorFilenameTooLong;
    return INVALID_HANDLE_VALUE;
  }
  // The file never has a name, and its storage is released when the last descriptor closes.
  int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These errors are taken to mean that unnamed files are not supported here; others are reported
  // below.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a name drawn at random, created exclusively and
    // removed at once.
    char name[MAX_PATH];
    if (GetTempFileNameA(dir, "QDW", 0, name) == 0) return INVALID_HANDLE_VALUE;
    // The file exists already, so there is no O_CREAT, and O_NOFOLLOW refuses a link found under
    // that name.
    fd = ::open(name, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // Saved because unlink may overwrite the errno that the failure branch reports.
    const int openError = errno;
    ::unlink(name);
    errno = openError;
  }
  if (fd < 0) {
    FailWithErrno();
    return INVALID_HANDLE_VALUE;
  }
  t_lastError = 0;
  return NewHandle(fd);
}

}  // namespace platform

using platform::AsFile;
using platform::FailWithErrno;
using platform::FileHandle;

namespace platform {

DWORD QDW_STDCALL GetLastError() { return t_lastError; }
void QDW_STDCALL SetLastError(DWORD error) { t_lastError = error; }

HANDLE QDW_STDCALL CreateFileA(LPCSTR name, DWORD access, DWORD, void*, DWORD disposition, DWORD attributes,
                               HANDLE) {
  if (!name || !*name) {
    t_lastError = ERROR_PATH_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  int flags = O_CLOEXEC;
  if (attributes & platform::kFileFlagOpenReparsePoint) flags |= O_NOFOLLOW;
  bool r = access & GENERIC_READ, w = access & GENERIC_WRITE;
  // With neither access bit set the file is opened for reading.
  flags |= r && w ? O_RDWR : w ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: t_lastError = ERROR_INVALID_PARAMETER; return INVALID_HANDLE_VALUE;
  }
  // Opened without waiting: a FIFO would otherwise block here until a peer opens it. Reads
  // and writes then wait as usual.
  int fd = ::open(name, flags | O_NONBLOCK, 0666);
  if (fd < 0) {
    FailWithErrno();
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  // A directory can be opened for reading on POSIX, so it has to be refused explicitly.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    t_lastError = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  // Removes only O_NONBLOCK and keeps the other status flags. Left set, it would make reads from
  // an empty pipe fail instead of wait.
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    FailWithErrno();
    ::close(fd);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = platform::NewHandle(fd);
  // On failure the error set by NewHandle must stay.
  if (h != INVALID_HANDLE_VALUE) t_lastError = 0;
  return h;
}

// Reads until the request is filled or the file ends, so on a pipe it waits for further data
// instead of returning the first piece.
BOOL QDW_STDCALL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void*) {
  FileHandle* f = AsFile(file);
  if (read) *read = 0;
  if (!f || (!buffer && toRead)) return FALSE;
  DWORD done = 0;
  while (done < toRead) {
    ssize_t n = ::read(f->fd, static_cast<char*>(buffer) + done, toRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailWithErrno();
    }
    if (n == 0) break;  // end of file: a short read is success
    done += static_cast<DWORD>(n);
  }
  if (read) *read = done;
  return TRUE;
}

BOOL QDW_STDCALL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void*) {
  FileHandle* f = AsFile(file);
  if (written) *written = 0;
  if (!f || (!buffer && toWrite)) return FALSE;
  DWORD done = 0;
  while (done < toWrite) {
    ssize_t n = ::write(f->fd, static_cast<const char*>(buffer) + done, toWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A failure part way still reports how many bytes were written before it.
      if (written) *written = done;
      return FailWithErrno();
    }
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  return TRUE;
}

DWORD QDW_STDCALL SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
  FileHandle* f = AsFile(file);
  if (!f) return INVALID_SET_FILE_POINTER;
  // The low half is made unsigned first, or a set top bit would spread over the high half: high 1
  // and low 16 give 0x100000010. Without a high half the distance stays signed, so -16 moves back.
  off_t offset = distanceHigh ? static_cast<off_t>((static_cast<std::int64_t>(*distanceHigh) << 32) |
                                                   static_cast<std::uint32_t>(distance))
                              : static_cast<off_t>(distance);
  // Any method other than the first two counts from the end.
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  off_t pos = ::lseek(f->fd, offset, whence);
  if (pos < 0) {
    FailWithErrno();
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<std::int64_t>(pos) >> 32);
  // The low half of a valid position can equal INVALID_SET_FILE_POINTER; a last error of zero
  // marks it as valid.
  t_lastError = 0;
  return static_cast<DWORD>(pos);
}

DWORD QDW_STDCALL GetFileSize(HANDLE file, DWORD* sizeHigh) {
  FileHandle* f = AsFile(file);
  struct stat st;
  if (!f || ::fstat(f->fd, &st) != 0) {
    if (f) FailWithErrno();
    return INVALID_FILE_SIZE;
  }
  // A file of 5 GiB gives high 1 and low 1073741824. Without sizeHigh the caller gets only the low
  // half.
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_size) >> 32);
  t_lastError = 0;
  return static_cast<DWORD>(st.st_size);
}

BOOL QDW_STDCALL FlushFileBuffers(HANDLE file) {
  FileHandle* f = AsFile(file);
  if (!f) return FALSE;
  return ::fsync(f->fd) == 0 ? TRUE : FailWithErrno();
}

BOOL QDW_STDCALL SetEndOfFile(HANDLE file) {
  FileHandle* f = AsFile(file);
  if (!f) return FALSE;
  // Moving by zero only reads the current position, which becomes the new length.
  const off_t at = ::lseek(f->fd, 0, SEEK_CUR);
  if (at < 0) return FailWithErrno();
  return ::ftruncate(f->fd, at) == 0 ? TRUE : FailWithErrno();
}

// The FileHandle is freed even when close reports an error, so the handle must not be closed
// again.
BOOL QDW_STDCALL CloseHandle(HANDLE handle) {
  FileHandle* f = AsFile(handle);
  if (!f) return FALSE;
  int rc = ::close(f->fd);
  delete f;
  return rc == 0 ? TRUE : FailWithErrno();
}

BOOL QDW_STDCALL DeleteFileA(LPCSTR name) {
  if (!name) return FALSE;
  return ::unlink(name) == 0 ? TRUE : FailWithErrno();
}

BOOL QDW_STDCALL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (!from || !to) return FALSE;
  // rename replaces an existing target without asking, so the refusal has to come first.
  if (!(flags & MOVEFILE_REPLACE_EXISTING) && ::access(to, F_OK) == 0) {
    t_lastError = ERROR_FILE_EXISTS;
    return FALSE;
  }
  return ::rename(from, to) == 0 ? TRUE : FailWithErrno();
}

DWORD QDW_STDCALL GetTempPathA(DWORD bufferChars, LPSTR buffer) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = dir && *dir ? dir : "/tmp";
  if (path.back() != '/') path += '/';
  // When the path does not fit, the result counts the null; on success it does not. For "/tmp/" a
  // buffer of 5 returns 6 untouched, and a buffer of 6 is filled and returns 5.
  if (!buffer || bufferChars <= path.size()) return static_cast<DWORD>(path.size() + 1);
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

unsigned QDW_STDCALL GetTempFileNameA(LPCSTR dir, LPCSTR prefix, unsigned unique, LPSTR buffer) {
  if (!dir || !buffer) {
    t_lastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  std::string base = dir;
  if (!base.empty() && base.back() != '/') base += '/';
  // At most three characters of the prefix are used; a null prefix adds nothing.
  base.append(prefix ? prefix : "", 0, prefix ? std::min<std::size_t>(3, std::strlen(prefix)) : 0);
  auto compose = [&](unsigned number) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X.tmp", number);
    return base + hex;
  };
  // A number given by the caller is only put into the name; no file is created or checked. 0x1F
  // with prefix "QDW" ends in "QDW1F.tmp".
  if (unique != 0) {
    std::string name = compose(unique);
    if (name.size() >= MAX_PATH) return t_lastError = ERROR_INVALID_PARAMETER, 0;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return unique;
  }
  // The name is drawn from the system's random source and the file created exclusively,
  // so another process can neither predict nor pre-create it.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The low bit is forced on because a result of 0 means failure.
    unsigned number = random() | 1u;
    std::string name = compose(number);
    if (name.size() >= MAX_PATH) return t_lastError = ERROR_INVALID_PARAMETER, 0;
    int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      std::memcpy(buffer, name.c_str(), name.size() + 1);
      t_lastError = 0;
      return number;
    }
    // Only a name already taken is worth another draw; other errors would recur.
    if (errno != EEXIST) return FailWithErrno(), 0;
  }
  t_lastError = ERROR_FILE_EXISTS;
  return 0;
}

}  // namespace platform


namespace platform {

// Unlike GetTempFileNameA it uses the whole prefix and sets no length limit. The extension comes
// without its dot, the empty file is left in place for the caller, and *name changes only on
// success.
bool CreateUniqueFile(const std::string& dir, std::string_view prefix, std::string_view extension,
                      std::string* name) {
  std::string base = dir;
  if (!base.empty() && base.back() != '/') base += '/';
  base.append(prefix);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(random()));
    std::string candidate = base + hex;
    if (!extension.empty()) candidate.append(".").append(extension);
    const int fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      *name = std::move(candidate);
      t_lastError = 0;
      return true;
    }
    // FailWithErrno returns FALSE, so this records the error and yields false.
    if (errno != EEXIST) return FailWithErrno() != FALSE;
  }
  t_lastError = ERROR_FILE_EXISTS;
  return false;
}

}  // namespace platform
