/*
 * Ties a document to the display control that shows and saves it. In an embedded run the content
 * lives in private temporary files: loading writes a working copy for the control to open, and
 * storing has the control save to that copy, whose bytes then go into the archive as a
 * StoredDocument. Automation calls arrive through an aggregated helper object and are mostly
 * passed on to the control. Calls that wait set m_bBusy and pump messages until it clears or the
 * wait is cut short.
 */
#include "automator_doc.h"

#include <chrono>

#include "automator_view.h"
#include "office_automator/framework/app.h"
#include "office_automator/ids.h"
#include "office_automator/stored_document.h"
#include "platform/com_object.h"
#include "platform/system.h"
#include "resources.h"
#include "srvr_item.h"

namespace oa {

using platform::DispatchCall;
using platform::DispatchKind;
using platform::Variant;

// The document's automation object, aggregated into its OLE object.
class DocAutomation final
    : public platform::ComObject<DocAutomation, platform::DispatchImpl<DocAutomation>> {
 public:
  ~DocAutomation() {
    // The document and its automation object point at each other without owning each other. Each
    // destructor clears the other's pointer, so either may go first.
    if (doc) doc->m_pAutomation = nullptr;
  }
  CQuorvaneOfficeAutomatorDoc* doc = nullptr;

  template <HRESULT (CQuorvaneOfficeAutomatorDoc::*M)(DispatchCall&)>
  HRESULT Forward(DispatchCall& call) {
    // A client can hold the automation object after the document has gone; its calls then fail
    // with this code instead of reaching a dead object.
    return doc ? (doc->*M)(call) : RPC_E_DISCONNECTED;
  }
  using D = CQuorvaneOfficeAutomatorDoc;
  static std::span<const platform::DispatchMember<DocAutomation>> DispatchMembers() {
    using K = DispatchKind;
    // Filename has two entries under id 1, told apart by their kind. The ids here are the
    // document's own and differ from those its handlers use on the control.
    static constexpr platform::DispatchMember<DocAutomation> kMembers[] = {
        {1,
         u"Filename",
         K::kPropertyPut,
         {VT_BSTR},
         VT_EMPTY,
         &DocAutomation::Forward<&D::PutFilename>},
        {1, u"Filename", K::kPropertyGet, {}, VT_BSTR, &DocAutomation::Forward<&D::GetFilename>},
        {2,
         u"OpenDoc",
         K::kMethod,
         {VT_BSTR, VT_BOOL, VT_BOOL, VT_BOOL, VT_BSTR},
         VT_EMPTY,
         &DocAutomation::Forward<&D::OpenDoc>},
        {3,
         u"Save",
         K::kMethod,
         {VT_BSTR, VT_BOOL, VT_BSTR},
         VT_EMPTY,
         &DocAutomation::Forward<&D::Save>},
        {4,
         u"OpenMarkupFile",
         K::kMethod,
         {VT_BSTR},
         VT_EMPTY,
         &DocAutomation::Forward<&D::OpenMarkupFile>},
        {5,
         u"Print2",
         K::kMethod,
         {VT_BOOL, VT_BSTR, VT_BOOL, VT_BOOL, VT_BOOL, VT_I4},
         VT_EMPTY,
         &DocAutomation::Forward<&D::Print2>},
        {6,
         u"GetViewerControl",
         K::kMethod,
         {},
         VT_DISPATCH,
         &DocAutomation::Forward<&D::GetViewerControl>},
        {7, u"Resize", K::kMethod, {VT_I4, VT_I4}, VT_EMPTY, &DocAutomation::Forward<&D::Resize>},
    };
    return kMembers;
  }
};

namespace {

IUnknown* MakeAutomation(COleServerDoc* doc, IUnknown* outer) {
  IUnknown* inner = nullptr;
  if (FAILED(DocAutomation::Instantiate(outer, platform::IidOf<IUnknown>(),
                                        reinterpret_cast<void**>(&inner))))
    return nullptr;
  // The inner unknown answers IDispatch with the object itself.
  ComPtr<IDispatch> dispatch;
  inner->QueryInterface(platform::IidOf<IDispatch>(), dispatch.PutVoid());
  // The casts retrace the inheritance from IDispatch to the helper, which holds only because the
  // query was answered by the object itself and not by the outer one.
  auto* self = static_cast<DocAutomation*>(
      static_cast<platform::DispatchImpl<DocAutomation>*>(dispatch.Get()));
  auto* d = static_cast<CQuorvaneOfficeAutomatorDoc*>(doc);
  self->doc = d;
  d->m_pAutomation = self;
  return inner;
}

// Whole files through memory, bounded by what a stored length can say.
bool ReadWholeFile(const CString& path, std::vector<std::uint8_t>* bytes) {
  HANDLE h =
      platform::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  const DWORD low = platform::GetFileSize(h, &high);
  // A nonzero high part means 4 GiB or more, which a 32-bit length cannot express, so the file is
  // refused.
  bool ok = low != INVALID_FILE_SIZE && high == 0;
  if (ok) {
    // Caught here so that a failed allocation still reaches CloseHandle below and is reported as
    // false.
    try {
      bytes->resize(low);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  DWORD read = 0;
  ok = ok && platform::ReadFile(h, bytes->data(), low, &read, nullptr) && read == low;
  platform::CloseHandle(h);
  return ok;
}

bool WriteWholeFile(const CString& path, const std::vector<std::uint8_t>& bytes) {
  // TRUNCATE_EXISTING opens only a file that is already there, so the path must come from
  // MakeTempName, which creates the file first.
  HANDLE h = platform::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = platform::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  // CloseHandle stands first so that it runs even after a failed write; a failing close also
  // counts as a failed write.
  return platform::CloseHandle(h) && ok;
}

void DeleteIfNamed(CString& path) {
  if (!path.empty()) platform::DeleteFileA(path.c_str());
}

}  // namespace

CQuorvaneOfficeAutomatorDoc::CQuorvaneOfficeAutomatorDoc() {
  EnableCompoundFile();
  EnableAutomation(&MakeAutomation, IID_IQuorvaneOfficeAutomator);
  m_clsid = CLSID_QuorvaneOfficeAutomatorDocument;
  if (CWinApp* app = AfxGetApp()) {
    // Holds the application for as long as this document lives; the destructor gives the lock
    // back.
    app->LockApp();
    // Started with "Embedding"? The framework's own reading of the command line says.
    CCommandLineInfo info;
    // Uses the plain base class on purpose of effect: CAutomatorCommandLineInfo would run the
    // registry script again while parsing.
    app->ParseCommandLine(info);
    m_bEmbeddedRun = info.m_bRunEmbedded;
  }
}

CQuorvaneOfficeAutomatorDoc::~CQuorvaneOfficeAutomatorDoc() {
  if (m_pAutomation) m_pAutomation->doc = nullptr;
  // Both paths name temporary files made by this object, so the user's own file is not touched.
  DeleteIfNamed(m_strOpenCopyPath);
  DeleteIfNamed(m_strWorkingPath);
  if (CWinApp* app = AfxGetApp()) app->UnlockApp();
}

CQuorvaneOfficeAutomatorView* CQuorvaneOfficeAutomatorDoc::GetView() const {
  return dynamic_cast<CQuorvaneOfficeAutomatorView*>(GetFirstView());
}

CString CQuorvaneOfficeAutomatorDoc::MakeTempName(const CString& extension) {
  char dir[MAX_PATH];
  if (!platform::GetTempPathA(sizeof dir, dir)) return {};
  CString name;
  // The file exists once a name is returned, and the caller has to delete it. An empty result
  // means that no temporary folder or file could be had.
  return platform::CreateUniqueFile(dir, "ORX", SafeExtension(extension), &name) ? name : CString();
}

void CQuorvaneOfficeAutomatorDoc::WaitLoop() {
  // Runs only while there is an in-place frame. Without one it returns at once and m_bBusy may
  // still be true, so callers that need the finished result must also use WaitUntilIdle.
  while (m_bBusy && GetInPlaceFrame()) {
    MSG msg;
    const BOOL got = platform::GetMessage(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {  // the quit message is consumed here
      m_bBusy = false;
      break;
    }
    platform::TranslateMessage(&msg);
    platform::DispatchMessage(&msg);
  }
}

bool CQuorvaneOfficeAutomatorDoc::WaitUntilIdle(DWORD timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (m_bBusy && std::chrono::steady_clock::now() < deadline) {
    MSG msg;
    if (platform::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        platform::PostQuitMessage(static_cast<int>(msg.wParam));  // left for the main loop
        break;
      }
      platform::TranslateMessage(&msg);
      platform::DispatchMessage(&msg);
    } else {
      // WaitMessage sleeps until something arrives. The 20 ms timer guarantees a wake-up, so the
      // deadline is checked even when the queue stays empty.
      const UINT_PTR timer = platform::SetTimer(nullptr, 0, 20, nullptr);
      platform::WaitMessage();
      platform::KillTimer(nullptr, timer);
    }
  }
  // False after a timeout or a quit message, with m_bBusy still set.
  return !m_bBusy;
}

HRESULT CQuorvaneOfficeAutomatorDoc::CallAndWait(DISPID id, std::span<const Variant> args) {
  CQuorvaneOfficeAutomatorView* view = GetView();
  if (!view || !view->m_pControl.Get()) return E_UNEXPECTED;
  // Set before the call because the control may finish inside Invoke. Setting it afterwards would
  // overwrite the cleared flag and leave the wait without an end.
  m_bBusy = true;
  const HRESULT hr = view->m_pControl.Invoke(id, DISPATCH_METHOD, args, nullptr);
  if (FAILED(hr)) {
    m_bBusy = false;
    return hr;
  }
  WaitLoop();
  // Says only that the control accepted the call; the outcome of the operation is not part of this
  // result.
  return S_OK;
}

// ---- open and storage ----

BOOL CQuorvaneOfficeAutomatorDoc::OnOpenDocument(const char* path) {
  DeleteIfNamed(m_strOpenCopyPath);
  m_strOpenCopyPath.clear();
  // An empty source path marks an object that comes from its container's storage; Serialize relies
  // on this to choose where to read from.
  m_strSourcePath = path ? path : "";
  if (!m_strSourcePath.empty() && m_bEmbeddedRun) {
    // The user's file is never opened by the framework here, only a private copy of it.
    std::vector<std::uint8_t> bytes;
    const CString copy = MakeTempName(ExtensionOf(m_strSourcePath));
    if (copy.empty() || !ReadWholeFile(m_strSourcePath, &bytes) || !WriteWholeFile(copy, bytes)) {
      if (!copy.empty()) platform::DeleteFileA(copy.c_str());
      m_strLastError = "cannot copy " + m_strSourcePath;
      return FALSE;
    }
    // From here on the source path names the copy, so later reads and the control do not touch the
    // user's file.
    m_strOpenCopyPath = m_strSourcePath = copy;
  }
  if (!COleServerDoc::OnOpenDocument(path ? m_strSourcePath.c_str() : nullptr)) return FALSE;
  m_bBusy = true;
  if (CQuorvaneOfficeAutomatorView* view = GetView())
    view->OpenInControl(!m_strWorkingPath.empty() ? m_strWorkingPath : m_strSourcePath, true);
  WaitLoop();
  return TRUE;
}

void CQuorvaneOfficeAutomatorDoc::Serialize(CArchive& ar) {
  if (ar.IsLoading()) {
    // Outside an embedded run the archive is not read, because the control opens the source file
    // itself.
    if (!m_bEmbeddedRun) return;
    StoredDocument stored;
    // Without a source path the record, with its extent, comes from the archive. Otherwise the
    // bytes come from the source file and no extent is loaded.
    if (m_strSourcePath.empty()) {
      stored.Serialize(ar);
      m_sizeStoredExtent = {stored.cx, stored.cy};
    } else {
      if (!ReadWholeFile(m_strSourcePath, &stored.bytes))
        throw CArchiveException(CArchiveException::endOfFile);
      stored.extension = ExtensionOf(m_strSourcePath);
    }
    // The new working copy is complete before the old one is deleted, so a load that throws leaves
    // the previous copy and its path in place.
    const CString working = MakeTempName(stored.extension);
    if (working.empty() || !WriteWholeFile(working, stored.bytes)) {
      if (!working.empty()) platform::DeleteFileA(working.c_str());
      throw CArchiveException(CArchiveException::writeFault);
    }
    DeleteIfNamed(m_strWorkingPath);  // a later load replaces the working copy
    m_strWorkingPath = working;
    // An object restored from its container's storage shows its document: the control gets
    // the working copy (without a wait; the finishing event clears m_bBusy).
    if (m_strSourcePath.empty())
      if (CQuorvaneOfficeAutomatorView* view = GetView()) {
        m_bBusy = true;
        view->OpenInControl(m_strWorkingPath, true);
      }
    return;
  }

  CQuorvaneOfficeAutomatorView* view = GetView();
  auto controlSave = [&](const CString& path) {
    if (!view) return;
    const Variant args[] = {Variant::String(path), Variant::Bool(false),
                            Variant::String(std::string_view())};
    CallAndWait(18, args);
  };
  if (!m_bEmbeddedRun) {
    // The control writes the source file directly, and nothing goes into the archive.
    controlSave(m_strSourcePath);
    return;
  }
  if (m_strWorkingPath.empty()) m_strWorkingPath = MakeTempName("qprt");
  controlSave(m_strWorkingPath);
  // CallAndWait can return with the save still running when there is no in-place frame. This
  // bounded wait keeps a half-written file from being read and stored; running out of time makes
  // the store fail.
  if (!WaitUntilIdle(kStoreWaitMs)) throw CArchiveException(CArchiveException::writeFault);
  StoredDocument stored;
  if (m_strWorkingPath.empty() || !ReadWholeFile(m_strWorkingPath, &stored.bytes))
    return;  // nothing written
  stored.extension = ExtensionOf(m_strWorkingPath);
  stored.cx = m_sizeExtent.cx;
  stored.cy = m_sizeExtent.cy;
  stored.Serialize(ar);
}

void CQuorvaneOfficeAutomatorDoc::OnCloseDocument() {
  COleServerDoc::OnCloseDocument();
}

COleServerItem* CQuorvaneOfficeAutomatorDoc::OnGetEmbeddedItem() {
  return new CQuorvaneOfficeAutomatorSrvrItem(this);
}

// The document-object container protocol is not offered: containers embed the object.
IUnknown* CQuorvaneOfficeAutomatorDoc::GetDocObjectServer(IUnknown*) {
  return nullptr;
}

void CQuorvaneOfficeAutomatorDoc::OnSetItemRects(LPCRECT position, LPCRECT clip) {
  const LONG cx = position->right - position->left, cy = position->bottom - position->top;
  // The first rectangle fills in for a missing stored extent. With 0 x 0 loaded, a first 300 x 200
  // sets both sizes, and a later 400 x 250 changes only m_sizeExtent.
  if (m_sizeStoredExtent.cx == 0 && m_sizeStoredExtent.cy == 0) m_sizeStoredExtent = {cx, cy};
  m_sizeExtent = {cx, cy};
  CQuorvaneOfficeAutomatorView* view = GetView();
  if (view) view->ResizeControl(cx, cy);
  COleServerDoc::OnSetItemRects(position, clip);
  if (view) view->UpdateScrollSizes();
}

void CQuorvaneOfficeAutomatorDoc::OnDeactivateUI(BOOL undoable) {
  UpdateAllItems(nullptr, 0, nullptr, DVASPECT_CONTENT);  // while the in-place frame still exists
  COleServerDoc::OnDeactivateUI(undoable);
}

// ---- automation ----

HRESULT CQuorvaneOfficeAutomatorDoc::PutFilename(DispatchCall& call) {
  // Starts the opening without waiting for it; S_OK comes back even when there is no view.
  if (CQuorvaneOfficeAutomatorView* view = GetView())
    view->OpenInControl(platform::Utf8FromBstr(call.String(0)), false);
  return S_OK;
}

HRESULT CQuorvaneOfficeAutomatorDoc::GetFilename(DispatchCall& call) {
  const CString text = AfxGetApp() ? AfxGetApp()->LoadString(AFX_IDP_SET_NOT_SUPPORTED) : CString();
  // A read yields no value: the client gets the error raised with this text, which is empty when
  // there is no application object.
  return call.Raise(text);
}

HRESULT CQuorvaneOfficeAutomatorDoc::OpenDoc(DispatchCall& call) {
  const Variant args[] = {call.args_[0], call.args_[1], call.args_[2], call.args_[3],
                          call.args_[4]};
  // 16 is the control's own dispatch id for this operation. The arguments go on unchanged in the
  // order declared in the member table.
  return CallAndWait(16, args);
}

HRESULT CQuorvaneOfficeAutomatorDoc::Save(DispatchCall& call) {
  const Variant args[] = {call.args_[0], call.args_[1], call.args_[2]};
  return CallAndWait(18, args);
}

HRESULT CQuorvaneOfficeAutomatorDoc::OpenMarkupFile(DispatchCall& call) {
  const Variant args[] = {call.args_[0]};
  return CallAndWait(27, args);
}

HRESULT CQuorvaneOfficeAutomatorDoc::Print2(DispatchCall& call) {
  const Variant args[] = {call.args_[0], call.args_[1], call.args_[2],
                          call.args_[3], call.args_[4], call.args_[5]};
  return CallAndWait(49, args);
}

HRESULT CQuorvaneOfficeAutomatorDoc::GetViewerControl(DispatchCall& call) {
  CQuorvaneOfficeAutomatorView* view = GetView();
  IDispatch* control = view ? view->m_pControl.Get() : nullptr;
  // Without a view the result is an empty object and the call still succeeds, so clients have to
  // check what they receive.
  call.Result() = Variant::Object(control);
  return S_OK;
}

HRESULT CQuorvaneOfficeAutomatorDoc::Resize(DispatchCall& call) {
  // Records the size that the next embedded store writes; the control's window is not resized
  // here.
  m_sizeExtent = {call.Long(0), call.Long(1)};
  return S_OK;
}

}  // namespace oa
