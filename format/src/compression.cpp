#include "format/compression.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>

#include "base/utf8.h"
#include "format/header.h"
#include "format/settings.h"

namespace format {
namespace {

// Closes a handle when it goes out of scope.
struct HandleCloser {
  HANDLE h;
  ~HandleCloser() {
    if (h != INVALID_HANDLE_VALUE) platform::CloseHandle(h);
  }
};

bool Refuse(DWORD reason) {
  platform::SetLastError(reason);
  return false;
}

// Expansion through fixed buffers: the result is what one-call `uncompress` into S bytes
// gives (the stream must end within S bytes; bytes after its end are ignored), without
// holding the payload and the expansion in memory.
bool Inflate(HANDLE in, HANDLE out, std::uint64_t payload, std::uint64_t expanded) {
  constexpr std::size_t kChunk = 256 * 1024;
  std::unique_ptr<unsigned char[]> input(new (std::nothrow) unsigned char[kChunk]);
  std::unique_ptr<unsigned char[]> output(new (std::nothrow) unsigned char[kChunk]);
  if (!input || !output) return Refuse(ERROR_NOT_ENOUGH_MEMORY);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return Refuse(ERROR_NOT_ENOUGH_MEMORY);
  std::uint64_t unread = payload, produced = 0;
  DWORD reason = platform::kErrorInvalidData;
  bool ok = false;
  for (;;) {
    if (z.avail_in == 0 && unread > 0) {
      DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(unread, kChunk)), read = 0;
      if (!platform::ReadFile(in, input.get(), want, &read, nullptr)) {
        reason = platform::GetLastError();
        break;
      }
      if (read != want) break;  // the file ended early
      unread -= want;
      z.next_in = input.get();
      z.avail_in = want;
    }
    // With all S bytes out, one byte of room shows whether the stream wants to give more.
    const uInt room = static_cast<uInt>(std::min<std::uint64_t>(expanded - produced, kChunk));
    unsigned char probe = 0;
    z.next_out = room ? output.get() : &probe;
    z.avail_out = room ? room : 1;
    const uInt offered = z.avail_out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) break;  // corrupt stream
    const DWORD got = offered - z.avail_out;
    if (!room && got) break;  // more than S bytes
    DWORD written = 0;
    if (got && !platform::WriteFile(out, output.get(), got, &written, nullptr)) {
      reason = platform::GetLastError();
      break;
    }
    produced += got;
    if (rc == Z_STREAM_END) {
      ok = true;
      break;
    }
    if (z.avail_in == 0 && unread == 0) break;  // the payload ends before the stream does
    if (rc == Z_BUF_ERROR && z.avail_in != 0) break;  // no progress possible
  }
  inflateEnd(&z);
  return ok || Refuse(reason);
}

}  // namespace

bool ExpandContainer(HANDLE in, HANDLE out) {
  FileHeader header;
  if (platform::SetFilePointer(in, 0, nullptr, FILE_BEGIN) != 0) return false;
  const HeaderRead read = ReadHeader(in, &header);
  if (read == HeaderRead::kFailed) return false;
  if (read == HeaderRead::kShort || !header.HasSignature())
    return Refuse(platform::kErrorInvalidData);

  DWORD sizeHigh = 0;
  const DWORD sizeLow = platform::GetFileSize(in, &sizeHigh);
  if (sizeLow == INVALID_FILE_SIZE && platform::GetLastError() != 0) return false;
  const std::uint64_t payload = ((std::uint64_t{sizeHigh} << 32) | sizeLow) - kHeaderSize;
  const std::uint64_t expanded = header.Field();
  // Both bounds before anything is written: the stored size must be one deflate could produce
  // from this payload, and within the limit.
  if (payload == 0 || payload > 0xFFFFFFFFu || expanded > payload * kMaxDeflateRatio + 64)
    return Refuse(platform::kErrorInvalidData);
  if (expanded > LimitValue(Limit::kMaxExpandedSize)) return Refuse(platform::kErrorFileTooLarge);

  const LONG start = static_cast<LONG>(platform::SetFilePointer(out, 0, nullptr, FILE_CURRENT));
  if (Inflate(in, out, payload, expanded)) return true;
  // Never part of an expansion: the output is emptied again, keeping the reason.
  const DWORD reason = platform::GetLastError();
  platform::SetFilePointer(out, start, nullptr, FILE_BEGIN);
  platform::SetEndOfFile(out);
  return Refuse(reason);
}

HRESULT QDWCompression::UncompressQDW(LPCWSTR inCompQDWFile, LPCWSTR inUncompQDWFile) {
  if (!inCompQDWFile || !inUncompQDWFile) return E_FAIL;
  const std::string source = base::NarrowFileName(inCompQDWFile);
  const std::string target = base::NarrowFileName(inUncompQDWFile);
  HandleCloser in{platform::CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)};
  const DWORD inError = platform::GetLastError();
  // The output exists (possibly empty) after every call in which it could be created. A link
  // planted at its name is refused, not written through.
  HandleCloser out{platform::CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY | platform::kFileFlagOpenReparsePoint, nullptr)};
  if (in.h == INVALID_HANDLE_VALUE) {
    platform::SetLastError(inError);
    return E_FAIL;
  }
  if (out.h == INVALID_HANDLE_VALUE) return E_FAIL;
  // Reading a FIFO or a device would wait on its writer, or never end.
  if (platform::GetFileType(in.h) != platform::kFileTypeDisk) {
    platform::SetLastError(platform::kErrorBadFileType);
    return E_FAIL;
  }
  return ExpandContainer(in.h, out.h) ? S_OK : E_FAIL;
}

}  // namespace format
