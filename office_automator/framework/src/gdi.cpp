/*
 * Draws into pixel surfaces and records and plays Windows metafiles that carry one kind of
 * drawing, a 24-bit bitmap stretched to a rectangle. Pixels hold red, green and blue from high to
 * low byte. A picture usually travels from a window through BitBlt into a selected bitmap, through
 * GetDIBits into rows of bytes, and through StretchDIBits into a metafile that Close completes.
 * PlayMetafile reads that layout back, so its offsets must match what Record and StretchDIBits
 * write.
 */
#include "office_automator/framework/gdi.h"

#include <algorithm>
#include <cstring>

#include "office_automator/framework/wnd.h"
#include "office_automator/stored_document.h"

// Negative sizes become 0, and the old pixels are discarded rather than kept or scaled.
void Surface::Resize(int w, int h, std::uint32_t fill) {
  width = std::max(0, w);
  height = std::max(0, h);
  pixels.assign(static_cast<std::size_t>(width) * height, fill);
}

namespace {

// The largest bitmap made, so that an extent set by a container cannot exhaust memory.
constexpr long long kMaxBitmapPixels = 64ll << 20;

constexpr WORD META_SETWINDOWORG = 0x020B;
constexpr WORD META_SETWINDOWEXT = 0x020C;
constexpr WORD META_STRETCHDIB = 0x0F43;
constexpr WORD META_EOF = 0x0000;

// Writes the low byte first whatever the machine's own order, as the metafile format requires.
void PutWord(std::vector<std::uint8_t>& out, WORD w) {
  out.push_back(static_cast<std::uint8_t>(w));
  out.push_back(static_cast<std::uint8_t>(w >> 8));
}
void PutDword(std::vector<std::uint8_t>& out, DWORD d) {
  PutWord(out, static_cast<WORD>(d));
  PutWord(out, static_cast<WORD>(d >> 16));
}
void Record(std::vector<std::uint8_t>& out, WORD function, const std::vector<WORD>& params,
            const std::vector<std::uint8_t>& tail = {}) {
  // A record's size is in 16-bit words and includes its own header: two words for the size and one
  // for the function. Two parameters and no tail give 3 + 2 = 5 words, or 10 bytes.
  const std::size_t words = 3 + params.size() + (tail.size() + 1) / 2;
  PutDword(out, static_cast<DWORD>(words));
  PutWord(out, function);
  for (WORD p : params) PutWord(out, p);
  out.insert(out.end(), tail.begin(), tail.end());
  // Pads an odd tail to a whole word, so the written bytes agree with the size above and the next
  // record starts where readers look.
  if (tail.size() % 2) out.push_back(0);
}

std::size_t DibStride(int width) {
  // Rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and takes 16, width 4 needs
  // 12 and takes 12.
  return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
}

}  // namespace

bool CBitmap::CreateCompatibleBitmap(CDC*, int cx, int cy) {
  // The product is taken in 64 bits so that two large sizes cannot overflow past the limit. On
  // failure the bitmap keeps the surface it had.
  if (cx <= 0 || cy <= 0 || static_cast<long long>(cx) * cy > kMaxBitmapPixels) return false;
  surface_ = std::make_shared<Surface>();
  surface_->Resize(cx, cy, 0);
  return true;
}

bool CBitmap::LoadBitmap(UINT) {
  // The program's picture: a framed grey tile with a dark band, 64 x 48 pixels.
  surface_ = std::make_shared<Surface>();
  surface_->Resize(64, 48, 0xC0C0C0);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool frame = x == 0 || y == 0 || x == 63 || y == 47;
      const bool band = y >= 18 && y < 30;
      if (frame || band) surface_->pixels[static_cast<std::size_t>(y) * 64 + x] = 0x203060;
    }
  return true;
}

int CDC::GetDeviceCaps(int index) const {
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
      return kScreenPixelsPerInch;
    case HORZRES:
      return 1280;
    case VERTRES:
      return 1024;
  }
  return 0;
}

int CDC::SetMapMode(int mode) {
  return std::exchange(mapMode_, mode);
}

// Metafile records store y before x and keep 16 bits of each, which PlayMetafile reads back as
// signed; larger extents would be cut.
SIZE CDC::SetWindowExt(SIZE extent) {
  if (kind_ == Kind::kMetafile)
    Record(records_, META_SETWINDOWEXT,
           {static_cast<WORD>(extent.cy), static_cast<WORD>(extent.cx)});
  return std::exchange(windowExt_, extent);
}

