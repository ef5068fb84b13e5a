/*
 * Turns the command line into an Options value and holds the texts that explain it. A caller first
 * asks HelpOf whether the command exists, an empty text meaning no, and then calls Parse, which
 * answers with an empty string or one error sentence. Numbers are checked by small parsers that
 * take plain digits and refuse anything left over. Parse stores as it goes, so after an error the
 * options are partly filled and are good only for the help flag.
 */
#include "options.h"

#include <charconv>
#include <cstdio>

#include "embedded.h"
#include "export_command.h"
#include "text_escape.h"

namespace qdw::tool {

const char* const kUsageText =
    "usage: qdw <command> [options] [--] FILE...\n"
    "commands:\n"
    "  render FILE... -o OUT   draw sheets to PDF, SVG or PNG; folders in, one PDF of many\n"
    "  tree FILE               the segment tree the add-in builds\n"
    "  dump FILE [--json]      every stored object with its class and values\n"
    "  info FILE [--json]      sheets, views, entity counts, extents, header facts\n"
    "  expand FILE -o OUT      a compressed container to its plain file\n"
    "  embedded FILE...        embedded Quorvane documents in compound files\n"
    "  export FILE -o OUT      the drawing as DXF or its 3-D bodies as glTF (.glb)\n"
    "'qdw <command> --help' tells more. Environment: QDW_MODULE names the add-in module.\n"
    "Exit status: 0 all done, 1 some files failed, 2 usage error.\n";

// Options every command takes.
const char* const kLimitsHelp =
    "Limits (default: the registry values under HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE,\n"
    "\"Software\\Quorvanes\\OrvexQDW\", else built in):\n"
    "  --max-expanded-size BYTES  largest plain file a compressed drawing may expand to\n"
    "                             (MaxExpandedSize, 268435456)\n"
    "  --max-scene-elements N     most segments, primitives and points one drawing may make\n"
    "                             (MaxSceneElements, 20000000; render and tree)\n"
    "'--' ends the options: what follows is a file name even when it begins with '-'.\n"
    "Exit status: 0 all done, 1 some files failed, 2 usage error.\n";

namespace {

// Doubles as the list of known commands. The values are bare pointers, so their text must live as
// long as the program, as string literals do.
const std::map<std::string, const char*> kHelp = {
    {"render",
     "usage: qdw render FILE|FOLDER... -o OUT [--format pdf|svg|png|html] [--sheet N|all] [--width W]\n"
     "                  [--dpi D] [--background white|black|file|#RRGGBB] [-j N] [--timeout "
     "SECONDS]\n"
     "                  [--json] [-q]\n"
     "Draws the active sheet (or sheet N, or every sheet) of each drawing. With one drawing, OUT\n"
     "is the file to write, in the format of its extension unless --format gives it.\n"
     "A FOLDER is walked for drawings: files named *.qdw (in any case) and any other file that\n"
     "holds a drawing, plain or compressed, in the order of their names; hidden names, and\n"
     "links to a folder already walked, are passed over. With several drawings (or a folder):\n"
     "  -o DIR/     one file per drawing, the inputs' folders kept below DIR; PDF unless --format\n"
     "              says otherwise. Names that still coincide get -2, -3, ... added, and qdw says "
     "so.\n"
     "  -o BOOK.pdf one PDF of every drawing in input order, a page per sheet drawn, bookmarked "
     "by\n"
     "              drawing and sheet, each page's metadata naming its drawing (dc:source) and\n"
     "              sheet (dc:title). A drawing that fails is left out of it.\n"
     "--sheet all writes one PDF page per sheet, or one file per sheet (NAME-sheetK.EXT) "
     "otherwise.\n"
     "A PDF page is the paper the sheet is drawn for (ISO A0 to A4, ANSI A to E) with the\n"
     "drawing at 1:1, when the sheet's extent is plausibly such a paper in millimetres; else it "
     "is\n"
     "A4-landscape wide. --width sets the width instead (points for PDF and SVG, pixels for PNG;\n"
     "SVG and PNG are A4-landscape wide by default, PNG at --dpi, 96 unless given).\n"
     "The page takes the drawing's own background (file, the default) or the one given; on a\n"
     "page of the other contrast, linework in the drawing's contrast colour is swapped (white\n"
     "lines of a dark drawing print black on white).\n"
     "-j N loads up to N files at a time, each in a fresh process; a file still drawing after\n"
     "--timeout seconds (default 300, 0 for none) is stopped and reported.\n"
     "--json writes a JSON object per drawing on standard output as it finishes: input, outputs,\n"
     "pages (its pages in a book), sheets (the names of those drawn), entities (curves, points,\n"
     "texts, fills, bodies, block references and annotations), seconds, status (\"ok\" or\n"
     "\"failed\"), error (in words) and code: the load's result (ILodestarFile_E_INVALIDQDW,\n"
     "...), or NO_SHEET, NOT_WRITTEN, TIMEOUT, CRASHED, WORKER_FAILED, FOLDER_UNREADABLE.\n"
     "-q leaves out the progress bar and the line per drawing; errors still go to standard "
     "error.\n"
     "HTML holds every sheet of one drawing in one page: tabs, pan and zoom (mouse wheel and\n"
     "drag; + - arrows 0 PageUp PageDown), layer switches, live hyperlinks, selectable text; it\n"
     "fetches nothing.\n"},
    {"tree",
     "usage: qdw tree FILE [--keys]\nPrints the segment tree the add-in builds for the drawing.\n"},
    {"dump",
     "usage: qdw dump FILE [--json]\nPrints every object the file stores, in load order, with its "
     "number in the\n"
     "file, its class, its class version and the fields of its record, each with its name and\n"
     "encoding (object references as #number). Plain text shows control characters as C\n"
     "escapes; JSON writes NaN and infinities as null.\n"},
    {"info",
     "usage: qdw info FILE [--json]\nPrints the drawing's sheets and views, extents, object counts "
     "by class,\n"
     "whether it is compressed, its background colour (0x00BBGGRR) and its header fields.\n"},
    {"expand",
     "usage: qdw expand FILE -o OUT\nWrites the plain drawing held in a compressed container.\n"},
    {"embedded", kEmbeddedHelp},
    {"export", kExportHelp},
};

// Digits, then optionally a point and more digits, within [min, max].
bool ParseDecimal(std::string_view text, double min, double max, double* value) {
  // Splits at the first point; without one, the fraction is set to 1 only to pass the digit test
  // and is not converted. So 96 and 0.5 pass, while .5 and 5. fail on an empty part, and 1.2.3, -1
  // and 1e3 on a character that is no digit.
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "1" : text.substr(point + 1);
  for (std::string_view digits : {whole, fraction})
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), *value, std::chars_format::fixed);
  // The number is already in *value when the range test fails, so it must not be used after false.
  return ec == std::errc() && end == text.data() + text.size() && *value >= min && *value <= max;
}

