// qdw render to HTML, checked in a real headless browser that the check starts itself.
#include <fstream>

#include "tool_fixture.h"

namespace qdw::testing {
namespace {

constexpr int kSkipped = 77;  // the check's status when the browser or its driver is missing

using HtmlViewerTest = QdwToolTest;

// Sheets and layers switch, the detail bubble brings its view into the window, keys pan and
// zoom, and the page's search finds a title-block text.
TEST_F(HtmlViewerTest, SamplePageWorksInABrowser) {
  ASSERT_EQ(Qdw("render " + P("good.qDw") + " -o " + P("sample.html")).status, 0);
  const Outcome check =
      Shell("/usr/bin/python3 " QDW_SOURCE_DIR "/tools/qdw/tests/check_html.py " + P("sample.html") + " 'BEARING BRACKET'");
  if (check.status == kSkipped) GTEST_SKIP() << "chromium, chromium-driver or python3-selenium is not installed";
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// Nothing outside the page is asked for, and every sheet is in it.
TEST_F(HtmlViewerTest, PageIsSelfContained) {
  ASSERT_EQ(Qdw("render " + P("good.qDw") + " -o " + P("whole.html")).status, 0);
  const std::string page = Slurp(P("whole.html"));
  for (const char* fetching : {"<script src", "<link", "@import", "url(http", "href=\"http", "src=\"http"})
    EXPECT_EQ(page.find(fetching), std::string::npos) << fetching;
  EXPECT_NE(page.find("data-sheet=\"sheet0\""), std::string::npos);
  EXPECT_NE(page.find("data-sheet=\"sheet1\""), std::string::npos);
  EXPECT_NE(page.find("data-link=\"sheet0/view3\""), std::string::npos);
  EXPECT_EQ(page.find("<?xml"), std::string::npos);
}

// Marks are asked for by the HTML page only: a plain SVG has none, and its tree no layer
// segments.
TEST_F(HtmlViewerTest, PlainSvgAndTreeStayUnmarked) {
  ASSERT_EQ(Qdw("render " + P("good.qDw") + " -o " + P("plain.svg")).status, 0);
  const std::string svg = Slurp(P("plain.svg"));
  EXPECT_EQ(svg.find("data-layer"), std::string::npos);
  EXPECT_EQ(svg.find("<text"), std::string::npos);
  const Outcome tree = Qdw("tree " + P("good.qDw"));
  EXPECT_EQ(tree.out.find("segment \"LayerOUTLINE\""), std::string::npos);
}

}  // namespace
}  // namespace qdw::testing
