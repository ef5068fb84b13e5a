// Text and the measuring driver on the host's real segment tree: placement with the host's
// own text extents, size correction and a golden dump of drawn runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/api/model.h"
#include "host/graphics/dump.h"
#include "host/graphics/graphics.h"
#include "process_numbering.h"
#include "scene/text.h"
#include "tests/support/golden.h"

namespace scene {
namespace {

using host_api::HKey;
using qdw::host::DumpOptions;
using qdw::host::DumpTree;
using qdw::host::Graphics;
using qdw::host::SegmentTree;

class TextOnTree : public ::testing::Test {
 protected:
  TextOnTree() : g(tree) {
    tree.SetErrorHandler([this](const std::string& m) { errors.push_back(m); });
  }
  bool Exists(const char* path) { return host_api::SceneUtils::SegmentExists(&g, path); }
  // The dump of path with style segment numbers made relative to base ("text--+1").
  std::string Dump(const std::string& path, long long base) {
    std::string error;
    std::string text = DumpTree(tree, path, DumpOptions{}, &error);
    EXPECT_EQ(error, "");
    std::string out;
    std::regex number("text--([0-9]+)");
    auto it = std::sregex_iterator(text.begin(), text.end(), number);
    std::size_t last = 0;
    for (; it != std::sregex_iterator(); ++it) {
      out += text.substr(last, it->position() - last);
      out += "text--+" + std::to_string(std::stoll((*it)[1]) - base);
      last = it->position() + it->length();
    }
    return out + text.substr(last);
  }
  // Every text item below path as (x, y, text), in tree order.
  struct Placed {
    double x, y;
    std::string text;
  };
  std::vector<Placed> Texts(const std::string& path) {
    std::vector<Placed> out;
    std::istringstream lines(DumpTree(tree, path, DumpOptions{}));
    std::string line;
    std::regex item(R"re(^\s*text \(([-0-9.e]+) ([-0-9.e]+) [-0-9.e]+\) "(.*)"$)re");
    std::smatch m;
    while (std::getline(lines, line))
      if (std::regex_match(line, m, item)) out.push_back({std::stod(m[1]), std::stod(m[2]), m[3]});
    return out;
  }

