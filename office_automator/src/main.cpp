// QuorvaneOfficeAutomator: the process entry.
#include "automator_app.h"

// Sanitized builds: the add-in module the display control loads keeps thread-local storage
// that the leak checker's walk trips over (see tools/qdw/main.cpp); cairo and fontconfig keep
// caches of their own.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "use_tls=0:print_suppressions=0";
}
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libcairo.so\nleak:libglib-2.0.so\n";
}

int main(int argc, char** argv) {
  oa::CQuorvaneOfficeAutomatorApp app;
  app.SetArguments({argv, argv + argc});
  if (!app.InitInstance()) return app.ExitInstance();
  // Without a window of its own the process ends after start-up, unless OLE holds it.
  if (app.StartMode() != oa::CQuorvaneOfficeAutomatorApp::Mode::kOle && !app.m_pMainWnd)
    return app.ExitInstance();
  return app.Run();
}
