// The qdw command line on files that are damaged, hostile or oddly named: each fails in
// words, fast and alone, or is read as what it is.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tool_fixture.h"

namespace qdw::testing {
namespace {

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The bytes of a UTF-16 string as the file stores them.
std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += c, out += '\0';
  return out;
}

// Every way a load fails has its own sentence, the system's reason where there is one, and
// its code; every command and a batch say it alike.
TEST_F(QdwToolTest, FailuresAreToldInWords) {
  const std::string good = Slurp(P("good.qDw")), packed = Slurp(P("packed.qDw"));
  std::string damaged = good;
  std::fill(damaged.begin() + 200, damaged.begin() + 400, '\xEE');  // records; the class table is whole
  Write(P("damaged.qDw"), damaged);
  std::string newer = good;
  newer[22] = 9;  // the document record's class version
  Write(P("newer.qDw"), newer);
  std::string unreadable = packed;
  for (std::size_t i = 40; i < 80; ++i) unreadable[i] = '\x55';
  Write(P("unreadable.qDw"), unreadable);
  ::mkfifo(P("fifo.qDw").c_str(), 0600);
  Shell(std::string(QDWGEN_PATH) + " nested-references 1000 " + P("nested.qDw"));
  Shell(std::string(QDWGEN_PATH) + " repeated-sheets 30000 " + P("repeated.qDw") + " --compressed");

  struct Case {
    const char* file;
    const char* options;
    std::string said;
    bool builds;  // only a build meets it
  } cases[] = {
      {"missing.qDw", "", "cannot open: No such file or directory (ILodestarFile_E_OPENFAILED)", false},
      {"bad.qDw", "", "not a drawing file (ILodestarFile_E_INVALIDQDW)", false},
      {"damaged.qDw", "", "damaged drawing: its objects cannot be read (ILodestarFile_E_OPENFAILED)", false},
      {"newer.qDw", "", "made by a newer version: its document record is newer than this reader", false},
      {"unreadable.qDw", "", "unreadable compressed drawing: it cannot be expanded (E_FAIL)", false},
      {"fifo.qDw", "", "cannot open: Not a regular file (ILodestarFile_E_OPENFAILED)", false},
      {"packed.qDw", "--max-expanded-size 1000",
       "compressed drawing too large: it expands to more than the MaxExpandedSize limit allows (E_FAIL)", false},
      {"nested.qDw", "", "too much to draw: it takes more elements than the MaxSceneElements limit allows", true},
      {"repeated.qDw", "", "too much to draw: it takes more elements than the MaxSceneElements limit allows", true},
      {"good.qDw", "--max-scene-elements 100", "too much to draw", true},
  };
  // The load through the host (render, tree) and through the object model (info, dump).
  auto says = [&](const std::string& command, const Case& c) {
    SCOPED_TRACE(command);
    Outcome run = Qdw(command + " " + c.options + " " + P(c.file));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find("qdw: " + P(c.file) + ": " + c.said), 0u) << run.err;
    EXPECT_EQ(Count(run.err, "\n"), 1u) << run.err;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    says("render -o " + P("out.svg"), c);
    if (!c.builds) says("info", c);
  }
  says("tree", cases[0]);
  says("dump --json", cases[0]);
  says("tree", cases[7]);
  Outcome batch = Qdw("render --format svg -j 2 -o " + P("words") + " " + P("damaged.qDw") + " " + P("nested.qDw"));
  EXPECT_EQ(batch.status, 1);
  EXPECT_NE(batch.err.find("qdw: " + P("damaged.qDw") + ": damaged drawing: its objects cannot be read"),
            std::string::npos)
      << batch.err;
  EXPECT_NE(batch.err.find("qdw: " + P("nested.qDw") + ": too much to draw"), std::string::npos) << batch.err;
}

