// The viewer program as the embedding server starts it. "/RegServer" (or "-RegServer")
// registers the display control module found beside it, as the viewer's installation does.
// Otherwise it records the arguments it was given, one per line, in the file named by
// QDW_VIEWER_LOG (when set), and ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com_runtime.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  if (argc == 2 &&
      (std::strcmp(argv[1], "/RegServer") == 0 || std::strcmp(argv[1], "-RegServer") == 0)) {
    char self[4096];
    if (!platform::GetProgramFileName(self, sizeof self)) return 1;
    std::string folder = self;
    folder = folder.substr(0, folder.find_last_of('/') + 1);
    HMODULE control = nullptr;
    for (const char* candidate :
         {"libQuorvaneDisplayControl.so", "../lib/libQuorvaneDisplayControl.so"})
      if ((control = platform::LoadLibraryA((folder + candidate).c_str()))) break;
    auto regsvr =
        control
            ? reinterpret_cast<DllRegisterServerFn>(platform::GetProcAddress(control, "DllRegisterServer"))
            : nullptr;
    const bool ok = regsvr && SUCCEEDED(regsvr());
    std::fprintf(ok ? stdout : stderr,
                 ok ? "display control registered\n" : "cannot register the display control\n");
    return ok ? 0 : 1;
  }
  const char* log = std::getenv("QDW_VIEWER_LOG");
  if (!log || !*log) return 0;
  FILE* f = std::fopen(log, "a");
  if (!f) return 1;
  std::fprintf(f, "argc=%d\n", argc - 1);
  for (int i = 1; i < argc; ++i) std::fprintf(f, "[%s]\n", argv[i]);
  std::fclose(f);
  return 0;
}
