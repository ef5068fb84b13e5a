// The Win32 pieces the framework stand-in draws on beyond the platform layer: rectangles and
// sizes, movable global memory, metafile pictures, and the storage medium that carries
// them. Calls shaped like Win32 functions live in namespace oa::win.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/messages.h"
#include "platform/storage.h"

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;
struct SIZE {
  LONG cx;
  LONG cy;
};
using SIZEL = SIZE;

// Movable memory as the clipboard and data transfer know it.
struct GlobalBlock;
using HGLOBAL = GlobalBlock*;
using HMETAFILE = HGLOBAL;  // the bytes of a Windows metafile

inline constexpr LONG MM_TEXT = 1;
inline constexpr LONG MM_HIMETRIC = 3;
inline constexpr LONG MM_ANISOTROPIC = 8;

struct METAFILEPICT {
  LONG mm;
  LONG xExt;  // HIMETRIC for MM_ANISOTROPIC
  LONG yExt;
  HMETAFILE hMF;
};

using CLIPFORMAT = WORD;
inline constexpr CLIPFORMAT CF_METAFILEPICT = 3;
inline constexpr CLIPFORMAT CF_DIB = 8;

inline constexpr DWORD TYMED_NULL = 0;
inline constexpr DWORD TYMED_HGLOBAL = 1;
inline constexpr DWORD TYMED_ISTREAM = 4;
inline constexpr DWORD TYMED_MFPICT = 32;

inline constexpr DWORD DVASPECT_CONTENT = 1;
inline constexpr DWORD DVASPECT_THUMBNAIL = 2;
inline constexpr DWORD DVASPECT_ICON = 4;

struct DVTARGETDEVICE;
struct FORMATETC {
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
};

struct STGMEDIUM {
  DWORD tymed;
  union {
    HGLOBAL hGlobal;
    HGLOBAL hMetaFilePict;  // holds a METAFILEPICT
    IStream* pstm;
  };
  IUnknown* pUnkForRelease;
};

namespace oa::win {

// Global memory: zero-filled blocks of a known size; null when out of memory.
HGLOBAL GlobalAlloc(std::size_t size);
void* GlobalLock(HGLOBAL block);
std::size_t GlobalSize(HGLOBAL block);
void GlobalFree(HGLOBAL block);
HGLOBAL GlobalFromBytes(const void* data, std::size_t size);

// Frees what a medium holds (the metafile inside a picture too) and empties it.
void ReleaseStgMedium(STGMEDIUM* medium);

}  // namespace oa::win
