/*
 * Keeps a tree of window objects, each with a platform window for messages and a pixel surface for
 * its picture. Sizing and redrawing fill the surfaces through OnSize and OnPaint, and ComposeInto
 * merges a subtree into one target. Frames, views and dialog forms build on that tree. A form
 * creates a site window for each control of its template; the site copies the control's drawing
 * into its own pixels and passes the control's events back to the form.
 */
#include "office_automator/framework/wnd.h"

#include <algorithm>

#include "office_automator/framework/doc.h"
#include "platform/com_object.h"
#include "platform/com_runtime.h"

namespace {

LRESULT QDW_STDCALL WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* wnd = static_cast<CWnd*>(platform::GetWindowUserData(window));
  // The user data is null once DestroyWindow has detached the object, so late messages end here
  // with 0.
  return wnd ? wnd->WindowProc(message, wParam, lParam) : 0;
}

}  // namespace

CWnd::CWnd() = default;

CWnd::~CWnd() {
  DestroyWindow();
}

BOOL CWnd::CreateEx(CWnd* parent, const RECT& rect, UINT id) {
  if (m_hWnd) return FALSE;
  m_hWnd = platform::CreateMessageWindow(&WindowProcedure, this, parent ? parent->m_hWnd : nullptr);
  if (!m_hWnd) return FALSE;
  m_nID = id;
  SetParent(parent);
  SetWindowPos(nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOZORDER);
  return TRUE;
}

void CWnd::DestroyWindow() {
  // Walks a copy of the list, because SetParent(nullptr) erases the child from m_children during
  // the loop. The children are only detached, not destroyed.
  for (CWnd* child : std::vector<CWnd*>(m_children)) child->SetParent(nullptr);
  SetParent(nullptr);
  if (m_hWnd) {
    // Cleared before the platform window goes, so that messages sent during destruction no longer
    // reach this object, which may already be in its destructor.
    platform::SetWindowUserData(m_hWnd, nullptr);
    platform::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
  }
}

CWnd* CWnd::GetDlgItem(UINT id) const {
  for (CWnd* child : m_children)
    if (child->m_nID == id) return child;
  return nullptr;
}

void CWnd::SetParent(CWnd* parent) {
  // Leaving the old list first keeps a window in one list at a time. Setting the same parent again
  // therefore moves the window to the end of the list, where it is drawn last.
  if (m_pParent) std::erase(m_pParent->m_children, this);
  m_pParent = parent;
  if (parent) parent->m_children.push_back(this);
}

void CWnd::SetWindowPos(CWnd* after, int x, int y, int cx, int cy, UINT flags) {
  if (!(flags & SWP_NOMOVE)) {
    const LONG w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    // A move keeps the size: {10, 20, 110, 70} moved to (0, 0) becomes {0, 0, 100, 50}. The size
    // step below then works from the new left and top.
    m_rect = {x, y, x + w, y + h};
  }
  if (!(flags & SWP_NOSIZE)) {
    // Negative extents become 0, so the surface is never asked for a negative size.
    m_rect.right = m_rect.left + std::max(0, cx);
    m_rect.bottom = m_rect.top + std::max(0, cy);
    m_surface.Resize(m_rect.right - m_rect.left, m_rect.bottom - m_rect.top);
    OnSize();
  }
  // wndTop: first among the parent's children, drawn last (on top).
  if (!(flags & SWP_NOZORDER) && after == wndTop && m_pParent) {
    std::erase(m_pParent->m_children, this);
    m_pParent->m_children.push_back(this);
  }
  if (!(flags & SWP_NOREDRAW) && m_bVisible) OnPaint();
}

void CWnd::ShowWindow(int command) {
  m_bVisible = command != SW_HIDE;
}

void CWnd::RedrawWindow(UINT flags) {
  OnPaint();
  if (flags & RDW_ALLCHILDREN)
    for (CWnd* child : m_children) child->RedrawWindow(flags);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return m_hWnd && platform::PostMessage(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return m_hWnd ? platform::SendMessage(m_hWnd, message, wParam, lParam) : 0;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND) return OnCommand(static_cast<UINT>(wParam & 0xFFFF));
  return 0;
}

BOOL CWnd::OnCommand(UINT id) {
  // A command climbs the parents until an override handles it; a window without a parent answers
  // FALSE.
  return m_pParent ? m_pParent->OnCommand(id) : FALSE;
}

