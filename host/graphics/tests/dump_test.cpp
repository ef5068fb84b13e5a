/*
 * Checks the text dump of a segment tree in three ways: against a golden file, against literal
 * strings, and against the same dump delivered in pieces. Each test builds segments through the
 * fixture's g, closes them, then dumps the tree those calls filled. Failures of the dump itself
 * come back as an empty string or false, with a message in the error argument.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/testing/graphics_fixture.h"
#include "host/testing/sample_drawing.h"

namespace qdw::host {
namespace {

std::string GoldenPath(const std::string& name) { return std::string(QDW_HOST_GOLDEN_DIR) + "/" + name; }

// Compares text with a golden file; QDW_UPDATE_GOLDEN=1 rewrites the file instead.
void ExpectGolden(const std::string& text, const std::string& name) {
  const std::string path = GoldenPath(name);
  // Only the variable's presence counts: any value, even 0, rewrites the file and skips the
  // comparison.
  if (std::getenv("QDW_UPDATE_GOLDEN")) {
    std::ofstream(path) << text;
    return;
  }
  std::ifstream in(path);
  // A fatal failure leaves this helper only; the calling test goes on.
  ASSERT_TRUE(in) << "missing golden file " << path;
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(text, golden.str());
}

TEST_F(TreeTest, TwoSheetDocumentDumpsAsExpected) {
  const HKey root = g.KOpenSegment("/model/document");
  testing::BuildTwoSheetDocument(g);
  g.CloseSegment();
  // The streamed message is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
  ExpectGolden(Dump(), "two_sheet_document.txt");
  DumpOptions keys;
  keys.keys = true;
  const std::string withKeys = DumpTree(tree, "/include library", keys);
  // Keys print in decimal: 0x12345678 >> 1 is 152709948.
  EXPECT_NE(withKeys.find("segment \"body0sub0\" key=" + std::to_string(0x12345678 >> 1)), std::string::npos)
      << withKeys;
  (void)root;
}

TEST_F(TreeTest, DumpQuotesAwkwardTextAndRejectsUnknownPaths) {
  g.OpenSegment("/t");
  g.InsertText(1, 2, 0, "say \"hi\"\n\xDA");
  g.CloseSegment();
  EXPECT_EQ(Dump("/t"), "segment \"t\"\n  text (1 2 0) \"say \\\"hi\\\"\\x0A\\xDA\"\n");
  std::string error;
  EXPECT_EQ(DumpTree(tree, "/nowhere", DumpOptions{}, &error), "");
  EXPECT_FALSE(error.empty());
}

// A dump written in pieces is the dump made whole; a writer that fails stops it.
TEST_F(TreeTest, DumpWrittenInPiecesAsItGrows) {
  g.OpenSegment("/big");
  const float line[6] = {1, 2, 0, 3, 4, 0};
  for (int i = 0; i < 40000; ++i) g.InsertPolyline(2, line);  // about 1.6 MB of dump
  g.CloseSegment();
  std::vector<std::string> pieces;
  ASSERT_TRUE(WriteTreeDump(tree, "/big", {}, [&](std::string_view piece) {
    pieces.emplace_back(piece);
    return true;
  }));
  EXPECT_GT(pieces.size(), 1u);
  std::string whole;
  for (const std::string& piece : pieces) whole += piece;
  EXPECT_EQ(whole, Dump("/big"));

  int calls = 0;
  std::string error;
  // The comma expression counts the call, then refuses the piece; a count of 1 shows that no piece
  // follows a refusal.
  EXPECT_FALSE(WriteTreeDump(tree, "/big", {}, [&](std::string_view) { return ++calls, false; }, &error));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(WriteTreeDump(tree, "/nowhere", {}, [](std::string_view) { return true; }, &error));
}

}  // namespace
}  // namespace qdw::host
