// QDWCompression: expands a compressed legacy container into a plain file.
#pragma once

#include "orvexqdw/persistence.h"
#include "platform/com_object.h"
#include "platform/system.h"

namespace format {

class QDWCompression final : public platform::ComObject<QDWCompression, IQDWCompression> {
 public:
  HRESULT STDMETHODCALLTYPE CompressQDW(LPCWSTR, LPCWSTR, LONG) override { return E_NOTIMPL; }
  // S_OK, or E_FAIL with the reason in the last error.
  HRESULT STDMETHODCALLTYPE UncompressQDW(LPCWSTR inCompQDWFile, LPCWSTR inUncompQDWFile) override;
  HRESULT STDMETHODCALLTYPE MakeQDWEXE(LPCWSTR, LPCWSTR, LPCWSTR, ECompressedLang) override { return E_NOTIMPL; }
};

// zlib cannot expand more than about 1032 to 1; a stored size beyond that is impossible.
inline constexpr std::uint64_t kMaxDeflateRatio = 1032;

// Expands the container open on in (read from its start) into out (written from its current
// position). False with the reason in the last error: the system's for a failed read or
// write, kErrorInvalidData for a container that is not one or does not expand as it says,
// kErrorFileTooLarge for an expansion beyond the MaxExpandedSize limit (refused before
// anything is written). A failure leaves out empty.
bool ExpandContainer(HANDLE in, HANDLE out);

}  // namespace format
