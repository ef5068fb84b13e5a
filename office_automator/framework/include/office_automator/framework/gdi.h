// Device contexts, bitmaps and metafiles, as far as the server draws: windows have pixels
// (32-bit, 0x00RRGGBB), a window's device context sees its own pixels with its children's on
// top, bitmaps are read out as device-independent bitmaps, and a metafile context records
// what is drawn into it as a Windows metafile, which a container plays back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "office_automator/framework/ole.h"

class CWnd;

// Pixels of a window or bitmap.
struct Surface {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // row-major, top row first
  void Resize(int w, int h, std::uint32_t fill = 0xFFFFFF);
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD BI_RGB = 0;
// The screen's logical resolution.
inline constexpr int kScreenPixelsPerInch = 96;

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
};

class CBitmap {
 public:
  // False when the size is empty or too large to make.
  bool CreateCompatibleBitmap(CDC* dc, int cx, int cy);
  // A fixed picture of the program, by resource id.
  bool LoadBitmap(UINT id);
  Surface* Pixels() { return surface_.get(); }

 private:
  std::shared_ptr<Surface> surface_;
};

struct CDC {
  enum class Kind { kScreen, kWindow, kMemory, kMetafile };
  explicit CDC(Kind kind = Kind::kMemory) : kind_(kind) {}
  virtual ~CDC() = default;

  int GetDeviceCaps(int index) const;
  bool IsMetafile() const { return kind_ == Kind::kMetafile; }

  // Mapping: what OnPrepareDC sets, and the conversions it implies.
  int SetMapMode(int mode);
  int GetMapMode() const { return mapMode_; }
  SIZE SetWindowExt(SIZE extent);
  SIZE SetViewportExt(SIZE extent);
  SIZE SetWindowOrg(LONG x, LONG y);
  void LPtoDP(SIZE* size) const;
  void DPtoLP(SIZE* size) const;
  void HIMETRICtoDP(SIZE* size) const;
  void DPtoHIMETRIC(SIZE* size) const;

  // Memory contexts.
  bool CreateCompatibleDC(CDC* dc);
  CBitmap* SelectObject(CBitmap* bitmap);
  CBitmap* GetSelectedBitmap() const { return selected_; }
  // Copies pixels of source (its window's pixels with the children on top).
  bool BitBlt(int x, int y, int cx, int cy, CDC* source, int xSrc, int ySrc, DWORD rop);
  // Reads a bitmap out as a DIB; with bits null, fills in the header's image size only.
  int GetDIBits(CBitmap* bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
  // Draws a DIB stretched over the destination (recorded in a metafile context).
  int StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                    int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info,
                    UINT usage, DWORD rop);

  // What this context shows: the window's pixels composed with its children's.
  Surface Snapshot() const;

  CWnd* window_ = nullptr;             // kWindow
  CDC* attribute_ = nullptr;           // a metafile's attribute device
  std::vector<std::uint8_t> records_;  // kMetafile: the records so far
  // The zoom a container applies while it shows the object in place.
  SIZE zoomNum_{1, 1};
  SIZE zoomDenom_{1, 1};

 private:
  Kind kind_;
  int mapMode_ = MM_TEXT;
  SIZE windowExt_{1, 1};
  SIZE viewportExt_{1, 1};
  CBitmap* selected_ = nullptr;
};

class CWindowDC : public CDC {
 public:
  explicit CWindowDC(CWnd* window) : CDC(window ? Kind::kWindow : Kind::kScreen) {
    window_ = window;
  }
};
class CClientDC : public CWindowDC {
 public:
  using CWindowDC::CWindowDC;
};

// Records into a Windows metafile.
class CMetaFileDC : public CDC {
 public:
  CMetaFileDC() : CDC(Kind::kMetafile) {}
  // The finished metafile (header, records, end record) in global memory.
  HMETAFILE Close();
};

// Plays the records of a metafile that this system writes (window origin and extent,
// stretched DIBs) onto pixels of the given size; false for anything malformed.
bool PlayMetafile(const std::uint8_t* bytes, std::size_t size, Surface* target);
