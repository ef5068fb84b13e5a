// qdw: the host's front door for legacy drawings. Loads the OrvexQDW module as an add-in,
// exactly as the viewer does, and renders, dumps or inspects drawings.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/application.h"
#include "graphics/dump.h"
#include "orvexqdw/model.h"
#include "orvexqdw/persistence.h"
#include "platform/com_ptr.h"
#include "platform/system.h"
#include "render/render.h"
#include "tools/qdw/embedded.h"
#include "tools/qdw/inspect.h"

extern char** environ;

// Sanitized builds: the leak checker's walk of dynamic thread-local blocks of the dlopen'ed
// module crashes on this system's C library (a garbage block address), so thread-local
// storage is left out of its roots. Unused in other builds.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() { return "use_tls=0:print_suppressions=0"; }

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;  // some file could not be done
constexpr int kUsage = 2;   // the command line was wrong

const char* const kUsageText =
    "usage: qdw <command> [options]\n"
    "commands:\n"
    "  render FILE... -o OUT   draw sheets to SVG, PNG or PDF\n"
    "  tree FILE               the segment tree the add-in builds\n"
    "  dump FILE [--json]      every stored object with its class and values\n"
    "  info FILE [--json]      sheets, views, entity counts, extents, header facts\n"
    "  expand FILE -o OUT      a compressed container to its plain file\n"
    "  embedded FILE...        embedded Quorvane documents in compound files\n"
    "'qdw <command> --help' tells more. Environment: QDW_MODULE names the add-in module.\n";

const std::map<std::string, const char*> kHelp = {
    {"render",
     "usage: qdw render FILE... -o OUT [--format svg|png|pdf] [--sheet N|all] [--width W] [--dpi D] [-j N]\n"
     "Draws the active sheet (or sheet N, or every sheet) of each drawing. The format comes from\n"
     "OUT's extension unless --format gives it. With several files OUT is a folder that receives\n"
     "one file per drawing, named after it. --sheet all writes one PDF page per sheet, or one\n"
     "file per sheet (NAME-sheetK.EXT) otherwise. -j N loads up to N files at a time, each in a\n"
     "fresh process. Exit status 0 only when every file was rendered.\n"},
    {"tree", "usage: qdw tree FILE [--keys]\nPrints the segment tree the add-in builds for the drawing.\n"},
    {"dump",
     "usage: qdw dump FILE [--json]\nPrints every object the file stores, in load order, with its class, its\n"
     "class version and the values of its record (object references as #index).\n"},
    {"info",
     "usage: qdw info FILE [--json]\nPrints the drawing's sheets and views, extents, object counts by class,\n"
     "whether it is compressed, and its header fields.\n"},
    {"expand", "usage: qdw expand FILE -o OUT\nWrites the plain drawing held in a compressed container.\n"},
    {"embedded", kEmbeddedHelp},
};

int Usage(const std::string& message) {
  std::fprintf(stderr, "qdw: %s\n%s", message.c_str(), kUsageText);
  return kUsage;
}

std::string ModulePath() {
  if (const char* env = std::getenv("QDW_MODULE"); env && *env) return env;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path beside = self.parent_path().parent_path() / "lib" / "libOrvexQDW.so";
    if (fs::exists(beside, ec)) return beside.string();
  }
  return QDW_DEFAULT_MODULE;
}

struct Options {
  std::vector<std::string> files;
  std::string output;
  std::optional<std::string> format;
  std::string sheet;  // "" active, "all", or a number
  double width = 0;
  double dpi = 96;
  int jobs = 1;
  bool jobsGiven = false;
  bool json = false;
  bool keys = false;
  bool help = false;
};

bool ParseNumber(const std::string& text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == 0 && *value >= 0;
}

