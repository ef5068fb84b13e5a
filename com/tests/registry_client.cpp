// A client that has never loaded the module: it finds the class through the registry by
// ProgID, and the runtime loads the module named by InprocServer32.
#include <cstdio>

#include "orvexqdw/persistence.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"

int main() {
  int failed = 0;
  auto check = [&](bool ok, const char* what) {
    if (!ok) {
      ++failed;
      std::fprintf(stderr, "FAILED: %s\n", what);
    }
  };
  CLSID clsid{};
  check(platform::CLSIDFromProgID(u"OrvexQDW.LodestarFile", &clsid) == S_OK, "ProgID found");
  check(clsid == CLSID_LodestarFile, "ProgID names the file class");
  ComPtr<ILodestarFile> file;
  HRESULT hr = platform::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, platform::IidOf<ILodestarFile>(), file.PutVoid());
  check(hr == S_OK && file, "created through InprocServer32");
  EIOMode mode{};
  if (file) check(file->Open(u"/no/such/file.qDw", eRead) == ILodestarFile_E_OPENFAILED, "object works");
  if (file) check(file->GetIOMode(&mode) == S_OK && mode == eRead, "mode recorded");
  file.Reset();
  platform::CoFreeUnusedLibraries();
  ComPtr<IUnknown> none;
  check(platform::CoCreateInstance(CLSID_LodestarFile, nullptr, CLSCTX_LOCAL_SERVER, platform::IidOf<IUnknown>(),
                         none.PutVoid()) == REGDB_E_CLASSNOTREG,
        "no local server is registered");
  std::printf("%d passed, %d failed\n", failed ? 0 : 1, failed);
  return failed ? 1 : 0;
}
