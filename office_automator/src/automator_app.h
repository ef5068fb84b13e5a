// The application object of QuorvaneOfficeAutomator: start-up in one of four modes
// (registration run, OLE start, spawn of the viewer program, stand-alone), the command line,
// registration through registry script 131, the document template and its template server.
#pragma once

#include <string>

#include "office_automator/framework/app.h"

namespace oa {

class CAutomatorCommandLineInfo : public CCommandLineInfo {
 public:
  void ParseParam(const char* param, BOOL isFlag, BOOL isLast) override;

  bool m_bExitAfterRegistration = false;
  bool m_bSpawnViewer = true;
};

// The viewer program: the program's folder followed by "OrvexViewer.exe"; set at start-up.
extern std::string g_strViewerPath;

class CQuorvaneOfficeAutomatorApp : public CWinApp {
 public:
  CQuorvaneOfficeAutomatorApp();
  ~CQuorvaneOfficeAutomatorApp() override;

  BOOL InitInstance() override;

  // What start-up decided, for the process's end and for tests.
  enum class Mode { kNone, kRegistration, kOle, kSpawn, kStandAlone };
  Mode StartMode() const { return m_mode; }
  const CAutomatorCommandLineInfo& CommandLine() const { return m_cmdInfo; }
  const std::string& FileArgument() const { return m_strFileArgument; }
  const std::string& ViewerCommandLine() const { return m_strViewerCommandLine; }
  COleTemplateServer& TemplateServer() { return m_server; }

  // The folder of the program, cut from its own path before "QuorvaneOfficeAutomator.exe".
  static std::string ProgramFolder(const std::string& programPath);
  // The last argument after the program's that is not a switch (empty when none).
  static std::string LastFileArgument(const std::vector<std::string>& arguments);
  // Runs registry script 131 with the program's path as "Module".
  static HRESULT RunRegistryScript(bool doRegister);

 private:
  COleTemplateServer m_server;
  CAutomatorCommandLineInfo m_cmdInfo;
  Mode m_mode = Mode::kNone;
  std::string m_strFileArgument;
  std::string m_strViewerCommandLine;
};

}  // namespace oa
