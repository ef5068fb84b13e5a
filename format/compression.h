// QDWCompression: expands a compressed legacy container into a plain file.
#pragma once

#include "orvexqdw/persistence.h"
#include "platform/com_object.h"

namespace format {

class QDWCompression final : public platform::ComObject<QDWCompression, IQDWCompression> {
 public:
  HRESULT STDMETHODCALLTYPE CompressQDW(LPCWSTR, LPCWSTR, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UncompressQDW(LPCWSTR inCompQDWFile, LPCWSTR inUncompQDWFile) override;
  HRESULT STDMETHODCALLTYPE MakeQDWEXE(LPCWSTR, LPCWSTR, LPCWSTR, ECompressedLang) override { return E_NOTIMPL; }
};

// zlib cannot expand more than about 1032 to 1; a stored size beyond that is impossible.
inline constexpr std::uint64_t kMaxDeflateRatio = 1032;

}  // namespace format
