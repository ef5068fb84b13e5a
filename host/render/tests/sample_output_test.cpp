// The bundled sample drawing as qdw renders it: its PDF gives back every text in the order its
// views hold them, and its SVG, PNG and PDF show the same picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/fonts/fonts.h"
#include "host/testing/render_testing.h"

namespace {

namespace fs = std::filesystem;
using qdw::host::testing::Output;
using qdw::host::testing::Pixel;
using qdw::host::testing::Png;
using qdw::host::testing::WithoutBlanks;

class SampleOutputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("qdw-sample-output-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ASSERT_EQ(Run(std::string(QDWGEN_PATH) + " sample " + P("sample.qDw") + " >/dev/null"), 0);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static std::string P(const std::string& name) { return (dir_ / name).string(); }
  static int Run(const std::string& command) { return std::system(command.c_str()); }
  static fs::path dir_;
};
fs::path SampleOutputTest::dir_;

std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c < 0x800) return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
          static_cast<char>(0x80 | (c & 0x3F))};
}

// The texts of each sheet in the tree's order, as the characters they show: from the lines
// `text (x y z) "..."` of `qdw tree`, symbol-font runs turned into their signs.
std::vector<std::vector<std::string>> TextsBySheet(const std::string& tree) {
  qdw::host::FontLibrary fonts;
  const qdw::host::Face* symbols = fonts.Resolve({"tcgdt"});
  std::vector<std::vector<std::string>> sheets;
  std::istringstream lines(tree);
  std::string line, font;
  while (std::getline(lines, line)) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    const std::string item = line.substr(start);
    if (item.rfind("segment \"Sheet", 0) == 0) sheets.emplace_back();
    if (item.rfind("text font:", 0) == 0) font = item;
    if (item.rfind("text (", 0) != 0 || sheets.empty()) continue;
    const std::size_t open = item.find('"'), close = item.rfind('"');
    // The dump's escapes undone: \" and \\, and \xHH for bytes outside printable ASCII.
    const std::string quoted = item.substr(open + 1, close - open - 1);
    std::string text;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
      if (quoted[i] != '\\' || i + 1 == quoted.size()) {
        text += quoted[i];
      } else if (quoted[i + 1] == 'x' && i + 3 < quoted.size()) {
        text += static_cast<char>(std::stoi(quoted.substr(i + 2, 2), nullptr, 16));
        i += 3;
      } else {
        text += quoted[++i];
      }
    }
    if (font.find("name=(tcgdt") != std::string::npos) {
      std::string signs;
      for (char c : text) signs += Utf8(symbols->Shows(static_cast<unsigned char>(c)));
      text = signs;
    }
    sheets.back().push_back(WithoutBlanks(text));
  }
  return sheets;
}

TEST_F(SampleOutputTest, PdfGivesBackEveryTextInOrder) {
  ASSERT_EQ(Run(std::string(QDW_TOOL_PATH) + " render " + P("sample.qDw") + " --sheet all -o " +
                P("sample.pdf")),
            0);
  const auto sheets = TextsBySheet(Output(std::string(QDW_TOOL_PATH) + " tree " + P("sample.qDw")));
  ASSERT_EQ(sheets.size(), 2u);
  std::size_t texts = 0;
  for (std::size_t page = 0; page < sheets.size(); ++page) {
    SCOPED_TRACE(page);
    const std::string n = std::to_string(page + 1);
    const std::string found =
        WithoutBlanks(Output("pdftotext -raw -f " + n + " -l " + n + " " + P("sample.pdf") + " -"));
    std::size_t at = 0;
    for (const std::string& text : sheets[page]) {
      const std::size_t where = found.find(text, at);
      EXPECT_NE(where, std::string::npos) << "\"" << text << "\" after " << found.substr(at, 80);
      if (where != std::string::npos) at = where + text.size();
      ++texts;
    }
  }
  EXPECT_GT(texts, 60u);
}

