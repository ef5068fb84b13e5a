// qdwgen: writes sample and synthetic legacy drawings.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "model/core/release_links.h"
#include "tools/qdwgen/drawings.h"
#include "tools/qdwgen/fixtures.h"
#include "tools/qdwgen/inspect.h"

namespace {

// The limits and the default seed are repeated here as plain text, so a change to the checks in
// main or to the default in SyntheticOptions must be made here too.
constexpr const char* kUsage =
    "usage: qdwgen sample OUT.qDw [--compressed]\n"
    "       qdwgen synthetic N OUT.qDw [--compressed] [--solids] [--seed S]\n"
    "       qdwgen two-sheets OUT.qDw [--compressed]\n"
    "       qdwgen dark OUT.qDw [--compressed]\n"
    "       qdwgen nested-references N OUT.qDw [--compressed]\n"
    "       qdwgen repeated-sheets N OUT.qDw [--compressed]\n"
    "       qdwgen plan N OUT.qDw [--compressed] [--seed S]\n"
    "\n"
    "sample     an engineering drawing of a bearing bracket on two A3 sheets: border and\n"
    "           title block, front, top, section and detail views of a part with 3-D\n"
    "           bodies, dimensions, leaders, tolerance frames, hatching, a hyperlinked\n"
    "           detail bubble, and an isometric view of the shaded part on sheet 2\n"
    "synthetic  N lines and N/10 each of arcs, circles, 8-vertex polylines and texts, in\n"
    "           nested geometry blocks over four views; the same N and seed give the same file\n"
    "two-sheets the smallest document with two sheets: a view of a part with a hyperlink\n"
    "           and a line on the first, a border view on the second\n"
    "dark       a drawing made on a dark screen: black background, white border, lines,\n"
    "           circle and text, and one red line\n"
    "nested-references\n"
    "           hostile: N references to a block of N references to a block of N copies of\n"
    "           one line, each object stored once (N cubed lines to draw; 1000 gives 12 KB)\n"
    "repeated-sheets\n"
    "           hostile: one sheet listed N times, whose view holds one line N times (N\n"
    "           squared lines to draw; 30000 gives 240 KB)\n"
    "plan       N lines and N/10 each of arcs and texts in millimetres over one A0 sheet,\n"
    "           in blocks of one layer each\n"
    "\n"
    "--compressed  write the compressed container instead of the plain file\n"
    "--solids      add a part of tessellated cylinders (synthetic only)\n"
    "--seed S      seed of the synthetic drawing's coordinates (default 0x51A7E5EED)\n"
    "--stats       print what the written drawing holds\n";

// Returns the exit code for main to pass on. With a problem, the message and the usage go to
// stderr and the code is 2; with null, the usage goes to stdout and the code is 0.
int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "qdwgen: %s\n", problem);
  std::fputs(kUsage, problem ? stderr : stdout);
  return problem ? 2 : 0;
}

