// The record an embedded document keeps in its "Contents" stream: the document file's bytes
// with its extension, and the object's extent in pixels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "office_automator/framework/archive.h"

namespace oa {

struct StoredDocument {
  CString extension;  // without its dot
  std::vector<std::uint8_t> bytes;
  LONG cx = 0;
  LONG cy = 0;

  // One list of fields for both directions. Loading bounds the stored length by the bytes
  // the stream still holds before anything is allocated; a short stream throws
  // CArchiveException and leaves this record as it was.
  void Serialize(CArchive& ar);
};

// The text after a path's last "." when that dot lies in its last component, else empty.
std::string ExtensionOf(std::string_view path);
// An extension that may name a temporary file: ASCII letters and digits, 1 to 16 of them;
// anything else becomes "qprt", so that no stored text can steer a path.
std::string SafeExtension(std::string_view extension);

// Content extent in HIMETRIC (hundredths of a millimetre) of a size in pixels at the given
// resolution, rounded to the nearest: cx * 2540 / pixels-per-inch.
LONG PixelsToHimetric(LONG pixels, int pixelsPerInch);
LONG HimetricToPixels(LONG himetric, int pixelsPerInch);

}  // namespace oa
