// Windows of the framework stand-in: a window is a message target of the platform's queue
// with a position in its parent, pixels of its own, and children drawn on top of it. Frames,
// views, the form view that hosts an ActiveX control, and the in-place frame with its
// resize bar build on it.
#pragma once

#include <string>
#include <vector>

#include "office_automator/framework/gdi.h"
#include "platform/com_ptr.h"
#include "platform/connection_points.h"
#include "platform/dispatch.h"

class CDocument;
class CFrameWnd;

inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT RDW_INVALIDATE = 0x0001;
inline constexpr UINT RDW_FRAME = 0x0400;
inline constexpr UINT RDW_NOERASE = 0x0020;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
inline constexpr UINT RDW_UPDATENOW = 0x0100;
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr UINT AFX_IDW_RESIZE_BAR = 0xE803;
inline constexpr UINT ID_FILE_PRINT = 57607;
inline constexpr UINT ID_FILE_PRINT_DIRECT = 57608;
inline constexpr UINT ID_FILE_PRINT_PREVIEW = 57609;
inline constexpr UINT ID_APP_EXIT = 57665;
inline CWnd* const wndTop = nullptr;

class CWnd {
 public:
  CWnd();
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // Makes the window: a child of parent at rect (parent coordinates), hidden until shown.
  virtual BOOL CreateEx(CWnd* parent, const RECT& rect, UINT id);
  virtual void DestroyWindow();
  HWND GetSafeHwnd() const { return m_hWnd; }

  CWnd* GetParent() const { return m_pParent; }
  CWnd* GetDlgItem(UINT id) const;
  UINT GetDlgCtrlID() const { return m_nID; }
  void SetParent(CWnd* parent);
  RECT GetWindowRect() const { return m_rect; }  // in the parent's coordinates
  RECT GetClientRect() const {
    return {0, 0, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top};
  }
  void SetWindowPos(CWnd* after, int x, int y, int cx, int cy, UINT flags);
  void MoveWindow(const RECT& rect) {
    SetWindowPos(nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER);
  }
  void ShowWindow(int command);
  BOOL IsWindowVisible() const { return m_bVisible; }
  void UpdateWindow() {}
  void RedrawWindow(UINT flags);
  void Invalidate() { RedrawWindow(RDW_INVALIDATE); }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnCommand(UINT id);

  // Pixels: the window's own, sized with it; a window's device context composes these with
  // its visible children's on top.
  Surface& Pixels() { return m_surface; }
  void ComposeInto(Surface* target, int x, int y) const;
  const std::vector<CWnd*>& Children() const { return m_children; }

  // The menu bar: a frame's resource id, 0 for none.
  void SetMenu(UINT menuId) { m_nMenu = menuId; }
  UINT GetMenu() const { return m_nMenu; }

  HWND m_hWnd = nullptr;

 protected:
  virtual void OnPaint() {}
  virtual void OnSize() {}

  CWnd* m_pParent = nullptr;
  std::vector<CWnd*> m_children;
  RECT m_rect{};
  UINT m_nID = 0;
  BOOL m_bVisible = FALSE;
  Surface m_surface;
  UINT m_nMenu = 0;
};

class CView;

class CFrameWnd : public CWnd {
 public:
  // Creates the frame and the view of the document in it.
  virtual BOOL LoadFrame(UINT resourceId, CDocument* document, CView* view);
  virtual BOOL OnCreate() { return TRUE; }
  CView* GetActiveView() const { return m_pView; }
  void SetActiveView(CView* view) { m_pView = view; }
  virtual void RecalcLayout();
  void ActivateFrame() { ShowWindow(SW_SHOW); }
  CDocument* GetActiveDocument() const;

 protected:
  CView* m_pView = nullptr;
};

class CView : public CWnd {
 public:
  CDocument* GetDocument() const { return m_pDocument; }
  void SetDocument(CDocument* document) { m_pDocument = document; }
  CFrameWnd* GetParentFrame() const;
  virtual BOOL Create(CWnd* parent, UINT id);
  virtual void OnInitialUpdate() {}
  virtual void OnDraw(CDC*) {}
  virtual void OnPrepareDC(CDC*, void* printInfo = nullptr) {}
  virtual void Serialize(class CArchive&) {}

 protected:
  CDocument* m_pDocument = nullptr;
};

inline constexpr SIZE sizeDefault{-1, -1};

class CScrollView : public CView {
 public:
  void SetScrollSizes(int mapMode, SIZE total, SIZE page = sizeDefault, SIZE line = sizeDefault);
  SIZE GetTotalSize() const { return m_totalDev; }
  // Shrinks the parent frame to the view's scroll size.
  void ResizeParentToFit(BOOL shrinkOnly = TRUE);

 protected:
  int m_nMapMode = MM_TEXT;
  SIZE m_totalDev{0, 0};
};

// The site of an ActiveX control in a form: the control's window (its pixels are what the
// control draws), its IDispatch, and the sink of its events.
class COleControlSite;

// A dialog template: the form's size and its controls, in dialog units.
struct DialogControl {
  UINT id;
  CLSID clsid;
  IID events;  // the control's outgoing interface that the form sinks
  RECT rect;   // dialog units
};
struct DialogTemplate {
  SIZE size;  // dialog units
  std::vector<DialogControl> controls;
};
// Dialog units of the template font to pixels.
RECT DialogUnitsToPixels(const RECT& units);

class CFormView : public CScrollView {
 public:
  explicit CFormView(const DialogTemplate& dialog) : m_dialog(dialog) {}
  ~CFormView() override;
  // Creates the form and its controls; fails when a control cannot be created.
  BOOL Create(CWnd* parent, UINT id) override;
  // The sink of the control's events: event id and its arguments, left to right.
  virtual void OnControlEvent(UINT controlId, DISPID eventId,
                              const std::vector<platform::Variant>& args) {}
  IUnknown* GetControlUnknown(UINT id) const;

 protected:
  DialogTemplate m_dialog;
  std::vector<COleControlSite*> m_sites;
};

// A resize bar drawn around an object while it is active in place.
class COleResizeBar : public CWnd {
 public:
  BOOL Create(CWnd* parent, UINT id = AFX_IDW_RESIZE_BAR);

 protected:
  // A frame around the object: no pixels of its own over it.
  void OnSize() override { m_surface.Resize(0, 0); }
};

class COleIPFrameWnd : public CFrameWnd {
 public:
  // The frame's creation; a derived frame adds its own windows.
  virtual int OnCreate(void* createStruct);
  // The control bars of the container's frame; true when there are none to make.
  virtual BOOL OnCreateControlBars(CFrameWnd* frame, CFrameWnd* document) { return TRUE; }
};
