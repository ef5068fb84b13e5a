// The main frame and the in-place frame with its resize bar.
#pragma once

#include "office_automator/framework/wnd.h"

namespace oa {

class CMainFrame : public CFrameWnd {
 public:
  BOOL OnCreate() override { return CFrameWnd::OnCreate(); }
};

class CInPlaceFrame : public COleIPFrameWnd {
 public:
  int OnCreate(void* createStruct) override;
  BOOL OnCreateControlBars(CFrameWnd*, CFrameWnd*) override { return TRUE; }
  COleResizeBar m_wndResizeBar;
};

}  // namespace oa