// Parses argv[2..]; gives an error message, or "" when fine.
std::string Parse(const std::string& command, int argc, char** argv, Options* o) {
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      o->help = true;
    } else if (a == "--json" && (command == "dump" || command == "info")) {
      o->json = true;
    } else if (a == "--keys" && command == "tree") {
      o->keys = true;
    } else if (a == "-o" && (command == "render" || command == "expand")) {
      if (!value(&o->output)) return "-o needs a file name";
    } else if (command == "render" && a == "--format") {
      if (!value(&v) || (v != "svg" && v != "png" && v != "pdf")) return "--format takes svg, png or pdf";
      o->format = v;
    } else if (command == "render" && a == "--sheet") {
      double n = 0;
      if (!value(&v) || (v != "all" && (!ParseNumber(v, &n) || n != static_cast<int>(n))))
        return "--sheet takes a sheet number or 'all'";
      o->sheet = v;
    } else if (command == "render" && a == "--width") {
      if (!value(&v) || !ParseNumber(v, &o->width) || o->width > 100000) return "--width takes a size";
    } else if (command == "render" && a == "--dpi") {
      if (!value(&v) || !ParseNumber(v, &o->dpi) || o->dpi <= 0 || o->dpi > 10000) return "--dpi takes a resolution";
    } else if (command == "render" && a == "-j") {
      double n = 0;
      if (!value(&v) || !ParseNumber(v, &n) || n < 1 || n > 256) return "-j takes a number of processes";
      o->jobs = static_cast<int>(n);
      o->jobsGiven = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option " + a;
    } else {
      o->files.push_back(a);
    }
  }
  return "";
}

// Ends a command whose work is complete and written. The segment tree and the model of a
// large drawing take a tenth of a second to free, memory the kernel takes back at once, so
// the process leaves without freeing them; nothing the process wrote waits on a destructor
// (outputs are renamed into place and the registry commits as it changes). Sanitized builds
// free everything, so that their leak checker still sees the whole teardown.
#if defined(__SANITIZE_ADDRESS__)
#define QDW_FREES_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QDW_FREES_AT_EXIT 1
#endif
#endif
int Finished(int code) {
#if !defined(QDW_FREES_AT_EXIT)
  if (std::fflush(stdout) != 0 && code == 0) code = kFailed;
  std::fflush(stderr);
  std::_Exit(code);
#endif
  return code;
}

// The host with the add-in module loaded.
struct Host {
  qdw::host::HostApplicationImpl app;
  std::string module = ModulePath();
  bool Load(std::string* error) {
    if (!app.LoadAddInModule(module, error)) return false;
    // The module stays mapped until the process ends: unloading it when the host goes leaves
    // its thread-local storage behind, which the leak checker of sanitized builds trips over.
    dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    return true;
  }
  // The add-in's result code of its last load.
  HRESULT LastLoadResult() {
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return E_FAIL;
    using Fn = HRESULT (*)();
    auto fn = reinterpret_cast<Fn>(dlsym(handle, "OrvexLastLoadResult"));
    HRESULT hr = fn ? fn() : E_FAIL;
    dlclose(handle);
    return hr;
  }
};

// A result code by name, or in hex when it has none.
std::string CodeName(HRESULT hr) {
  // The module's own codes, as a file load reports them (the interfaces share numbers).
  switch (static_cast<std::uint32_t>(hr)) {
    case 0x80040200u: return "ILodestarFile_E_OPENFAILED";
    case 0x80040201u: return "ILodestarFile_E_ACCESSDENIED";
    case 0x80040202u: return "ILodestarSavableObject_E_NEWERVERSION";
    case 0x80040203u: return "ILodestarFile_E_INVALIDQDW";
    case 0x80040204u: return "ILodestarFile_E_SAVEFAILED";
    default: break;
  }
  if (const char* name = HResultName(hr)) return name;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(hr));
  return hex;
}

int FileFailed(const std::string& file, const std::string& why) {
  std::fprintf(stderr, "qdw: %s: %s\n", file.c_str(), why.c_str());
  return kFailed;
}

