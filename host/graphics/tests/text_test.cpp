#include <gtest/gtest.h>

#include "host/fonts/fonts.h"
#include "host/testing/graphics_fixture.h"

namespace qdw::host {
namespace {

TEST(Fonts, StrokeSymbolAndOutlineFacesResolve) {
  FontLibrary fonts;
  const Face* romans = fonts.Resolve({"RomanS", "RomanS-gdi-vector"});
  EXPECT_EQ(romans->Describe(), "hershey:rowmans");
  EXPECT_EQ(fonts.Resolve({"romand"})->Describe(), "hershey:rowmand");
  EXPECT_EQ(fonts.Resolve({"RomanC"})->Describe(), "hershey:timesr");
  EXPECT_EQ(fonts.Resolve({"RomanT"})->Describe(), "hershey:rowmant");
  EXPECT_EQ(fonts.Resolve({"simplex"})->Describe(), "hershey:futural");
  // A capital is one size unit high and sits on the baseline.
  const Glyph& h = romans->GlyphFor('H');
  double top = -1, bottom = 1;
  for (const auto& stroke : h.contours)
    for (const auto& p : stroke) top = std::max(top, p.y), bottom = std::min(bottom, p.y);
  EXPECT_NEAR(top, 1.0, 1e-9);
  EXPECT_NEAR(bottom, 0.0, 1e-9);
  // Any other face name is met through fontconfig, falling back to its default face.
  const Face* other = fonts.Resolve({"No Such Face Anywhere", "No Such Face Anywhere-gdi-vector"});
  EXPECT_FALSE(other->Stroked());
  EXPECT_GT(other->Advance(U"Hello"), 1.0);
  EXPECT_FALSE(other->GlyphFor('H').contours.empty());
}

TEST(Fonts, EverySymbolCharacterHasItsOwnSign) {
  FontLibrary fonts;
  const Face* symbols = fonts.Resolve({"tcgdt"});
  const Face* letters = fonts.Resolve({"simplex"});
  const char* letterCodes = "mslpniucegkdabfjrht~vwxqz";
  const int byteCodes[] = {177, 163, 164, 165, 170, 178, 179, 180, 182, 187, 188, 189, 190, 191, 192,
                           193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 207, 214, 215, 216, 217,
                           218, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 231, 208, 209};
  for (const char* c = letterCodes; *c; ++c) {
    const Glyph& g = symbols->GlyphFor(static_cast<char32_t>(*c));
    EXPECT_FALSE(g.contours.empty()) << *c;
    EXPECT_NE(&g, &letters->GlyphFor(static_cast<char32_t>(*c))) << *c;
  }
  for (int code : byteCodes) EXPECT_FALSE(symbols->GlyphFor(static_cast<char32_t>(code)).contours.empty()) << code;
  // The symbol characters arrive as single bytes that are not UTF-8.
  EXPECT_EQ(DecodeText("\xDA"), std::u32string(1, 218));
  EXPECT_EQ(DecodeText("\xC3\xA9x"), U"\u00e9x");
}

// The add-in advances by twice the measured width: runs measured that way must abut.
TEST_F(TreeTest, TextExtentMatchesTheDrawnAdvance) {
  g.OpenSegment("?driver/opengl/image");
  g.KOpenSegment("text--1");
  g.SetTextFont("transforms=off, name=(RomanS,RomanS-gdi-vector), rotation=follow path, size=2.000000 oru");
  double w = 0, h = 0;
  g.ComputeTextExtent(".", "AB", &w, &h);
  const double expected = tree.Fonts().Resolve({"RomanS"})->Advance(U"AB") * 2;
  EXPECT_NEAR(2 * w, expected, 1e-9);
  EXPECT_NEAR(2 * h, 2.0, 1e-9);
  double w1, w2, ignored;
  g.ComputeTextExtent(".", "A", &w1, &ignored);
  g.ComputeTextExtent(".", "B", &w2, &ignored);
  EXPECT_NEAR(w1 + w2, w, 1e-9);
  g.CloseSegment();
  g.CloseSegment();
  EXPECT_TRUE(errors.empty());
}

// Measuring takes the font in effect where it measures: inherited, overridden below, or held
// by a lock above; measurements that alternate between fonts each get their own.
TEST_F(TreeTest, TextExtentUsesTheFontInEffect) {
  g.OpenSegment("/m");
  g.SetTextFont("name=RomanS, size=1 oru");
  g.OpenSegment("plain");
  g.CloseSegment();
  g.OpenSegment("other");
  g.SetTextFont("name=simplex, size=3 oru");
  g.CloseSegment();
  g.OpenSegment("locked");
  g.SetTextFont("name=RomanS, size=2 oru");
  g.SetRenderingOptions("attribute lock = text font");
  g.OpenSegment("below");
  g.SetTextFont("name=simplex, size=5 oru");
  g.CloseSegment();
  g.CloseSegment();
  g.CloseSegment();
  struct Case {
    const char* path;
    const char* face;
    double size;
  };
  const Case cases[] = {{"/m/plain", "RomanS", 1}, {"/m/other", "simplex", 3},
                        {"/m/locked/below", "RomanS", 2}, {"/m/plain", "RomanS", 1},
                        {"/m/other", "simplex", 3}};
  for (const Case& c : cases) {
    double w = 0, h = 0;
    g.ComputeTextExtent(c.path, "AB", &w, &h);
    EXPECT_NEAR(2 * w, tree.Fonts().Resolve({c.face})->Advance(U"AB") * c.size, 1e-9) << c.path;
    EXPECT_NEAR(2 * h, c.size, 1e-9) << c.path;
  }
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace qdw::host
