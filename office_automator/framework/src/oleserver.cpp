/*
 * Lets a document live inside a container as an embedded OLE object that can be stored, drawn as a
 * metafile and activated in the container's window. GetInterface creates the COM object on demand;
 * it and the document hold plain pointers to each other, and whichever goes first clears the
 * other's. Container calls arrive at the COM object, which passes them to the document, or through
 * the document to its embedded item for verbs, extent and drawing. In-place activation needs a
 * client site beforehand and is undone before that site is let go. Loading and saving both run the
 * document's Serialize over a single stream.
 */
#include "office_automator/framework/oleserver.h"

#include <cstring>

#include "office_automator/framework/app.h"
#include "platform/com_object.h"
#include "platform/local_server.h"
#include "platform/system.h"

namespace {

// Loading and saving share this stream name; with a different one, storages saved earlier would
// fail to open.
constexpr WCHAR kContents[] = u"Contents";

}  // namespace

// The OLE object of a server document: what a container holds and calls.
class OleDocObject final : public platform::ComObject<OleDocObject, IOleObject, IPersistStorage,
                                                      GetOnlyDataObject, IOleInPlaceObject> {
 public:
  // The process reference is held until the end of the destructor, so the server stays counted as
  // in use while the document is being closed.
  OleDocObject() { platform::CoAddRefServerProcess(); }
  // Runs when the last outside reference is gone. The automation object is released while its
  // document still exists. The document's back pointer is cleared before OnFinalRelease, since
  // that may end the document, whose destructor would otherwise call Detach on this half-destroyed
  // object.
  ~OleDocObject() {
    if (automation_) automation_->Release();
    if (doc_) {
      doc_->m_pObject = nullptr;
      doc_->OnFinalRelease();
    }
    platform::CoReleaseServerProcess();
  }
  // The automation object is aggregated, with this object's identity as its outer unknown. The
  // factory runs while the document's m_pObject is still null, so it must not call GetInterface,
  // which would create a second object.
  void Attach(COleServerDoc* doc) {
    doc_ = doc;
    if (doc->m_makeAutomation) automation_ = doc->m_makeAutomation(doc, Identity());
  }
  // Clients may hold this object longer than the document lives. Afterwards the methods find no
  // document, and the destructor skips the final release.
  void Detach() { doc_ = nullptr; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    // IUnknown is never passed to the inner object, because COM requires one identity pointer for
    // the whole aggregate.
    if (automation_ && riid != platform::IidOf<IUnknown>()) {
      // The automation object answers IDispatch and the document's dispatch interface.
      if (riid == platform::IidOf<IDispatch>() || (doc_ && riid == doc_->m_automationIid))
        return automation_->QueryInterface(platform::IidOf<IDispatch>(), ppv);
    }
    return ComObjectBase::QueryInterface(riid, ppv);
  }

  // IOleObject
  HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override {
    if (!doc_) return E_UNEXPECTED;
    doc_->m_pClientSite = site;
    // Marks the document as one that OnFinalRelease closes, even if it has no template.
    doc_->m_bEmbedded = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override {
    if (!site) return E_POINTER;
    *site = doc_ ? doc_->m_pClientSite.Get() : nullptr;
    // The caller receives a reference of its own. Having no site is not an error: the result is
    // S_OK with a null pointer.
    if (*site) (*site)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  // Ends in-place activation only. The document is closed later, when the last reference to this
  // object goes.
  HRESULT STDMETHODCALLTYPE Close(DWORD) override {
    if (doc_ && doc_->IsInPlaceActive()) doc_->OnDeactivate();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** m) override {
    if (m) *m = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE InitFromData(IUnknown*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IUnknown** d) override {
    if (d) *d = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, const MSG*, IOleClientSite* site, LONG, void*,
                                   LPCRECT position) override {
    if (!doc_) return E_UNEXPECTED;
    // A site set earlier through SetClientSite wins; the one passed with the verb is only a
    // fallback.
    if (site && !doc_->m_pClientSite) doc_->m_pClientSite = site;
    // Stored before the verb runs, because ActivateInPlace starts from this rectangle.
    if (position) doc_->m_rectPosition = *position;
    COleServerItem* item = doc_->GetEmbeddedItem();
    if (!item) return E_OUTOFMEMORY;
    // Zero is the primary verb and the other standard verbs are negative, so a positive number
    // would be a verb of the object's own, and it has none.
    if (verb > 0) return OLEOBJ_E_INVALIDVERB;
    item->OnDoVerb(verb);
    // OnDoVerb returns nothing, so S_OK means that the verb was handed on, not that activation
    // worked.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** v) override {
    if (v) *v = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* clsid) override { return GetClassID(clsid); }
  // Without a document or template the name stays empty, and the empty name is what gets copied.
  // The caller owns the copy.
  HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR* type) override {
    if (!type) return E_POINTER;
    CString name;
    if (doc_ && doc_->GetDocTemplate())
      doc_->GetDocTemplate()->GetDocString(name, CDocTemplate::regFileTypeName);
    *type = platform::TaskMemWideCopy(platform::Widen(name));
    return *type ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE SetExtent(DWORD, const SIZEL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) override {
    if (!size) return E_POINTER;
    COleServerItem* item = doc_ ? doc_->GetEmbeddedItem() : nullptr;
    SIZE s{0, 0};
    // The caller's size is written only on success. The base item gives no extent, so this fails
    // until a derived item overrides OnGetExtent.
    if (!item || !item->OnGetExtent(aspect, s)) return E_FAIL;
    *size = s;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(IAdviseSink*, DWORD* c) override {
    if (c) *c = 0;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** a) override {
    if (a) *a = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD* status) override {
    if (!status) return E_POINTER;
    *status = 32;  // OLEMISC_INSIDEOUT... as registered under MiscStatus
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // IPersistStorage
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    if (!doc_) return E_UNEXPECTED;
    *clsid = doc_->m_clsid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDirty() override {
    // S_FALSE is a success code too, so a caller has to compare with S_OK. Without a document
    // there is nothing to save.
    return doc_ && doc_->IsModified() ? S_OK : S_FALSE;
  }
  // The storage is not kept; each load or save uses the one it is given. That is why SaveCompleted
  // and HandsOffStorage have nothing to let go.
  HRESULT STDMETHODCALLTYPE InitNew(IStorage*) override {
    if (!doc_) return E_UNEXPECTED;
    doc_->m_bEmbedded = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Load(IStorage* storage) override {
    if (!doc_) return E_UNEXPECTED;
    doc_->m_bEmbedded = TRUE;
    return doc_->LoadFromStorage(storage);
  }
  HRESULT STDMETHODCALLTYPE Save(IStorage* storage, BOOL) override {
    return doc_ ? doc_->SaveToStorage(storage) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE SaveCompleted(IStorage*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE HandsOffStorage() override { return S_OK; }

  // IDataObject
  HRESULT STDMETHODCALLTYPE GetData(const FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_POINTER;
    // Cleared before the checks, so each later failure leaves a medium with nothing to release.
    std::memset(medium, 0, sizeof *medium);
    COleServerItem* item = doc_ ? doc_->GetEmbeddedItem() : nullptr;
    if (!item) return E_UNEXPECTED;
    // The medium kinds are bits, so a caller may offer several: TYMED_HGLOBAL with TYMED_MFPICT is
    // 1 + 32 = 33, and 33 & 32 is not zero, so the picture is accepted.
    if (format->cfFormat != CF_METAFILEPICT || !(format->tymed & TYMED_MFPICT))
      return DV_E_FORMATETC;
    if (format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    return item->OnRenderData(format, medium) ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE QueryGetData(const FORMATETC* format) override {
    if (!format) return E_POINTER;
    return format->cfFormat == CF_METAFILEPICT && (format->tymed & TYMED_MFPICT) ? S_OK
                                                                                 : DV_E_FORMATETC;
  }

  // IOleInPlaceObject
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    if (!window) return E_POINTER;
    *window = doc_ && doc_->m_pInPlaceFrame ? doc_->m_pInPlaceFrame->m_hWnd : nullptr;
    return *window ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override {
    if (doc_ && doc_->IsInPlaceActive()) doc_->OnDeactivate();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UIDeactivate() override {
    if (doc_ && doc_->IsInPlaceActive()) doc_->OnDeactivateUI(FALSE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) override {
    if (!position) return E_INVALIDARG;
    if (!doc_ || !doc_->IsInPlaceActive()) return OLE_E_NOTRUNNING;
    // A missing clip rectangle stands for the whole position rectangle.
    doc_->OnSetItemRects(position, clip ? clip : position);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }

 private:
  // Not a counted reference. It is null before Attach and after Detach, hence the checks in the
  // methods.
  COleServerDoc* doc_ = nullptr;
  IUnknown* automation_ = nullptr;  // the inner unknown of the aggregated automation object
};

// ---- COleServerDoc ----

COleServerDoc::COleServerDoc() = default;

COleServerDoc::~COleServerDoc() {
  // The pointer was stored through the IOleObject base, and the object has several IUnknown bases,
  // so the cast must go back by the same one.
  if (m_pObject) static_cast<OleDocObject*>(static_cast<IOleObject*>(m_pObject))->Detach();
}

// Must come before the first GetInterface, because the factory is consulted only when the COM
// object is created.
void COleServerDoc::EnableAutomation(IUnknown* (*makeAutomation)(COleServerDoc*, IUnknown*),
                                     REFIID dispatchIid) {
  m_makeAutomation = makeAutomation;
  m_automationIid = dispatchIid;
}

HRESULT COleServerDoc::GetInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (m_pObject) return m_pObject->QueryInterface(riid, ppv);
  auto* object = new (std::nothrow) OleDocObject();
  if (!object) return E_OUTOFMEMORY;
  IUnknown* identity = static_cast<IOleObject*>(object);
  // Keeps the object alive through Attach and the query. If the query fails, the matching Release
  // may be the last one and may close this document, so no member is touched after it.
  identity->AddRef();
  object->Attach(this);
  // Stored without a reference: a counted one would keep the object from ever reaching its final
  // release.
  m_pObject = identity;
  HRESULT hr = identity->QueryInterface(riid, ppv);
  identity->Release();
  return hr;
}

void COleServerDoc::OnFinalRelease() {
  if (m_bEmbedded || GetDocTemplate()) OnCloseDocument();
}

// Creates the item on first use and then keeps it. A null from OnGetEmbeddedItem is not
// remembered, so the next call tries again, and callers must check for null.
COleServerItem* COleServerDoc::GetEmbeddedItem() {
  if (!m_pEmbeddedItem) m_pEmbeddedItem.reset(OnGetEmbeddedItem());
  return m_pEmbeddedItem.get();
}

void COleServerDoc::GetZoomFactor(SIZE* num, SIZE* denom) const {
  // The container shows the item at its own size: no zoom.
  if (num) *num = {1, 1};
  if (denom) *denom = {1, 1};
}

BOOL COleServerDoc::ActivateInPlace() {
  if (m_pInPlaceFrame) return TRUE;
  if (!m_pClientSite) return FALSE;
  ComPtr<IOleInPlaceSite> site = m_pClientSite.As<IOleInPlaceSite>();
  // Compared with S_OK because a container refuses with S_FALSE, which SUCCEEDED would accept.
  if (!site || site->CanInPlaceActivate() != S_OK) return FALSE;
  CDocTemplate* tmpl = GetDocTemplate();
  if (!tmpl || !tmpl->Classes().newInPlaceFrame) return FALSE;
  std::unique_ptr<CFrameWnd> made = tmpl->Classes().newInPlaceFrame();
  auto* frame = dynamic_cast<COleIPFrameWnd*>(made.get());
  // Created with an empty rectangle; OnSetItemRects gives the frame its size at the end. Until
  // then the unique_ptr owns it, so an early return destroys it.
  if (!frame || !frame->CreateEx(nullptr, {0, 0, 0, 0}, 0) || frame->OnCreate(nullptr) == -1)
    return FALSE;
  made.release();
  // Set before the site is told, so a container asking for the window from within
  // OnInPlaceActivate already gets this frame.
  m_pInPlaceFrame.reset(frame);
  site->OnInPlaceActivate();
  ComPtr<IOleInPlaceFrame> containerFrame;
  ComPtr<IOleInPlaceUIWindow> containerDoc;
  // Both start from the last known position, and the member is updated only if the container's
  // answer succeeds.
  RECT position = m_rectPosition, clip = m_rectPosition;
  OLEINPLACEFRAMEINFO info{};
  info.cb = sizeof info;
  if (SUCCEEDED(site->GetWindowContext(containerFrame.Put(), containerDoc.Put(), &position, &clip,
                                       &info)))
    m_rectPosition = position;
  // The view moves into the in-place frame, inside the container's window.
  if (CView* view = GetFirstView()) {
    // Has to precede OnSetItemRects, which places the view at 0, 0 in its parent's coordinates.
    view->SetParent(frame);
    frame->SetActiveView(view);
  }
  frame->ShowWindow(SW_SHOW);
  site->OnUIActivate();
  m_bUIActive = TRUE;
  OnSetItemRects(&m_rectPosition, &clip);
  return TRUE;
}

void COleServerDoc::OnDeactivateUI(BOOL undoable) {
  if (!m_bUIActive) return;
  // Cleared before the site is called, so a container that answers with UIDeactivate returns at
  // once.
  m_bUIActive = FALSE;
  if (ComPtr<IOleInPlaceSite> site = m_pClientSite.As<IOleInPlaceSite>())
    site->OnUIDeactivate(undoable);
}

void COleServerDoc::OnDeactivate() {
  if (!m_pInPlaceFrame) return;
  OnDeactivateUI(FALSE);
  // The view goes back to the document's own (hidden) frame.
  if (CView* view = GetFirstView()) {
    CFrameWnd* home = AfxGetApp() ? AfxGetApp()->m_pMainWnd : nullptr;
    // The view must leave first, because Windows destroys child windows along with their parent.
    view->SetParent(home);
  }
  // Destroyed before the site is told, so a deactivation coming back from the container finds
  // nothing left to do.
  m_pInPlaceFrame.reset();
  if (ComPtr<IOleInPlaceSite> site = m_pClientSite.As<IOleInPlaceSite>())
    site->OnInPlaceDeactivate();
}

void COleServerDoc::OnSetItemRects(LPCRECT position, LPCRECT) {
  if (!position) return;
  // Remembered even while inactive, for the next activation.
  m_rectPosition = *position;
  if (!m_pInPlaceFrame) return;
  // A position of 10, 20, 210, 120 gives 200 by 100: the frame goes to 10, 20 and the view to 0, 0
  // at that same size.
  const LONG cx = position->right - position->left, cy = position->bottom - position->top;
  m_pInPlaceFrame->SetWindowPos(nullptr, position->left, position->top, cx, cy,
                                SWP_NOZORDER | SWP_NOACTIVATE);
  // The frame's layout: the view fills it.
  if (CView* view = GetFirstView())
    view->SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void COleServerDoc::UpdateAllItems(COleServerItem*, LPARAM, void*, DWORD) {
  ++m_nUpdates;
}

HRESULT COleServerDoc::LoadFromStorage(IStorage* storage) {
  if (!storage) return E_POINTER;
  ComPtr<IStream> stream;
  HRESULT hr =
      storage->OpenStream(kContents, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.Put());
  if (FAILED(hr)) return hr;
  STATSTG stat{};
  // STATFLAG_NONAME leaves out the name, which would otherwise be allocated for the caller to
  // free.
  if (FAILED(hr = stream->Stat(&stat, STATFLAG_NONAME))) return hr;
  IStream* s = stream.Get();
  // The file reads straight from the stream through a borrowed pointer, so the stream must outlive
  // it. A failed read looks like zero bytes, leaving the archive to notice the shortage.
  CReadOnlyFile file(
      [s](void* buffer, UINT count) {
        ULONG read = 0;
        return SUCCEEDED(s->Read(buffer, count, &read)) ? static_cast<UINT>(read) : 0u;
      },
      stat.cbSize.QuadPart);
  CArchive ar(&file, CArchive::load);
  try {
    Serialize(ar);
  } catch (const CArchiveException& e) {
    m_strLastError = e.what();
    return STG_E_READFAULT;
  }
  SetModifiedFlag(FALSE);
  return S_OK;
}

HRESULT COleServerDoc::SaveToStorage(IStorage* storage) {
  if (!storage) return E_POINTER;
  // The record is made whole in memory first, so that a failure leaves no partial stream.
  CMemFile memory;
  CArchive ar(&memory, CArchive::store);
  try {
    Serialize(ar);
  } catch (const CArchiveException& e) {
    m_strLastError = e.what();
    return STG_E_WRITEFAULT;
  }
  ComPtr<IStream> stream;
  // STGM_CREATE replaces an existing stream, so a shorter record leaves no tail of the old one.
  HRESULT hr = storage->CreateStream(kContents, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                     0, 0, stream.Put());
  if (FAILED(hr)) return hr;
  const std::vector<std::uint8_t>& bytes = memory.Bytes();
  // Writes at most 1 MiB at a time: 2,500,000 bytes go out as 1,048,576 twice and then 402,848. A
  // short write counts as a failure even when the call reports success.
  for (std::size_t at = 0; at < bytes.size();) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - at, 1 << 20));
    ULONG written = 0;
    if (FAILED(hr = stream->Write(bytes.data() + at, chunk, &written))) return hr;
    if (written != chunk) return STG_E_WRITEFAULT;
    at += chunk;
  }
  // Records the class in the storage, by which a container finds the server for it later.
  if (FAILED(hr = storage->SetClass(m_clsid))) return hr;
  // Reached only when each step worked, so a failed save leaves the document marked as modified.
  SetModifiedFlag(FALSE);
  return S_OK;
}

BOOL COleServerDoc::OnOpenDocument(const char* path) {
  return CDocument::OnOpenDocument(path);
}
BOOL COleServerDoc::OnNewDocument() {
  return CDocument::OnNewDocument();
}

void COleServerDoc::OnCloseDocument() {
  // Deactivation reports to the site, so it must run before the site is released. The base close
  // comes last, as it may end the document.
  if (m_pInPlaceFrame) OnDeactivate();
  m_pClientSite.Reset();
  CDocument::OnCloseDocument();
}

// ---- COleServerItem ----

BOOL COleServerItem::OnGetExtent(DWORD, SIZE&) {
  return FALSE;
}

void COleServerItem::OnDoVerb(LONG verb) {
  switch (verb) {
    case OLEIVERB_SHOW:
    case OLEIVERB_PRIMARY:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE:
      // If the container cannot or will not host the object in place, OnShow takes over.
      if (!m_pDocument->ActivateInPlace()) OnShow();
      break;
    case OLEIVERB_OPEN:
      OnOpen();
      break;
    case OLEIVERB_HIDE:
      m_pDocument->OnDeactivate();
      break;
  }
}

BOOL COleServerItem::OnRenderData(const FORMATETC* format, STGMEDIUM* medium) {
  if (!format || !medium || format->cfFormat != CF_METAFILEPICT) return FALSE;
  CWindowDC screen(nullptr);
  CMetaFileDC dc;
  // A metafile only records, so questions about the device, such as text metrics, need a real
  // context; the screen's answers them.
  dc.attribute_ = &screen;
  SIZE size{0, 0};
  // The result is ignored: an item without an extent is still drawn, with a size of 0 by 0.
  OnGetExtent(DVASPECT_CONTENT, size);
  if (!OnDraw(&dc, size)) return FALSE;
  HMETAFILE bits = dc.Close();
  if (!bits) return FALSE;
  // In this mapping mode OLE reads the extents as hundredths of a millimetre, so an inch is 2540.
  const METAFILEPICT pict{MM_ANISOTROPIC, size.cx, size.cy, bits};
  medium->hMetaFilePict = oa::win::GlobalFromBytes(&pict, sizeof pict);
  if (!medium->hMetaFilePict) {
    // The metafile has not passed to the medium yet, so it is freed here.
    oa::win::GlobalFree(bits);
    return FALSE;
  }
  medium->tymed = TYMED_MFPICT;
  // With no release interface, whoever receives the medium owns the handles and frees them through
  // ReleaseStgMedium.
  medium->pUnkForRelease = nullptr;
  return TRUE;
}
