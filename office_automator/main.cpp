// QuorvaneOfficeAutomator: the process entry.
#include "automator_app.h"

int main(int argc, char** argv) {
  oa::CQuorvaneOfficeAutomatorApp app;
  app.SetArguments({argv, argv + argc});
  if (!app.InitInstance()) return app.ExitInstance();
  // Without a window of its own the process ends after start-up, unless OLE holds it.
  if (app.StartMode() != oa::CQuorvaneOfficeAutomatorApp::Mode::kOle && !app.m_pMainWnd) return app.ExitInstance();
  return app.Run();
}
