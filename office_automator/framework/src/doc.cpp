/*
 * Opens, matches and closes documents by way of their templates. A request goes from CDocManager
 * to its first template, which creates document, frame and view together, loads the document
 * through an archive and then lets the view and frame settle. CSingleDocTemplate owns all three
 * objects, so closing a document goes back through its template. Paths are compared in full,
 * normalized form.
 */
#include "office_automator/framework/doc.h"

#include <algorithm>
#include <filesystem>

#include "office_automator/framework/app.h"
#include "platform/system.h"

CDocument::~CDocument() = default;

BOOL CDocument::OnNewDocument() {
  m_strPathName.clear();
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CDocument::OnOpenDocument(const char* path) {
  if (!path) return FALSE;
  HANDLE h = platform::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    m_strLastError = std::string("cannot open ") + path;
    return FALSE;
  }
  // A failed read is reported as 0 bytes, which the archive raises as endOfFile; the catch below
  // then turns it into a FALSE result and a message in m_strLastError.
  CReadOnlyFile file(
      [h](void* buffer, UINT count) {
        DWORD read = 0;
        return platform::ReadFile(h, buffer, count, &read, nullptr) ? static_cast<UINT>(read) : 0u;
      },
      platform::GetFileSize(h, nullptr));
  CArchive ar(&file, CArchive::load);
  BOOL ok = TRUE;
  try {
    Serialize(ar);
  } catch (const CArchiveException& e) {
    m_strLastError = e.what();
    ok = FALSE;
  }
  platform::CloseHandle(h);
  // Loading may have marked the document as changed, so the flag is cleared after Serialize, on
  // failure too.
  SetModifiedFlag(FALSE);
  return ok;
}

void CDocument::OnCloseDocument() {
  if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);  // destroys this document
}

void CDocument::RemoveView(CView* view) {
  std::erase(m_views, view);
}

CDocTemplate::CDocTemplate(UINT resourceId, const CString& docString, RuntimeClasses classes)
    : m_nIDResource(resourceId), m_strDocStrings(docString), m_classes(classes) {}

// Fields are separated by newlines and counted from 0. In "A\nB\nC", index 1 starts at 2, ends at
// 3 and gives "B". Too few fields gives FALSE, but an empty field gives TRUE, so callers that need
// text must also test for empty.
BOOL CDocTemplate::GetDocString(CString& out, DocStringIndex index) const {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) {
    start = m_strDocStrings.find('\n', start);
    if (start == CString::npos) {
      out.clear();
      return FALSE;
    }
    ++start;
  }
  const std::size_t end = m_strDocStrings.find('\n', start);
  out = m_strDocStrings.substr(start, end == CString::npos ? CString::npos : end - start);
  return TRUE;
}

void CDocTemplate::SetServerInfo(UINT embeddingMenu, UINT inPlaceMenu) {
  m_nIDServerResource = embeddingMenu;
  m_nIDServerResourceInPlace = inPlaceMenu;
}

// The path must not be null. An open document wins over any extension. The extension is compared
// with its dot and with case, so a filter of ".abc" matches "x.abc" but not "x.ABC".
CDocTemplate::Confidence CDocTemplate::MatchDocType(const char* path, CDocument*& match) const {
  match = nullptr;
  for (CDocument* doc : Documents())
    if (AfxComparePath(doc->GetPathName(), path)) {
      match = doc;
      return yesAlreadyOpen;
    }
  CString ext;
  GetDocString(ext, filterExt);
  const std::string p = path;
  const std::size_t dot = p.rfind('.');
  if (!ext.empty() && dot != std::string::npos && p.substr(dot) == ext) return yesAttemptNative;
  return yesAttemptForeign;
}

CSingleDocTemplate::~CSingleDocTemplate() {
  // The view goes first and the document last, because view and frame hold plain pointers to the
  // objects released after them.
  m_view.reset();
  m_frame.reset();
  m_document.reset();
}

CDocument* CSingleDocTemplate::OpenDocumentFile(const char* path, BOOL makeVisible) {
  if (m_document) {
    // One document at a time: a new open reuses it.
    if (!(path ? m_document->OnOpenDocument(path) : m_document->OnNewDocument())) return nullptr;
    if (path) m_document->SetPathName(AfxFullPath(path));
    return m_document.get();
  }
  std::unique_ptr<CDocument> doc = m_classes.newDocument();
  doc->m_pDocTemplate = this;
  std::unique_ptr<CFrameWnd> frame = m_classes.newFrame();
  std::unique_ptr<CView> view = m_classes.newView();
  // Until this succeeds the three objects are locals, so a failure destroys them in reverse order:
  // view, frame, document.
  if (!frame->LoadFrame(m_nIDResource, doc.get(), view.get())) return nullptr;
  m_document = std::move(doc);
  m_frame = std::move(frame);
  m_view = std::move(view);
  CWinApp* app = AfxGetApp();
  // The first frame becomes the main window, before loading starts; RemoveDocument takes it back
  // if the load fails.
  if (app && !app->m_pMainWnd) app->m_pMainWnd = m_frame.get();
  const BOOL ok = path ? m_document->OnOpenDocument(path) : m_document->OnNewDocument();
  if (!ok) {
    RemoveDocument(m_document.get());
    return nullptr;
  }
  if (path) m_document->SetPathName(AfxFullPath(path));
  // Runs after the load so the view can size itself from real content, and before the layout that
  // depends on it.
  m_view->OnInitialUpdate();
  m_frame->RecalcLayout();
  if (makeVisible) m_frame->ActivateFrame();
  return m_document.get();
}

std::vector<CDocument*> CSingleDocTemplate::Documents() const {
  return m_document ? std::vector<CDocument*>{m_document.get()} : std::vector<CDocument*>{};
}

void CSingleDocTemplate::RemoveDocument(CDocument* document) {
  // While a removal is under way m_document is already empty, so a nested call for the same
  // document returns here.
  if (document != m_document.get()) return;
  CWinApp* app = AfxGetApp();
  // Cleared before the frame is destroyed, so the application does not keep a dangling window
  // pointer.
  if (app && app->m_pMainWnd == m_frame.get()) app->m_pMainWnd = nullptr;
  auto doc = std::move(m_document);  // a close may come from within the document: it goes last
  m_view.reset();
  m_frame.reset();
  doc.reset();
}

CDocument* CDocManager::OpenDocumentFile(const char* path) {
  return m_templateList.empty() ? nullptr : m_templateList.front()->OpenDocumentFile(path);
}

BOOL CDocManager::DoPromptFileName(CString&, UINT, DWORD, BOOL, CDocTemplate*) {
  return FALSE;
}

void CDocManager::OnFileNew() {
  if (!m_templateList.empty()) m_templateList.front()->OpenDocumentFile(nullptr);
}

CString AfxFullPath(const CString& path) {
  // The error_code form does not throw; on failure the path is returned unchanged. Normalizing is
  // textual, so /a/./b/../c becomes /a/c without looking at links on disk.
  std::error_code ec;
  const auto full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

bool AfxComparePath(const CString& a, const CString& b) {
  // Two empty paths do not match; otherwise unsaved documents, whose path is empty, would count as
  // the same file.
  return !a.empty() && !b.empty() && AfxFullPath(a) == AfxFullPath(b);
}
