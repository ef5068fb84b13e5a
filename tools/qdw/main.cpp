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

#include "app/application.h"
#include "base/utf8.h"
#include "format/header.h"
#include "format/results.h"
#include "graphics/dump.h"
#include "orvexqdw/model.h"
#include "orvexqdw/persistence.h"
#include "platform/com_ptr.h"
#include "platform/error_text.h"
#include "platform/output_file.h"
#include "platform/process.h"
#include "platform/system.h"
#include "render/render.h"
#include "tools/qdw/embedded.h"
#include "tools/qdw/export_command.h"
#include "tools/qdw/html_render.h"
#include "tools/qdw/inspect.h"

// Sanitized builds: the leak checker's walk of dynamic thread-local blocks of the dlopen'ed
// module crashes on this system's C library (a garbage block address), so thread-local
// storage is left out of its roots. Unused in other builds.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() { return "use_tls=0:print_suppressions=0"; }

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;  // some file could not be done
constexpr int kUsage = 2;   // the command line was wrong
// Seconds a batch waits for one file before it stops that file's worker.
constexpr std::uint64_t kDefaultTimeout = 300;

const char* const kUsageText =
    "usage: qdw <command> [options] [--] FILE...\n"
    "commands:\n"
    "  render FILE... -o OUT   draw sheets to SVG, PNG or PDF\n"
    "  tree FILE               the segment tree the add-in builds\n"
    "  dump FILE [--json]      every stored object with its class and values\n"
    "  info FILE [--json]      sheets, views, entity counts, extents, header facts\n"
    "  expand FILE -o OUT      a compressed container to its plain file\n"
    "  embedded FILE...        embedded Quorvane documents in compound files\n"
    "  export FILE -o OUT      the drawing as DXF or its 3-D bodies as glTF (.glb)\n"
    "'qdw <command> --help' tells more. Environment: QDW_MODULE names the add-in module.\n";

// Options every command takes.
const char* const kLimitsHelp =
    "Limits (default: the registry values under HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE,\n"
    "\"Software\\Quorvanes\\OrvexQDW\", else built in):\n"
    "  --max-expanded-size BYTES  largest plain file a compressed drawing may expand to\n"
    "                             (MaxExpandedSize, 268435456)\n"
    "  --max-scene-elements N     most segments, primitives and points one drawing may make\n"
    "                             (MaxSceneElements, 20000000; render and tree)\n"
    "'--' ends the options: what follows is a file name even when it begins with '-'.\n";

const std::map<std::string, const char*> kHelp = {
    {"render",
     "usage: qdw render FILE... -o OUT [--format svg|png|pdf|html] [--sheet N|all] [--width W] [--dpi D]\n"
     "                  [--background white|black|file|#RRGGBB] [-j N] [--timeout SECONDS]\n"
     "Draws the active sheet (or sheet N, or every sheet) of each drawing. The format comes from\n"
     "OUT's extension unless --format gives it. With several files OUT is a folder that receives\n"
     "one file per drawing, named after it; files of the same name get -2, -3, ... added, and qdw\n"
     "says so. --sheet all writes one PDF page per sheet, or one file per sheet\n"
     "(NAME-sheetK.EXT) otherwise. The page takes the drawing's own background (file, the\n"
     "default) or the one given; on a page of the other contrast, linework in the drawing's\n"
     "contrast colour is swapped (white lines of a dark drawing print black on white). -j N\n"
     "loads up to N files at a time, each in a fresh process; a file still drawing after\n"
     "--timeout seconds (default 300, 0 for none) is stopped and reported. Exit status 0 only\n"
     "when every file was rendered. HTML holds every sheet in one page: tabs, pan and zoom (mouse\n"
     "wheel and drag; + - arrows 0 PageUp PageDown), layer switches, live hyperlinks, selectable\n"
     "text; it fetches nothing.\n"},
    {"tree", "usage: qdw tree FILE [--keys]\nPrints the segment tree the add-in builds for the drawing.\n"},
    {"dump",
     "usage: qdw dump FILE [--json]\nPrints every object the file stores, in load order, with its number in the\n"
     "file, its class, its class version and the fields of its record, each with its name and\n"
     "encoding (object references as #number). Plain text shows control characters as C\n"
     "escapes; JSON writes NaN and infinities as null.\n"},
    {"info",
     "usage: qdw info FILE [--json]\nPrints the drawing's sheets and views, extents, object counts by class,\n"
     "whether it is compressed, its background colour (0x00BBGGRR) and its header fields.\n"},
    {"expand", "usage: qdw expand FILE -o OUT\nWrites the plain drawing held in a compressed container.\n"},
    {"embedded", kEmbeddedHelp},
    {"export", kExportHelp},
};