void CWnd::ComposeInto(Surface* target, int x, int y) const {
  for (int row = 0; row < m_surface.height; ++row)
    for (int col = 0; col < m_surface.width; ++col) {
      // Child rectangles are relative to their parent, so offsets add up on the way down. Each
      // pixel is checked against the target, which lets a window lie partly or wholly outside it.
      const int tx = x + col, ty = y + row;
      if (tx >= 0 && ty >= 0 && tx < target->width && ty < target->height)
        target->pixels[static_cast<std::size_t>(ty) * target->width + tx] = m_surface.At(col, row);
    }
  for (const CWnd* child : m_children)
    if (child->m_bVisible)
      child->ComposeInto(target, x + child->m_rect.left, y + child->m_rect.top);
}

BOOL CFrameWnd::LoadFrame(UINT resourceId, CDocument* document, CView* view) {
  if (!CreateEx(nullptr, {0, 0, 640, 480}, resourceId) || !OnCreate()) return FALSE;
  SetMenu(resourceId);
  if (view) {
    // View and document are linked before the view's window exists, so code run during its
    // creation can already reach the document.
    view->SetDocument(document);
    if (document) document->AddView(view);
    if (!view->Create(this, 0xE900)) return FALSE;  // the framework's first pane id
    m_pView = view;
  }
  return TRUE;
}

void CFrameWnd::RecalcLayout() {
  if (m_pView) {
    const RECT r = GetClientRect();
    // Only a view whose right edge is still 0 is stretched to the client area; one that already
    // has a width keeps its size.
    if (m_pView->GetWindowRect().right == 0)
      m_pView->SetWindowPos(nullptr, 0, 0, r.right, r.bottom, SWP_NOZORDER);
  }
}

CDocument* CFrameWnd::GetActiveDocument() const {
  return m_pView ? m_pView->GetDocument() : nullptr;
}

CFrameWnd* CView::GetParentFrame() const {
  for (CWnd* w = m_pParent; w; w = w->GetParent())
    if (auto* frame = dynamic_cast<CFrameWnd*>(w)) return frame;
  return nullptr;
}

BOOL CView::Create(CWnd* parent, UINT id) {
  const RECT r = parent ? parent->GetClientRect() : RECT{0, 0, 0, 0};
  if (!CreateEx(parent, r, id)) return FALSE;
  ShowWindow(SW_SHOW);
  return TRUE;
}

void CScrollView::SetScrollSizes(int mapMode, SIZE total, SIZE, SIZE) {
  m_nMapMode = mapMode;
  m_totalDev = total;
}

void CScrollView::ResizeParentToFit(BOOL) {
  if (CFrameWnd* frame = GetParentFrame()) {
    frame->SetWindowPos(nullptr, 0, 0, m_totalDev.cx, m_totalDev.cy,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(nullptr, 0, 0, m_totalDev.cx, m_totalDev.cy, SWP_NOMOVE | SWP_NOZORDER);
  }
}

RECT DialogUnitsToPixels(const RECT& u) {
  // The template font's average character is 6 x 13 pixels: 4 horizontal and 8 vertical
  // dialog units.
  auto x = [](LONG v) { return v * 6 / 4; };
  // Integer division drops the fraction: 100 x 50 units become 600 / 4 = 150 by 650 / 8 = 81
  // pixels.
  auto y = [](LONG v) { return v * 13 / 8; };
  return {x(u.left), y(u.top), x(u.right), y(u.bottom)};
}

// ---- Control sites ----

class COleControlSite : public CWnd {
 public:
  COleControlSite(CFormView* form, UINT id) : form_(form), id_(id) {}
  ~COleControlSite() override { Disconnect(); }

  bool CreateControl(const DialogControl& c);
  IUnknown* Unknown() const { return control_.Get(); }
  void Disconnect();

 protected:
  // The control draws itself into the window's pixels.
  void OnPaint() override;
  void OnSize() override { OnPaint(); }

 private:
  class Sink final : public platform::ComObject<Sink, IDispatch> {
   public:
    // Not owned. Disconnect sets it to null, because the control may hold the sink longer than the
    // site lives; Invoke then accepts events and ignores them.
    COleControlSite* site = nullptr;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
      if (count) *count = 0;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
      if (info) *info = nullptr;
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
      return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                     EXCEPINFO*, UINT*) override {
      if (!site || !params) return S_OK;
      std::vector<platform::Variant> args(params->cArgs);
      // DISPPARAMS holds arguments last to first. With three of them, args[0] is copied from
      // rgvarg[2], so the form sees them in declared order.
      for (UINT i = 0; i < params->cArgs; ++i)
        platform::VariantCopy(&args[i], &params->rgvarg[params->cArgs - 1 - i]);
      site->form_->OnControlEvent(site->id_, id, args);
      return S_OK;
    }
  };

  CFormView* form_;
  UINT id_;
  ComPtr<IUnknown> control_;
  ComPtr<IConnectionPoint> point_;
  ComPtr<Sink> sink_;
  DWORD cookie_ = 0;
};

