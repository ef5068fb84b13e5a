/*
 * Carries the application object from the command line to the message loop and ties document
 * templates to COM and the registry. ParseCommandLine fills a CCommandLineInfo that
 * ProcessShellCommand then switches on, so parsing has to come first; opening goes through the
 * document manager to a template. The current CWinApp sits in one file-wide pointer, which the
 * message boxes here and the templates reach through AfxGetApp. COleTemplateServer needs
 * ConnectTemplate before RegisterAll, which hands COM a factory that opens documents through the
 * template, or UpdateRegistry, which writes the template's names and class id.
 */
#include "office_automator/framework/app.h"

#include <cctype>
#include <cstring>

#include "office_automator/framework/oleserver.h"
#include "platform/com_object.h"
#include "platform/local_server.h"
#include "platform/message_box.h"
#include "platform/registrar.h"
#include "platform/registry.h"

namespace {

// Set by the CWinApp constructor and cleared by its destructor, so it is null outside that
// lifetime and callers here test it.
CWinApp* g_app = nullptr;

// Compares without regard to case. The loop stops where the shorter string ends, and the last
// comparison is true just when both ended there, so "p" does not match "pt". The casts matter
// because tolower is undefined for negative char values.
bool Same(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) !=
        std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

// A key that cannot be opened counts as already gone and gives success, so removing a type twice
// does not report a failure.
LONG DeleteTree(const std::u16string& key) {
  HKEY probe = nullptr;
  if (platform::RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS)
    return ERROR_SUCCESS;
  platform::RegCloseKey(probe);
  return platform::RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
}

// The document's OLE class object: each instance is a new document of the template.
class TemplateFactory final : public platform::ComObject<TemplateFactory, IClassFactory> {
 public:
  CDocTemplate* tmpl = nullptr;
  // Opens a document with no path and without showing its frame, then asks it for the wanted
  // interface. A template whose document is not a COleServerDoc ends as E_OUTOFMEMORY, because the
  // dynamic_cast gives null.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* doc =
        dynamic_cast<COleServerDoc*>(tmpl ? tmpl->OpenDocumentFile(nullptr, FALSE) : nullptr);
    if (!doc) return E_OUTOFMEMORY;
    return doc->GetInterface(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    // The lock counts on the whole server process rather than on this factory.
    lock ? platform::CoAddRefServerProcess() : platform::CoReleaseServerProcess();
    return S_OK;
  }
};

}  // namespace

// ParseLast runs after the argument itself is stored, so on the last one it sees the complete
// command line.
void CCommandLineInfo::ParseParam(const char* param, BOOL isFlag, BOOL isLast) {
  if (isFlag)
    ParseParamFlag(param);
  else
    ParseParamNotFlag(param);
  ParseLast(isLast);
}

// Matching ignores case, and an unknown flag is passed over without an error.
void CCommandLineInfo::ParseParamFlag(const char* param) {
  if (Same(param, "pt"))
    m_nShellCommand = FilePrintTo;
  else if (Same(param, "p"))
    m_nShellCommand = FilePrint;
  else if (Same(param, "Unregister") || Same(param, "Unregserver"))
    m_nShellCommand = AppUnregister;
  else if (Same(param, "dde"))
    m_nShellCommand = FileDDE;
  else if (Same(param, "Embedding")) {
    m_bRunEmbedded = TRUE;
    m_bShowSplash = FALSE;
  } else if (Same(param, "Automation")) {
    m_bRunAutomated = TRUE;
    m_bShowSplash = FALSE;
  }
}

// Names are taken by position: the file first, then printer, driver and port, which are accepted
// just after "pt" has been seen. With "/pt a.doc P D L", a.doc is the file, P the printer, D the
// driver and L the port. Further names are dropped.
void CCommandLineInfo::ParseParamNotFlag(const char* param) {
  if (m_strFileName.empty())
    m_strFileName = param;
  else if (m_nShellCommand == FilePrintTo && m_strPrinterName.empty())
    m_strPrinterName = param;
  else if (m_nShellCommand == FilePrintTo && m_strDriverName.empty())
    m_strDriverName = param;
  else if (m_nShellCommand == FilePrintTo && m_strPortName.empty())
    m_strPortName = param;
}

void CCommandLineInfo::ParseLast(BOOL isLast) {
  // A bare file name means open. The test for FileNew keeps a print or unregister command that
  // also carries a name from being replaced.
  if (isLast && m_nShellCommand == FileNew && !m_strFileName.empty()) m_nShellCommand = FileOpen;
  if (isLast) m_bShowSplash = !m_bRunEmbedded && !m_bRunAutomated;
}

CWinApp* AfxGetApp() {
  return g_app;
}

int AfxMessageBox(const CString& text, UINT type) {
  // Before the application object exists the caption is null, and the overload that loads a string
  // by id shows an empty text.
  const char* caption = g_app ? g_app->m_pszAppName : nullptr;
  return platform::MessageBoxA(nullptr, text.c_str(), caption, type);
}

