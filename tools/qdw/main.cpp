// qdw: the host's front door for legacy drawings. Loads the OrvexQDW module as an add-in,
// exactly as the viewer does, and renders, dumps or inspects drawings.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "embedded.h"
#include "export_command.h"
#include "format/header.h"
#include "format/results.h"
#include "host/app/application.h"
#include "host/graphics/dump.h"
#include "host/render/render.h"
#include "inspect.h"
#include "options.h"
#include "orvexqdw/model.h"
#include "orvexqdw/persistence.h"
#include "platform/com_ptr.h"
#include "platform/error_text.h"
#include "platform/output_file.h"
#include "platform/process.h"
#include "platform/system.h"
#include "render_command.h"
#include "session.h"

// Sanitized builds: the leak checker's walk of dynamic thread-local blocks of the dlopen'ed
// module crashes on this system's C library (a garbage block address), so thread-local
// storage is left out of its roots. Unused in other builds.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() { return "use_tls=0:print_suppressions=0"; }

namespace {

using namespace qdw::tool;

int Tree(const Options& o) {
  if (o.files.size() != 1) return Usage("tree", "tree takes one file");
  Host host;
  std::string error;
  if (!host.Load(o, &error)) return Failed(error);
  host_api::HostModel* model = LoadIntoHost(host, o.files[0], &error);
  if (!model) return FileFailed(o.files[0], error);
  qdw::host::DumpOptions options;
  options.keys = o.keys;
  const bool written = qdw::host::WriteTreeDump(
      host.app.Tree(), ModelPath(host, model), options,
      [](std::string_view piece) { return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size(); },
      &error);
  if (std::fflush(stdout) != 0 || !written) return Failed(error);
  return Finished(0);
}

int Inspect(const std::string& command, const Options& o) {
  if (o.files.size() != 1) return Usage(command, command + " takes one file");
  Host host;
  std::string error;
  if (!host.Load(o, &error)) return Failed(error);
  OpenedDrawing drawing(o.files[0]);
  if (FAILED(drawing.result))
    return FileFailed(o.files[0], format::DescribeLoadResult(drawing.result, drawing.systemError));
  auto write = [](std::string_view piece) {
    return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
  };
  const bool written =
      command == "dump"
          ? qdw::WriteObjects(drawing.file.Get(), o.json, write)
          : write(qdw::Summary(o.files[0], drawing.file.Get(), drawing.document.Get(), o.json));
  if (std::fflush(stdout) != 0 || !written) return Failed("the " + command + " could not be written");
  return 0;
}

int Expand(const Options& o) {
  if (o.files.size() != 1 || o.output.empty()) return Usage("expand", "expand takes one file and -o OUT");
  const std::string& in = o.files[0];
  format::FileHeader header;
  std::string error;
  if (!format::ReadContainerHeader(in, &header, &error)) return FileFailed(in, error);
  Host host;
  if (!host.Load(o, &error)) return Failed(error);
  ComPtr<IQDWCompression> compression;
  HRESULT hr = platform::CoCreateInstance(CLSID_QDWCompression, nullptr, CLSCTX_INPROC_SERVER,
                                platform::IidOf<IQDWCompression>(), compression.PutVoid());
  if (FAILED(hr)) return FileFailed(in, format::DescribeLoadResult(hr, 0));
  // Written under an exclusive, unpredictable name beside OUT, which only a complete
  // expansion replaces; it goes on a failure and on a termination signal.
  platform::TemporaryName temp;
  if (!temp.Reserve(o.output, &error)) return Failed(error);
  hr = compression->UncompressQDW(base::WidenFileName(in).c_str(), base::WidenFileName(temp.Name()).c_str());
  if (FAILED(hr)) return FileFailed(in, format::DescribeLoadResult(hr, platform::GetLastError()));
  if (!temp.Commit(&error)) return Failed(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qdw::tool;
  // Large drawings grow the heap by hundreds of megabytes: huge pages take a tenth of the page
  // faults, and fewer address-translation misses.
  platform::RestartWithHugePageHeap(argv);
  if (argc < 2) return Usage("", "no command");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsageText, stdout);
    return 0;
  }
  if (!*HelpOf(command)) return Usage("", "unknown command " + command);
  if (command == "embedded") return EmbeddedCommand(argc, argv);
  if (command == "export") return ExportCommand(argc, argv, ModulePath());
  Options o;
  const std::string error = Parse(command, argc, argv, &o);
  if (o.help) {
    std::fputs(HelpOf(command), stdout);
    std::fputs(kLimitsHelp, stdout);
    return 0;
  }
  if (!error.empty()) return Usage(command, error);
  if (command == "render") return Render(o);
  if (command == "tree") return Tree(o);
  if (command == "expand") return Expand(o);
  return Inspect(command, o);
}