bool COleControlSite::CreateControl(const DialogControl& c) {
  if (FAILED(platform::CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, platform::IidOf<IUnknown>(),
                              control_.PutVoid())))
    return false;
  ComPtr<IConnectionPointContainer> points = control_.As<IConnectionPointContainer>();
  if (points && SUCCEEDED(points->FindConnectionPoint(c.events, point_.Put()))) {
    Sink* sink = new Sink();
    sink_ = sink;
    sink->site = this;
    // Events are optional: a control without this connection point is still usable. Dropping the
    // point after a failed Advise keeps Disconnect from undoing a connection that was never made.
    if (FAILED(point_->Advise(static_cast<IDispatch*>(sink), &cookie_))) point_.Reset();
  }
  return true;
}

void COleControlSite::Disconnect() {
  // Unadvise needs the connection point, so it comes before the releases. A second call finds the
  // pointers empty and does nothing.
  if (point_ && cookie_) point_->Unadvise(cookie_);
  point_.Reset();
  if (sink_) sink_->site = nullptr;
  sink_.Reset();
  control_.Reset();
}

void COleControlSite::OnPaint() {
  ComPtr<IViewObject> view = control_.As<IViewObject>();
  if (!view || m_surface.width == 0 || m_surface.height == 0) return;
  CBitmap bitmap;
  if (!bitmap.CreateCompatibleBitmap(nullptr, m_surface.width, m_surface.height)) return;
  // Declared after the bitmap and so destroyed before it, while the selected bitmap still exists.
  // The surface is replaced only when Draw succeeds; otherwise the former pixels stay.
  CDC memory;
  memory.CreateCompatibleDC(nullptr);
  memory.SelectObject(&bitmap);
  const RECT bounds = GetClientRect();
  if (SUCCEEDED(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, &memory, &bounds,
                           nullptr, nullptr, 0)))
    m_surface = *bitmap.Pixels();
}

CFormView::~CFormView() {
  // Each dying site removes itself from the form's child list. That list belongs to the CWnd base,
  // which is destroyed only after this body.
  for (COleControlSite* site : m_sites) delete site;
}

BOOL CFormView::Create(CWnd* parent, UINT id) {
  const RECT form = DialogUnitsToPixels({0, 0, m_dialog.size.cx, m_dialog.size.cy});
  if (!CreateEx(parent, form, id)) return FALSE;
  ShowWindow(SW_SHOW);
  for (const DialogControl& c : m_dialog.controls) {
    auto* site = new COleControlSite(this, c.id);
    // Listed before anything can fail, so the form's destructor also frees a site that was only
    // half set up.
    m_sites.push_back(site);
    // The control comes first because CreateEx sizes the window, which paints at once through
    // OnSize, and painting needs the control.
    if (!site->CreateControl(c) || !site->CreateEx(this, DialogUnitsToPixels(c.rect), c.id))
      return FALSE;
    site->ShowWindow(SW_SHOW);
  }
  SetScrollSizes(MM_TEXT, {form.right, form.bottom});
  return TRUE;
}

// The pointer is borrowed from the site, with no reference added for the caller. An id without a
// site gives null.
IUnknown* CFormView::GetControlUnknown(UINT id) const {
  for (COleControlSite* site : m_sites)
    if (site->GetDlgCtrlID() == id) return site->Unknown();
  return nullptr;
}

BOOL COleResizeBar::Create(CWnd* parent, UINT id) {
  if (!CreateEx(parent, parent ? parent->GetClientRect() : RECT{}, id)) return FALSE;
  ShowWindow(SW_SHOW);
  return TRUE;
}

int COleIPFrameWnd::OnCreate(void*) {
  return 0;
}