// Reads a decimal or 0x number and succeeds only if the whole text was used: "0x2A" gives 42,
// while "12x" stops at the x and fails.
template <class T>
bool ParseNumber(std::string_view text, T* out) {
  int base = 10;
  // The prefix is cut off because from_chars does not accept one. A bare "0x" is too short for
  // this branch, so it is read as decimal 0 with an x left over and fails.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  // Overflow comes back in ec. A minus sign is taken for signed types, so a negative count parses
  // here and is turned away by the caller's range check.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("missing command");
  std::string_view command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") return Usage(nullptr);

  bool compressed = false, solids = false, stats = false;
  qdwgen::SyntheticOptions options;
  // The views point into argv, which lasts for the whole run, so nothing is copied.
  std::vector<std::string_view> positional;
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return Usage(nullptr);
    if (arg == "--compressed") {
      compressed = true;
    } else if (arg == "--solids") {
      solids = true;
    } else if (arg == "--stats") {
      stats = true;
    } else if (arg == "--seed") {
      // Steps on to the value, which the loop then skips. The end test comes first, so ParseNumber
      // is not called when --seed is the last argument.
      if (++i == argc || !ParseNumber(std::string_view(argv[i]), &options.seed))
        return Usage("--seed needs a number");
    } else if (arg.starts_with("--")) {
      return Usage(("unknown option " + std::string(arg)).c_str());
    } else {
      // Words with a single dash also land here, so "-5" reaches the range check of the count
      // instead of being called an unknown option.
      positional.push_back(arg);
    }
  }

  std::string out;
  // Serves the two hostile drawings; synthetic and plan keep their count in options.lines.
  int count = 0;
  if (command == "sample" || command == "two-sheets" || command == "dark") {
    // The temporary string lives until Usage returns, so passing its c_str() is fine.
    if (positional.size() != 1) return Usage((std::string(command) + " takes one output file").c_str());
    if (solids) return Usage("--solids applies to synthetic drawings only");
    out = positional[0];
  } else if (command == "synthetic" || command == "plan") {
    if (positional.size() != 2) return Usage((std::string(command) + " takes a count and one output file").c_str());
    if (solids && command == "plan") return Usage("--solids applies to synthetic drawings only");
    // Up to a hundred million lines: beyond that the plain file outgrows the 32-bit offsets
    // of the format.
    if (!ParseNumber(positional[0], &options.lines) || options.lines < 0 ||
        options.lines > 100'000'000)
      return Usage("N must be a whole number from 0 to 100000000");
    options.solids = solids;
    out = positional[1];
  } else if (command == "nested-references" || command == "repeated-sheets") {
    if (positional.size() != 2) return Usage((std::string(command) + " takes a count and one output file").c_str());
    // The number is checked before it is used, and a count of 0 is refused here although synthetic
    // and plan accept it.
    if (!ParseNumber(positional[0], &count) || count < 1 || count > 1'000'000)
      return Usage("N must be a whole number from 1 to 1000000");
    if (solids) return Usage("--solids applies to synthetic drawings only");
    out = positional[1];
  } else {
    return Usage(("unknown command " + std::string(command)).c_str());
  }

  // All argument checks are done by now, so a bad command line returns 2 before anything is built
  // or written.
  try {
    auto started = std::chrono::steady_clock::now();
    // Declared before the builder and therefore destroyed after it, so the registration lasts as
    // long as the builder does.
    qdwgen::ModuleRegistration module;
    qdwgen::DrawingBuilder builder;
    // Set by two-sheets alone; the other commands leave it null and skip the release below.
    ComPtr<IHyperLink> selfLinked;
    if (command == "sample")
      qdwgen::BuildSample(builder);
    else if (command == "two-sheets")
      selfLinked = qdwgen::BuildTwoSheets(builder);
    else if (command == "dark")
      qdwgen::BuildDarkScreen(builder);
    else if (command == "nested-references")
      qdwgen::BuildNestedReferences(builder, count);
    else if (command == "repeated-sheets")
      qdwgen::BuildRepeatedSheets(builder, count);
    else if (command == "plan")
      qdwgen::BuildSheetDrawing(builder, options);
    else
      qdwgen::BuildSynthetic(builder, options);
    auto built = std::chrono::steady_clock::now();
    builder.Save(out, compressed);
    // Must follow Save, which still needs the links that this drops. Reference counting alone
    // cannot free objects that refer back to themselves.
    if (selfLinked)
      if (auto links = ComPtr<IUnknown>(selfLinked.Get()).As<model::IReleaseLinks>()) links->ReleaseLinks();
    auto saved = std::chrono::steady_clock::now();
    using Seconds = std::chrono::duration<double>;
    // The total is the sum of the two parts. The time to release the links falls under "saved",
    // because that clock is read after it.
    std::printf("wrote %s (%s) in %.2f s: built %.2f s, saved %.2f s\n", out.c_str(),
                compressed ? "compressed" : "plain", Seconds(saved - started).count(),
                Seconds(built - started).count(), Seconds(saved - built).count());
    // Counts the document still in memory; the file is not read back.
    if (stats) std::printf("%s\n", qdwgen::Count(builder.Document()).ToString().c_str());
  } catch (const std::exception& e) {
    // Failures while building, saving or counting give 1, which sets them apart from the 2 of a
    // bad command line.
    std::fprintf(stderr, "qdwgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