  SegmentTree tree;
  Graphics g;
  std::vector<std::string> errors;
  TextEngine textEngine;
};

TextStyle RomanS(float size) {
  TextStyle s;
  s.hasSize = true;
  s.size = size;
  s.gdiFont = true;
  s.fontName = "RomanS";
  return s;
}

TEST_F(TextOnTree, EachBuildGetsFreshDriversAndLeavesNone) {
  for (int build = 0; build < 2; ++build) {
    TextEngine* engine = &textEngine;
    engine->SetUpDrivers(g);
    EXPECT_TRUE(Exists("?driver/null/1"));
    EXPECT_TRUE(Exists("?driver/opengl/image"));
    g.OpenSegment("/doc");
    const float at[3] = {0, 0, 0};
    DrawTextString(g, &textEngine, "measured", at, RomanS(1), 1, at);
    g.CloseSegment();
    // The measuring style segment lies below the driver until it is torn down.
    EXPECT_TRUE(Exists("?driver/opengl/image/text--*"));
    engine->TearDownDrivers(g);
    EXPECT_FALSE(Exists("?driver/null/1"));
    EXPECT_FALSE(Exists("?driver/opengl/image"));
    EXPECT_FALSE(engine->DriversSetUp());
    g.DeleteSegment("/doc");
  }
  // Tearing down twice is harmless.
  textEngine.TearDownDrivers(g);
  EXPECT_EQ(errors, std::vector<std::string>{});
  EXPECT_EQ(g.ErrorCount(), 0);
}

TEST_F(TextOnTree, RunsMeasuredByTheHostAbutWithoutOverlapOrGap) {
  textEngine.SetUpDrivers(g);
  g.OpenSegment("/doc");
  const float at[3] = {10, 20, 0};
  DrawTextString(g, &textEngine, "AWi%%u mm%%Ujl.<MOD-DIAM>Q", at, RomanS(2), 1, at);
  g.CloseSegment();
  const auto runs = Texts("/doc");
  ASSERT_EQ(runs.size(), 5u);
  const qdw::host::Face* romans = tree.Fonts().Resolve({"RomanS"});
  const qdw::host::Face* symbols = tree.Fonts().Resolve({"tcgdt"});
  const double size = 2;
  // Pen moved by the drawn advance of each run: the host draws glyph advances x size.
  double x = 0;  // at is also the reference origin here, so the pen starts at 0
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(runs[i].x, x, 1e-4) << runs[i].text;
    EXPECT_NEAR(runs[i].y, 0, 1e-6);
    const std::u32string text = qdw::host::DecodeText(runs[i].text);
    const double advance = (i == 3 ? symbols : romans)->Advance(text) * size;
    x += i == 3 ? std::min(advance, size) : advance;
  }
  textEngine.TearDownDrivers(g);
  EXPECT_EQ(g.ErrorCount(), 0) << g.LastError();
}

// A style measured before in the same set-up is measured again in the segment made for it;
// its number is used up all the same, and a new set-up starts afresh.
TEST_F(TextOnTree, MeasuringReusesTheSegmentOfAStyleMetBefore) {
  TextEngine* engine = &textEngine;
  auto measure = [&](const char* text, const TextStyle& style) {
    double width = 0, height = 0;
    TextEngine::MeasureText(g, &textEngine, text, style, &width, &height);
    return std::pair{width, height};
  };
  auto measuring = [&](long long number) {
    return Exists(("?driver/opengl/image/text--" + std::to_string(number)).c_str());
  };
  TextStyle underlined = RomanS(2);
  underlined.underlined = true;

  for (int setUp = 0; setUp < 2; ++setUp) {
    engine->SetUpDrivers(g);
    const long long base = LastTextStyleNumber();
    const auto [aw, awHeight] = measure("AW", RomanS(2));
    const auto [awaw, awawHeight] = measure("AWAW", RomanS(2));
    measure("AW", underlined);
    const auto [larger, largerHeight] = measure("AW", RomanS(3));
    EXPECT_EQ(LastTextStyleNumber(), base + 4);
    EXPECT_TRUE(measuring(base + 1));
    EXPECT_FALSE(measuring(base + 2));  // measured in text--base+1
    EXPECT_TRUE(measuring(base + 3));   // the underline callback makes it another style
    EXPECT_TRUE(measuring(base + 4));

    EXPECT_GT(aw, 0);
    EXPECT_NEAR(awaw, 2 * aw, 1e-9);
    EXPECT_EQ(awawHeight, awHeight);
    EXPECT_NEAR(larger, 1.5 * aw, 1e-9);
    EXPECT_NEAR(largerHeight, 1.5 * awHeight, 1e-9);

    // Styles with overlong font names (the file's own) are not remembered.
    TextStyle longName = RomanS(2);
    longName.fontName.assign(1000, 'x');
    measure("AW", longName);
    measure("AW", longName);
    EXPECT_TRUE(measuring(base + 5));
    EXPECT_TRUE(measuring(base + 6));
    engine->TearDownDrivers(g);
  }
  EXPECT_EQ(errors, std::vector<std::string>{});
  EXPECT_EQ(g.ErrorCount(), 0) << g.LastError();
}

TEST_F(TextOnTree, SizeCorrectionFoldsTheSheetTransformIntoEveryTextSegment) {
  const HKey sheet = g.KOpenSegment("/doc/Sheet0");
  g.OpenSegment("View0/2DModel");
  g.ScaleObject(3, 3, 3);
  const float quarterTurn[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  g.AppendModellingMatrix(quarterTurn);
  g.OpenSegment("GeoBlock0");
  TextStyle style = RomanS(2);
  const HKey plain = TextEngine::MakeTextStyle(g, style);
  style.hasDirection = true;
  style.direction = std::numbers::pi_v<float> / 2;
  const HKey turned = TextEngine::MakeTextStyle(g, style);
  g.CloseSegment();
  g.CloseSegment();
  g.CloseSegment();

  CorrectTextSizes(g, sheet);
  auto fontAndPath = [this](HKey key) {
    g.OpenSegmentByKey(key);
    char font[1024];
    g.ShowTextFont(font, sizeof font);
    float x, y, z;
    g.ShowTextPath(&x, &y, &z);
    g.CloseSegment();
    char out[1200];
    auto clean = [](float v) { return std::fabs(v) < 1e-6f ? 0.0f : v; };
    std::snprintf(out, sizeof out, "%s | %.3f %.3f", font, clean(x), clean(y));
    return std::string(out);
  };
  EXPECT_EQ(fontAndPath(plain),
            "transforms=off,name=(RomanS,RomanS-gdi-vector),rotation=follow path,size=6 oru | "
            "0.000 1.000");
  EXPECT_EQ(fontAndPath(turned),
            "transforms=off,name=(RomanS,RomanS-gdi-vector),rotation=follow path,size=6 oru | "
            "-1.000 0.000");
  EXPECT_EQ(g.ErrorCount(), 0) << g.LastError();
}

// Names and texts from a file reach option strings and text items: they must stay a face
// name and a text, whatever characters they hold.
TEST_F(TextOnTree, HostileFontNamesAndTextsChangeNoOption) {
  const char* fonts[] = {"x), size=99 oru, transforms=on, (y", "a'b", "no bold", "q\"r`s'",
                         "\n,=()"};
  const char* texts[] = {"a), size=9 (b", "'\"`", "../../x/text--1", "%%u%%", "tab\there"};
  textEngine.SetUpDrivers(g);
  g.OpenSegment("/doc");
  for (const char* font : fonts) {
    TextStyle style = RomanS(2);
    style.fontName = font;
    const HKey key = TextEngine::MakeTextStyle(g, style);
    g.OpenSegmentByKey(key);
    char shown[1024];
    g.ShowTextFont(shown, sizeof shown);
    g.CloseSegment();
    const std::string text(shown);
    EXPECT_EQ(text.rfind("transforms=off,", 0), 0u) << font;
    EXPECT_NE(text.find(",rotation=follow path,size=2 oru"), std::string::npos) << text;
  }
  for (const char* text : texts) {
    const float at[3] = {0, 0, 0};
    DrawTextString(g, &textEngine, text, at, RomanS(1), 1, at);
  }
  g.CloseSegment();
  textEngine.TearDownDrivers(g);
  EXPECT_EQ(g.ErrorCount(), 0) << g.LastError();
  std::string drawn;
  for (const Placed& p : Texts("/doc")) drawn += p.text + "|";
  EXPECT_EQ(drawn, "a), size=9 (b|'\\\"`|../../x/text--1|%%|tab\\x09here|");
}

TEST_F(TextOnTree, GoldenRunsOfATextWithSymbolsBreaksAndUnderline) {
  const long long base = LastTextStyleNumber();
  textEngine.SetUpDrivers(g);
  g.OpenSegment("/doc/GeoBlock0");
  const float at[3] = {1, 2, 0};
  const float origin[3] = {0, 0, 0};
  TextStyle style = RomanS(1);
  style.fontName = "romans.shx";
  style.hasColor = true;
  style.color = 0x000000FF;
  DrawTextString(g, &textEngine, "\xC3\x98 5 <MOD-PM>0.1\r\n%%uDatum A%%u <GTOL-FLAT>", at, style, 2, origin);
  g.CloseSegment();
  textEngine.TearDownDrivers(g);
  EXPECT_EQ(g.ErrorCount(), 0) << g.LastError();

  const std::string dump = Dump("/doc", base);
  qdw::testing::ExpectMatchesGolden(dump, "scene/tests/golden/text_runs.txt");
}

}  // namespace
}  // namespace scene
