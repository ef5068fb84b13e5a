#include "format/compression.h"

#include <zlib.h>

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

  std::unique_ptr<unsigned char[]> compressed(new (std::nothrow) unsigned char[payload]);
  std::unique_ptr<unsigned char[]> plain(new (std::nothrow) unsigned char[expanded ? expanded : 1]);
  if (!compressed || !plain) return E_FAIL;
  if (!ReadFile(in.h, compressed.get(), static_cast<DWORD>(payload), &read, nullptr) || read != payload)
    return E_FAIL;
  uLongf plainSize = static_cast<uLongf>(expanded);
  if (uncompress(plain.get(), &plainSize, compressed.get(), static_cast<uLong>(payload)) != Z_OK) return E_FAIL;
  DWORD written = 0;
  if (!WriteFile(out.h, plain.get(), static_cast<DWORD>(plainSize), &written, nullptr) || written != plainSize)
    return E_FAIL;
  return S_OK;
}

}  // namespace format