SIZE CDC::SetViewportExt(SIZE extent) {
  return std::exchange(viewportExt_, extent);
}

// The origin is written to a metafile but not remembered, so LPtoDP and DPtoLP do not take it into
// account.
SIZE CDC::SetWindowOrg(LONG x, LONG y) {
  if (kind_ == Kind::kMetafile)
    Record(records_, META_SETWINDOWORG, {static_cast<WORD>(y), static_cast<WORD>(x)});
  return SIZE{0, 0};
}

// Scales by viewport over window: with a window extent of 2000 and a viewport extent of 100, 500
// units become 25 pixels. Other map modes and a zero window extent leave the size unchanged.
void CDC::LPtoDP(SIZE* size) const {
  if (mapMode_ != MM_ANISOTROPIC || !windowExt_.cx || !windowExt_.cy) return;
  size->cx = static_cast<LONG>(static_cast<long long>(size->cx) * viewportExt_.cx / windowExt_.cx);
  size->cy = static_cast<LONG>(static_cast<long long>(size->cy) * viewportExt_.cy / windowExt_.cy);
  // Extents may be negative to flip an axis, but a size has no direction.
  size->cx = std::abs(size->cx);
  size->cy = std::abs(size->cy);
}

// The inverse of LPtoDP: with the same extents, 25 pixels become 500 units. Here the viewport
// extent is the divisor that must not be zero.
void CDC::DPtoLP(SIZE* size) const {
  if (mapMode_ != MM_ANISOTROPIC || !viewportExt_.cx || !viewportExt_.cy) return;
  size->cx = std::abs(
      static_cast<LONG>(static_cast<long long>(size->cx) * windowExt_.cx / viewportExt_.cx));
  size->cy = std::abs(
      static_cast<LONG>(static_cast<long long>(size->cy) * windowExt_.cy / viewportExt_.cy));
}

void CDC::HIMETRICtoDP(SIZE* size) const {
  // An attribute device, when set, supplies the resolution in place of this context.
  const CDC* device = attribute_ ? attribute_ : this;
  size->cx = oa::HimetricToPixels(size->cx, device->GetDeviceCaps(LOGPIXELSX));
  size->cy = oa::HimetricToPixels(size->cy, device->GetDeviceCaps(LOGPIXELSY));
}

void CDC::DPtoHIMETRIC(SIZE* size) const {
  const CDC* device = attribute_ ? attribute_ : this;
  size->cx = oa::PixelsToHimetric(size->cx, device->GetDeviceCaps(LOGPIXELSX));
  size->cy = oa::PixelsToHimetric(size->cy, device->GetDeviceCaps(LOGPIXELSY));
}

bool CDC::CreateCompatibleDC(CDC*) {
  // The context has no pixels until a bitmap is selected, and BitBlt fails until then.
  kind_ = Kind::kMemory;
  return true;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  // Stores a plain pointer, so the bitmap must outlive its selection; the previous one is returned
  // for the caller to restore.
  return std::exchange(selected_, bitmap);
}

// Gives a copy of what the context shows at this moment. A memory context without a bitmap, or a
// window context without a window, gives a default Surface.
Surface CDC::Snapshot() const {
  Surface s;
  if (kind_ == Kind::kWindow && window_) {
    const RECT r = window_->GetClientRect();
    s.Resize(r.right, r.bottom);
    window_->ComposeInto(&s, 0, 0);
  } else if (kind_ == Kind::kMemory && selected_ && selected_->Pixels()) {
    s = *selected_->Pixels();
  } else if (kind_ == Kind::kScreen) {
    s.Resize(GetDeviceCaps(HORZRES), GetDeviceCaps(VERTRES));
  }
  return s;
}

bool CDC::BitBlt(int x, int y, int cx, int cy, CDC* source, int xSrc, int ySrc, DWORD) {
  // Just a memory context with a bitmap can be a target. The raster operation is ignored, and
  // pixels are copied as they are.
  if (kind_ != Kind::kMemory || !selected_ || !selected_->Pixels() || !source) return false;
  Surface& target = *selected_->Pixels();
  // Working from a copy keeps the source intact when both contexts use the same bitmap and the
  // areas overlap.
  const Surface from = source->Snapshot();
  for (int row = 0; row < cy; ++row)
    for (int col = 0; col < cx; ++col) {
      const int tx = x + col, ty = y + row, sx = xSrc + col, sy = ySrc + row;
      if (tx < 0 || ty < 0 || tx >= target.width || ty >= target.height) continue;
      // Outside the source window the screen shows white.
      const bool inside = sx >= 0 && sy >= 0 && sx < from.width && sy < from.height;
      target.pixels[static_cast<std::size_t>(ty) * target.width + tx] =
          inside ? from.At(sx, sy) : 0xFFFFFF;
    }
  return true;
}

