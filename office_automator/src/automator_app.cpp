/*
 * Starts the process and settles what kind of run it is. InitInstance initialises COM, connects
 * the document template to its server and parses the command line, then stops after registration,
 * registers for OLE, launches the viewer or opens stand-alone. The chosen m_mode outlives
 * start-up: main reads it to decide whether to run the message loop, and the destructor reads it
 * to balance the COM initialisation.
 */
#include "automator_app.h"

#include <cctype>

#include "automator_doc.h"
#include "automator_view.h"
#include "doc_manager.h"
#include "frames.h"
#include "office_automator/ids.h"
#include "platform/com_ptr.h"
#include "platform/registrar.h"
#include "resources.h"
#include "viewer_launch.h"

namespace oa {

std::string g_strViewerPath;

namespace {

bool SameWord(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) !=
        std::tolower(static_cast<unsigned char>(*b)))
      return false;
  // True only if both words end together, so a mere prefix such as "nospawn" against "nospawnx"
  // does not match.
  return *a == *b;
}

std::string ProgramPath() {
  char path[4096];
  return platform::GetProgramFileName(path, sizeof path) ? std::string(path) : std::string();
}

}  // namespace

void CAutomatorCommandLineInfo::ParseParam(const char* param, BOOL isFlag, BOOL isLast) {
  if (SameWord(param, "RegServer")) {
    // The script runs during parsing itself; the flag only tells InitInstance to stop afterwards.
    // Parsing with this class therefore changes the registry whenever the switch is present.
    CQuorvaneOfficeAutomatorApp::RunRegistryScript(true);  // the result is not reported
    m_bExitAfterRegistration = true;
  } else if (SameWord(param, "UnregServer")) {
    CQuorvaneOfficeAutomatorApp::RunRegistryScript(false);
    m_bExitAfterRegistration = true;
  } else if (SameWord(param, "nospawn")) {
    m_bSpawnViewer = false;
  } else {
    CCommandLineInfo::ParseParam(param, isFlag, isLast);
  }
}

HRESULT CQuorvaneOfficeAutomatorApp::RunRegistryScript(bool doRegister) {
  ComPtr<IRegistrar> registrar;
  HRESULT hr = platform::CoCreateInstance(CLSID_Registrar, nullptr, CLSCTX_INPROC_SERVER,
                                platform::IidOf<IRegistrar>(), registrar.PutVoid());
  if (FAILED(hr)) return hr;
  // No short form of a path exists here: the long path, quotes doubled for the script.
  std::u16string module;
  for (char16_t c : platform::Widen(ProgramPath())) {
    module += c;
    if (c == u'\'') module += u'\'';
  }
  registrar->AddReplacement(u"Module", module.c_str());
  const std::u16string script = platform::Widen(RegistryScript());
  return doRegister ? registrar->StringRegister(script.c_str())
                    : registrar->StringUnregister(script.c_str());
}

std::string CQuorvaneOfficeAutomatorApp::ProgramFolder(const std::string& programPath) {
  // The match is case sensitive and the separator stays: "C:\Apps\QuorvaneOfficeAutomator.exe"
  // gives "C:\Apps\", to which a file name can be appended directly. Without a match the folder is
  // empty and the viewer path is a bare file name.
  const std::size_t at = programPath.find("QuorvaneOfficeAutomator.exe");
  return at == std::string::npos ? std::string() : programPath.substr(0, at);
}

std::string CQuorvaneOfficeAutomatorApp::LastFileArgument(
    const std::vector<std::string>& arguments) {
  std::string file;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    // Later names replace earlier ones: "a.x", "-s", "b.x" gives "b.x". An empty argument also
    // counts and clears the name found so far.
    if (a.empty() || (a[0] != '-' && a[0] != '/')) file = a;
  }
  return file;
}

CQuorvaneOfficeAutomatorApp::CQuorvaneOfficeAutomatorApp() : CWinApp("QuorvaneOfficeAutomator") {
  SetResources(&ProgramResources());
}

CQuorvaneOfficeAutomatorApp::~CQuorvaneOfficeAutomatorApp() {
  // The class registrations are revoked while COM is still initialised. A mode other than kNone
  // means that CoInitialize succeeded and has to be balanced.
  m_server.RevokeAll();
  if (m_mode != Mode::kNone) platform::CoUninitialize();
}

BOOL CQuorvaneOfficeAutomatorApp::InitInstance() {
  // 1. OLE.
  if (FAILED(platform::CoInitialize(nullptr))) {
    AfxMessageBox(IDP_OLE_INIT_FAILED);
    return FALSE;
  }
  // Set as soon as COM is up, so that the destructor uninitialises it on every later return,
  // including the early FALSE ones.
  m_mode = Mode::kRegistration;
  // 2. Control container, profile settings.
  LoadStdProfileSettings(4);
  // 3. Document manager, template, template server.
  m_pDocManager = new CDocManagerEx();
  CString docString = LoadString(IDR_MAINFRAME);
  auto tmpl = std::make_unique<CSingleDocTemplate>(
      IDR_MAINFRAME, docString,
      RuntimeClasses{
          []() -> std::unique_ptr<CDocument> {
            return std::make_unique<CQuorvaneOfficeAutomatorDoc>();
          },
          []() -> std::unique_ptr<CFrameWnd> { return std::make_unique<CMainFrame>(); },
          []() -> std::unique_ptr<CView> {
            return std::make_unique<CQuorvaneOfficeAutomatorView>();
          },
          []() -> std::unique_ptr<CFrameWnd> { return std::make_unique<CInPlaceFrame>(); }});
  tmpl->SetServerInfo(IDR_SRVR_EMBEDDED, IDR_SRVR_EMBEDDED);
  // Taken before the move below empties tmpl; the server connection still needs the template's
  // address.
  CDocTemplate* raw = tmpl.get();
  AddDocTemplate(std::move(tmpl));
  m_server.ConnectTemplate(CLSID_QuorvaneOfficeAutomatorDocument, raw, TRUE);

  // 4-5. The command line; a registration run ends here.
  ParseCommandLine(m_cmdInfo);
  if (m_cmdInfo.m_bExitAfterRegistration) return FALSE;

  // 6-8. The file to hand over, the program folder and the viewer program.
  m_strFileArgument = LastFileArgument(m_arguments);
  const std::string folder = ProgramFolder(m_arguments.empty() ? std::string() : m_arguments[0]);
  g_strViewerPath = folder + "OrvexViewer.exe";

  // 9. The start mode.
  if (m_cmdInfo.m_bRunEmbedded || m_cmdInfo.m_bRunAutomated) {
    m_mode = Mode::kOle;
    m_server.RegisterAll();
    return TRUE;
  }
  if (m_cmdInfo.m_bSpawnViewer) {
    m_mode = Mode::kSpawn;
    StartViewer(g_strViewerPath, m_strFileArgument,
                &m_strViewerCommandLine);  // its failure is not reported
    return TRUE;
  }
  m_mode = Mode::kStandAlone;
  if (!m_server.UpdateRegistry(ProgramPath())) AfxMessageBox(AFX_IDP_FAILED_TO_AUTO_REGISTER);
  if (!ProcessShellCommand(m_cmdInfo)) return FALSE;
  if (m_pMainWnd) {
    m_pMainWnd->SetMenu(0);
    m_pMainWnd->ShowWindow(SW_SHOW);
    m_pMainWnd->UpdateWindow();
  }
  return TRUE;
}

}  // namespace oa
