/*
 * Hosts the display control in a form, reaches it through IDispatch, and passes it paths, sizes
 * and repaints. Create attaches m_pControl, so it has to succeed before OpenInControl has any
 * effect. Control events come back through OnControlEvent, which clears the document's m_bBusy and
 * so releases a wait there. The document's m_bEmbeddedRun must be set before Create, because both
 * Create and OnInitialUpdate choose their sizes by it.
 */
#include "automator_view.h"

#include "automator_doc.h"
#include "office_automator/ids.h"
#include "resources.h"

namespace oa {

const DialogTemplate& FormTemplate() {
  // The rectangle is left, top, right, bottom: the control is 128 by 118 and ends at 141, 130,
  // inside the 320 by 200 form.
  static const DialogTemplate kForm{{320, 200},
                                    {{IDC_VIEWER_CONTROL,
                                      CLSID_DisplayControl,
                                      DIID_DisplayControlEvents,
                                      {13, 12, 13 + 128, 12 + 118}}}};
  return kForm;
}

CQuorvaneOfficeAutomatorView::CQuorvaneOfficeAutomatorView() : CFormView(FormTemplate()) {}

CQuorvaneOfficeAutomatorDoc* CQuorvaneOfficeAutomatorView::GetDocument() const {
  // The cast is unchecked, so this view may only be attached to a CQuorvaneOfficeAutomatorDoc;
  // null stays null.
  return static_cast<CQuorvaneOfficeAutomatorDoc*>(m_pDocument);
}

BOOL CQuorvaneOfficeAutomatorView::Create(CWnd* parent, UINT id) {
  if (!CFormView::Create(parent, id)) return FALSE;
  CWnd* control = GetDlgItem(IDC_VIEWER_CONTROL);
  if (!control) return FALSE;
  const bool embedded = GetDocument() && GetDocument()->m_bEmbeddedRun;
  if (!embedded) control->SetWindowPos(wndTop, 0, 0, 600, 600, SWP_NOREDRAW);
  IUnknown* unknown = GetControlUnknown(IDC_VIEWER_CONTROL);
  IDispatch* dispatch = nullptr;
  if (!unknown || FAILED(unknown->QueryInterface(platform::IidOf<IDispatch>(),
                                                 reinterpret_cast<void**>(&dispatch))))
    return FALSE;
  m_pControl.AttachDispatch(dispatch, true);
  if (!embedded) m_pControl.SetProperty(23, LONG{16}, true);
  return TRUE;
}

void CQuorvaneOfficeAutomatorView::OnInitialUpdate() {
  CFormView::OnInitialUpdate();
  CFrameWnd* frame = GetParentFrame();
  if (!frame) return;
  frame->RecalcLayout();
  if (GetDocument() && GetDocument()->m_bEmbeddedRun)
    ResizeParentToFit(FALSE);
  else
    frame->SetWindowPos(nullptr, 0, 0, 614, 637, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CQuorvaneOfficeAutomatorView::OnDraw(CDC*) {
  // The DC is ignored and may be null, as the server item passes it. RDW_UPDATENOW finishes the
  // repaint before returning, so pixels copied from the view afterwards are current.
  if (CWnd* control = GetDlgItem(IDC_VIEWER_CONTROL))
    control->RedrawWindow(RDW_INVALIDATE | RDW_NOERASE | RDW_ALLCHILDREN | RDW_UPDATENOW |
                          RDW_FRAME);
}

void CQuorvaneOfficeAutomatorView::OnPrepareDC(CDC* dc, void*) {
  const SIZE extent = GetDocument() ? GetDocument()->m_sizeExtent : SIZE{0, 0};
  // A missing document also gives a zero extent and leaves the DC unchanged.
  if (extent.cx == 0) return;
  SIZE num{1, 1}, denom{1, 1};
  if (GetDocument()) GetDocument()->GetZoomFactor(&num, &denom);
  dc->SetMapMode(MM_ANISOTROPIC);
  dc->SetWindowExt({extent.cx, -extent.cy});
  // Extents count hundredths of an inch: 320 at 96 pixels per inch and zoom 1/1 gives 320 * 96 /
  // 100 = 307, rounded down. The cast comes first so that the products are formed in 64 bits.
  const long long cx = static_cast<long long>(extent.cx) * dc->GetDeviceCaps(LOGPIXELSX) * num.cx /
                       (100ll * denom.cx);
  const long long cy = static_cast<long long>(extent.cy) * dc->GetDeviceCaps(LOGPIXELSY) * num.cy /
                       (100ll * denom.cy);
  dc->SetViewportExt({static_cast<LONG>(cx), static_cast<LONG>(cy)});
}

void CQuorvaneOfficeAutomatorView::UpdateScrollSizes() {
  CWindowDC screen(nullptr);
  OnPrepareDC(&screen);
  SIZE size = GetDocument() ? GetDocument()->m_sizeExtent : SIZE{0, 0};
  // The extent becomes pixels here, which is why the scroll sizes are then set in MM_TEXT.
  screen.LPtoDP(&size);
  SetScrollSizes(MM_TEXT, size);
}

BOOL CQuorvaneOfficeAutomatorView::OnCommand(UINT id) {
  if (id == ID_DEACTIVATE_UI) {
    if (GetDocument()) GetDocument()->OnDeactivateUI(FALSE);
    return TRUE;
  }
  // Printing is the framework's; the drawing itself is printed through the control.
  if (id == ID_FILE_PRINT || id == ID_FILE_PRINT_DIRECT || id == ID_FILE_PRINT_PREVIEW) return TRUE;
  return CFormView::OnCommand(id);
}

void CQuorvaneOfficeAutomatorView::OnControlEvent(UINT controlId, DISPID eventId,
                                                  const std::vector<platform::Variant>&) {
  // Only events 3 to 8 end a wait; event 2 or 9 leaves m_bBusy as it is.
  if (controlId != IDC_VIEWER_CONTROL || eventId < 3 || eventId > 8) return;
  if (GetDocument()) GetDocument()->m_bBusy = false;
}

void CQuorvaneOfficeAutomatorView::OpenInControl(const std::string& path, bool fourth) {
  // m_bBusy is not set here: a caller that waits must set it before the call, or an event fired
  // during the call would be lost.
  if (path.empty() || !m_pControl.Get()) return;
  m_pControl.Call(16, path, false, false, fourth, std::string());
}

void CQuorvaneOfficeAutomatorView::ResizeControl(LONG cx, LONG cy) {
  if (CWnd* control = GetDlgItem(IDC_VIEWER_CONTROL))
    control->SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace oa