int Usage(const std::string& message) {
  std::fprintf(stderr, "qdw: %s\n%s", qdw::MessageEscape(message).c_str(), kUsageText);
  return kUsage;
}

std::string ModulePath() {
  if (const char* env = std::getenv("QDW_MODULE"); env && *env) return env;
  std::error_code ec;
  if (const std::string self = platform::ProgramFileName(); !self.empty()) {
    const fs::path beside = fs::path(self).parent_path().parent_path() / "lib" / "libOrvexQDW.so";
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
  // The page: unset takes the drawing's own background.
  std::optional<qdw::host::Rgb> background;
  int jobs = 1;
  bool jobsGiven = false;
  std::uint64_t timeout = kDefaultTimeout;
  std::map<std::string, DWORD> limits;  // by registry value name
  bool json = false;
  bool keys = false;
  bool help = false;
  // What a batch passes on to each worker, as given.
  std::vector<std::string> forwarded;
};

// A whole number in decimal digits and nothing else, within [min, max].
bool ParseWhole(std::string_view text, std::uint64_t min, std::uint64_t max, std::uint64_t* value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size() && *value >= min && *value <= max;
}

// Digits, then optionally a point and more digits, within [min, max].
bool ParseDecimal(std::string_view text, double min, double max, double* value) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "1" : text.substr(point + 1);
  for (std::string_view digits : {whole, fraction})
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, std::chars_format::fixed);
  return ec == std::errc() && end == text.data() + text.size() && *value >= min && *value <= max;
}

// "white", "black", "#RRGGBB", or "file" (the drawing's own, as when not given).
bool ParseBackground(std::string_view text, std::optional<qdw::host::Rgb>* colour) {
  if (text == "file") {
    colour->reset();
  } else if (text == "white") {
    *colour = qdw::host::Rgb{1, 1, 1};
  } else if (text == "black") {
    *colour = qdw::host::Rgb{0, 0, 0};
  } else {
    unsigned value = 0;
    if (text.size() != 7 || text[0] != '#' || text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string_view::npos)
      return false;
    std::from_chars(text.data() + 1, text.data() + 7, value, 16);
    *colour = qdw::host::Rgb{static_cast<float>((value >> 16) & 0xFF) / 255.f,
                             static_cast<float>((value >> 8) & 0xFF) / 255.f, static_cast<float>(value & 0xFF) / 255.f};
  }
  return true;
}

