// The raster output's own fill and stroke coverage against cairo's, which draws the same
// shapes exactly but in time that grows with their crossings squared.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "coverage.h"
#include "stroke_raster.h"

namespace qdw::host {
namespace {

constexpr int kSize = 200;
constexpr double kPi = 3.141592653589793;

using Image = std::vector<int>;  // coverage 0 to 255 per pixel

// cairo's coverage of what draw puts on a cairo context.
template <class Draw>
Image Reference(Draw draw) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSize, kSize);
  cairo_t* cr = cairo_create(surface);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  Image image(kSize * kSize);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) image[y * kSize + x] = data[y * cairo_image_surface_get_stride(surface) + x];
  cairo_surface_destroy(surface);
  return image;
}

template <class Engine>
Image Ours(Engine& engine) {
  Image image(kSize * kSize, 0);
  auto paint = [&](int y, int x0, int x1, const std::uint8_t* alpha) {
    ASSERT_TRUE(y >= 0 && y < kSize && x0 >= 0 && x1 <= kSize && x0 < x1);
    for (int x = x0; x < x1; ++x) image[y * kSize + x] = std::max(image[y * kSize + x], int{alpha[x - x0]});
  };
  if constexpr (std::is_same_v<Engine, Coverage>) engine.Sweep(paint);
  else engine.Flush(paint);
  return image;
}

// The two agree away from edges, and at edges within the difference of their ways of
// sampling.
void ExpectAlike(const Image& ours, const Image& reference) {
  int far = 0, inside = 0;
  double total = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const int d = std::abs(ours[i] - reference[i]);
    total += d;
    far += d > 96;
    inside += reference[i] == 255;
  }
  EXPECT_GT(inside, 100);
  EXPECT_LT(total / static_cast<double>(ours.size()), 2.5);
  EXPECT_LT(far, static_cast<int>(ours.size() / 400));
}

void Path(cairo_t* cr, const std::vector<DPoint>& points) {
  cairo_move_to(cr, points[0].x, points[0].y);
  for (const DPoint& p : points) cairo_line_to(cr, p.x, p.y);
}

TEST(RasterTest, FillsUnderTheNonZeroRule) {
  // A concave outline with a hole wound the other way (as a glyph's), and a star whose middle
  // is wound twice.
  const std::vector<DPoint> outer = {{20, 20}, {180, 20}, {180, 180}, {100, 120}, {20, 180}};
  const std::vector<DPoint> hole = {{60, 40}, {60, 80}, {140, 80}, {140, 40}};
  std::vector<DPoint> starPoints;
  for (int i = 0; i < 5; ++i) starPoints.push_back({100 + 60 * std::cos(i * 4 * kPi / 5), 130 + 60 * std::sin(i * 4 * kPi / 5)});
  const std::vector<DPoint> star = starPoints;
  for (bool antialias : {true, false}) {
    SCOPED_TRACE(antialias);
    Coverage coverage(kSize, kSize, antialias);
    coverage.AddContour(outer.data(), outer.size());
    coverage.AddContour(hole.data(), hole.size());
    coverage.AddContour(star.data(), star.size());
    ExpectAlike(Ours(coverage), Reference([&](cairo_t* cr) {
                  if (!antialias) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
                  for (const std::vector<DPoint>* c : {&outer, &hole, &star}) Path(cr, *c), cairo_close_path(cr);
                  cairo_fill(cr);
                }));
  }
}

// Thousands of random points: every row crosses the polygon's edges about a thousand times.
TEST(RasterTest, FillsASelfCrossingPolygonOfManyPoints) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> at(10, kSize - 10);
  std::vector<DPoint> points(3000);
  for (DPoint& p : points) p = {at(random), at(random)};
  Coverage coverage(kSize, kSize, true);
  coverage.AddContour(points.data(), points.size());
  ExpectAlike(Ours(coverage), Reference([&](cairo_t* cr) {
                Path(cr, points);
                cairo_fill(cr);
              }));
}

// Round joins and caps, butt-ended dashes, hairlines and thick lines, crossing lines of one
// batch drawn as their union.
TEST(RasterTest, StrokesMatchTheirExactOutline) {
  const std::vector<DPoint> zigzag = {{20, 30}, {60, 90}, {100, 25}, {110, 100}, {190, 60}};
  const std::vector<DPoint> square = {{30, 120}, {90, 120}, {90, 180}, {30, 180}};
  const std::vector<DPoint> cross = {{120, 110}, {190, 190}};
  const std::vector<DPoint> crossBack = {{190, 110}, {120, 190}};
  const std::vector<DPoint> dot = {{160, 20}, {160, 20}};
  const std::vector<double> dashes = {12, 6};
  struct Stroke {
    const std::vector<DPoint>* points;
    bool closed;
    double width;
    bool dashed;
  } strokes[] = {{&zigzag, false, 7, false}, {&square, true, 3, true}, {&cross, false, 1, false},
                 {&crossBack, false, 0.6, false}, {&dot, false, 8, false}};
  StrokeRaster raster(kSize, kSize, true);
  for (const Stroke& s : strokes)
    raster.AddPolyline(s.points->data(), s.points->size(), s.closed, s.width, s.dashed ? dashes : std::vector<double>{});
  ExpectAlike(Ours(raster), Reference([&](cairo_t* cr) {
                for (const Stroke& s : strokes) {
                  Path(cr, *s.points);
                  if (s.closed) cairo_close_path(cr);
                  cairo_set_line_width(cr, s.width);
                  cairo_set_line_cap(cr, s.dashed ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_ROUND);
                  cairo_set_dash(cr, s.dashed ? dashes.data() : nullptr, s.dashed ? 2 : 0, 0);
                  cairo_stroke(cr);
                }
              }));
  // A flush starts a new batch. Lines reaching far beyond the page draw as their part on it
  // (a dashed one costing no more than the page's worth of dashes).
  EXPECT_TRUE(raster.Empty());
  const DPoint dashedFar[2] = {{-1e9, 100}, {1e9, 100}}, solidFar[2] = {{-1e9, -1e9 + 50}, {1e9, 1e9 + 50}};
  raster.AddPolyline(dashedFar, 2, false, 2, {0.5, 0.5});
  raster.AddPolyline(solidFar, 2, false, 2, {});
  const Image lines = Ours(raster);
  EXPECT_GT(lines[100 * kSize + 100] + lines[100 * kSize + 101], 100);
  EXPECT_GT(lines[150 * kSize + 100], 200);  // on the diagonal y = x + 50
  EXPECT_EQ(lines[150 * kSize + 104], 0);  // 2.8 units off it
}

}  // namespace
}  // namespace qdw::host