// A drawing opened through the model (the module's classes, created through COM).
struct OpenedDrawing {
  ComPtr<ILodestarFile> file;
  ComPtr<IQuorvane> document;
  HRESULT result = E_FAIL;
  explicit OpenedDrawing(const std::string& path) {
    result = CoCreateInstance(CLSID_LodestarFile, nullptr, CLSCTX_INPROC_SERVER, platform::IidOf<ILodestarFile>(),
                              file.PutVoid());
    if (FAILED(result)) return;
    ComPtr<ILodestarSavableObject> object;
    result = file->OpenQuorvane(platform::Widen(path).c_str(), object.Put());
    if (SUCCEEDED(result) && !object) result = E_POINTER;
    if (SUCCEEDED(result)) result = object->QueryInterface(platform::IidOf<IQuorvane>(), document.PutVoid());
  }
  ~OpenedDrawing() {
    document = nullptr;
    if (file) file->Close();
  }
};

int Tree(const Options& o) {
  if (o.files.size() != 1) return Usage("tree takes one file");
  Host host;
  std::string error;
  if (!host.Load(&error)) return FileFailed(host.module, error);
  host_api::HostModel* failed = nullptr;
  host_api::HostModel* model = host.app.OpenFile(o.files[0], &error, &failed);
  if (!model) return FileFailed(o.files[0], CodeName(host.LastLoadResult()));
  qdw::host::DumpOptions options;
  options.keys = o.keys;
  const bool written = qdw::host::WriteTreeDump(
      host.app.Tree(), "/models/model0", options,
      [](std::string_view piece) { return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size(); },
      &error);
  if (std::fflush(stdout) != 0 || !written) {
    std::fprintf(stderr, "qdw: %s\n", error.c_str());
    return kFailed;
  }
  return Finished(0);
}

int Inspect(const std::string& command, const Options& o) {
  if (o.files.size() != 1) return Usage(command + " takes one file");
  Host host;
  std::string error;
  if (!host.Load(&error)) return FileFailed(host.module, error);
  OpenedDrawing drawing(o.files[0]);
  if (FAILED(drawing.result)) return FileFailed(o.files[0], CodeName(drawing.result));
  auto write = [](std::string_view piece) {
    return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
  };
  const bool written =
      command == "dump"
          ? qdw::WriteObjects(drawing.file.Get(), o.json, write)
          : write(qdw::Summary(o.files[0], drawing.file.Get(), drawing.document.Get(), o.json));
  if (std::fflush(stdout) != 0 || !written) {
    std::fprintf(stderr, "qdw: the %s could not be written\n", command.c_str());
    return kFailed;
  }
  return 0;
}

int Expand(const Options& o) {
  if (o.files.size() != 1 || o.output.empty()) return Usage("expand takes one file and -o OUT");
  const std::string& in = o.files[0];
  unsigned char header[16] = {};
  std::ifstream stream(in, std::ios::binary);
  stream.read(reinterpret_cast<char*>(header), sizeof header);
  if (!stream || stream.gcount() != sizeof header) return FileFailed(in, "cannot read the header");
  if (header[9] == 0) return FileFailed(in, "not a compressed container");
  Host host;
  std::string error;
  if (!host.Load(&error)) return FileFailed(host.module, error);
  ComPtr<IQDWCompression> compression;
  HRESULT hr = CoCreateInstance(CLSID_QDWCompression, nullptr, CLSCTX_INPROC_SERVER,
                                platform::IidOf<IQDWCompression>(), compression.PutVoid());
  const std::string temp = o.output + ".tmp" + std::to_string(getpid());
  if (SUCCEEDED(hr)) hr = compression->UncompressQDW(platform::Widen(in).c_str(), platform::Widen(temp).c_str());
  if (FAILED(hr)) {
    std::remove(temp.c_str());
    return FileFailed(in, CodeName(hr));
  }
  if (std::rename(temp.c_str(), o.output.c_str()) != 0) {
    std::remove(temp.c_str());
    return FileFailed(in, "cannot write " + o.output);
  }
  return 0;
}

bool FormatOf(const Options& o, const std::string& path, qdw::host::OutputFormat* format) {
  if (o.format) {
    *format = *o.format == "svg" ? qdw::host::OutputFormat::kSvg
              : *o.format == "png" ? qdw::host::OutputFormat::kPng
                                   : qdw::host::OutputFormat::kPdf;
    return true;
  }
  return qdw::host::FormatFromPath(path, format);
}