// Meant to be called twice: with null bits it fills in the width and image size and returns the
// height, then with a buffer of that size it copies rows. The caller sets 24 bits and BI_RGB
// beforehand, and the sign of biHeight, which is left as given, chooses the row order.
int CDC::GetDIBits(CBitmap* bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT) {
  if (!bitmap || !bitmap->Pixels() || !info) return 0;
  const Surface& s = *bitmap->Pixels();
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biBitCount != 24 || h.biCompression != BI_RGB) return 0;
  h.biWidth = s.width;
  const std::size_t stride = DibStride(s.width);
  h.biSizeImage = static_cast<DWORD>(stride * s.height);
  if (!bits) return s.height;
  const bool topDown = h.biHeight < 0;
  auto* out = static_cast<std::uint8_t*>(bits);
  UINT done = 0;
  for (UINT line = start; line < start + lines && line < static_cast<UINT>(s.height);
       ++line, ++done) {
    const int y = topDown ? static_cast<int>(line) : s.height - 1 - static_cast<int>(line);
    // Offset from start, so the first requested line lands at the beginning of the buffer.
    std::uint8_t* row = out + (line - start) * stride;
    for (int x = 0; x < s.width; ++x) {
      const std::uint32_t p = s.At(x, y);
      // The low byte of a pixel is blue, and a 24-bit DIB stores blue, green, red.
      row[3 * x] = static_cast<std::uint8_t>(p);
      row[3 * x + 1] = static_cast<std::uint8_t>(p >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(p >> 16);
    }
  }
  return static_cast<int>(done);
}

int CDC::StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                       int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info,
                       UINT usage, DWORD rop) {
  if (!bits || !info || kind_ != Kind::kMetafile) return 0;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // The size comes from the header, not from biSizeImage or the source rectangle, so bits must
  // hold the full padded image.
  const std::size_t imageSize =
      DibStride(h.biWidth) * static_cast<std::size_t>(std::abs(h.biHeight));
  std::vector<std::uint8_t> dib(sizeof h + imageSize);
  std::memcpy(dib.data(), &h, sizeof h);
  std::memcpy(dib.data() + sizeof h, bits, imageSize);
  std::vector<WORD> params;
  params.push_back(static_cast<WORD>(rop));
  params.push_back(static_cast<WORD>(rop >> 16));
  // With the two words of rop before them, these nine values make 11 words. That is why
  // PlayMetafile finds the bitmap header 22 bytes after the record's own header.
  for (int v : {static_cast<int>(usage), srcHeight, srcWidth, ySrc, xSrc, destHeight, destWidth,
                yDest, xDest})
    params.push_back(static_cast<WORD>(v));
  Record(records_, META_STRETCHDIB, params, dib);
  return srcHeight;
}

HMETAFILE CMetaFileDC::Close() {
  // Works on a copy, so the end record is not added to the recorded list itself.
  std::vector<std::uint8_t> body = records_;
  Record(body, META_EOF, {});
  std::vector<std::uint8_t> file;
  PutWord(file, 1);       // in memory
  PutWord(file, 9);       // header words
  PutWord(file, 0x0300);  // version
  // The file size counts words, header included. An empty picture has 18 bytes of header and a
  // 6-byte end record, which makes 12 words.
  PutDword(file, static_cast<DWORD>((18 + body.size()) / 2));
  PutWord(file, 0);  // objects
  DWORD largest = 0;
  // Steps from record to record by the size each one states. Record writes at least 3 words, so
  // the walk moves forward every time.
  for (std::size_t at = 0; at + 4 <= body.size();) {
    DWORD words = 0;
    std::memcpy(&words, body.data() + at, 4);
    largest = std::max(largest, words);
    at += static_cast<std::size_t>(words) * 2;
  }
  PutDword(file, largest);
  PutWord(file, 0);
  file.insert(file.end(), body.begin(), body.end());
  // Emptied so that the context could record a fresh picture. The returned block belongs to the
  // caller, and is null when memory runs out.
  records_.clear();
  return oa::win::GlobalFromBytes(file.data(), file.size());
}

