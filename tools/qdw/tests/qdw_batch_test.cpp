// Batches as people run them: a folder tree in, a folder of outputs or one PDF out, and a
// summary a script reads.
#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tool_fixture.h"

namespace qdw::testing {
namespace {

// A tree of drawings as a user's folder holds them: nested folders, an upper-case extension,
// a compressed drawing, a drawing named as something else, a text file named as a drawing, a
// hidden folder, and a link back up that makes a loop.
class QdwBatchTest : public QdwToolTest {
 protected:
  static void SetUpTestSuite() {
    QdwToolTest::SetUpTestSuite();
    const fs::path tree = dir_ / "tree";
    fs::create_directories(tree / "sub" / "deeper");
    fs::create_directories(tree / ".hidden");
    fs::copy_file(dir_ / "good.qDw", tree / "a.qDw");
    fs::copy_file(dir_ / "packed.qDw", tree / "sub" / "packed.qDw");
    fs::copy_file(dir_ / "good.qDw", tree / "sub" / "deeper" / "UPPER.QDW");
    fs::copy_file(dir_ / "good.qDw", tree / "sub" / "renamed.bin");
    fs::copy_file(dir_ / "good.qDw", tree / ".hidden" / "h.qDw");
    Write(tree / "x.qDw", "a text file, not a drawing\n");
    Write(tree / "notes.txt", "not a drawing either\n");
    fs::create_directory_symlink("..", tree / "sub" / "loop");
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static std::string TextFailure() {
    return "qdw: " + P("tree/x.qDw") + ": not a drawing file (ILodestarFile_E_INVALIDQDW)\n";
  }
};

TEST_F(QdwBatchTest, AFolderTreeRendersEachDrawingOnceBelowTheOutputFolder) {
  Outcome run = Qdw("render " + P("tree") + " -j 2 -o " + P("tree-out") + "/");
  EXPECT_EQ(run.status, 1);
  // PDF by default, said once; the text file is named; the loop is passed over.
  const std::size_t note = run.err.find("qdw: writing PDF");
  EXPECT_NE(note, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("writing PDF", note + 16), std::string::npos);
  EXPECT_NE(run.err.find(TextFailure()), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("qdw: " + P("tree/sub/loop") + ": passed over"), std::string::npos)
      << run.err;
  std::set<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(P("tree-out")))
    if (e.is_regular_file()) written.insert(e.path().lexically_relative(P("tree-out")).string());
  EXPECT_EQ(written, (std::set<std::string>{"a.pdf", "sub/deeper/UPPER.pdf", "sub/packed.pdf",
                                            "sub/renamed.pdf"}));
  // A line for each as it finishes.
  std::vector<std::string> lines = Lines(run.out);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                P("tree/a.qDw") + " -> " + P("tree-out") + "/a.pdf",
                P("tree/sub/deeper/UPPER.QDW") + " -> " + P("tree-out") + "/sub/deeper/UPPER.pdf",
                P("tree/sub/packed.qDw") + " -> " + P("tree-out") + "/sub/packed.pdf",
                P("tree/sub/renamed.bin") + " -> " + P("tree-out") + "/sub/renamed.pdf",
            }));
}

// The same tree into one PDF: a page per sheet in input order, an outline entry naming each
// drawing with its sheets below it; the text file is left out and named.
TEST_F(QdwBatchTest, TheTreeIntoOnePdfWithAnOutline) {
  Outcome run = Qdw("render " + P("tree") + " --sheet all -j 2 -o " + P("book.pdf"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(TextFailure()), std::string::npos) << run.err;
  EXPECT_NE(run.out.find(P("tree/sub/packed.qDw") + " -> " + P("book.pdf") + " pages 5-6\n"),
            std::string::npos)
      << run.out;
  const std::string info = Shell("pdfinfo " + P("book.pdf")).out;
  EXPECT_NE(info.find("Pages:           8\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       1190.55 x 841.89 pts (A3)"), std::string::npos) << info;
  std::vector<std::string> outline;
  for (const std::string& line : Lines(Shell("pdftohtml -xml -stdout -q -i " + P("book.pdf")).out))
    if (line.rfind("<item page=", 0) == 0) outline.push_back(line);
  std::vector<std::string> expected;
  int page = 1;
  for (const char* drawing :
       {"a.qDw", "sub/deeper/UPPER.QDW", "sub/packed.qDw", "sub/renamed.bin"}) {
    expected.push_back("<item page=\"" + std::to_string(page) + "\">" + drawing + "</item>");
    for (const char* sheet : {"Sheet1", "Sheet2"})
      expected.push_back("<item page=\"" + std::to_string(page++) + "\">" + sheet + "</item>");
  }
  EXPECT_EQ(outline, expected);
  for (const char* sheet : {"1/2", "2/2"}) {
    const std::string n = sheet[0] == '1' ? "7" : "8";
    EXPECT_NE(Shell("pdftotext -f " + n + " -l " + n + " " + P("book.pdf") + " -")
                  .out.find(std::string("SHEET ") + sheet),
              std::string::npos);
  }
}

// --json: one object per drawing as it finishes, read back by a JSON reader; -q leaves only
// them on standard output and only the failure on standard error.
TEST_F(QdwBatchTest, TheJsonSummaryReadsBack) {
  Outcome run = Qdw("render " + P("tree") + " --format svg --json -q -j 2 -o " + P("json-out"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, TextFailure());
  Write(P("summary.json"), run.out);
  // Each object on its own line, its fields in a fixed order; sorted, as workers finish in any.
  const std::string read =
      Shell(
          "python3 -c 'import json, sys\n"
          "for line in open(sys.argv[1]):\n"
          "    o = json.loads(line)\n"
          "    print(\"|\".join(str(v) for v in (o[\"input\"][len(sys.argv[2]):], o[\"status\"], "
          "o[\"code\"], o[\"error\"],\n"
          "        [p[len(sys.argv[2]):] for p in o[\"outputs\"]], o[\"sheets\"], o[\"entities\"] "
          "and o[\"entities\"] > 100,\n"
          "        o[\"seconds\"] >= 0)))' " +
          P("summary.json") + " " + dir_.string() + " | sort")
          .out;
  EXPECT_EQ(
      read,
      "/tree/a.qDw|ok|None|None|['/json-out/a.svg']|['Sheet1']|True|True\n"
      "/tree/sub/deeper/UPPER.QDW|ok|None|None|['/json-out/sub/deeper/"
      "UPPER.svg']|['Sheet1']|True|True\n"
      "/tree/sub/packed.qDw|ok|None|None|['/json-out/sub/packed.svg']|['Sheet1']|True|True\n"
      "/tree/sub/renamed.bin|ok|None|None|['/json-out/sub/renamed.svg']|['Sheet1']|True|True\n"
      "/tree/x.qDw|failed|ILodestarFile_E_INVALIDQDW|not a drawing file|[]|[]|None|True\n")
      << run.out;
}

}  // namespace
}  // namespace qdw::testing