const char* Extension(qdw::host::OutputFormat f) {
  return f == qdw::host::OutputFormat::kSvg ? ".svg" : f == qdw::host::OutputFormat::kPng ? ".png" : ".pdf";
}

// The active sheet of a loaded drawing, read from the tree: the add-in hides every other
// sheet ("everything=off"). Reading it there spares loading the drawing a second time.
int ShownSheet(qdw::host::SegmentTree& tree, int sheets) {
  for (int n = 0; n < sheets; ++n) {
    const qdw::host::Segment* sheet = tree.Find("/models/model0/sheet" + std::to_string(n));
    if (sheet && sheet->attributes.visibility.on != 0) return n;
  }
  return 0;
}

// One drawing to one output path (or, per sheet, paths derived from it).
int RenderOne(const Options& o, const std::string& file, const std::string& output, qdw::host::OutputFormat format) {
  Host host;
  std::string error;
  if (!host.Load(&error)) return FileFailed(host.module, error);
  host_api::HostModel* failed = nullptr;
  host_api::HostModel* model = host.app.OpenFile(file, &error, &failed);
  if (!model) {
    const HRESULT hr = host.LastLoadResult();
    return FileFailed(file, FAILED(hr) ? CodeName(hr) : error);
  }
  host_api::GraphicsInterface* g = host.app.GetGraphicsInterface(host_api::CurrentThreadId());
  auto sheetPath = [](int n) { return "/models/model0/sheet" + std::to_string(n); };
  int sheets = 0;
  while (sheets < 100000 && host_api::SceneUtils::SegmentExists(g, sheetPath(sheets).c_str())) ++sheets;
  if (sheets == 0) return FileFailed(file, "the drawing has no sheets");

  std::vector<int> chosen;
  if (o.sheet == "all") {
    for (int i = 0; i < sheets; ++i) chosen.push_back(i);
  } else if (!o.sheet.empty()) {
    const int n = std::atoi(o.sheet.c_str());
    if (n >= sheets) return FileFailed(file, "no sheet " + o.sheet + " (the drawing has " + std::to_string(sheets) + ")");
    chosen.push_back(n);
  } else {
    chosen.push_back(ShownSheet(host.app.Tree(), sheets));
  }

  qdw::host::RenderOptions options;
  options.width = o.width;
  options.dpi = o.dpi;
  // Every sheet is drawn whatever the stored visibility says: the add-in hides all but the
  // active one for the viewer.
  g->OpenSegment("/models/model0");
  for (int n : chosen) {
    g->OpenSegment(sheetPath(n).c_str());
    g->SetVisibility("everything=on,edges=off,markers=off");
    g->UnSetOneRenderingOption("attribute lock");
    g->CloseSegment();
  }
  g->CloseSegment();

  if (format == qdw::host::OutputFormat::kPdf) {
    std::vector<std::string> pages;
    for (int n : chosen) pages.push_back(sheetPath(n));
    if (!qdw::host::RenderPdfPages(host.app.Tree(), pages, output, options, &error)) return FileFailed(file, error);
    return Finished(0);
  }
  for (int n : chosen) {
    std::string target = output;
    if (chosen.size() > 1) {
      const fs::path p(output);
      target = (p.parent_path() / (p.stem().string() + "-sheet" + std::to_string(n) + p.extension().string())).string();
    }
    if (!qdw::host::RenderToFile(host.app.Tree(), sheetPath(n), format, target, options, &error))
      return FileFailed(file, error);
  }
  return Finished(0);
}

void Progress(std::size_t done, std::size_t total) {
  constexpr int kWidth = 30;
  const int filled = total ? static_cast<int>(kWidth * done / total) : kWidth;
  std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(), std::string(kWidth - filled, ' ').c_str(),
               done, total);
  if (done == total) std::fputc('\n', stderr);
  std::fflush(stderr);
}

