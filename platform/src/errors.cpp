// System error codes: the Win32 codes this platform reports for the system's errno values, and
// their text. An errno without a code of its own is kept as an application-defined code (bit
// 29 set), so that its text is never lost.
#include <cerrno>
#include <cstring>
#include <string>

#include "errors_internal.h"
#include "platform/system.h"

namespace platform {
namespace {

constexpr DWORD kApplicationDefined = 0x20000000u;

struct ErrnoCode {
  int errnoValue;
  DWORD code;
};

// The first row of a code gives its text; later rows only map further errno values to it.
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EMFILE, kErrorTooManyOpenFiles},
    {ENFILE, kErrorTooManyOpenFiles},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ESRCH, ERROR_INVALID_HANDLE},
    {ECHILD, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EROFS, kErrorWriteProtect},
    {EXDEV, kErrorNotSameDevice},
    {EIO, kErrorIoDevice},
    {ETXTBSY, kErrorSharingViolation},
    {EOPNOTSUPP, kErrorNotSupported},
    {ENXIO, kErrorDeviceNotExist},
    {ENODEV, kErrorDeviceNotExist},
    {EEXIST, ERROR_FILE_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EPIPE, kErrorBrokenPipe},
    {ENOSPC, kErrorDiskFull},
    {ENOTEMPTY, kErrorDirNotEmpty},
    {EBUSY, kErrorBusy},
    {ENAMETOOLONG, kErrorFilenameTooLong},
    {EFBIG, kErrorFileTooLarge},
    {EDQUOT, kErrorDiskQuotaExceeded},
    {ELOOP, kErrorCantResolveFilename},
};

// Codes that no errno stands for: the platform's own reasons.
struct OwnText {
  DWORD code;
  const char* text;
};
constexpr OwnText kOwnTexts[] = {
    {kErrorInvalidData, "Invalid data"},
    {kErrorBadFileType, "Not a regular file"},
    {kErrorFileCorrupt, "File is damaged"},
    {kErrorNotEnoughQuota, "Not enough quota"},
    {kErrorInsufficientBuffer, "Buffer too small"},
    {kErrorGenFailure, "System failure"},
};

}  // namespace

DWORD ErrorFromErrno(int errnoValue) {
  for (const ErrnoCode& row : kErrnoCodes)
    if (row.errnoValue == errnoValue) return row.code;
  return errnoValue > 0 && errnoValue < 0x10000 ? kApplicationDefined | static_cast<DWORD>(errnoValue)
                                                 : kErrorGenFailure;
}

std::string SystemMessage(DWORD code) {
  int errnoValue = 0;
  if ((code & 0xFFFF0000u) == kApplicationDefined) errnoValue = static_cast<int>(code & 0xFFFFu);
  for (const ErrnoCode& row : kErrnoCodes)
    if (!errnoValue && row.code == code) errnoValue = row.errnoValue;
  if (errnoValue) return std::strerror(errnoValue);
  for (const OwnText& row : kOwnTexts)
    if (row.code == code) return row.text;
  if (code == 0) return "Success";
  return "Error " + std::to_string(code);
}

}  // namespace platform
