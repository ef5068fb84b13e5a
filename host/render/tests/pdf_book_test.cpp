// PDF pages as paper, and books of many drawings put together from parts, read back by
// poppler's tools.
#include "host/render/pdf_book.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/graphics/graphics.h"
#include "host/render/render.h"
#include "host/testing/render_testing.h"
#include "paper.h"

namespace qdw::host {
namespace {

namespace fs = std::filesystem;
using testing::Output;
using testing::Png;

TEST(Paper, TheSheetsExtentTellsItsPaper) {
  struct Case {
    double width, height;
    const char* paper;  // "" for none
    bool landscape;
  } cases[] = {
      {410, 287, "A3", true},  // a border 5 mm inside the paper's edge
      {287, 410, "A3", false},
      {1290, 911, "A0", true},         // geometry reaching past the paper
      {257, 170, "A4", true},          // a wide margin
      {279.4, 215.9, "ANSI A", true},  // nearer it than A4
      {850, 1100, "ANSI E", false},
      {150, 62, "", false},  // no paper's proportions
      {11, 8.5, "", false},  // a paper in inches
      {0, 0, "", false},
      {std::nan(""), 100, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const auto paper = PaperForExtent(c.width, c.height);
    ASSERT_EQ(paper.has_value(), *c.paper != 0);
    if (!paper) continue;
    EXPECT_STREQ(paper->name, c.paper);
    EXPECT_EQ(paper->width > paper->height, c.landscape);
  }
}

class PdfBookTest : public ::testing::Test {
 protected:
  PdfBookTest() : g(tree) {
    dir = fs::temp_directory_path() /
          ("qdw_pdf_book_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  ~PdfBookTest() override { fs::remove_all(dir); }

  std::string P(const std::string& name) const { return (dir / name).string(); }
  // A sheet: a frame of width x height world units with its lower left corner at the origin,
  // and a word in it.
  std::string Sheet(const std::string& name, float width, float height,
                    const std::string& word = "") {
    const std::string path = "/model/" + name;
    g.OpenSegment(path.c_str());
    const float frame[15] = {0, 0, 0, width, 0, 0, width, height, 0, 0, height, 0, 0, 0, 0};
    g.InsertPolyline(5, frame);
    if (!word.empty()) {
      g.SetTextFont("transforms=off, name=RomanS, size=10 oru");
      g.InsertText(width / 4, height / 2, 0, word.c_str());
    }
    g.CloseSegment();
    return path;
  }
  std::string Part(const std::string& name, const std::vector<std::string>& segments,
                   const std::vector<std::string>& titles) {
    std::string error;
    EXPECT_TRUE(RenderPdfPart(tree, segments, titles, P(name), options, &error)) << error;
    return P(name);
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  SegmentTree tree;
  Graphics g;
  fs::path dir;
  RenderOptions options;
};

// A sheet of paper size prints on that paper at 1:1; --width, and sheets of no paper's size,
// keep the fitted width.
TEST_F(PdfBookTest, APdfPageIsTheSheetsPaperAtFullSize) {
  const std::string a3 = Sheet("a3", 410, 287), a0 = Sheet("a0", 1290, 911),
                    odd = Sheet("odd", 150, 62);
  std::string error;
  ASSERT_TRUE(RenderPdfPages(tree, {a3, a0, odd}, P("pages.pdf"), options, &error)) << error;
  const std::string sizes = Output("pdfinfo -f 1 -l 3 " + P("pages.pdf"));
  EXPECT_NE(sizes.find("Page    1 size:  1190.55 x 841.89 pts (A3)"), std::string::npos) << sizes;
  EXPECT_NE(sizes.find("Page    2 size:  3370.39 x 2383.94 pts (A0)"), std::string::npos) << sizes;
  EXPECT_NE(sizes.find("Page    3 size:  841.68 x "), std::string::npos) << sizes;
  // At 1:1 the frame's 410 mm are 1162.2 pt, centred: its sides 14.2 pt from the page's edges.
  ASSERT_EQ(
      std::system(
          ("pdftoppm -r 72 -png -singlefile -f 1 -l 1 " + P("pages.pdf") + " " + P("a3")).c_str()),
      0);
  Png page(P("a3.png"));
  ASSERT_TRUE(page.Ok());
  ASSERT_EQ(page.Width(), 1191);
  auto darkAt = [&](int x) {
    const auto p = page.At(x, page.Height() / 2);
    return p.r < 128;
  };
  EXPECT_TRUE(darkAt(14) || darkAt(13) || darkAt(15));
  EXPECT_TRUE(darkAt(1176) || darkAt(1175) || darkAt(1177));
  EXPECT_FALSE(darkAt(30));

  options.width = 600;
  ASSERT_TRUE(RenderPdfPages(tree, {a3}, P("wide.pdf"), options, &error)) << error;
  EXPECT_NE(Output("pdfinfo " + P("wide.pdf")).find("Page size:       600 x "), std::string::npos);
}

// Parts of two drawings become one book: their pages in order, an outline entry per drawing
// with one per sheet below it, and each page's metadata naming its drawing and sheet.
TEST_F(PdfBookTest, PartsMakeOneBookWithOutlineAndPageMetadata) {
  const std::string one =
      Part("one.part", {Sheet("s1", 410, 287, "ALPHA"), Sheet("s2", 410, 287, "BETA")},
           {"Sheet1", "Plan & \"Elevation\""});
  const std::string two = Part("two.part", {Sheet("t1", 287, 200, "GAMMA")}, {"\xC3\x84nderung"});
  PdfBook book;
  std::string error;
  ASSERT_TRUE(book.Open(P("book.pdf"), &error)) << error;
  ASSERT_TRUE(book.Append(one, "one.qDw", &error)) << error;
  ASSERT_TRUE(book.Append(two, "sub/two.qDw", &error)) << error;
  EXPECT_EQ(book.PageCount(), 3u);
  ASSERT_TRUE(book.Finish(&error)) << error;

  EXPECT_NE(Output("pdfinfo " + P("book.pdf") + " 2>&1").find("Pages:           3\n"),
            std::string::npos);
  const std::string outline = Output("pdftohtml -xml -stdout -q -i " + P("book.pdf"));
  EXPECT_NE(
      outline.find(
          "<outline>\n<item page=\"1\">one.qDw</item>\n<outline>\n<item page=\"1\">Sheet1</item>\n"
          "<item page=\"2\">Plan &amp; &#34;Elevation&#34;</item>\n</outline>\n"
          "<item page=\"3\">sub/two.qDw</item>\n<outline>\n<item "
          "page=\"3\">\xC3\x84nderung</item>\n"
          "</outline>\n</outline>"),
      std::string::npos)
      << outline;
  const char* words[] = {"ALPHA", "BETA", "GAMMA"};
  for (int page = 1; page <= 3; ++page) {
    const std::string n = std::to_string(page);
    EXPECT_NE(
        Output("pdftotext -f " + n + " -l " + n + " " + P("book.pdf") + " -").find(words[page - 1]),
        std::string::npos)
        << page;
  }
  const std::string bytes = Slurp(P("book.pdf"));
  for (const char* metadata : {"<dc:source>one.qDw</dc:source>",
                               "<rdf:li xml:lang=\"x-default\">Plan &amp; \"Elevation\"</rdf:li>",
                               "<dc:source>sub/two.qDw</dc:source>",
                               "<rdf:li xml:lang=\"x-default\">\xC3\x84nderung</rdf:li>"})
    EXPECT_NE(bytes.find(metadata), std::string::npos) << metadata;
}

// A part that cannot be read, or is no part, is refused whole: the book goes on without it
// and stays a sound PDF. A book without pages is not written.
TEST_F(PdfBookTest, WhatIsNoPartIsLeftOutAndTheBookStaysSound) {
  const std::string good = Part("good.part", {Sheet("s1", 410, 287, "KEPT")}, {"Sheet1"});
  const std::string bytes = Slurp(good);
  auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(P(name), std::ios::binary) << content;
    return P(name);
  };
  std::string error;
  ASSERT_TRUE(RenderPdfPages(tree, {"/model/s1"}, P("plain.pdf"), options, &error)) << error;
  std::string lengthWrong = bytes;
  const std::size_t length = lengthWrong.find("/Length ");
  ASSERT_NE(length, std::string::npos);
  lengthWrong.replace(length, 8, "/Length 9");  // refers to an object the part lacks
  std::string shifted = bytes;
  shifted.erase(bytes.size() / 3, 1);  // every object after it is a byte from its place
  std::string tableWrong = bytes;
  tableWrong.replace(tableWrong.rfind("startxref\n") + 10, 1, "9");
  const std::vector<std::string> bad = {
      P("missing.part"),
      write("empty.part", ""),
      write("cut.part", bytes.substr(0, bytes.size() / 2)),
      write("noise.part", std::string(5000, '\x7f')),
      P("plain.pdf"),
      write("length.part", lengthWrong),
      write("shifted.part", shifted),
      write("table.part", tableWrong),
  };
  {
    PdfBook empty;
    ASSERT_TRUE(empty.Open(P("empty.pdf"), &error)) << error;
    EXPECT_FALSE(empty.Finish(&error));
    EXPECT_FALSE(fs::exists(P("empty.pdf")));
  }
  PdfBook book;
  ASSERT_TRUE(book.Open(P("book.pdf"), &error)) << error;
  for (const std::string& part : bad) {
    SCOPED_TRACE(part);
    error.clear();
    EXPECT_FALSE(book.Append(part, "bad", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(book.Broken());
  }
  ASSERT_TRUE(book.Append(good, "good.qDw", &error)) << error;
  ASSERT_TRUE(book.Finish(&error)) << error;
  const std::string info = Output("pdfinfo " + P("book.pdf") + " 2>&1");
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
  EXPECT_EQ(info.find("rror"), std::string::npos) << info;
  EXPECT_NE(Output("pdftotext " + P("book.pdf") + " - 2>&1").find("KEPT"), std::string::npos);
}

}  // namespace
}  // namespace qdw::host