// The plan of 100,000 lines on an A0 sheet: on its paper at 1:1, the default page, its 2.5 mm
// texts are large enough for text extraction to give back every one of them, in order.
TEST_F(SampleOutputTest, APlanOnItsPaperGivesBackEveryText) {
  ASSERT_EQ(Run(std::string(QDWGEN_PATH) + " plan 100000 " + P("plan.qDw") + " >/dev/null"), 0);
  ASSERT_EQ(Run(std::string(QDW_TOOL_PATH) + " render " + P("plan.qDw") + " -o " + P("plan.pdf")),
            0);
  const auto sheets = TextsBySheet(Output(std::string(QDW_TOOL_PATH) + " tree " + P("plan.qDw")));
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].size(), 18000u);  // texts with drawing symbols in runs of their faces
  const std::string found = WithoutBlanks(Output("pdftotext -raw " + P("plan.pdf") + " -"));
  std::size_t at = 0, missing = 0;
  std::string firstMissing;
  for (const std::string& text : sheets[0]) {
    const std::size_t where = found.find(text, at);
    if (where == std::string::npos) {
      if (!missing++) firstMissing = text + " after " + found.substr(at, 80);
      continue;
    }
    at = where + text.size();
  }
  EXPECT_EQ(missing, 0u) << "first: " << firstMissing;
}

bool Dark(Pixel p) {
  return p.r < 96 && p.g < 96 && p.b < 96;
}
bool White(Pixel p) {
  return p.r == 255 && p.g == 255 && p.b == 255;
}

// The active sheet in each format, the vector ones rasterised at the PNG's size: the probes
// the command's own tests make of the PNG hold for each, and the pictures agree.
TEST_F(SampleOutputTest, FormatsShowTheSamePicture) {
  for (const char* ext : {"png", "svg", "pdf"})
    ASSERT_EQ(Run(std::string(QDW_TOOL_PATH) + " render " + P("sample.qDw") + " --width 800 -o " +
                  P("sheet.") + ext),
              0);
  Png png(P("sheet.png"));
  ASSERT_TRUE(png.Ok());
  const std::string w = std::to_string(png.Width()), h = std::to_string(png.Height());
  ASSERT_EQ(Run("rsvg-convert -w " + w + " -h " + h + " -o " + P("svg.png") + " " + P("sheet.svg")),
            0);
  ASSERT_EQ(Run("pdftoppm -png -singlefile -scale-to-x " + w + " -scale-to-y " + h + " " +
                P("sheet.pdf") + " " + P("pdf")),
            0);
  Png svg(P("svg.png")), pdf(P("pdf.png"));
  for (const Png* image : {&png, &svg, &pdf}) {
    ASSERT_TRUE(image->Ok());
    ASSERT_EQ(image->Width(), png.Width());
    ASSERT_EQ(image->Height(), png.Height());
    EXPECT_TRUE(White(image->At(0, 0)));
    EXPECT_TRUE(White(image->At(image->Width() - 1, image->Height() - 1)));
    int dark = 0;
    for (int y = 0; y < image->Height(); ++y)
      for (int x = 0; x < image->Width(); ++x) dark += Dark(image->At(x, y));
    EXPECT_GT(dark, 500);
  }
  // Compared in blocks of 8 x 8 pixels, where the renderers' ways of smoothing edges and
  // snapping lines to pixels average out.
  constexpr int kBlock = 8;
  auto block = [](const Png& image, int bx, int by) {
    int sum = 0;
    for (int y = by * kBlock; y < (by + 1) * kBlock; ++y)
      for (int x = bx * kBlock; x < (bx + 1) * kBlock; ++x) {
        const Pixel p = image.At(x, y);
        sum += p.r + p.g + p.b;
      }
    return sum / (3 * kBlock * kBlock);
  };
  for (const Png* image : {&svg, &pdf}) {
    int drawn = 0, differing = 0;
    for (int by = 0; by < png.Height() / kBlock; ++by)
      for (int bx = 0; bx < png.Width() / kBlock; ++bx) {
        const int a = block(png, bx, by), b = block(*image, bx, by);
        drawn += a < 250;
        differing += std::abs(a - b) > 40;
      }
    EXPECT_LT(differing, drawn / 100) << (image == &svg ? "svg" : "pdf");
  }
}

}  // namespace
