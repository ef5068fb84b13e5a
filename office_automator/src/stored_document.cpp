/*
 * Stores an embedded document in an archive as length, extension, bytes and extents, and holds
 * helpers for file extensions and for converting between pixels and hundredths of a millimetre.
 */
#include "office_automator/stored_document.h"

namespace oa {

void StoredDocument::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // The length field has 32 bits, so a larger document is refused before anything is written.
    if (bytes.size() > 0xFFFFFFFFu) throw CArchiveException(CArchiveException::badLength);
    ar << static_cast<DWORD>(bytes.size()) << extension;
    ar.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    ar << cx << cy;
    return;
  }
  // Loading fills a local object, so an exception halfway leaves this one as it was.
  StoredDocument read;
  DWORD n = 0;
  ar >> n >> read.extension;
  // Checked before the resize, so a false length cannot cause a huge allocation.
  if (n > ar.BytesLeft()) throw CArchiveException(CArchiveException::badLength);
  read.bytes.resize(n);
  ar.Read(read.bytes.data(), n);
  ar >> read.cx >> read.cy;
  *this = std::move(read);
}

std::string ExtensionOf(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::size_t slash = path.find_last_of("/\\");
  // The last dot belongs to a directory here: "a.b/c" has no extension.
  if (slash != std::string_view::npos && slash > dot) return {};
  return std::string(path.substr(dot + 1));
}

std::string SafeExtension(std::string_view extension) {
  constexpr std::size_t kMaxLength = 16;
  bool ok = !extension.empty() && extension.size() <= kMaxLength;
  for (char c : extension)
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
  return ok ? std::string(extension) : std::string("qprt");
}

LONG PixelsToHimetric(LONG pixels, int pixelsPerInch) {
  const std::int64_t product = static_cast<std::int64_t>(pixels) * 2540;
  // Half the divisor rounds to nearest: 1 pixel at 96 per inch gives (2540 + 48) / 96 = 26.
  const std::int64_t half = pixelsPerInch / 2;
  return static_cast<LONG>(product >= 0 ? (product + half) / pixelsPerInch
                                        : (product - half) / pixelsPerInch);
}

LONG HimetricToPixels(LONG himetric, int pixelsPerInch) {
  const std::int64_t product = static_cast<std::int64_t>(himetric) * pixelsPerInch;
  return static_cast<LONG>(product >= 0 ? (product + 1270) / 2540 : (product - 1270) / 2540);
}

}  // namespace oa
