#include "doc_manager.h"

#include <cstring>
#include <filesystem>

#include "office_automator/framework/app.h"
#include "resources.h"

namespace oa {
namespace {

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

// ---- the dialog ----

bool CMultiExtFilterFileDialog::Special() const {
  return m_bOpenFileDialog && !(m_ofn.Flags & OFN_ALLOWMULTISELECT) && !m_ofn.lpstrDefExt;
}

int CMultiExtFilterFileDialog::DoModal() {
  if (Special()) {
    // Names of files that do not exist must reach OnFileNameOK, to be completed there.
    m_nSavedMustExist = (m_ofn.Flags & OFN_FILEMUSTEXIST) ? 1 : 0;
    m_ofn.Flags &= ~OFN_FILEMUSTEXIST;
  }
  return CFileDialog::DoModal();
}

BOOL CMultiExtFilterFileDialog::OnFileNameOK() {
  if (!Special()) return CFileDialog::OnFileNameOK();
  const std::string path = m_ofn.lpstrFile ? m_ofn.lpstrFile : "";
  // 1. An existing file is taken as it is.
  if (AfxFileExists(path)) return FALSE;
  // 2. A name with an extension that does not exist: the dialog stays open, silently.
  const std::size_t dot = path.rfind('.'), slash = path.find_last_of("/\\");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return TRUE;
  // 3. The patterns of the selected filter, in order: the first existing file completes it.
  std::vector<std::string> entries;
  if (m_ofn.lpstrFilter)
    for (const char* p = m_ofn.lpstrFilter; *p; p += std::strlen(p) + 1) entries.emplace_back(p);
  const std::size_t patternsAt = 2 * static_cast<std::size_t>(m_ofn.nFilterIndex) - 1;
  if (m_ofn.nFilterIndex >= 1 && patternsAt < entries.size()) {
    for (const std::string& pattern : Split(entries[patternsAt], ';')) {
      if (pattern.empty() || pattern.find('*', 1) != std::string::npos) continue;
      const std::string candidate = path + pattern.substr(1);
      if (AfxFileExists(candidate) && path.size() + pattern.size() <= m_ofn.nMaxFile) {
        std::strcat(m_ofn.lpstrFile, pattern.c_str() + 1);
        return FALSE;
      }
    }
  }
  // 4. Nothing fits: the common dialog reports the name as not found, then the flag is
  // cleared again for the next name.
  if (m_nSavedMustExist) {
    m_ofn.Flags |= OFN_FILEMUSTEXIST;
    PostMessage(WM_KEYDOWN, VK_RETURN, 1);
    PostMessage(WM_CLEAR_MUST_EXIST, 0, 0);
    return TRUE;
  }
  return FALSE;
}

LRESULT CMultiExtFilterFileDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLEAR_MUST_EXIST) {
    if (m_nSavedMustExist) m_ofn.Flags &= ~OFN_FILEMUSTEXIST;
    return 0;
  }
  return CFileDialog::WindowProc(message, wParam, lParam);
}

// ---- the document manager ----

CDocument* CDocManagerEx::OpenDocumentFile(const char* fileName) {
  if (!fileName) return nullptr;
  // 1. Surrounding quotes away, at most 260 characters, absolute.
  std::string path = fileName;
  if (!path.empty() && path[0] == '"') path.erase(0, 1);
  if (path.size() > MAX_PATH) path.resize(MAX_PATH);
  if (const std::size_t quote = path.rfind('"'); quote != std::string::npos) path.resize(quote);
  path = AfxFullPath(path);
  // A symbolic link stands for its target, as a shell shortcut does.
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    const auto target = std::filesystem::canonical(path, ec);
    if (!ec) path = target.string();
  }

  // 2. Rate every template; the best wins, the earlier one on a tie.
  CDocTemplate* best = nullptr;
  CDocument* open = nullptr;
  int bestRating = CDocTemplate::noAttempt;
  for (const auto& tmpl : m_templateList) {
    int rating = CDocTemplate::yesAttemptForeign;
    CDocument* match = nullptr;
    for (CDocument* doc : tmpl->Documents())
      if (AfxComparePath(doc->GetPathName(), path)) {
        match = doc;
        rating = CDocTemplate::yesAlreadyOpen;
        break;
      }
    if (!match) {
      CString extensions;
      const std::size_t dot = path.rfind('.');
      if (dot != std::string::npos && tmpl->GetDocString(extensions, CDocTemplate::filterExt))
        for (const std::string& ext : Split(extensions, ';'))
          if (!ext.empty() && SameText(path.substr(dot), ext))
            rating = CDocTemplate::yesAttemptNative;
    }
    if (rating > bestRating) {
      bestRating = rating;
      best = tmpl.get();
      open = match;
    }
    if (rating == CDocTemplate::yesAlreadyOpen) break;
  }
  // 3. An open document comes forward.
  if (open) {
    if (CView* view = open->GetFirstView())
      if (CFrameWnd* frame = view->GetParentFrame()) {
        frame->ActivateFrame();
        if (AfxGetApp() && AfxGetApp()->m_pMainWnd && AfxGetApp()->m_pMainWnd != frame)
          AfxGetApp()->m_pMainWnd->ActivateFrame();
      }
    return open;
  }
  // 4. No template: the failure is shown.
  if (!best) {
    AfxMessageBox(AFX_IDP_FAILED_TO_OPEN_DOC);
    return nullptr;
  }
  return best->OpenDocumentFile(path.c_str());
}

