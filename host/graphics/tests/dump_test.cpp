#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "testing/sample_drawing.h"

namespace qdw::host {
namespace {

std::string GoldenPath(const std::string& name) { return std::string(QDW_HOST_GOLDEN_DIR) + "/" + name; }

// Compares text with a golden file; QDW_UPDATE_GOLDEN=1 rewrites the file instead.
void ExpectGolden(const std::string& text, const std::string& name) {
  const std::string path = GoldenPath(name);
  if (std::getenv("QDW_UPDATE_GOLDEN")) {
    std::ofstream(path) << text;
    return;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << "missing golden file " << path;
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(text, golden.str());
}

TEST_F(TreeTest, TwoSheetDocumentDumpsAsExpected) {
  const HKey root = g.KOpenSegment("/model/document");
  testing::BuildTwoSheetDocument(g);
  g.CloseSegment();
  EXPECT_TRUE(errors.empty()) << errors.front();
  ExpectGolden(Dump(), "two_sheet_document.txt");
  DumpOptions keys;
  keys.keys = true;
  const std::string withKeys = DumpTree(tree, "/include library", keys);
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

}  // namespace
}  // namespace qdw::host