int Render(int argc, char** argv, const Options& o) {
  if (o.files.empty()) return Usage("render needs at least one file");
  if (o.output.empty()) return Usage("render needs -o OUT");
  qdw::host::OutputFormat format;
  const bool batch = o.files.size() > 1;
  if (!batch && !FormatOf(o, o.output, &format))
    return Usage("cannot tell the format of " + o.output + "; give --format");
  if (batch && !o.format) return Usage("with several files, give --format");
  if (batch) FormatOf(o, "", &format);
  if (!batch && !o.jobsGiven) return RenderOne(o, o.files[0], o.output, format);

  // Each file in a fresh process: the add-in's process-wide counters then never make one
  // file's output depend on the files loaded before it.
  std::error_code ec;
  if (batch) {
    fs::create_directories(o.output, ec);
    if (!fs::is_directory(o.output, ec)) return Usage("cannot make the folder " + o.output);
  }
  std::vector<std::string> forwarded;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" || a == "-j") {
      ++i;
    } else if (a == "--format" || a == "--sheet" || a == "--width" || a == "--dpi") {
      forwarded.push_back(a);
      forwarded.push_back(argv[++i]);
    }
  }
  std::string self = "/proc/self/exe";
  if (auto p = fs::read_symlink("/proc/self/exe", ec); !ec) self = p.string();

  const bool tty = isatty(STDERR_FILENO);
  std::size_t next = 0, done = 0, failures = 0;
  std::map<pid_t, std::size_t> running;
  if (tty) Progress(0, o.files.size());
  while (done < o.files.size()) {
    while (next < o.files.size() && static_cast<int>(running.size()) < o.jobs) {
      const std::string& file = o.files[next];
      const std::string output =
          batch ? (fs::path(o.output) / (fs::path(file).stem().string() + Extension(format))).string() : o.output;
      std::vector<std::string> args = {self, "render", file, "-o", output, "--format",
                                       std::string(Extension(format) + 1)};
      args.insert(args.end(), forwarded.begin(), forwarded.end());
      std::vector<char*> raw;
      for (std::string& a : args) raw.push_back(a.data());
      raw.push_back(nullptr);
      pid_t pid = 0;
      if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, raw.data(), environ) != 0) {
        FileFailed(file, "cannot start a worker process");
        ++failures, ++done;
      } else {
        running[pid] = next;
      }
      ++next;
    }
    if (running.empty()) continue;
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) break;
    auto it = running.find(pid);
    if (it == running.end()) continue;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failures;
      if (!WIFEXITED(status)) FileFailed(o.files[it->second], "the worker process crashed");
    }
    running.erase(it);
    ++done;
    if (tty) Progress(done, o.files.size());
  }
  return failures ? kFailed : 0;
}

}  // namespace

namespace {

// Large drawings grow the heap by hundreds of megabytes. The C library backs it with huge pages
// (a tenth of the page faults, and fewer address-translation misses) only when its tunables say
// so at start-up, so qdw starts itself over once with that tunable added to the environment.
// A choice the user made already is kept; when the restart fails, qdw goes on as it is.
void UseHugePagesForTheHeap(char** argv) {
#if defined(__GLIBC__)
  constexpr const char* kTunable = "glibc.malloc.hugetlb";
  const char* current = std::getenv("GLIBC_TUNABLES");
  if (current && std::strstr(current, kTunable)) return;
  std::string value = current && *current ? std::string(current) + ":" : std::string();
  value += std::string(kTunable) + "=1";
  if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
#else
  (void)argv;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  UseHugePagesForTheHeap(argv);
  if (argc < 2) return Usage("no command");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsageText, stdout);
    return 0;
  }
  if (!kHelp.count(command)) return Usage("unknown command " + command);
  if (command == "embedded") return EmbeddedCommand(argc, argv);
  Options o;
  const std::string error = Parse(command, argc, argv, &o);
  if (o.help) {
    std::fputs(kHelp.at(command), stdout);
    return 0;
  }
  if (!error.empty()) {
    std::fprintf(stderr, "qdw %s: %s\n%s", command.c_str(), error.c_str(), kHelp.at(command));
    return kUsage;
  }
  if (command == "render") return Render(argc, argv, o);
  if (command == "tree") return Tree(o);
  if (command == "expand") return Expand(o);
  return Inspect(command, o);
}
