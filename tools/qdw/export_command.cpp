/*
 * Writes one drawing as DXF or binary glTF, chosen by the ending of the output name. ExportCommand
 * reads the arguments, sets up the host application with the add-in module, opens the drawing
 * through a file object and gives its document interface to the matching exporter. Bad usage
 * returns 2; later failures go through Fail, which returns 1.
 */
#include "export_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "export/dxf_export.h"
#include "export/gltf_export.h"
#include "format/results.h"
#include "host/app/application.h"
#include "orvexqdw/persistence.h"
#include "platform/com_ptr.h"
#include "platform/system.h"
#include "text_escape.h"

const char* const kExportHelp =
    "usage: qdw export FILE -o OUT.dxf|OUT.glb\n"
    "Writes the drawing for other programs. DXF (the 2000 version, which every CAD program\n"
    "reads): one layout per sheet (a sheet named Model is the model space), each view a block\n"
    "placed at its position and scale, layers with their colours, line types, line weights,\n"
    "texts, blocks and references, annotations as the geometry they draw, hyperlinks as the\n"
    "entities' hyperlink data leading to named views. glTF (.glb): the 3-D bodies, one node per\n"
    "body, with their face colours, and a camera for each view that shows them. OUT appears\n"
    "only once complete.\n";

namespace {

int Fail(const std::string& what) {
  std::fprintf(stderr, "qdw export: %s\n", qdw::MessageEscape(what).c_str());
  return 1;
}

// Only text is lowered, so suffix must be given in lower case: "Plan.DXF" ends with ".dxf".
bool EndsWith(const std::string& text, const char* suffix) {
  const std::string s(suffix);
  if (text.size() < s.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - s.size() + i])) != s[i]) return false;
  return true;
}

}  // namespace

int ExportCommand(int argc, char** argv, const std::string& module) {
  std::vector<std::string> files;
  std::string output;
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // After "--" every argument is a file name, which lets a name begin with a dash.
    if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
      files.push_back(a);
    } else if (a == "--") {
      optionsEnded = true;
    } else if (a == "--help" || a == "-h") {
      std::fputs(kExportHelp, stdout);
      return 0;
    } else if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else {
      std::fprintf(stderr, "qdw export: unknown option %s\n%s", qdw::MessageEscape(a).c_str(), kExportHelp);
      return 2;
    }
  }
  const bool dxf = EndsWith(output, ".dxf"), glb = EndsWith(output, ".glb");
  // Without -o the output is empty and matches neither ending, so it ends here too.
  if (files.size() != 1 || (!dxf && !glb)) {
    std::fprintf(stderr, "qdw export: give one FILE and -o OUT.dxf or OUT.glb\n%s", kExportHelp);
    return 2;
  }
  const std::string& file = files[0];
  qdw::host::HostApplicationImpl app;
  std::string error;
  // The module holds the drawing classes, so it is loaded before the file object is created.
  if (!app.LoadAddInModule(module, &error)) return Fail(error);

  ComPtr<ILodestarFile> lodestar;
  HRESULT hr = platform::CoCreateInstance(CLSID_LodestarFile, nullptr, CLSCTX_INPROC_SERVER, platform::IidOf<ILodestarFile>(),
                                lodestar.PutVoid());
  ComPtr<ILodestarSavableObject> loaded;
  ComPtr<IQuorvane> document;
  DWORD systemError = 0;
  if (SUCCEEDED(hr)) {
    hr = lodestar->OpenQuorvane(base::WidenFileName(file).c_str(), loaded.Put());
    // Read at once, before another call can change the last error.
    if (FAILED(hr)) systemError = platform::GetLastError();
  }
  // Success without an object is turned into an error, which keeps the QueryInterface below off a
  // null pointer.
  if (SUCCEEDED(hr) && !loaded) hr = E_POINTER;
  if (SUCCEEDED(hr)) hr = loaded->QueryInterface(platform::IidOf<IQuorvane>(), document.PutVoid());
  if (FAILED(hr)) return Fail(file + ": " + format::DescribeLoadResult(hr, systemError));

  const bool written = dxf ? qdwexport::ExportDxf(document.Get(), output, &error)
                           : qdwexport::ExportGlb(document.Get(), output, &error);
  // The references into the drawing are dropped before the file closes, and this happens whether
  // or not the export worked.
  document = nullptr;
  loaded = nullptr;
  lodestar->Close();
  if (!written) return Fail(file + ": " + error);
  return 0;
}
