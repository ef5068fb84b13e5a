// Error codes and their texts: the Win32 codes this platform reports for the C library's error
// numbers, the system's own wording of a code (the C library's, or the platform's for reasons
// no error number stands for), and the message table's wording of the HRESULTs and Win32 codes
// the components produce. An error number without a code of its own is kept as an
// application-defined code (bit 29 set), so that its text is never lost.
#include "platform/error_text.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/system.h"
#include "system_text.h"

namespace platform {
namespace {

// Translates errors through constant tables searched from the top, and keeps no state.
// ErrorFromErrno turns an error number into a code and SystemMessage turns a code back into text,
// so both depend on kErrnoCodes and on this bit, below which the raw number sits in the low 16
// bits. The HRESULT side is separate: HResultFromErrno packs an error number into kErrnoBase, and
// Lookup, which serves both FormatMessageA and ErrorText, unpacks it again.
constexpr DWORD kApplicationDefined = 0x20000000u;

// ErrorFromErrno searches by errnoValue and SystemMessage by code. Where rows share a code the way
// back loses detail: EPERM becomes ERROR_ACCESS_DENIED, whose text is then that of EACCES.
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
    {ENOEXEC, ERROR_BAD_FORMAT},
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

// The low 16 bits are left zero for the error number, so error 2 becomes 0xA0FE0002. Lookup
// recognises the form by the upper half alone.
constexpr std::uint32_t kErrnoBase = 0xA0FE0000u;  // severity, customer bit, facility 0x0FE

// The id is unsigned so that HRESULTs, negative as signed values, compare by their bits.
struct Text {
  std::uint32_t id;
  const char* text;
};

// Win32 error codes; their HRESULT form (0x8007xxxx) shares the text.
constexpr Text kWin32[] = {
    {0, "The operation completed successfully."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {11, "An attempt was made to load a program with an incorrect format."},
    {14, "Not enough memory resources are available to complete this operation."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {317, "The system cannot find message text for the message number."},
    {1009, "The configuration registry database is corrupt."},
    {1013, "The configuration registry key could not be written."},
    {1400, "Invalid window handle."},
    {1444, "Invalid thread identifier."},
    {1460, "This operation returned because the timeout period expired."},
    {1816, "Not enough quota is available to process this command."},
};

// Full 32-bit values, searched before kWin32. No row has the upper half 0x8007, so that range
// falls through to the Win32 texts.
constexpr Text kHResults[] = {
    {0x8000FFFFu, "Catastrophic failure"},
    {0x80004001u, "Not implemented"},
    {0x80004002u, "No such interface supported"},
    {0x80004003u, "Invalid pointer"},
    {0x80004004u, "Operation aborted"},
    {0x80004005u, "Unspecified error"},
    {0x8001000Fu, "The data received from the other side of the call is not valid."},
    {0x80010108u, "The object invoked has disconnected from its clients."},
    {0x8001010Eu,
     "The application called an interface that was marshalled for a different thread."},
    {0x8001011Fu, "This operation returned because the timeout period expired."},
    {0x80020001u, "Unknown interface."},
    {0x80020003u, "Member not found."},
    {0x80020004u, "Parameter not found."},
    {0x80020005u, "Type mismatch."},
    {0x80020006u, "Unknown name."},
    {0x80020007u, "No named arguments."},
    {0x80020008u, "Bad variable type."},
    {0x80020009u, "Exception occurred."},
    {0x8002000Au, "Out of present range."},
    {0x8002000Bu, "Invalid index."},
    {0x8002000Eu, "Invalid number of parameters."},
    {0x8002000Fu, "Parameter not optional."},
    {0x8002801Cu, "Error accessing the registry."},
    {0x8002802Bu, "Element not found."},
    {0x80029C4Au, "Error loading type library/DLL."},
    {0x80040110u, "Class does not support aggregation (or class object is remote)"},
    {0x80040111u, "ClassFactory cannot supply requested class"},
    {0x80040150u, "Could not read key from registry"},
    {0x80040151u, "Could not write key to registry"},
    {0x80040154u, "Class not registered"},
    {0x80040200u, "The connection does not exist."},
    {0x80040202u, "The sink cannot be connected to the connection point."},
    {0x800401F3u, "Invalid class string"},
    {0x800401F8u, "DLL for class not found"},
    {0x800401F9u, "Error in the DLL"},
    {0x800401FBu, "Object is not registered"},
    {0x800401FDu, "Object is not connected to server"},
    {0x80080005u, "Server execution failed"},
};

// The first match wins and rows need no order; nullptr means no row has the id.
const char* Find(const Text* table, std::size_t n, std::uint32_t id) {
  for (std::size_t i = 0; i < n; ++i)
    if (table[i].id == id) return table[i].text;
  return nullptr;
}

// Returns an empty string when no source has wording, which FormatMessageA treats as not found.
std::string Lookup(std::uint32_t id) {
  if (const char* t = Find(kHResults, std::size(kHResults), id)) return t;
  // 0x80070005 is masked to 5 and gives "Access is denied.", as does a bare 5. The test on the
  // upper half keeps other facilities, such as 0x80010005, from borrowing that text.
  if (id <= 0xFFFFu || (id & 0xFFFF0000u) == 0x80070000u)
    if (const char* t = Find(kWin32, std::size(kWin32), id & 0xFFFFu)) return t;
  // A zero low half is no error number and must not be given the C library's text for success.
  if ((id & 0xFFFF0000u) == kErrnoBase && (id & 0xFFFFu) != 0) {
    char buffer[256];
    // This form of strerror_r returns the text's address, which need not be buffer, so the result
    // is used rather than buffer. It is copied into a string before buffer goes out of scope, with
    // a full stop added to match the kWin32 rows.
    const char* text = strerror_r(static_cast<int>(id & 0xFFFFu), buffer, sizeof buffer);
    if (text && *text) return std::string(text) + ".";
  }
  return {};
}

}  // namespace

DWORD ErrorFromErrno(int errnoValue) {
  for (const ErrnoCode& row : kErrnoCodes)
    if (row.errnoValue == errnoValue) return row.code;
  // Only a number that fits the low 16 bits can be packed: 110, if it had no row, would become
  // 0x2000006E. Zero, negative and larger values become the general failure, so the result never
  // reads as success.
  return errnoValue > 0 && errnoValue < 0x10000 ? kApplicationDefined | static_cast<DWORD>(errnoValue)
                                                 : kErrorGenFailure;
}

std::string SystemMessage(DWORD code) {
  int errnoValue = 0;
  // Undoes the packing of ErrorFromErrno. A bare 0x20000000 leaves errnoValue at zero and ends as
  // "Error 536870912".
  if ((code & 0xFFFF0000u) == kApplicationDefined) errnoValue = static_cast<int>(code & 0xFFFFu);
  // The errnoValue test keeps an unpacked number and also makes the first matching row win, so
  // ERROR_INVALID_HANDLE gets the text of EBADF, not of ESRCH.
  for (const ErrnoCode& row : kErrnoCodes)
    if (!errnoValue && row.code == code) errnoValue = row.errnoValue;
  if (errnoValue) return std::strerror(errnoValue);
  // Reached only when no error number was found, so a code listed in both tables would take the C
  // library's text.
  for (const OwnText& row : kOwnTexts)
    if (row.code == code) return row.text;
  if (code == 0) return "Success";
  return "Error " + std::to_string(code);
}

// Zero and negative values count as success. The mask keeps the number out of the severity and
// facility bits.
HRESULT HResultFromErrno(int error) {
  if (error <= 0) return S_OK;
  return MakeHResult(kErrnoBase | (static_cast<std::uint32_t>(error) & 0xFFFFu));
}

// Returns the length without the terminating null, or 0 with the last error set. The message is
// the Lookup text plus a line break, and nothing is written to buffer on failure.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD id, DWORD, LPSTR buffer, DWORD size,
                     void*) {
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & (FORMAT_MESSAGE_FROM_STRING | 0x100u)) ||
      !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  (void)source;
  std::string text = Lookup(id);
  if (text.empty()) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  text += "\r\n";
  // The size must cover the text, the line break and the null: "Invalid pointer" has 15
  // characters, needs 18 and returns 17.
  if (text.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

// Gives the wording without a line break, and an empty string for an unknown id.
std::string ErrorText(HRESULT id) {
  return Lookup(static_cast<std::uint32_t>(id));
}

}  // namespace platform