void CDocManagerEx::AppendFilterSuffix(CString& filter, CMultiExtFilterFileDialog& dialog,
                                       CDocTemplate* tmpl, CString* defaultExt) {
  CString extensions, name;
  if (!tmpl->GetDocString(extensions, CDocTemplate::filterExt) || extensions.empty() ||
      !tmpl->GetDocString(name, CDocTemplate::filterName) || name.empty())
    return;
  filter += name;
  filter += '\0';
  if (defaultExt) {
    *defaultExt = extensions.substr(1);
    dialog.m_ofn.nFilterIndex = static_cast<DWORD>(dialog.m_nCustomFilters + 1);
  }
  bool first = true;
  for (const std::string& ext : Split(extensions, ';')) {
    if (!first) filter += ';';
    first = false;
    filter += '*';
    filter += ext;
    ++dialog.m_nCustomFilters;
  }
  filter += '\0';
}

BOOL CDocManagerEx::DoPromptFileName(CString& fileName, UINT titleId, DWORD flags,
                                     BOOL openFileDialog, CDocTemplate* tmpl) {
  CMultiExtFilterFileDialog dialog(openFileDialog, nullptr, nullptr,
                                   OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr, nullptr);
  const CString title = AfxGetApp() ? AfxGetApp()->LoadString(titleId) : CString();
  dialog.m_ofn.Flags |= flags;

  CString filter, defaultExt;
  if (tmpl) {
    AppendFilterSuffix(filter, dialog, tmpl, nullptr);
  } else {
    bool first = true;
    for (const auto& t : m_templateList) {
      AppendFilterSuffix(filter, dialog, t.get(), first ? &defaultExt : nullptr);
      first = false;
    }
  }
  filter += AfxGetApp() ? AfxGetApp()->LoadString(AFX_IDS_ALLFILTER) : CString("All Files (*.*)");
  filter += '\0';
  filter += "*.*";
  filter += '\0';
  filter += '\0';  // the list's end
  ++dialog.m_nCustomFilters;

  dialog.m_ofn.lpstrFilter = filter.c_str();
  dialog.m_ofn.lpstrTitle = title.c_str();
  if (!defaultExt.empty()) dialog.m_ofn.lpstrDefExt = defaultExt.c_str();
  char buffer[MAX_PATH] = {};
  std::snprintf(buffer, sizeof buffer, "%s", fileName.c_str());
  if (!openFileDialog) {
    // The proposed name keeps only the first extension of a list.
    if (char* semicolon = std::strchr(buffer, ';')) *semicolon = '\0';
    // So does the default extension: a typed name must not receive the whole list.
    if (const std::size_t semicolon = defaultExt.find(';'); semicolon != CString::npos) {
      defaultExt.resize(semicolon);
      dialog.m_ofn.lpstrDefExt = defaultExt.c_str();
    }
  } else if (!defaultExt.empty() && defaultExt.find(';') != CString::npos) {
    dialog.m_ofn.lpstrDefExt = nullptr;
  }
  dialog.m_ofn.lpstrFile = buffer;
  dialog.m_ofn.nMaxFile = MAX_PATH;
  const int result = dialog.DoModal();
  fileName = buffer;
  return result == 1;
}

}  // namespace oa