int AfxMessageBox(UINT stringId, UINT type) {
  return AfxMessageBox(g_app ? g_app->LoadString(stringId) : CString(), type);
}

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName) {
  g_app = this;
}

CWinApp::~CWinApp() {
  // The manager is deleted while g_app still points here, so code that runs during its teardown
  // can still call AfxGetApp.
  delete m_pDocManager;
  // A later CWinApp may have taken the pointer over; its entry must survive this destructor.
  if (g_app == this) g_app = nullptr;
}

int CWinApp::ExitInstance() {
  return 0;
}

int CWinApp::Run() {
  MSG msg;
  // GetMessage gives 0 for WM_QUIT and -1 for an error, and the comparison ends the loop on both.
  // The exit code comes from ExitInstance, not from the quit message.
  while (platform::GetMessage(&msg, nullptr, 0, 0) > 0) {
    platform::TranslateMessage(&msg);
    platform::DispatchMessage(&msg);
  }
  return ExitInstance();
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
  const int count = static_cast<int>(m_arguments.size());
  // Argument 0 is the program itself. One leading mark is stripped, so "/Embedding" arrives as
  // "Embedding" with the flag set.
  for (int i = 1; i < count; ++i) {
    const char* param = m_arguments[i].c_str();
    const BOOL flag = param[0] == '-' || param[0] == '/';
    info.ParseParam(flag ? param + 1 : param, flag, i == count - 1);
  }
}

// TRUE tells the caller to go on running, FALSE to end. Printing and unregistering therefore
// return FALSE even when they succeed.
BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
  switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
      if (m_pDocManager) m_pDocManager->OnFileNew();
      // The template sets m_pMainWnd when it creates its frame, so a null pointer here means that
      // no window came up.
      return m_pMainWnd != nullptr;
    case CCommandLineInfo::FileOpen:
      return OpenDocumentFile(info.m_strFileName.c_str()) != nullptr;
    case CCommandLineInfo::FilePrint:
    case CCommandLineInfo::FilePrintTo: {
      // Prints and ends: the document is opened and the print command goes to its view.
      CDocument* doc = OpenDocumentFile(info.m_strFileName.c_str());
      if (doc && doc->GetFirstView()) doc->GetFirstView()->OnCommand(ID_FILE_PRINT_DIRECT);
      return FALSE;
    }
    case CCommandLineInfo::AppUnregister: {
      UnregisterShellFileTypes();
      const BOOL removed = Unregister();
      // An embedded run stays silent, since a message box would wait for an answer.
      if (!info.m_bRunEmbedded) AfxMessageBox(removed ? 61707u : 61708u);
      return FALSE;
    }
    default:
      return TRUE;
  }
}

void CWinApp::AddDocTemplate(std::unique_ptr<CDocTemplate> tmpl) {
  // The manager is made with the first template. Until then a new file does nothing and opening a
  // document gives null.
  if (!m_pDocManager) m_pDocManager = new CDocManager();
  m_pDocManager->AddDocTemplate(std::move(tmpl));
}

CDocument* CWinApp::OpenDocumentFile(const char* path) {
  return m_pDocManager ? m_pDocManager->OpenDocumentFile(path) : nullptr;
}

void CWinApp::RegisterShellFileTypes() {}

void CWinApp::UnregisterShellFileTypes() {
  if (!m_pDocManager) return;
  for (const auto& tmpl : m_pDocManager->Templates()) {
    CString id;
    if (tmpl->GetDocString(id, CDocTemplate::regFileTypeId) && !id.empty())
      DeleteTree(platform::Widen(id));
  }
}

// The template knows its ProgID but not its class id, so within each pass the id is read from the
// ProgID's CLSID subkey before that tree is deleted.
BOOL CWinApp::Unregister() {
  BOOL ok = TRUE;
  if (!m_pDocManager) return ok;
  for (const auto& tmpl : m_pDocManager->Templates()) {
    CString id;
    if (tmpl->GetDocString(id, CDocTemplate::regFileTypeId) && !id.empty()) {
      std::u16string clsid;
      HKEY key = nullptr;
      if (platform::RegOpenKeyExW(HKEY_CLASSES_ROOT, (platform::Widen(id) + u"\\CLSID").c_str(), 0, KEY_READ,
                        &key) == ERROR_SUCCESS) {
        char16_t value[64] = {};
        // One character is held back from the size, so the zero-filled buffer still ends in a
        // terminator if the stored value has none.
        DWORD size = sizeof value - sizeof(char16_t), type = 0;
        if (platform::RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
            ERROR_SUCCESS)
          clsid = value;
        platform::RegCloseKey(key);
      }
      // DeleteTree stands before "&& ok" so that it runs even after an earlier failure; one
      // failure still makes the whole result FALSE.
      ok = DeleteTree(platform::Widen(id)) == ERROR_SUCCESS && ok;
      if (!clsid.empty()) ok = DeleteTree(u"CLSID\\" + clsid) == ERROR_SUCCESS && ok;
    }
  }
  return ok;
}

