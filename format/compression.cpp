#include "format/compression.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "format/lodestar_file.h"
#include "platform/system.h"

namespace format {
namespace {

// Closes a handle when it goes out of scope.
struct HandleCloser {
  HANDLE h;
  ~HandleCloser() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

bool SignatureMatches(const unsigned char* header) {
  static constexpr char kSignature[9] = {'q', 'u', 'o', 'r', 'v', 'a', 'n', 'e', 0};
  for (int i = 0; i < 9; ++i) {
    unsigned char c = header[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(kSignature[i])) return false;
  }
  return true;
}

}  // namespace

HRESULT QDWCompression::UncompressQDW(LPCWSTR inCompQDWFile, LPCWSTR inUncompQDWFile) {
  if (!inCompQDWFile || !inUncompQDWFile) return E_FAIL;
  std::string source = platform::Narrow(inCompQDWFile);
  std::string target = platform::Narrow(inUncompQDWFile);
  HandleCloser in{CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)};
  // The output exists (possibly empty) after every call in which it could be created.
  HandleCloser out{CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY,
                               nullptr)};
  if (in.h == INVALID_HANDLE_VALUE || out.h == INVALID_HANDLE_VALUE) return E_FAIL;

  unsigned char header[16];
  DWORD read = 0;
  if (!ReadFile(in.h, header, 16, &read, nullptr) || read != 16 || !SignatureMatches(header)) return E_FAIL;

  DWORD sizeHigh = 0;
  DWORD sizeLow = GetFileSize(in.h, &sizeHigh);
  std::uint64_t fileSize = (std::uint64_t{sizeHigh} << 32) | sizeLow;
  if (sizeLow == INVALID_FILE_SIZE && GetLastError() != 0) return E_FAIL;
  std::uint64_t payload = fileSize - 16;
  std::uint64_t expanded = std::uint64_t{header[12]} | std::uint64_t{header[13]} << 8 |
                           std::uint64_t{header[14]} << 16 | std::uint64_t{header[15]} << 24;
  // Bound both buffers before allocating: the stored size must be one deflate could produce
  // from this payload, and within the documented cap.
  if (payload == 0 || payload > 0xFFFFFFFFu || expanded > kMaxExpandedSize ||
      expanded > payload * kMaxDeflateRatio + 64)
    return E_FAIL;

  // Expanded piece by piece through fixed buffers: the result is what one-call `uncompress`
  // into S bytes gives (the stream must end within S bytes; bytes after its end are ignored),
  // without holding the payload and the expansion in memory. A failure empties the output
  // again, so that it never holds part of an expansion.
  constexpr std::size_t kChunk = 256 * 1024;
  std::unique_ptr<unsigned char[]> input(new (std::nothrow) unsigned char[kChunk]);
  std::unique_ptr<unsigned char[]> output(new (std::nothrow) unsigned char[kChunk]);
  if (!input || !output) return E_FAIL;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return E_FAIL;
  std::uint64_t unread = payload, produced = 0;
  bool ok = false;
  for (;;) {
    if (z.avail_in == 0 && unread > 0) {
      DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(unread, kChunk));
      if (!ReadFile(in.h, input.get(), want, &read, nullptr) || read != want) break;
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
    if (got && (!WriteFile(out.h, output.get(), got, &written, nullptr) || written != got)) break;
    produced += got;
    if (rc == Z_STREAM_END) {
      ok = true;
      break;
    }
    if (z.avail_in == 0 && unread == 0) break;  // the payload ends before the stream does
    if (rc == Z_BUF_ERROR && z.avail_in != 0) break;  // no progress possible
  }
  inflateEnd(&z);
  if (!ok) {
    SetFilePointer(out.h, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(out.h);
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace format