// Parses argv[2..]; gives an error message, or "" when fine.
std::string Parse(const std::string& command, int argc, char** argv, Options* o) {
  const bool renders = command == "render";
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
      o->files.push_back(a);
      continue;
    }
    std::string v;
    auto value = [&](bool forward = false) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      if (forward) o->forwarded.insert(o->forwarded.end(), {a, v});
      return true;
    };
    std::uint64_t n = 0;
    if (a == "--") {
      optionsEnded = true;
    } else if (a == "--help" || a == "-h") {
      o->help = true;
    } else if (a == "--json" && (command == "dump" || command == "info")) {
      o->json = true;
    } else if (a == "--keys" && command == "tree") {
      o->keys = true;
    } else if (a == "-o" && (renders || command == "expand")) {
      if (!value()) return "-o needs a file name";
      o->output = v;
    } else if (renders && a == "--format") {
      if (!value() || (v != "svg" && v != "png" && v != "pdf" && v != "html")) return "--format takes svg, png, pdf or html";
      o->format = v;
    } else if (renders && a == "--sheet") {
      if (!value(true) || (v != "all" && !ParseWhole(v, 0, 99999, &n))) return "--sheet takes a sheet number or 'all'";
      o->sheet = v;
    } else if (renders && a == "--width") {
      if (!value(true) || !ParseDecimal(v, 0, 100000, &o->width)) return "--width takes a size from 0 to 100000";
    } else if (renders && a == "--dpi") {
      if (!value(true) || !ParseDecimal(v, 1, 10000, &o->dpi)) return "--dpi takes a resolution from 1 to 10000";
    } else if (renders && a == "--background") {
      if (!value(true) || !ParseBackground(v, &o->background))
        return "--background takes white, black, file or a colour #RRGGBB";
    } else if (renders && a == "-j") {
      if (!value() || !ParseWhole(v, 1, 256, &n)) return "-j takes a number of processes from 1 to 256";
      o->jobs = static_cast<int>(n);
      o->jobsGiven = true;
    } else if (renders && a == "--timeout") {
      if (!value() || !ParseWhole(v, 0, 86400, &o->timeout)) return "--timeout takes seconds from 0 (none) to 86400";
    } else if (a == "--max-expanded-size" || (a == "--max-scene-elements" && (renders || command == "tree"))) {
      if (!value(true) || !ParseWhole(v, 1, 0xFFFFFFFFu, &n)) return a + " takes a whole number from 1 to 4294967295";
      o->limits[a == "--max-expanded-size" ? "MaxExpandedSize" : "MaxSceneElements"] = static_cast<DWORD>(n);
    } else {
      return "unknown option " + a;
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

int FileFailed(const std::string& file, const std::string& why) {
  std::fprintf(stderr, "qdw: %s: %s\n", qdw::MessageEscape(file).c_str(), qdw::MessageEscape(why).c_str());
  return kFailed;
}

int Failed(const std::string& why) {
  std::fprintf(stderr, "qdw: %s\n", qdw::MessageEscape(why).c_str());
  return kFailed;
}

// The host with the add-in module loaded.
struct Host {
  qdw::host::HostApplicationImpl app;
  std::string module = ModulePath();
  // Loads the module and gives it the limits of the command line.
  bool Load(const Options& o, std::string* error) {
    if (!app.LoadAddInModule(module, error)) return false;
    // The module stays mapped until the process ends: unloading it when the host goes leaves
    // its thread-local storage behind, which the leak checker of sanitized builds trips over.
    HMODULE handle = platform::LoadLibraryA(module.c_str());
    using SetLimit = BOOL (*)(const char*, DWORD);
    auto setLimit = handle ? reinterpret_cast<SetLimit>(platform::GetProcAddress(handle, "OrvexSetLimit")) : nullptr;
    for (const auto& [name, value] : o.limits)
      if (!setLimit || !setLimit(name.c_str(), value)) {
        *error = module + " does not take the limit " + name;
        return false;
      }
    return true;
  }
};

// Loads file into a new model of the host. What the file holds decides, not its name: the
// add-in registered for its extension is asked first, then every other, and an add-in that
// finds the file is not of its kind passes it on. Null, with *why in words, when none loads it.
host_api::HostModel* LoadIntoHost(Host& host, const std::string& file, std::string* why) {
  std::vector<host_api::ViewerAddIn*> addIns;
  if (host_api::ViewerAddIn* byName = host.app.Registry().ForFile(file)) addIns.push_back(byName);
  for (const auto& entry : host.app.Registry().Entries())
    if (std::find(addIns.begin(), addIns.end(), entry.addIn) == addIns.end()) addIns.push_back(entry.addIn);
  qdw::host::ServiceEntryImpl& service = host.app.RegisterCurrentThread();
  std::optional<qdw::host::ServiceEntryImpl::LoadFailure> failure;
  for (host_api::ViewerAddIn* addIn : addIns) {
    host_api::HostModel* model = host.app.CreateModel();
    service.TakeLoadFailure();
    if (addIn->LoadFile(file.c_str(), nullptr, model, nullptr)) return model;
    failure = service.TakeLoadFailure();
    if (!failure || failure->result != ILodestarFile_E_INVALIDQDW) break;
  }
  *why = addIns.empty()                           ? "no add-in is loaded"
         : failure && !failure->reason.empty()    ? failure->reason
                                                  : std::string("the add-in could not load it");
  return nullptr;
}

// The path of a model's segment ("/models/model0").
std::string ModelPath(Host& host, host_api::HostModel* model) {
  char path[4096] = {};
  host.app.GetGraphicsInterface(host_api::CurrentThreadId())->ShowSegment(model->GetModelSegmentKey(), path, sizeof path);
  return path;
}

// A drawing opened through the model (the module's classes, created through COM).
struct OpenedDrawing {
  ComPtr<ILodestarFile> file;
  ComPtr<IQuorvane> document;
  HRESULT result = E_FAIL;
  DWORD systemError = 0;  // what the system said of a failed open
  explicit OpenedDrawing(const std::string& path) {
    result = platform::CoCreateInstance(CLSID_LodestarFile, nullptr, CLSCTX_INPROC_SERVER, platform::IidOf<ILodestarFile>(),
                              file.PutVoid());
    if (FAILED(result)) return;
    ComPtr<ILodestarSavableObject> object;
    result = file->OpenQuorvane(base::WidenFileName(path).c_str(), object.Put());
    if (FAILED(result)) systemError = platform::GetLastError();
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
  if (o.files.size() != 1) return Usage(command + " takes one file");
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
  if (o.files.size() != 1 || o.output.empty()) return Usage("expand takes one file and -o OUT");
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

bool FormatOf(const Options& o, const std::string& path, qdw::host::OutputFormat* format) {
  if (o.format) {
    *format = *o.format == "svg"    ? qdw::host::OutputFormat::kSvg
              : *o.format == "png"  ? qdw::host::OutputFormat::kPng
              : *o.format == "html" ? qdw::host::OutputFormat::kHtml
                                    : qdw::host::OutputFormat::kPdf;
    return true;
  }
  return qdw::host::FormatFromPath(path, format);
}

const char* Extension(qdw::host::OutputFormat f) {
  return f == qdw::host::OutputFormat::kSvg    ? ".svg"
         : f == qdw::host::OutputFormat::kPng  ? ".png"
         : f == qdw::host::OutputFormat::kHtml ? ".html"
                                               : ".pdf";
}

// The active sheet of a loaded drawing, read from the tree: the add-in hides every other
// sheet ("everything=off"). Reading it there spares loading the drawing a second time.
int ShownSheet(qdw::host::SegmentTree& tree, const std::string& modelPath, int sheets) {
  for (int n = 0; n < sheets; ++n) {
    const qdw::host::Segment* sheet = tree.Find(modelPath + "/sheet" + std::to_string(n));
    if (sheet && sheet->attributes.visibility.on != 0) return n;
  }
  return 0;
}

qdw::host::Rgb FromColorRef(std::uint32_t bgr) {
  return {static_cast<float>(bgr & 0xFF) / 255.f, static_cast<float>((bgr >> 8) & 0xFF) / 255.f,
          static_cast<float>((bgr >> 16) & 0xFF) / 255.f};
}

// One drawing to one output path (or, per sheet, paths derived from it).
int RenderOne(const Options& o, const std::string& file, const std::string& output, qdw::host::OutputFormat format) {
  Host host;
  std::string error;
  if (!host.Load(o, &error)) return Failed(error);
  if (format == qdw::host::OutputFormat::kHtml && !qdw::AskForLayerSegments(host.module))
    return Failed(host.module + " cannot group drawings by layer");
  host_api::HostModel* model = LoadIntoHost(host, file, &error);
  if (!model) return FileFailed(file, error);
  host_api::GraphicsInterface* g = host.app.GetGraphicsInterface(host_api::CurrentThreadId());
  const std::string modelPath = ModelPath(host, model);
  auto sheetPath = [&](int n) { return modelPath + "/sheet" + std::to_string(n); };
  int sheets = 0;
  while (sheets < 100000 && host_api::SceneUtils::SegmentExists(g, sheetPath(sheets).c_str())) ++sheets;
  if (sheets == 0) return FileFailed(file, "the drawing has no sheets");

  std::vector<int> chosen;
  if (o.sheet == "all") {
    for (int i = 0; i < sheets; ++i) chosen.push_back(i);
  } else if (!o.sheet.empty()) {
    std::uint64_t n = 0;
    ParseWhole(o.sheet, 0, 99999, &n);
    if (n >= static_cast<std::uint64_t>(sheets))
      return FileFailed(file, "no sheet " + o.sheet + " (the drawing has " + std::to_string(sheets) + ")");
    chosen.push_back(static_cast<int>(n));
  } else {
    chosen.push_back(ShownSheet(host.app.Tree(), modelPath, sheets));
  }

  qdw::host::RenderOptions options;
  options.width = o.width;
  options.dpi = o.dpi;
  options.background = o.background;
  options.documentBackground = FromColorRef(model->m_backgroundColor);
  // Every sheet is drawn whatever the stored visibility says: the add-in hides all but the
  // active one for the viewer.
  g->OpenSegment(modelPath.c_str());
  for (int n : chosen) {
    g->OpenSegment(sheetPath(n).c_str());
    g->SetVisibility("everything=on,edges=off,markers=off");
    g->UnSetOneRenderingOption("attribute lock");
    g->CloseSegment();
  }
  g->CloseSegment();

  if (format == qdw::host::OutputFormat::kHtml) {
    if (!qdw::RenderHtml(host.app, modelPath, sheets, output, options, &error)) return FileFailed(file, error);
    return Finished(0);
  }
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

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// The output of each file of a batch in folder: named after the file, and where names
// coincide (compared without case, as some file systems do) made unique with "-2", "-3", ...
// A file keeps its own name when another takes a numbered one; each renaming is told.
std::vector<std::string> BatchOutputs(const std::vector<std::string>& files, const std::string& folder,
                                      const char* extension) {
  std::vector<std::string> stems(files.size());
  std::set<std::string> taken;
  std::vector<std::size_t> clashing;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string stem = fs::path(files[i]).stem().string();
    if (taken.insert(Lower(stem)).second) stems[i] = stem;
    else clashing.push_back(i);
  }
  for (std::size_t i : clashing) {
    const std::string stem = fs::path(files[i]).stem().string();
    std::string unique;
    for (int n = 2; unique.empty() || !taken.insert(Lower(unique)).second; ++n) unique = stem + "-" + std::to_string(n);
    stems[i] = unique;
    FileFailed(files[i], "written as " + unique + extension + ": another file of the batch has its name");
  }
  std::vector<std::string> outputs;
  for (const std::string& stem : stems) outputs.push_back((fs::path(folder) / (stem + extension)).string());
  return outputs;
}

int Render(const Options& o) {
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
  const std::vector<std::string> outputs =
      batch ? BatchOutputs(o.files, o.output, Extension(format)) : std::vector<std::string>{o.output};
  const std::string self = platform::ProgramFileName();

  struct Worker {
    platform::Process process;
    std::size_t file;
    std::chrono::steady_clock::time_point deadline;
  };
  using Clock = std::chrono::steady_clock;
  DWORD consoleMode = 0;
  const bool tty = platform::GetConsoleMode(platform::GetStdHandle(STD_ERROR_HANDLE), &consoleMode);
  std::size_t next = 0, done = 0, failures = 0;
  std::vector<Worker> running;
  auto finish = [&](std::size_t index) {
    running.erase(running.begin() + static_cast<std::ptrdiff_t>(index));
    ++done;
    if (tty) Progress(done, o.files.size());
  };
  if (tty) Progress(0, o.files.size());
  while (done < o.files.size()) {
    while (next < o.files.size() && static_cast<int>(running.size()) < o.jobs) {
      std::vector<std::string> args = {self, "render", "-o", outputs[next], "--format", std::string(Extension(format) + 1)};
      args.insert(args.end(), o.forwarded.begin(), o.forwarded.end());
      args.insert(args.end(), {"--", o.files[next]});
      platform::Process process;
      if (FAILED(process.Start(args))) {
        FileFailed(o.files[next], "cannot start a worker process: " + platform::SystemMessage(platform::GetLastError()));
        ++failures, ++done;
      } else {
        running.push_back({std::move(process), next, Clock::now() + std::chrono::seconds(o.timeout)});
      }
      ++next;
    }
    if (running.empty()) continue;
    DWORD wait = platform::INFINITE;
    if (o.timeout > 0) {
      const auto first = std::min_element(running.begin(), running.end(),
                                          [](const Worker& a, const Worker& b) { return a.deadline < b.deadline; });
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(first->deadline - Clock::now()).count();
      wait = static_cast<DWORD>(std::max<long long>(left, 0));
    }
    std::vector<platform::Process*> processes;
    for (Worker& w : running) processes.push_back(&w.process);
    const int ended = platform::Process::WaitForAny(processes, wait);
    if (ended < 0) {
      // Every worker past its time is stopped, and its file reported.
      for (std::size_t i = running.size(); i-- > 0;) {
        if (Clock::now() < running[i].deadline) continue;
        running[i].process.Kill();
        FileFailed(o.files[running[i].file], "stopped after " + std::to_string(o.timeout) + " s (--timeout)");
        ++failures;
        finish(i);
      }
      continue;
    }
    const std::size_t index = static_cast<std::size_t>(ended);
    if (running[index].process.ExitCode() != 0) ++failures;
    if (const int signal = running[index].process.Signal())
      FileFailed(o.files[running[index].file], "the worker process crashed (signal " + std::to_string(signal) + ")");
    finish(index);
  }
  return failures ? kFailed : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Large drawings grow the heap by hundreds of megabytes: huge pages take a tenth of the page
  // faults, and fewer address-translation misses.
  platform::RestartWithHugePageHeap(argv);
  if (argc < 2) return Usage("no command");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsageText, stdout);
    return 0;
  }
  if (!kHelp.count(command)) return Usage("unknown command " + command);
  if (command == "embedded") return EmbeddedCommand(argc, argv);
  if (command == "export") return ExportCommand(argc, argv, ModulePath());
  Options o;
  const std::string error = Parse(command, argc, argv, &o);
  if (o.help) {
    std::fputs(kHelp.at(command), stdout);
    std::fputs(kLimitsHelp, stdout);
    return 0;
  }
  if (!error.empty()) {
    std::fprintf(stderr, "qdw %s: %s\n%s", command.c_str(), qdw::MessageEscape(error).c_str(), kHelp.at(command));
    return kUsage;
  }
  if (command == "render") return Render(o);
  if (command == "tree") return Tree(o);
  if (command == "expand") return Expand(o);
  return Inspect(command, o);
}
