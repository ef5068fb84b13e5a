/*
 * Runs a file dialog whose answers come from an installed callback instead of a person at the
 * screen. DoModal asks the callback for a name, completes and checks it, and offers it to
 * OnFileNameOK, repeating until a name is accepted or the callback gives none. The OPENFILENAME
 * fields in m_ofn are the shared state, and a caller may change them before DoModal.
 */
#include "office_automator/framework/filedialog.h"

#include <cstring>
#include <filesystem>

#include "office_automator/framework/app.h"
#include "platform/message_box.h"

namespace {
CFileDialog::User g_user;
}

CFileDialog::User CFileDialog::SetUser(User user) {
  // Returns the callback it replaces, so the caller can put it back afterwards.
  return std::exchange(g_user, std::move(user));
}

bool AfxFileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExt, const char* fileName,
                         DWORD flags, const char* filter, CWnd*)
    : m_bOpenFileDialog(openFileDialog) {
  if (defaultExt) m_strDefExt = defaultExt;
  if (fileName) std::snprintf(m_szFileName, sizeof m_szFileName, "%s", fileName);
  m_ofn.Flags = flags | OFN_EXPLORER;
  m_ofn.lpstrFilter = filter;
  // Points into this object's own buffer, so the name is valid just as long as the dialog object.
  m_ofn.lpstrFile = m_szFileName;
  m_ofn.nMaxFile = MAX_PATH;
  m_ofn.lpstrDefExt = m_strDefExt.empty() ? nullptr : m_strDefExt.c_str();
}

// An empty name is refused silently, while a missing file is refused with a message, and just when
// OFN_FILEMUSTEXIST is set.
BOOL CFileDialog::CheckName() {
  const std::string name = m_ofn.lpstrFile ? m_ofn.lpstrFile : "";
  if (name.empty()) return FALSE;
  if ((m_ofn.Flags & OFN_FILEMUSTEXIST) && !AfxFileExists(name)) {
    platform::MessageBoxA(
        m_hWnd,
        (name + "\nFile not found.\nPlease verify the correct file name was given.").c_str(),
        m_ofn.lpstrTitle ? m_ofn.lpstrTitle : (m_bOpenFileDialog ? "Open" : "Save As"),
        MB_OK | MB_ICONWARNING);
    return FALSE;
  }
  return TRUE;
}

LRESULT CFileDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN && wParam == VK_RETURN) {
    CheckName();  // the name is submitted again; the dialog stays open either way here
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

void CFileDialog::ServePostedMessages() {
  MSG msg;
  while (platform::PeekMessage(&msg, m_hWnd, 0, 0, PM_REMOVE)) platform::DispatchMessage(&msg);
}

// Returns 1 when a name is accepted and 2 on cancel, when the window cannot be created, or when no
// callback is installed.
int CFileDialog::DoModal() {
  if (!m_hWnd && !CreateEx(nullptr, {0, 0, 400, 300}, 0)) return 2;
  // An empty default extension counts as none, so no bare dot is appended.
  m_ofn.lpstrDefExt = m_ofn.lpstrDefExt && *m_ofn.lpstrDefExt ? m_ofn.lpstrDefExt : nullptr;
  while (g_user) {
    std::optional<std::string> typed = g_user(*this);
    if (!typed) break;
    if (m_ofn.lpstrFile && m_ofn.nMaxFile) {
      std::snprintf(m_ofn.lpstrFile, m_ofn.nMaxFile, "%s", typed->c_str());
      // A name without an extension gets the default one.
      const std::string name = m_ofn.lpstrFile;
      // A dot counts as an extension just when it follows the last slash: "dir.v2/report" has none
      // and with "txt" becomes "dir.v2/report.txt".
      const std::size_t dot = name.rfind('.'), slash = name.find_last_of("/\\");
      const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
      // The extension is added when name, dot, extension and terminator all fit; otherwise the
      // name stays as typed.
      if (m_ofn.lpstrDefExt && !hasExt &&
          name.size() + 1 + std::strlen(m_ofn.lpstrDefExt) < m_ofn.nMaxFile)
        std::snprintf(m_ofn.lpstrFile, m_ofn.nMaxFile, "%s.%s", name.c_str(), m_ofn.lpstrDefExt);
    }
    if (!CheckName()) continue;
    // A nonzero result means the dialog must stay open. Messages posted to it meanwhile are
    // handled before the callback is asked again.
    if (OnFileNameOK()) {
      ServePostedMessages();
      continue;
    }
    DestroyWindow();
    return 1;
  }
  DestroyWindow();
  return 2;
}