// "white", "black", "#RRGGBB", or "file" (the drawing's own, as when not given).
bool ParseBackground(std::string_view text, std::optional<qdw::host::Rgb>* colour) {
  // An empty colour stands for the drawing's own, so file also undoes an earlier choice.
  if (text == "file") {
    colour->reset();
  } else if (text == "white") {
    *colour = qdw::host::Rgb{1, 1, 1};
  } else if (text == "black") {
    *colour = qdw::host::Rgb{0, 0, 0};
  } else {
    unsigned value = 0;
    // Length and digits are settled before the conversion, which therefore cannot fail: six hex
    // digits fill 24 bits. #FF8000 gives 255, 128 and 0, stored as 1, about 0.502 and 0.
    if (text.size() != 7 || text[0] != '#' ||
        text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string_view::npos)
      return false;
    std::from_chars(text.data() + 1, text.data() + 7, value, 16);
    *colour = qdw::host::Rgb{static_cast<float>((value >> 16) & 0xFF) / 255.f,
                             static_cast<float>((value >> 8) & 0xFF) / 255.f,
                             static_cast<float>(value & 0xFF) / 255.f};
  }
  return true;
}

}  // namespace

const char* HelpOf(const std::string& command) {
  const auto it = kHelp.find(command);
  return it == kHelp.end() ? "" : it->second;
}

// The message may repeat what the user typed, so it is escaped before it reaches the terminal.
int Usage(const std::string& command, const std::string& message) {
  const std::string who = command.empty() ? "qdw" : "qdw " + command;
  std::fprintf(stderr, "%s: %s\nsee '%s --help'\n", who.c_str(),
               qdw::MessageEscape(message).c_str(), who.c_str());
  return kUsage;
}

// Signs, blanks and points are refused, leading zeros are not: 007 is 7. A number too large for 64
// bits fails through ec instead of wrapping. As in ParseDecimal, *value may already be changed
// when the range test fails.
bool ParseWhole(std::string_view text, std::uint64_t min, std::uint64_t max, std::uint64_t* value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size() && *value >= min && *value <= max;
}