// A worker that never ends is stopped at the time limit and its file reported; the others go on.
TEST_F(QdwToolTest, ABatchStopsAWorkerThatStalls) {
  Outcome run = Shell("QDW_MODULE=" + std::string(QDW_STALLING_MODULE) + " " + QDW_TOOL_PATH + " render " +
                      P("good.qDw") + " " + P("synthetic.qDw") + " --format svg -j 2 --timeout 1 -o " + P("stalled"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("qdw: " + P("good.qDw") + ": stopped after 1 s (--timeout)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("qdw: " + P("synthetic.qDw") + ": stopped after 1 s (--timeout)"), std::string::npos);
  EXPECT_FALSE(fs::exists(P("stalled/good.svg")));
}

// Drawings of one name in different folders keep their folders below the output folder; in
// one folder, names that differ only in case or extension are numbered, and the one renamed
// is told.
TEST_F(QdwToolTest, BatchOutputsOfTheSameNameAreKeptApart) {
  fs::create_directories(P("a"));
  fs::create_directories(P("b"));
  fs::copy_file(P("good.qDw"), P("a/same.qDw"), fs::copy_options::overwrite_existing);
  fs::copy_file(P("dark.qDw"), P("b/same.qDw"), fs::copy_options::overwrite_existing);
  fs::copy_file(P("synthetic.qDw"), P("b/SAME-2.qDw"), fs::copy_options::overwrite_existing);
  fs::copy_file(P("good.qDw"), P("b/Same.bin"), fs::copy_options::overwrite_existing);
  Outcome run = Qdw("render " + P("a/same.qDw") + " " + P("b/same.qDw") + " " + P("b/SAME-2.qDw") + " " +
                    P("b/Same.bin") + " --format svg -q -o " + P("same"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "qdw: " + P("b/Same.bin") + ": written as b/Same-3.svg: another file of the batch has its name\n");
  const std::string first = Slurp(P("same/a/same.svg")), second = Slurp(P("same/b/same.svg"));
  EXPECT_TRUE(fs::exists(P("same/b/SAME-2.svg")));
  EXPECT_EQ(Slurp(P("same/b/Same-3.svg")), first);
  EXPECT_NE(first, second);
  EXPECT_NE(second.find("</svg>"), std::string::npos);
}

// A name the file stores with control characters reaches plain text escaped, so it can
// neither drive the terminal nor forge a line; JSON escapes it its own way.
TEST_F(QdwToolTest, ControlCharactersOfTheFileAreEscaped) {
  std::string bytes = Slurp(P("good.qDw"));
  const std::size_t name = bytes.find(Utf16("Sheet1"));
  ASSERT_NE(name, std::string::npos);
  bytes.replace(name, 12, Utf16("\n\x1b[31m"));
  Write(P("forged.qDw"), bytes);
  Outcome info = Qdw("info " + P("forged.qDw"));
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("  sheet 0 \"\\n\\x1b[31m\": "), std::string::npos) << info.out;
  Outcome dump = Qdw("dump " + P("forged.qDw"));
  EXPECT_NE(dump.out.find("wstring \"\\n\\x1b[31m\"\n"), std::string::npos);
  Outcome json = Qdw("info --json " + P("forged.qDw"));
  EXPECT_NE(json.out.find("{\"name\":\"\\u000a\\u001b[31m\""), std::string::npos) << json.out;
  for (const Outcome* run : {&info, &dump, &json}) EXPECT_EQ(run->out.find('\x1b'), std::string::npos);
}

// Numbers JSON cannot write are null; every stored object is listed, the last one too.
TEST_F(QdwToolTest, DumpsAreWholeAndValidJson) {
  std::string bytes = Slurp(P("good.qDw"));
  const std::string one("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8), nan("\x00\x00\x00\x00\x00\x00\xF8\x7F", 8),
      infinity("\x00\x00\x00\x00\x00\x00\xF0\xFF", 8);
  std::size_t at = bytes.find(one);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 8, nan);
  at = bytes.find(one, at);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 8, infinity);
  Write(P("odd-numbers.qDw"), bytes);
  Outcome json = Qdw("dump --json " + P("odd-numbers.qDw"));
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_GE(Count(json.out, "null"), 2u);
  for (const char* bare : {"nan", "inf"}) EXPECT_EQ(json.out.find(bare), std::string::npos) << bare;
  Outcome text = Qdw("dump " + P("odd-numbers.qDw"));
  EXPECT_NE(text.out.find("nan"), std::string::npos);

  Outcome info = Qdw("info " + P("good.qDw"));
  const std::size_t objects = std::stoul(info.out.substr(info.out.find("objects: ") + 9));
  Outcome dump = Qdw("dump " + P("good.qDw"));
  EXPECT_EQ(Count("\n" + dump.out, "\n#"), objects);
  EXPECT_NE(dump.out.find("\n#" + std::to_string(objects) + " "), std::string::npos);
  EXPECT_EQ(dump.out.find("#" + std::to_string(objects + 1) + " "), std::string::npos);
  EXPECT_EQ(dump.out.find("#0 "), std::string::npos);
}

// Names are bytes: one that is not UTF-8 opens, one that begins with '-' follows "--", and a
// drawing named as something else is still read as a drawing.
TEST_F(QdwToolTest, FilesAreFoundByTheirBytesAndReadByWhatTheyHold) {
  const std::string latin1 = P("caf\xE9.qDw"), dashed = P("-dash.qDw"), binary = P("drawing.bin");
  for (const std::string& name : {latin1, dashed, binary}) fs::copy_file(P("good.qDw"), name, fs::copy_options::overwrite_existing);
  Outcome run = Qdw("render -o " + P("latin1.svg") + " '" + latin1 + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  Outcome info = Qdw("info '" + latin1 + "'");
  EXPECT_NE(info.out.find("file: " + P("caf\\xe9.qDw")), std::string::npos) << info.out;
  Outcome dash = Shell("cd " + dir_.string() + " && " + QDW_TOOL_PATH + " info -- -dash.qDw");
  EXPECT_EQ(dash.status, 0) << dash.err;
  Outcome bin = Qdw("render " + binary + " -o " + P("bin.svg"));
  EXPECT_EQ(bin.status, 0) << bin.err;
  Outcome tree = Qdw("tree " + binary);
  EXPECT_EQ(tree.status, 0) << tree.err;
}

TEST_F(QdwToolTest, ExpandSaysWhichFileItCannotWrite) {
  Outcome run = Qdw("expand " + P("packed.qDw") + " -o " + P("no/such/folder/plain.qDw"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qdw: cannot write " + P("no/such/folder/plain.qDw") + ": No such file or directory\n");
  run = Qdw("expand " + P("missing.qDw") + " -o " + P("plain.qDw"));
  EXPECT_EQ(run.err, "qdw: " + P("missing.qDw") + ": cannot open: No such file or directory\n");
  EXPECT_FALSE(fs::exists(P("plain.qDw")));
}

}  // namespace
}  // namespace qdw::testing
