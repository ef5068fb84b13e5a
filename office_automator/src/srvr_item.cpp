/*
 * Presents the document to an OLE container: its storage, extent, picture and verbs. OnRenderData
 * raises m_bRendering around the base call, and OnDraw produces a picture only while that flag is
 * set; otherwise it just repaints the control. The picture comes from the view's window when the
 * document is in place, and from a bitmap resource when it is not.
 */
#include "srvr_item.h"

#include "automator_app.h"
#include "automator_doc.h"
#include "automator_view.h"
#include "office_automator/stored_document.h"
#include "resources.h"
#include "viewer_launch.h"

namespace oa {

CQuorvaneOfficeAutomatorSrvrItem::CQuorvaneOfficeAutomatorSrvrItem(CQuorvaneOfficeAutomatorDoc* doc)
    : COleDocObjectItem(doc, TRUE) {}

CQuorvaneOfficeAutomatorDoc* CQuorvaneOfficeAutomatorSrvrItem::GetDocument() const {
  return static_cast<CQuorvaneOfficeAutomatorDoc*>(m_pDocument);
}

void CQuorvaneOfficeAutomatorSrvrItem::Serialize(CArchive& ar) {
  // An item that is not embedded reads and writes nothing here.
  if (IsEmbeddedItem()) GetDocument()->Serialize(ar);
}

BOOL CQuorvaneOfficeAutomatorSrvrItem::OnGetExtent(DWORD aspect, SIZE& size) {
  if (aspect != DVASPECT_CONTENT) return COleServerItem::OnGetExtent(aspect, size);
  const SIZE pixels = GetDocument()->m_sizeExtent;
  // HIMETRIC has 2540 units to the inch, so as many pixels as kScreenPixelsPerInch become 2540.
  size = {PixelsToHimetric(pixels.cx, kScreenPixelsPerInch),
          PixelsToHimetric(pixels.cy, kScreenPixelsPerInch)};
  return TRUE;
}

BOOL CQuorvaneOfficeAutomatorSrvrItem::OnRenderData(const FORMATETC* format, STGMEDIUM* medium) {
  m_bRendering = true;
  const BOOL ok = COleServerItem::OnRenderData(format, medium);
  m_bRendering = false;
  return ok;
}

BOOL CQuorvaneOfficeAutomatorSrvrItem::OnDraw(CDC* dc, SIZE& size) {
  CQuorvaneOfficeAutomatorDoc* doc = GetDocument();
  CQuorvaneOfficeAutomatorView* view = doc->GetView();
  if (view) view->OnDraw(nullptr);  // the control repaints itself now
  // Outside rendering, dc and size stay untouched.
  if (!m_bRendering) return TRUE;
  if (!view) return FALSE;
  CWindowDC viewDC(view);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  if (doc->GetInPlaceFrame()) {
    const SIZE extent = doc->m_sizeExtent;
    CBitmap bitmap;
    if (!bitmap.CreateCompatibleBitmap(&viewDC, extent.cx, extent.cy)) return FALSE;
    CDC memory;
    memory.CreateCompatibleDC(&viewDC);
    memory.SelectObject(&bitmap);
    memory.BitBlt(0, 0, extent.cx, extent.cy, &viewDC, 0, 0, SRCCOPY);
    info.bmiHeader.biWidth = extent.cx;
    info.bmiHeader.biHeight = -extent.cy;  // top-down
    // The first GetDIBits has no buffer and only fills in the header, including biSizeImage; the
    // second fetches the rows. Rows of 24-bit pixels are padded to four bytes: 320 by 229 needs
    // 960 * 229 = 219840 bytes.
    memory.GetDIBits(&bitmap, 0, static_cast<UINT>(extent.cy), nullptr, &info, DIB_RGB_COLORS);
    std::vector<std::uint8_t> bits(info.bmiHeader.biSizeImage);
    memory.GetDIBits(&bitmap, 0, static_cast<UINT>(extent.cy), bits.data(), &info, DIB_RGB_COLORS);
    // The copy is taken at the current extent but stretched to the stored one, and size reports
    // the stored extent to the caller in HIMETRIC.
    const SIZE stored = doc->m_sizeStoredExtent;
    dc->SetWindowExt(stored);
    dc->StretchDIBits(0, 0, stored.cx, stored.cy, 0, 0, extent.cx, extent.cy, bits.data(), &info,
                      DIB_RGB_COLORS, SRCCOPY);
    size = stored;
    dc->DPtoHIMETRIC(&size);
    return TRUE;
  }
  // Not in place: size comes from the document's extent, not from the bitmap.
  OnGetExtent(DVASPECT_CONTENT, size);
  SIZE logical = size;
  dc->HIMETRICtoDP(&logical);
  CBitmap picture;
  picture.LoadBitmap(IDB_PICTURE);
  const Surface& s = *picture.Pixels();
  CDC memory;
  memory.CreateCompatibleDC(&viewDC);
  memory.SelectObject(&picture);
  info.bmiHeader.biWidth = s.width;
  info.bmiHeader.biHeight = -s.height;
  memory.GetDIBits(&picture, 0, static_cast<UINT>(s.height), nullptr, &info, DIB_RGB_COLORS);
  std::vector<std::uint8_t> bits(info.bmiHeader.biSizeImage);
  memory.GetDIBits(&picture, 0, static_cast<UINT>(s.height), bits.data(), &info, DIB_RGB_COLORS);
  // The window extent equals the bitmap's own size, so the picture fills the drawing area without
  // scaling in logical units.
  dc->SetWindowExt({s.width, s.height});
  dc->StretchDIBits(0, 0, s.width, s.height, 0, 0, s.width, s.height, bits.data(), &info,
                    DIB_RGB_COLORS, SRCCOPY);
  return TRUE;
}

void CQuorvaneOfficeAutomatorSrvrItem::OnDoVerb(LONG verb) {
  if (verb != OLEIVERB_SHOW && verb != OLEIVERB_PRIMARY) return COleServerItem::OnDoVerb(verb);
  // Activation is tried first, and the base class handles these two verbs only if it succeeds.
  // Other verbs go to the base class without the attempt.
  if (GetDocument()->ActivateInPlace()) return COleServerItem::OnDoVerb(verb);
  // The container cannot activate in place: the viewer program shows the document instead.
  StartViewer(g_strViewerPath, GetDocument()->GetPathName(), &m_strViewerCommandLine);
}

}  // namespace oa
