/*
 * Provides global memory handles as heap records that pair a size with a zero-filled buffer, and
 * releases storage media that carry such handles.
 */
#include "office_automator/framework/win.h"

#include <cstring>
#include <new>

struct GlobalBlock {
  std::size_t size;
  std::uint8_t* bytes;
};

namespace oa::win {

HGLOBAL GlobalAlloc(std::size_t size) {
  // A size of 0 still gets one byte, so an empty block locks to a non-null address.
  auto* block =
      new (std::nothrow) GlobalBlock{size, new (std::nothrow) std::uint8_t[size ? size : 1]()};
  if (block && !block->bytes) {
    delete block;
    return nullptr;
  }
  return block;
}

void* GlobalLock(HGLOBAL block) {
  return block ? block->bytes : nullptr;
}
std::size_t GlobalSize(HGLOBAL block) {
  return block ? block->size : 0;
}

void GlobalFree(HGLOBAL block) {
  if (!block) return;
  delete[] block->bytes;
  delete block;
}

HGLOBAL GlobalFromBytes(const void* data, std::size_t size) {
  HGLOBAL block = GlobalAlloc(size);
  if (block && size) std::memcpy(block->bytes, data, size);
  return block;
}

void ReleaseStgMedium(STGMEDIUM* medium) {
  if (!medium) return;
  // When set, this object owns the contents, so releasing it takes the place of freeing the
  // handle.
  if (medium->pUnkForRelease) {
    medium->pUnkForRelease->Release();
  } else if (medium->tymed == TYMED_HGLOBAL) {
    GlobalFree(medium->hGlobal);
  } else if (medium->tymed == TYMED_MFPICT && medium->hMetaFilePict) {
    // The metafile handle is stored inside the block, so it has to be freed before the block goes.
    if (auto* pict = static_cast<METAFILEPICT*>(GlobalLock(medium->hMetaFilePict)))
      GlobalFree(pict->hMF);
    GlobalFree(medium->hMetaFilePict);
  } else if (medium->tymed == TYMED_ISTREAM && medium->pstm) {
    medium->pstm->Release();
  }
  medium->tymed = TYMED_NULL;
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
}

}  // namespace oa::win
