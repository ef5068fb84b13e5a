/*
 * Adds the resize bar after the base frame exists; either failure returns -1.
 */
#include "frames.h"

namespace oa {

int CInPlaceFrame::OnCreate(void* createStruct) {
  if (COleIPFrameWnd::OnCreate(createStruct) == -1) return -1;
  if (!m_wndResizeBar.Create(this, AFX_IDW_RESIZE_BAR)) return -1;
  return 0;
}

}  // namespace oa
