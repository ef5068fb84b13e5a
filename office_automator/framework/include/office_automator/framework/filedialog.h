// The file dialog. There is no screen: whoever plays the user (a hook set by a test, or a
// program that asks on its terminal) gives the names typed into the dialog one after the
// other; the dialog runs its own checks and the OnFileNameOK hook as the common dialog does,
// and serves messages posted to it between two names.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "office_automator/framework/archive.h"
#include "office_automator/framework/wnd.h"
#include "platform/system.h"

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;

struct OPENFILENAME {
  DWORD Flags = 0;
  const char* lpstrFilter = nullptr;  // pairs of NUL-terminated strings, ended by an empty one
  DWORD nFilterIndex = 0;             // 1-based
  char* lpstrFile = nullptr;
  DWORD nMaxFile = 0;
  const char* lpstrDefExt = nullptr;
  const char* lpstrTitle = nullptr;
};

class CFileDialog : public CWnd {
 public:
  // The user's next typed name, or nothing to cancel.
  using User = std::function<std::optional<std::string>(CFileDialog& dialog)>;
  static User SetUser(User user);

  CFileDialog(BOOL openFileDialog, const char* defaultExt = nullptr, const char* fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
              CWnd* parent = nullptr);
  // IDOK (1) or IDCANCEL (2).
  virtual int DoModal();
  CString GetPathName() const { return m_ofn.lpstrFile ? CString(m_ofn.lpstrFile) : CString(); }
  BOOL IsOpenDialog() const { return m_bOpenFileDialog; }

  OPENFILENAME m_ofn;

 protected:
  // TRUE keeps the dialog open (the name is refused).
  virtual BOOL OnFileNameOK() { return FALSE; }
  // The common dialog's own checks of a name: a file that must exist and does not is
  // reported with its standard message. True when the name passes.
  BOOL CheckName();
  // Messages posted to the dialog: the Enter key submits the current name again.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ServePostedMessages();

  BOOL m_bOpenFileDialog;
  char m_szFileName[MAX_PATH] = {};
  std::string m_strDefExt;
  bool m_bEnded = false;
  int m_nResult = 2;
};

// Whether a file exists (what the dialog checks).
bool AfxFileExists(const std::string& path);
