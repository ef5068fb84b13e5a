// The qdw command line end to end: outputs, messages and exit codes for good, bad and mixed
// batches.
#include <set>
#include <sstream>
#include <string>

#include "tool_fixture.h"

namespace qdw::testing {
namespace {

TEST_F(QdwToolTest, RendersEachFormatWhole) {
  for (const char* ext : {"svg", "png", "pdf"}) {
    SCOPED_TRACE(ext);
    const std::string out = P(std::string("good.") + ext);
    Outcome run = Qdw("render " + P("good.qDw") + " -o " + out + " --width 400");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string bytes = Slurp(out);
    ASSERT_GT(bytes.size(), 100u);
    const std::string kind = ext;
    const std::string mark = kind == "svg" ? "</svg>" : kind == "png" ? "PNG" : "%PDF-";
    EXPECT_NE(bytes.find(mark), std::string::npos);
  }
  // No temporary file is left beside the outputs.
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(QdwToolTest, RenderedSheetShowsTheDrawingOnItsBackground) {
  const std::string out = P("probe.png");
  Outcome run = Qdw("render " + P("good.qDw") + " -o " + out + " --width 400");
  ASSERT_EQ(run.status, 0) << run.err;
  Png image(out);
  ASSERT_TRUE(image.Ok());
  EXPECT_EQ(image.Width(), 400);
  EXPECT_EQ(image.At(0, 0), 0xFFFFFFu);  // the margin shows the drawing's white background
  EXPECT_EQ(image.At(image.Width() - 1, image.Height() - 1), 0xFFFFFFu);
  EXPECT_GT(image.Count(true, 96), 500);  // the border, outlines and text are drawn in black
}

// A drawing made on a dark screen keeps its black page by default, and its white linework
// shows on every page chosen; a batch passes the choice on to its workers.
TEST_F(QdwToolTest, ThePageTakesTheDrawingsBackgroundOrTheOneGiven) {
  struct Case {
    const char* option;
    std::uint32_t page;
  } cases[] = {
      {"", 0x000000}, {"--background file", 0x000000}, {"--background black", 0x000000},
      {"--background white", 0xFFFFFF}, {"--background '#336699'", 0x336699},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const std::string out = P("dark.png");
    Outcome run = Qdw("render " + P("dark.qDw") + " -o " + out + " --width 300 " + c.option);
    ASSERT_EQ(run.status, 0) << run.err;
    Png image(out);
    ASSERT_TRUE(image.Ok());
    EXPECT_EQ(image.At(0, 0), c.page);
    // The linework contrasts with the page: light on the dark pages, dark on the light one.
    EXPECT_GT(image.Count(c.page != 0xFFFFFF, c.page == 0xFFFFFF ? 96 : 160), 300);
  }
  Outcome batch = Qdw("render " + P("dark.qDw") + " " + P("good.qDw") + " --format png --width 300 -j 2 " +
                      "--background black -o " + P("dark-batch"));
  ASSERT_EQ(batch.status, 0) << batch.err;
  for (const char* name : {"dark.png", "good.png"}) {
    Png image(P("dark-batch/") + name);
    ASSERT_TRUE(image.Ok()) << name;
    EXPECT_EQ(image.At(0, 0), 0x000000u) << name;
  }
}

TEST_F(QdwToolTest, MixedBatchNamesEachFailureAndFails) {
  const std::string folder = P("batch");
  Outcome run = Qdw("render " + P("good.qDw") + " " + P("bad.qDw") + " " + P("missing.qDw") + " " +
                P("packed.qDw") + " -j 2 --format svg -o " + folder);
  EXPECT_EQ(run.status, 1);
  // The same words as a single file's render.
  EXPECT_NE(run.err.find("bad.qDw: not a drawing file (ILodestarFile_E_INVALIDQDW)\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("missing.qDw: cannot open: No such file or directory (ILodestarFile_E_OPENFAILED)\n"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::exists(fs::path(folder) / "good.svg"));
  EXPECT_TRUE(fs::exists(fs::path(folder) / "packed.svg"));
  EXPECT_FALSE(fs::exists(fs::path(folder) / "bad.svg"));

  // Each file in a fresh process: the same drawing gives the same picture whatever came first.
  EXPECT_EQ(Slurp(fs::path(folder) / "good.svg"), Slurp(fs::path(folder) / "packed.svg"));

  Outcome good = Qdw("render " + P("good.qDw") + " " + P("synthetic.qDw") + " -j 2 --format png -o " + P("batch2"));
  EXPECT_EQ(good.status, 0) << good.err;
}

TEST_F(QdwToolTest, TreeInfoDumpAndExpand) {
  Outcome tree = Qdw("tree " + P("good.qDw"));
  ASSERT_EQ(tree.status, 0) << tree.err;
  EXPECT_NE(tree.out.find("segment \"Sheet0\""), std::string::npos);
  Outcome full = Shell("sh -c '" + std::string(QDW_TOOL_PATH) + " tree " + P("good.qDw") + " >/dev/full'");
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("could not be written"), std::string::npos) << full.err;
  for (const char* command : {"info", "dump"}) {
    full = Shell("sh -c '" + std::string(QDW_TOOL_PATH) + " " + command + " " + P("good.qDw") + " >/dev/full'");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find(std::string("the ") + command + " could not be written"), std::string::npos)
        << full.err;
  }

  Outcome info = Qdw("info " + P("packed.qDw"));
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("compressed: yes"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("sheets: 2 (active 0)"), std::string::npos) << info.out;
  // qdw restarts itself once with a malloc tunable added: arguments, output and a tunable the
  // user set come through it, and so does the user's own choice of that tunable.
  const Outcome plainInfo = Qdw("info " + P("good.qDw"));
  for (const char* tunables : {"glibc.malloc.check=0", "glibc.malloc.hugetlb=0"}) {
    SCOPED_TRACE(tunables);
    Outcome tuned = Shell("GLIBC_TUNABLES=" + std::string(tunables) + " " + QDW_TOOL_PATH + " info " + P("good.qDw"));
    EXPECT_EQ(tuned.status, 0) << tuned.err;
    EXPECT_EQ(tuned.out, plainInfo.out);
  }
  Outcome json = Qdw("info " + P("good.qDw") + " --json");
  EXPECT_NE(json.out.find("\"compressed\":false"), std::string::npos) << json.out;

  Outcome dump = Qdw("dump " + P("good.qDw"));
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find(" Quorvane v1\n"), std::string::npos);
  EXPECT_NE(dump.out.find("wstring \"Sheet1\""), std::string::npos) << dump.out.substr(0, 2000);
  // A dump of several megabytes, written in pieces, is one JSON array of every object.
  Shell(std::string(QDWGEN_PATH) + " synthetic 20000 " + P("large.qDw"));
  Outcome large = Qdw("dump " + P("large.qDw") + " --json");
  ASSERT_EQ(large.status, 0) << large.err;
  EXPECT_GT(large.out.size(), std::size_t{2} << 20);
  EXPECT_EQ(large.out.substr(0, 2), "[\n");
  EXPECT_EQ(large.out.substr(large.out.size() - 4), "}\n]\n");
  auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  const std::size_t entries = count(large.out, "\n  {\"index\":");
  EXPECT_EQ(count(large.out, "},\n  {\"index\":"), entries - 1);  // apart by one comma each
  Outcome text = Qdw("dump " + P("large.qDw"));
  EXPECT_EQ(count("\n" + text.out, "\n#"), entries);

  Outcome expand = Qdw("expand " + P("packed.qDw") + " -o " + P("expanded.qDw"));
  ASSERT_EQ(expand.status, 0) << expand.err;
  EXPECT_EQ(Slurp(P("expanded.qDw")), Slurp(P("good.qDw")));
  Outcome plain = Qdw("expand " + P("good.qDw") + " -o " + P("nothing.qDw"));
  EXPECT_EQ(plain.status, 1);
  EXPECT_FALSE(fs::exists(P("nothing.qDw")));
}

// Every value a dump shows carries the name and encoding its class declares for it; nothing is
// told by its width (a float32 zero is a float32, a null reference an object).
TEST_F(QdwToolTest, DumpNamesEachFieldAsItsClassDeclaresIt) {
  Outcome text = Qdw("dump " + P("good.qDw"));
  ASSERT_EQ(text.status, 0) << text.err;
  for (const char* expected :
       {"#1 Quorvane v1\n  backgroundColor color 0x00FFFFFF\n  textAttributes count 3\n  "
        "textAttributes[0] object #2\n",
        "  name wstring \"Sheet1\"\n  views count 5\n",
        "  layer object null\n  attributes object null\n", "  transparency float32 0\n",
        "  vertices[0].normal point3f 0 1 0\n", "  justification byte "})
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected;
  const std::set<std::string> encodings = {"byte",    "int16",   "int32",   "color",
                                           "count",   "float32", "float64", "wstring",
                                           "point2f", "point3f", "matrix",  "object"};
  std::istringstream lines(text.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  ", 0) != 0) continue;
    std::istringstream words(line);
    std::string name, encoding;
    words >> name >> encoding;
    ASSERT_EQ(encodings.count(encoding), 1u) << line;
  }

  Outcome json = Qdw("dump --json " + P("good.qDw"));
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(
      json.out.find(
          "\"values\":[{\"name\":\"backgroundColor\",\"type\":\"color\",\"value\":16777215},"),
      std::string::npos);
  std::size_t named = 0, typed = 0;
  for (std::size_t at = json.out.find("{\"name\":"); at != std::string::npos;
       at = json.out.find("{\"name\":", at + 1))
    ++named;
  for (std::size_t at = json.out.find("\"type\":"); at != std::string::npos;
       at = json.out.find("\"type\":", at + 1))
    ++typed;
  EXPECT_EQ(named, typed);
  EXPECT_GT(typed, 1000u);
}

// A usage error is its one line and where to read more; help tells the exit statuses.
TEST_F(QdwToolTest, UsageErrorsAndHelp) {
  struct Case {
    const char* args;
    int status;
    const char* command = "render";  // whose help a usage error points to
  } cases[] = {
      {"", 2, ""},
      {"frobnicate", 2, ""},
      {"render", 2},
      {"render x.qDw", 2},                       // no -o
      {"render x.qDw -o out.bmp", 2},            // no format
      {"render x.qDw -o out.svg --sheet two", 2},
      {"render x.qDw y.qDw -o all.svg", 2},      // one SVG cannot hold several drawings
      {"render x.qDw y.qDw -o all.pdf --format png", 2},
      {"tree a.qDw b.qDw", 2, "tree"},
      // Numbers are whole decimal numbers (or decimals for sizes) and nothing else.
      {"render x.qDw -o out.svg --sheet 0x2", 2},
      {"render x.qDw -o out.svg --sheet 1e0", 2},
      {"render x.qDw -o out.svg --sheet ' 1'", 2},
      {"render x.qDw -o out.svg --width 1e3", 2},
      {"render x.qDw -o out.svg --width inf", 2},
      {"render x.qDw -o out.svg --dpi nan", 2},
      {"render x.qDw -o out.svg --dpi 0", 2},
      {"render x.qDw -o out.svg -j 2.5", 2},
      {"render x.qDw -o out.svg -j +2", 2},
      {"render x.qDw -o out.svg --timeout -1", 2},
      {"render x.qDw -o out.svg --background red", 2},
      {"render x.qDw -o out.svg --background '#12345'", 2},
      {"render x.qDw -o out.svg --max-scene-elements 0", 2},
      {"info x.qDw --max-expanded-size 4294967296", 2, "info"},
      {"info x.qDw --max-scene-elements 10", 2, "info"},  // nothing to build
      {"info -- -x.qDw --json", 2, "info"},              // after --, only files
      {"embedded --frobnicate", 2, "embedded"},
      {"--help", 0},
      {"render --help", 0},
      {"tree --help", 0},
      {"dump --help", 0},
      {"info --help", 0},
      {"expand --help", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome run = Qdw(c.args);
    EXPECT_EQ(run.status, c.status);
    if (c.status) {
      const std::string who = *c.command ? std::string("qdw ") + c.command : "qdw";
      EXPECT_EQ(run.err.rfind(who + ": ", 0), 0u) << run.err;
      EXPECT_EQ(run.err.substr(run.err.find('\n') + 1), "see '" + who + " --help'\n") << run.err;
    } else {
      EXPECT_NE(run.out.find("usage"), std::string::npos);
      EXPECT_NE(run.out.find("Exit status: 0 "), std::string::npos) << run.out;
    }
  }
}

}  // namespace
}  // namespace qdw::testing