std::string Parse(const std::string& command, int argc, char** argv, Options* o) {
  const bool renders = command == "render";
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // A lone - and an empty argument count as file names, and so does everything after --: with --
    // -a.qdw the file is -a.qdw.
    if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
      o->files.push_back(a);
      continue;
    }
    std::string v;
    // Takes the next argument whatever it looks like, so -o -q names a file -q, and moves i past
    // it. With forward the pair is also kept as typed; that happens before the value is checked,
    // but a bad value ends the parse with an error anyway.
    auto value = [&](bool forward = false) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      if (forward) o->forwarded.insert(o->forwarded.end(), {a, v});
      return true;
    };
    std::uint64_t n = 0;
    // Options tied to certain commands are matched only for those; elsewhere the chain ends in the
    // unknown option error, as for tree --json.
    if (a == "--") {
      optionsEnded = true;
    } else if (a == "--help" || a == "-h") {
      // Parsing goes on, but main looks at this flag before the message: tree --help --bad prints
      // the help, tree --bad --help stops at the error.
      o->help = true;
    } else if (a == "--json" && (command == "dump" || command == "info" || renders)) {
      o->json = true;
    } else if (renders && a == "-q") {
      o->quiet = true;
    } else if (a == "--keys" && command == "tree") {
      o->keys = true;
    } else if (a == "-o" && (renders || command == "expand")) {
      if (!value()) return "-o needs a file name";
      o->output = v;
    } else if (renders && a == "--format") {
      // value() runs first, so v is compared only once it is filled; a missing and a wrong value
      // share one message.
      if (!value() || (v != "svg" && v != "png" && v != "pdf" && v != "html"))
        return "--format takes svg, png, pdf or html";
      o->format = v;
    } else if (renders && a == "--sheet") {
      // n serves only the check. The text itself is stored, so that a number and all fit one
      // field; whether the drawing has such a sheet is not tested here.
      if (!value(true) || (v != "all" && !ParseWhole(v, 0, 99999, &n)))
        return "--sheet takes a sheet number or 'all'";
      o->sheet = v;
    } else if (renders && a == "--width") {
      if (!value(true) || !ParseDecimal(v, 0, 100000, &o->width))
        return "--width takes a size from 0 to 100000";
    } else if (renders && a == "--dpi") {
      if (!value(true) || !ParseDecimal(v, 1, 10000, &o->dpi))
        return "--dpi takes a resolution from 1 to 10000";
    } else if (renders && a == "--background") {
      if (!value(true) || !ParseBackground(v, &o->background))
        return "--background takes white, black, file or a colour #RRGGBB";
    } else if (renders && a == "-j") {
      // The limit of 256 makes the cast to int below lossless.
      if (!value() || !ParseWhole(v, 1, 256, &n))
        return "-j takes a number of processes from 1 to 256";
      o->jobs = static_cast<int>(n);
      // Tells an explicit -j from the default, which the number alone could not.
      o->jobsGiven = true;
    } else if (renders && a == "--timeout") {
      if (!value() || !ParseWhole(v, 0, 86400, &o->timeout))
        return "--timeout takes seconds from 0 (none) to 86400";
    } else if (renders && a == "--report") {
      o->report = true;
    } else if (renders && a == "--report-facts") {
      // Facts imply the report, so this option works without --report.
      o->report = o->facts = true;
    } else if (renders && a == "--pdf-part") {
      o->pdfPart = true;
    } else if (a == "--max-expanded-size" ||
               (a == "--max-scene-elements" && (renders || command == "tree"))) {
      // The upper bound is the largest 32-bit value, so the cast to DWORD loses nothing; 0 is
      // refused.
      if (!value(true) || !ParseWhole(v, 1, 0xFFFFFFFFu, &n))
        return a + " takes a whole number from 1 to 4294967295";
      // The keys are the registry value names that kLimitsHelp lists; a repeated option overwrites
      // its earlier value.
      o->limits[a == "--max-expanded-size" ? "MaxExpandedSize" : "MaxSceneElements"] =
          static_cast<DWORD>(n);
    } else {
      return "unknown option " + a;
    }
  }
  // An empty string means success. The number of files is not looked at here; tree, for one,
  // checks it itself.
  return "";
}

}  // namespace qdw::tool