// Succeeds just when the end record is reached. Unknown records are skipped, and a false result
// may leave the target partly drawn.
bool PlayMetafile(const std::uint8_t* bytes, std::size_t size, Surface* target) {
  auto word = [&](std::size_t at) { return static_cast<WORD>(bytes[at] | bytes[at + 1] << 8); };
  auto dword = [&](std::size_t at) {
    return static_cast<DWORD>(word(at) | static_cast<DWORD>(word(at + 2)) << 16);
  };
  if (size < 18 || word(0) != 1 || word(2) != 9) return false;
  // Until a record sets the window, one logical unit is one target pixel. Origin and extent affect
  // the bitmaps that come after them.
  LONG orgX = 0, orgY = 0, extX = target->width, extY = target->height;
  std::size_t at = 18;
  while (at + 6 <= size) {
    const std::size_t length = static_cast<std::size_t>(dword(at)) * 2;
    // A length below the 6-byte header could stall the loop at the same place, and one beyond the
    // remaining bytes would read past the buffer.
    if (length < 6 || length > size - at) return false;
    const WORD function = word(at + 4);
    const std::size_t p = at + 6;
    if (function == META_EOF) return true;
    if (function == META_SETWINDOWORG && length >= 10) {
      orgY = static_cast<SHORT>(word(p));
      orgX = static_cast<SHORT>(word(p + 2));
    } else if (function == META_SETWINDOWEXT && length >= 10) {
      extY = static_cast<SHORT>(word(p));
      extX = static_cast<SHORT>(word(p + 2));
    } else if (function == META_STRETCHDIB) {
      if (length < 6 + 22 + sizeof(BITMAPINFOHEADER)) return false;
      const int destH = static_cast<SHORT>(word(p + 14)), destW = static_cast<SHORT>(word(p + 16));
      const int yDest = static_cast<SHORT>(word(p + 18)), xDest = static_cast<SHORT>(word(p + 20));
      BITMAPINFOHEADER h;
      // Copied out because the header may lie at an address that is not aligned for its type.
      std::memcpy(&h, bytes + p + 22, sizeof h);
      if (h.biBitCount != 24 || h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > 65535 ||
          std::abs(h.biHeight) > 65535)
        return false;
      const int w = h.biWidth, hgt = std::abs(h.biHeight);
      const std::size_t stride = DibStride(w);
      const std::size_t bitsAt = p + 22 + sizeof h;
      // The subtraction cannot wrap: the length check above already showed that the parameters and
      // bitmap header fit in the record.
      if (stride * hgt > at + length - bitsAt) return false;
      // Each of these is a divisor or scale below; a zero would leave nothing to map.
      if (extX == 0 || extY == 0 || destW == 0 || destH == 0) return false;
      // Logical units of the window extent onto the target's pixels, nearest neighbour.
      for (int ty = 0; ty < target->height; ++ty)
        for (int tx = 0; tx < target->width; ++tx) {
          // Samples at the pixel's centre. With origin 0, extent 2000 and a target 100 wide, pixel
          // 50 lies at 50.5 * 2000 / 100 = 1010.
          const double lx = orgX + (tx + 0.5) * extX / target->width,
                       ly = orgY + (ty + 0.5) * extY / target->height;
          // The position as a fraction of the destination: 1010 in a width of 2000 is 0.505, which
          // in a bitmap 64 wide picks column 32. Keeping u and v below 1 keeps the column and row
          // inside the bitmap.
          const double u = (lx - xDest) / destW, v = (ly - yDest) / destH;
          if (u < 0 || v < 0 || u >= 1 || v >= 1) continue;
          const int sx = static_cast<int>(u * w), sy0 = static_cast<int>(v * hgt);
          // A positive height means the rows are stored bottom-up, so the top of the picture is
          // the last row in the data.
          const int sy = h.biHeight < 0 ? sy0 : hgt - 1 - sy0;
          const std::uint8_t* px = bytes + bitsAt + sy * stride + 3 * sx;
          target->pixels[static_cast<std::size_t>(ty) * target->width + tx] =
              static_cast<std::uint32_t>(px[0]) | static_cast<std::uint32_t>(px[1]) << 8 |
              static_cast<std::uint32_t>(px[2]) << 16;
        }
    }
    at += length;
  }
  return false;  // no end record
}
