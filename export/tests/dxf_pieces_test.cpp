// The pieces of the DXF writer that decide what a reader sees: numbers, escaped text, names,
// line weights and the arcs found in polylines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dxf_writer.h"
#include "export/dxf_export.h"
#include "polyline_arcs.h"

namespace qdwexport {
namespace {

TEST(DxfPieces, RealsAreShortExactAndAlwaysNumbers) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0.0"},         {1, "1.0"},           {-2.5, "-2.5"},        {0.1 + 0.2, "0.3"},
      {1e-10, "0.0"},     {123456.000000001, "123456.000000001"},      {-0.0000000004, "0.0"},
      {1e12, "1e+12"}, {std::numeric_limits<double>::quiet_NaN(), "0.0"},
      {std::numeric_limits<double>::infinity(), "0.0"},
  };
  for (const auto& c : cases) {
    char buffer[64];
    EXPECT_EQ(std::string(buffer, AppendDxfReal(buffer, c.value)), c.text) << c.value;
  }
}

TEST(DxfPieces, TextCannotBreakItsLine) {
  EXPECT_EQ(EncodeDxfText(U"a\nb\r\tc"), "a^Jb^M^Ic");
  EXPECT_EQ(EncodeDxfText(U"x^y"), "x^ y");
  EXPECT_EQ(EncodeDxfText(U"\u00d8 20 \u00b10.1"), "\\U+00D8 20 \\U+00B10.1");
  EXPECT_EQ(EncodeDxfText(U"\U0001F600"), "\\U+FFFD");
  EXPECT_EQ(EncodeDxfText(U"{\\}", true), "\\{\\\\\\}");
  EXPECT_EQ(EncodeDxfText(U"{\\}", false), "{\\}");
}

TEST(DxfPieces, NamesHoldOnlyWhatTablesAccept) {
  EXPECT_EQ(DxfName(U"OUTLINE", "X"), "OUTLINE");
  EXPECT_EQ(DxfName(U"a/b<c>:\"d\"", "X"), "a_b_c___d_");
  EXPECT_EQ(DxfName(U"  ", "LAYER"), "LAYER");
  EXPECT_EQ(DxfName(U"\u00e9t\u00e9\n", "X"), "_t__");
  EXPECT_EQ(DxfName(std::u32string(1000, U'x'), "X").size(), 255u);
}

TEST(DxfPieces, WeightsAndFonts) {
  EXPECT_EQ(LineWeightOf(0), -3);
  EXPECT_EQ(LineWeightOf(-4), -3);
  EXPECT_EQ(LineWeightOf(1), 25);
  EXPECT_EQ(LineWeightOf(3), 80);
  EXPECT_EQ(LineWeightOf(1000000), 211);
  EXPECT_EQ(ShxFontOf(U"romans.shx"), "romans.shx");
  EXPECT_EQ(ShxFontOf(U"RomanS"), "romans.shx");
  EXPECT_EQ(ShxFontOf(U"Arial"), "simplex.shx");
  EXPECT_EQ(ShxFontOf(U"Courier New"), "monotxt.shx");
  EXPECT_EQ(ShxFontOf(U"Wingdings"), "txt.shx");
  EXPECT_EQ(ColorIndexOf(0x0000FF), 1);  // red, as 0x00BBGGRR
  EXPECT_EQ(ColorIndexOf(0x808080), 8);
}

std::vector<Vector2D> ArcPoints(double cx, double cy, double r, double from, double to, int chords) {
  std::vector<Vector2D> points;
  for (int i = 0; i <= chords; ++i) {
    const double a = from + (to - from) * i / chords;
    // Stored as single-precision floats, as the file keeps them.
    points.push_back({static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a))});
  }
  return points;
}

TEST(DxfPieces, TessellatedArcsBecomeBulges) {
  const double pi = 3.141592653589793;
  // A slot: a straight run, a half circle of 12 chords, and back.
  std::vector<Vector2D> slot = {{0, 0}, {10, 0}};
  for (const Vector2D& p : ArcPoints(10, 5, 5, -pi / 2, pi / 2, 12)) if (p.x != 10 || p.y != 0) slot.push_back(p);
  slot.push_back({0, 10});
  const std::vector<PolylineVertex> v = WithBulges(slot);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].bulge, 0);
  EXPECT_NEAR(v[1].bulge, 1.0, 1e-6);  // tan(180 degrees / 4), counter-clockwise
  EXPECT_NEAR(v[2].x, 10, 1e-5);
  EXPECT_NEAR(v[2].y, 10, 1e-5);
  EXPECT_EQ(v[3].bulge, 0);

  // Clockwise arcs bulge the other way; a whole circle is cut so that no segment closes on itself.
  const std::vector<PolylineVertex> cw = WithBulges(ArcPoints(0, 0, 3, pi, 0, 8));
  ASSERT_EQ(cw.size(), 2u);
  EXPECT_NEAR(cw[0].bulge, -1.0, 1e-6);
  const std::vector<PolylineVertex> circle = WithBulges(ArcPoints(0, 0, 3, 0, 2 * pi, 24));
  EXPECT_GT(circle.size(), 2u);
  for (std::size_t i = 0; i + 1 < circle.size(); ++i) EXPECT_LT(std::fabs(circle[i].bulge), 1.0 + 1e-9);

  // Rectangles, coarse polygons and zigzags keep their corners.
  const struct {
    std::vector<Vector2D> points;
  } kept[] = {
      {{{0, 0}, {4, 0}, {4, 2}, {0, 2}, {0, 0}}},
      {ArcPoints(0, 0, 1, 0, 2 * pi, 8)},  // an octagon turns 45 degrees a corner
      {{{0, 0}, {1, 0.1}, {2, 0}, {3, 0.1}, {4, 0}, {5, 0.1}}},
      {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
  };
  for (const auto& k : kept) {
    const std::vector<PolylineVertex> out = WithBulges(k.points);
    ASSERT_EQ(out.size(), k.points.size());
    for (const PolylineVertex& p : out) EXPECT_EQ(p.bulge, 0);
  }
}

}  // namespace
}  // namespace qdwexport
