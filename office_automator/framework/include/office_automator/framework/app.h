// The application object, its command-line record, string resources and message boxes, and
// the template server that hands documents to OLE as objects.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "office_automator/framework/doc.h"
#include "platform/message_box.h"
#include "platform/system.h"

class CCommandLineInfo {
 public:
  enum {
    FileNew,
    FileOpen,
    FilePrint,
    FilePrintTo,
    FileDDE,
    AppRegister,
    AppUnregister,
    FileNothing = -1
  };
  virtual ~CCommandLineInfo() = default;
  // Called once per argument after the program name; a leading "/" or "-" is removed and
  // reported in isFlag.
  virtual void ParseParam(const char* param, BOOL isFlag, BOOL isLast);

  BOOL m_bShowSplash = TRUE;
  BOOL m_bRunEmbedded = FALSE;
  BOOL m_bRunAutomated = FALSE;
  int m_nShellCommand = FileNew;
  CString m_strFileName;
  CString m_strPrinterName;
  CString m_strDriverName;
  CString m_strPortName;

 protected:
  void ParseParamFlag(const char* param);
  void ParseParamNotFlag(const char* param);
  void ParseLast(BOOL isLast);
};

class CWinApp;
CWinApp* AfxGetApp();

// A message box with a string of the application's table.
int AfxMessageBox(UINT stringId, UINT type = MB_OK);
int AfxMessageBox(const CString& text, UINT type = MB_OK);

class COleTemplateServer;

class CWinApp {
 public:
  explicit CWinApp(const char* appName);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // The process's arguments, the program's path first.
  void SetArguments(std::vector<std::string> arguments) { m_arguments = std::move(arguments); }
  const std::vector<std::string>& Arguments() const { return m_arguments; }

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance();
  // The message loop; ends with the quit message, or at once when there is no main window
  // and nothing holds the process.
  virtual int Run();

  void ParseCommandLine(CCommandLineInfo& info);
  BOOL ProcessShellCommand(CCommandLineInfo& info);
  void AddDocTemplate(std::unique_ptr<CDocTemplate> tmpl);
  CDocument* OpenDocumentFile(const char* path);
  void LoadStdProfileSettings(UINT mruCount) { m_nMaxMRU = mruCount; }
  void EnableShellOpen() {}
  // The shell's file types of every template, and their removal.
  void RegisterShellFileTypes();
  void UnregisterShellFileTypes();
  // Removes what the application put into the registry; false when not all went.
  virtual BOOL Unregister();

  // Strings of the application's resource table.
  void SetResources(const platform::ResourceTable* table) { m_pResources = table; }
  CString LoadString(UINT id) const;
  const platform::ResourceTable* Resources() const { return m_pResources; }

  // The application lock: documents and OLE objects keep the process alive.
  void LockApp() { ++m_nLocks; }
  void UnlockApp();

  const char* m_pszAppName;
  CDocManager* m_pDocManager = nullptr;
  CFrameWnd* m_pMainWnd = nullptr;
  UINT m_nMaxMRU = 0;

 protected:
  std::vector<std::string> m_arguments;
  const platform::ResourceTable* m_pResources = nullptr;
  long m_nLocks = 0;
};

// Connects a document template to OLE: a class object that makes one document per object.
class COleTemplateServer {
 public:
  ~COleTemplateServer();
  void ConnectTemplate(REFCLSID clsid, CDocTemplate* tmpl, BOOL multiInstance);
  // Registers the class object with OLE (one process per object when multiInstance).
  BOOL RegisterAll();
  void RevokeAll();
  // The framework's registration of a DocObject server: class, ProgID, the names of the
  // template string and this program as its local server.
  BOOL UpdateRegistry(const std::string& modulePath);
  REFCLSID Clsid() const { return m_clsid; }
  CDocTemplate* Template() const { return m_pTemplate; }

 private:
  CLSID m_clsid{};
  CDocTemplate* m_pTemplate = nullptr;
  BOOL m_bMultiInstance = FALSE;
  DWORD m_dwCookie = 0;
};