CString CWinApp::LoadString(UINT id) const {
  const platform::Resource* r =
      m_pResources ? m_pResources->Find("STRING", static_cast<int>(id)) : nullptr;
  return r ? CString(r->data, r->size) : CString();
}

void CWinApp::UnlockApp() {
  // Extra unlocks stop at zero instead of driving the count negative.
  if (m_nLocks > 0) --m_nLocks;
}

COleTemplateServer::~COleTemplateServer() {
  RevokeAll();
}

// The template pointer is stored as it is and later passed to the factory, so the template must
// outlive the registration.
void COleTemplateServer::ConnectTemplate(REFCLSID clsid, CDocTemplate* tmpl, BOOL multiInstance) {
  m_clsid = clsid;
  m_pTemplate = tmpl;
  m_bMultiInstance = multiInstance;
}

BOOL COleTemplateServer::RegisterAll() {
  // A nonzero cookie means the class is already registered: the call succeeds without registering
  // it again. Without a template it fails.
  if (m_dwCookie || !m_pTemplate) return m_dwCookie != 0;
  ComPtr<TemplateFactory> factory = ComPtr<TemplateFactory>::Attach(new TemplateFactory());
  factory->AddRef();
  factory->tmpl = m_pTemplate;
  // With REGCLS_SINGLEUSE the registration serves one client, and COM starts another process for
  // the next; REGCLS_MULTIPLEUSE lets this process serve them all.
  const DWORD flags = m_bMultiInstance ? REGCLS_SINGLEUSE : REGCLS_MULTIPLEUSE;
  return SUCCEEDED(platform::CoRegisterClassObject(m_clsid, static_cast<IClassFactory*>(factory.Get()),
                                         CLSCTX_LOCAL_SERVER, flags, &m_dwCookie));
}

void COleTemplateServer::RevokeAll() {
  if (m_dwCookie) platform::CoRevokeClassObject(m_dwCookie);
  // Clearing the cookie makes a second revoke harmless and lets RegisterAll register again.
  m_dwCookie = 0;
}

BOOL COleTemplateServer::UpdateRegistry(const std::string& modulePath) {
  if (!m_pTemplate) return FALSE;
  CString shortName, progId, fullName;
  m_pTemplate->GetDocString(shortName, CDocTemplate::fileNewName);
  m_pTemplate->GetDocString(progId, CDocTemplate::regFileTypeId);
  m_pTemplate->GetDocString(fullName, CDocTemplate::regFileTypeName);
  // The ProgID names the key everything else hangs from, so it is the one string that must be
  // present; the other names may be empty.
  if (progId.empty()) return FALSE;
  // A script string: quotes doubled, percent signs kept literal.
  auto quoted = [](const std::string& s) {
    // For example, Bob's 5% becomes 'Bob''s 5%%'. Left single, the quote would end the string
    // early and the percent sign would start a replacement name.
    std::string out = "'";
    for (char c : s)
      out += c == '\'' ? std::string("''") : c == '%' ? std::string("%%") : std::string(1, c);
    return out + "'";
  };
  const std::string clsid = platform::FormatGuid(m_clsid);
  const char* app = AfxGetApp() ? AfxGetApp()->m_pszAppName : "";
  // The script writes two trees: the ProgID pointing to the class id, and the class id pointing
  // back to the ProgID and to the server's path. NoRemove marks the CLSID key, which other classes
  // share, to be kept when a script is used for removal.
  const std::string script =
      "HKCR\n{\n"
      "  " +
      progId + " = s " + quoted(fullName) +
      "\n  {\n"
      "    CLSID = s '" +
      clsid +
      "'\n    Insertable\n    DocObject\n"
      "    protocol\n    {\n      StdFileEditing\n      {\n        server = s " +
      quoted(modulePath) +
      "\n"
      "        verb\n        {\n          0 = s '&Edit'\n        }\n      }\n    }\n  }\n"
      "  NoRemove CLSID\n  {\n    " +
      clsid + " = s " + quoted(fullName) +
      "\n    {\n"
      "      ProgID = s " +
      quoted(progId) + "\n      LocalServer32 = s " + quoted(modulePath) +
      "\n"
      "      InprocHandler32 = s 'ole32.dll'\n      AuxUserType\n      {\n        2 = s " +
      quoted(shortName) +
      "\n"
      "        3 = s " +
      quoted(app) +
      "\n      }\n      Insertable\n      DocObject = s '0'\n"
      "      MiscStatus = s '32'\n      Verb\n      {\n        0 = s '&Edit,0,2'\n      }\n    }\n "
      " }\n}\n";
  return SUCCEEDED(platform::RunRegistryScript(platform::Widen(script).c_str(), nullptr, 0, true));
}
