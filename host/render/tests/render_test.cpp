#include "host/render/render.h"
#include "host/render/svg_canvas.h"
#include "page_colors.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/graphics/graphics.h"
#include "host/testing/render_testing.h"
#include "host/testing/sample_drawing.h"

namespace qdw::host {
namespace {

using testing::Output;
using testing::Pixel;
using testing::Png;
using testing::WithoutBlanks;

// Reddish: a one-pixel line on a pixel edge covers two pixels half.
bool IsRed(Pixel p) { return p.r > 200 && p.g < 160 && p.b < 160; }
bool IsWhite(Pixel p) { return p.r > 245 && p.g > 245 && p.b > 245; }
bool IsDark(Pixel p) { return p.r < 128 && p.g < 128 && p.b < 160; }

class RenderTest : public ::testing::Test {
 protected:
  RenderTest() : g(tree) {
    tree.SetErrorHandler([this](const std::string& m) { errors.push_back(m); });
    dir = std::filesystem::temp_directory_path() / ("qdw_render_" + std::to_string(::getpid()) + "_" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    // A 100 x 100 world window drawn 200 pixels wide: world (x, y) is pixel (2x, 200 - 2y).
    options.width = 200;
    options.window = std::array<double, 4>{0, 100, 0, 100};
  }
  ~RenderTest() override {
    // QDW_KEEP_RENDERS=dir keeps the images for a look.
    if (const char* keep = std::getenv("QDW_KEEP_RENDERS"))
      for (const auto& entry : std::filesystem::directory_iterator(dir))
        std::filesystem::copy_file(entry.path(),
                                   std::filesystem::path(keep) / (dir.filename().string() + "_" + entry.path().filename().string()),
                                   std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove_all(dir);
  }

  std::string Render(const std::string& segment, const std::string& name = "out.png") {
    const std::string file = (dir / name).string();
    OutputFormat format;
    EXPECT_TRUE(FormatFromPath(file, &format));
    std::string error;
    EXPECT_TRUE(RenderToFile(tree, segment, format, file, options, &error)) << error;
    return file;
  }
  void Line(float x0, float y0, float x1, float y1) {
    const float p[6] = {x0, y0, 0, x1, y1, 0};
    g.InsertPolyline(2, p);
  }
  void Square(float x0, float y0, float size, float z) {
    const float p[12] = {x0, y0, z, x0 + size, y0, z, x0 + size, y0 + size, z, x0, y0 + size, z};
    const int faces[5] = {4, 0, 1, 2, 3};
    g.KInsertShell(4, p, 5, faces);
  }

  SegmentTree tree;
  Graphics g;
  std::vector<std::string> errors;
  std::filesystem::path dir;
  RenderOptions options;
};

TEST_F(RenderTest, LineColourWeightAndClipRegion) {
  g.OpenSegment("/sheet");
  g.OpenSegment("red");
  g.SetColorByValue("geometry", "RGB", 1, 0, 0);
  g.SetLineWeight(3);
  Line(10, 50, 90, 50);
  g.CloseSegment();
  g.OpenSegment("clipped");
  g.SetColor("lines=red");
  const float clip[15] = {0, 0, 0, 50, 0, 0, 50, 100, 0, 0, 100, 0, 0, 0, 0};
  g.SetPolygonalClipRegion(5, clip, "world");
  Line(10, 20, 90, 20);
  g.CloseSegment();
  g.CloseSegment();
  Png png(Render("/sheet"));
  ASSERT_TRUE(png.Ok());
  EXPECT_EQ(png.Width(), 200);
  EXPECT_EQ(png.Height(), 200);
  EXPECT_TRUE(IsRed(png.At(100, 100)));
  EXPECT_TRUE(IsRed(png.At(100, 101)));   // three pixels wide
  EXPECT_TRUE(IsWhite(png.At(100, 90)));
  EXPECT_TRUE(IsWhite(png.At(10, 100)));  // beyond the end
  EXPECT_TRUE(IsRed(png.At(60, 160)));    // inside the clip region
  EXPECT_TRUE(IsWhite(png.At(140, 160))); // outside it
  EXPECT_TRUE(errors.empty());
}

TEST_F(RenderTest, HiddenAndLockedSegmentsDrawNothing) {
  g.OpenSegment("/sheet");
  g.SetColor("lines=red");
  g.OpenSegment("hidden");
  g.SetVisibility("lines=off");
  Line(10, 80, 90, 80);
  g.CloseSegment();
  g.OpenSegment("locked");
  g.SetVisibility("everything=off");
  g.SetRenderingOptions("attribute lock=visibility");
  g.OpenSegment("tries to show");
  g.SetVisibility("everything=on");
  Line(10, 50, 90, 50);
  g.CloseSegment();
  g.CloseSegment();
  g.OpenSegment("shown");
  Line(10, 20, 90, 20);
  g.CloseSegment();
  g.CloseSegment();
  Png png(Render("/sheet"));
  ASSERT_TRUE(png.Ok());
  EXPECT_TRUE(IsWhite(png.At(100, 40)));
  EXPECT_TRUE(IsWhite(png.At(100, 100)));
  EXPECT_TRUE(IsRed(png.At(100, 160)));
}

TEST_F(RenderTest, NearFaceCoversFarFace) {
  g.OpenSegment("/scene");
  g.SetHandedness("right");  // the viewer looks down -z: larger z is nearer
  g.OpenSegment("near");
  g.SetColor("faces=red");
  Square(20, 20, 40, 10);
  g.CloseSegment();
  g.OpenSegment("far");  // drawn later in tree order, yet behind
  g.SetColor("faces=(r=0 g=0 b=1)");
  Square(40, 40, 40, 0);
  g.CloseSegment();
  g.CloseSegment();
  {
    Png png(Render("/scene"));
    ASSERT_TRUE(png.Ok());
    const Pixel overlap = png.At(100, 100);  // world (50, 50) lies in both squares
    EXPECT_GT(overlap.r, 100);
    EXPECT_LT(overlap.b, 60);
    const Pixel farOnly = png.At(140, 60);  // world (70, 70)
    EXPECT_GT(farOnly.b, 100);
    EXPECT_LT(farOnly.r, 60);
  }
  g.OpenSegment("/scene");
  g.SetHandedness("left");  // now smaller z is nearer
  g.CloseSegment();
  Png png(Render("/scene", "left.png"));
  EXPECT_GT(png.At(100, 100).b, 100);
}

TEST_F(RenderTest, ShellsShadeByNormalsUnderIncludesAndMatrices) {
  g.OpenSegment("/library/cube");
  g.SetColor("faces=(r=0 g=1 b=0)");  // not inherited through an include
  const HKey cube = g.KOpenSegment("body");
  g.SetColor("faces = (diffuse = (r=1 g=0 b=0))");
  testing::InsertCube(g, 20);
  g.CloseSegment();
  g.CloseSegment();
  g.RenumberKey(cube, 99, "global");
  g.OpenSegment("/scene");
  g.SetHandedness("right");
  g.SetVisibility("edges=off");
  g.OpenSegment("a");
  g.TranslateObject(10, 10, 0);
  g.IncludeSegmentByKey(99);
  g.CloseSegment();
  g.OpenSegment("b");
  g.TranslateObject(60, 60, 0);
  g.IncludeSegmentByKey(99);
  g.CloseSegment();
  g.CloseSegment();
  Png png(Render("/scene"));
  ASSERT_TRUE(png.Ok());
  // The included cube's own colour applies; its top face (normal +z) is lit, not black.
  for (auto [x, y] : {std::pair{40, 160}, std::pair{140, 60}}) {
    const Pixel p = png.At(x, y);
    EXPECT_GT(p.r, 150) << x << "," << y;
    EXPECT_LT(p.g, 40) << x << "," << y;
  }
  EXPECT_TRUE(IsWhite(png.At(100, 100)));
}

TEST_F(RenderTest, StrokeAndOutlineTextWithUnderline) {
  g.OpenSegment("/sheet");
  g.OpenSegment("text--1");
  g.SetTextFont("transforms=off, name=(RomanS,RomanS-gdi-vector), rotation=follow path, size=20 oru");
  g.SetTextAlignment(".");
  g.SetCallback("draw text = KVUnderlineText");
  g.InsertText(10, 60, 0, "HH");
  g.CloseSegment();
  g.OpenSegment("text--2");
  g.SetTextFont("name=(Arial,Arial-gdi-vector), size=20 oru, transforms=off");
  g.SetTextAlignment(".");
  g.InsertText(10, 20, 0, "H");
  g.CloseSegment();
  g.CloseSegment();
  Png png(Render("/sheet"));
  ASSERT_TRUE(png.Ok());
  // The first H's left stem runs from the baseline (y 60) to the cap line (y 80).
  int dark = 0;
  for (int y = 42; y <= 78; ++y)
    for (int x = 20; x <= 34; ++x) dark += IsDark(png.At(x, y));
  EXPECT_GT(dark, 20);
  // The underline lies below the baseline, under both letters.
  const int underlineY = 200 - 2 * 56;
  bool underline = false;
  for (int y = underlineY - 3; y <= underlineY + 3; ++y) underline = underline || IsDark(png.At(60, y));
  EXPECT_TRUE(underline);
  // The outline H fills pixels around world (12, 30).
  dark = 0;
  for (int y = 130; y <= 160; ++y)
    for (int x = 20; x <= 60; ++x) dark += IsDark(png.At(x, y));
  EXPECT_GT(dark, 40);
  EXPECT_TRUE(IsWhite(png.At(180, 20)));
}

TEST_F(RenderTest, PatternedLinesHaveGaps) {
  g.OpenSegment("/sheet");
  g.SetColor("lines=red");
  g.SetLinePattern("- -");
  g.SetCallback("draw 3d polyline = KVDrawFontPolyline");
  Line(0, 50, 100, 50);
  g.CloseSegment();
  Png png(Render("/sheet"));
  int red = 0, white = 0;
  for (int x = 5; x < 195; ++x) (IsRed(png.At(x, 100)) ? red : white) += IsRed(png.At(x, 100)) || IsWhite(png.At(x, 100));
  EXPECT_GT(red, 40);
  EXPECT_GT(white, 40);
}

TEST_F(RenderTest, FitsTheVisibleGeometryWithoutAWindow) {
  g.OpenSegment("/sheet");
  g.SetColor("lines=red");
  g.SetLineWeight(2);
  Line(1000, 2000, 1100, 2000);
  Line(1000, 2000, 1000, 2100);
  g.OpenSegment("hidden");
  g.SetVisibility("off");
  Line(-5000, -5000, 9000, 9000);  // invisible geometry does not widen the view
  g.CloseSegment();
  g.CloseSegment();
  options.window.reset();
  options.margin = 0.1;
  Png png(Render("/sheet"));
  ASSERT_TRUE(png.Ok());
  EXPECT_EQ(png.Height(), 200);
  // 100 world units with 10 on each side over 200 pixels: the corner is at pixel (16, 184).
  EXPECT_TRUE(IsRed(png.At(100, 183)));
  EXPECT_TRUE(IsRed(png.At(17, 100)));
}

TEST_F(RenderTest, SvgAndMultiPagePdf) {
  const HKey root = g.KOpenSegment("/model");
  testing::BuildTwoSheetDocument(g);
  g.CloseSegment();
  ASSERT_TRUE(errors.empty()) << errors.front();
  options.window.reset();
  const std::string svg = Render("/model/sheet1", "sheet.svg");
  std::ifstream in(svg);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("<svg"), std::string::npos);
  EXPECT_NE(text.str().find("<path d=\"M"), std::string::npos);
  EXPECT_NE(text.str().find("</svg>"), std::string::npos);
  // The hidden, locked sheet draws nothing at all.
  const std::string hidden = Render("/model/sheet0", "hidden.svg");
  std::ifstream hiddenIn(hidden);
  std::stringstream hiddenText;
  hiddenText << hiddenIn.rdbuf();
  EXPECT_EQ(hiddenText.str().find("<path"), std::string::npos);

  const std::string pdf = (dir / "pages.pdf").string();
  std::string error;
  ASSERT_TRUE(RenderPdfPages(tree, {"/model/sheet0", "/model/sheet1"}, pdf, options, &error)) << error;
  std::ifstream pdfIn(pdf, std::ios::binary);
  std::stringstream pdfText;
  pdfText << pdfIn.rdbuf();
  EXPECT_EQ(pdfText.str().rfind("%PDF", 0), 0u);
  EXPECT_NE(pdfText.str().find("/Count 2"), std::string::npos);
  (void)root;
}

TEST_F(RenderTest, UntrustedTreesNeitherCrashNorHang) {
  g.OpenSegment("/a");
  const HKey a = g.KOpenSegment("x");
  g.CloseSegment();
  const HKey b = g.KOpenSegment("/b");
  g.IncludeSegmentByKey(a);
  const float nan = std::nanf("");
  const float bad[6] = {nan, 0, 0, 1, 1, 0};
  g.InsertPolyline(2, bad);
  g.InsertText(nan, 0, 0, "nan");
  g.CloseSegment();
  g.OpenSegmentByKey(a);
  g.IncludeSegmentByKey(b);  // a cycle through includes
  g.SetColor("lines=red");
  Line(10, 10, 90, 90);
  g.CloseSegment();
  Png png(Render("/b"));
  ASSERT_TRUE(png.Ok());
  EXPECT_TRUE(IsRed(png.At(99, 100)));
  options.window.reset();
  Render("/a", "fit.svg");
}

TEST_F(RenderTest, FailuresLeaveNoFile) {
  std::string error;
  const std::string missingDir = (dir / "no/such/dir/out.png").string();
  g.OpenSegment("/s");
  Line(0, 0, 1, 1);
  g.CloseSegment();
  EXPECT_FALSE(RenderToFile(tree, "/s", OutputFormat::kPng, missingDir, options, &error));
  EXPECT_FALSE(error.empty());
  const std::string file = (dir / "none.svg").string();
  EXPECT_FALSE(RenderToFile(tree, "/nowhere", OutputFormat::kSvg, file, options, &error));
  options.width = 1e9;
  EXPECT_FALSE(RenderToFile(tree, "/s", OutputFormat::kPng, (dir / "huge.png").string(), options, &error));
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  options.width = 200;
  for (const OutputFormat format : {OutputFormat::kSvg, OutputFormat::kPng, OutputFormat::kPdf}) {
    EXPECT_FALSE(RenderToFile(tree, "/s", format, missingDir, options, &error));
    EXPECT_NE(error.find(missingDir), std::string::npos) << error;
  }
}

// Links planted at the output and at names a writer could be expected to use are replaced or
// left alone, never written through.
TEST_F(RenderTest, OutputsNeverWriteThroughPlantedLinks) {
  g.OpenSegment("/s");
  Line(0, 0, 100, 100);
  g.CloseSegment();
  const auto victim = dir / "victim";
  std::ofstream(victim) << "keep me";
  for (const char* name : {"out.svg", "out.png", "out.pdf"}) {
    SCOPED_TRACE(name);
    const auto out = dir / name;
    std::filesystem::create_symlink(victim, out);
    std::filesystem::create_symlink(victim, out.string() + ".tmp" + std::to_string(::getpid()));
    const std::string file = Render("/s", name);
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_GT(std::filesystem::file_size(file), 100u);
  }
  std::ifstream in(victim);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "keep me");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 7);  // the outputs, the links
}

}  // namespace
}  // namespace qdw::host

namespace qdw::host {
namespace {

TEST_F(RenderTest, DeepAndExplodingIncludesStopEarly) {
  // Chains of deep trees, each deepest segment including the next tree.
  std::vector<HKey> tops;
  for (int t = 0; t < 4; ++t) {
    const std::string name = "/deep" + std::to_string(t);
    tops.push_back(g.KOpenSegment(name.c_str()));
    int opened = 1;
    while (opened < 400 && g.KOpenSegment("d") != host_api::kInvalidKey) ++opened;
    g.SetColor("lines=red");
    Line(10, 10, 90, 90);
    if (t > 0) g.IncludeSegmentByKey(tops[t - 1]);
    for (int i = 0; i < opened; ++i) g.CloseSegment();
  }
  Render("/deep3", "deep.png");
  // Each level includes the next one twice: 2^30 paths, cut short by the walk's budget.
  HKey below = g.KOpenSegment("/fan/level0");
  Line(10, 10, 90, 90);
  g.CloseSegment();
  for (int level = 1; level < 30; ++level) {
    const std::string name = "/fan/level" + std::to_string(level);
    const HKey key = g.KOpenSegment(name.c_str());
    g.IncludeSegmentByKey(below);
    g.IncludeSegmentByKey(below);
    g.CloseSegment();
    below = key;
  }
  Render("/fan/level29", "fan.svg");
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace qdw::host

namespace qdw::host {
namespace {

// A sheet with the kinds of content a drawing holds, in the add-in's segment shapes.
TEST_F(RenderTest, SampleSheet) {
  g.OpenSegment("/sheet/View0/2DModel");
  g.SetColor("everything=black");
  g.SetVisibility("everything=on,markers=off,lights=off");
  g.SetHeuristics("no hidden surfaces");
  g.OpenSegment("LayerDefault/General2D/GeoBlock0");
  int opened;
  testing::OpenAttributeSegments(g, 0, 0, 1, 2, nullptr, &opened);
  const float a0[3] = {70, 50, 0}, a1[3] = {50, 70, 0}, a2[3] = {30, 50, 0}, a3[3] = {50, 30, 0};
  g.InsertCircularArc(a0, a1, a2);
  g.InsertCircularArc(a0, a3, a2);
  testing::CloseSegments(g, opened);
  testing::OpenAttributeSegments(g, 0, 0.5f, 0, 1, "center", &opened);
  Line(20, 50, 80, 50);
  Line(50, 20, 50, 80);
  testing::CloseSegments(g, opened);
  testing::OpenAttributeSegments(g, 1, 0.8f, 0.6f, 0, nullptr, &opened);
  g.SetHeuristics("concave polygons");
  const float poly[15] = {75, 75, 0, 95, 75, 0, 95, 95, 0, 85, 85, 0, 75, 95, 0};
  g.InsertPolygon(5, poly);
  testing::CloseSegments(g, opened);
  testing::InsertTextRun(g, 1, "RomanS", 5, 5, 8, "Scale 1:2");
  testing::InsertTextRun(g, 2, "Arial", 5, 5, 90, "Part 7");
  // A symbol run: flatness, position and diameter signs.
  const HKey symbols = testing::InsertTextRun(g, 3, "tcgdt", 6, 55, 8, "cjn\xDA");
  g.OpenSegmentByKey(symbols);
  g.SetColorByValue("text", "RGB", 1, 0, 0);
  g.CloseSegment();
  const HKey rotated = testing::InsertTextRun(g, 4, "RomanD", 4, 97, 20, "Vertical");
  g.OpenSegmentByKey(rotated);
  g.SetTextPath(0, 1, 0);
  g.CloseSegment();
  g.CloseSegment();
  g.CloseSegment();
  ASSERT_TRUE(errors.empty()) << errors.front();
  options.width = 400;
  Png png(Render("/sheet", "sample.png"));
  ASSERT_TRUE(png.Ok());
  int onCircle = 0;  // around the circle's point at 45 degrees, (256.6, 143.4) on the image
  for (int x = 254; x <= 259; ++x)
    for (int y = 141; y <= 146; ++y) onCircle += png.At(x, y).b > 150 && png.At(x, y).r < 100;
  EXPECT_GE(onCircle, 3);
  const Pixel fill = png.At(4 * 80, 400 - 4 * 78);   // inside the polygon
  EXPECT_GT(fill.r, 200);
  EXPECT_LT(fill.b, 200);
  EXPECT_TRUE(IsWhite(png.At(4 * 88, 400 - 4 * 93)));  // in its notch
  Render("/sheet", "sample.svg");
  Render("/sheet", "sample.pdf");
}

}  // namespace
}  // namespace qdw::host

namespace qdw::host {
namespace {

TEST_F(RenderTest, ImagesShowAtTheirPoint) {
  std::vector<std::uint8_t> pixels(8 * 8 * 3);
  for (std::size_t i = 0; i < pixels.size(); i += 3) pixels[i] = 255;  // red
  g.OpenSegment("/sheet");
  g.KInsertImage(50, 50, 0, "rgb", 8, 8, pixels.data());
  Line(0, 0, 1, 1);
  g.CloseSegment();
  Png png(Render("/sheet"));
  EXPECT_TRUE(IsRed(png.At(100, 100)));
  EXPECT_TRUE(IsWhite(png.At(110, 100)));
  const std::string svg = Render("/sheet", "image.svg");
  std::ifstream in(svg);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("href=\"data:image/png;base64,iVBORw0KGgo"), std::string::npos);
}

}  // namespace
}  // namespace qdw::host

namespace qdw::host {
namespace {

// An isometric view of a cube: three faces seen, each shaded by its own normal; the hidden
// three never show.
TEST_F(RenderTest, FacesSeenEdgeOnLeaveNoLine) {
  g.OpenSegment("/scene");
  g.SetHandedness("right");
  g.SetVisibility("edges=off");
  g.SetColor("faces=black");
  // A face in the plane y = 50, seen exactly edge-on, and one at y = 20 facing the viewer.
  const float edgeOn[12] = {20, 50, 0, 80, 50, 0, 80, 50, 20, 20, 50, 20};
  const float faceOn[12] = {20, 10, 0, 80, 10, 0, 80, 20, 0, 20, 20, 0};
  const int faces[5] = {4, 0, 1, 2, 3};
  g.KInsertShell(4, edgeOn, 5, faces);
  g.KInsertShell(4, faceOn, 5, faces);
  g.CloseSegment();
  Png png(Render("/scene"));
  ASSERT_TRUE(png.Ok());
  for (int y = 98; y <= 102; ++y) EXPECT_TRUE(IsWhite(png.At(100, y))) << y;
  EXPECT_TRUE(IsDark(png.At(100, 170)));
}

TEST_F(RenderTest, FacesTurnedAwayLieBehindFacesTurnedTowardsTheViewer) {
  g.OpenSegment("/scene");
  g.SetHandedness("right");
  g.SetVisibility("edges=off");
  const int faces[5] = {4, 0, 1, 2, 3};
  // The underside of a body: a large slanted face, z = 0.4 x, its normal pointing away. Its
  // mean depth (20) is nearer than that of the small top face (10), which lies above it.
  g.OpenSegment("underside");
  g.SetColor("faces=(r=0 g=0 b=1)");
  const float slanted[12] = {0, 0, 0, 100, 0, 40, 100, 100, 40, 0, 100, 0};
  const HKey under = g.KInsertShell(4, slanted, 5, faces);
  float away[12];
  for (int i = 0; i < 4; ++i) away[3 * i] = 0.37f, away[3 * i + 1] = 0, away[3 * i + 2] = -0.93f;
  g.MSetVertexNormals(under, 0, 4, away);
  g.CloseSegment();
  g.OpenSegment("top");
  g.SetColor("faces=red");
  const float top[12] = {0, 40, 10, 20, 40, 10, 20, 60, 10, 0, 60, 10};
  const HKey upper = g.KInsertShell(4, top, 5, faces);
  const float towards[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  g.MSetVertexNormals(upper, 0, 4, towards);
  g.CloseSegment();
  g.CloseSegment();
  Png png(Render("/scene"));
  ASSERT_TRUE(png.Ok());
  EXPECT_TRUE(IsRed(png.At(20, 100)));  // world (10, 50): the top face
  EXPECT_GT(png.At(120, 100).b, 100);   // world (60, 50): the underside alone
}

TEST_F(RenderTest, RotatedCubeShowsThreeShades) {
  g.OpenSegment("/view");
  g.SetHandedness("right");
  g.SetVisibility("edges=off");
  g.OpenSegment("3DModel");
  const double a = std::atan(1.0), b = std::atan(std::sqrt(2.0));
  // Turn about z by 45 degrees, then tilt about x so the (1, 1, 1) corner faces the viewer.
  const float rz[16] = {float(std::cos(a)), float(std::sin(a)), 0, 0, float(-std::sin(a)), float(std::cos(a)), 0, 0,
                        0, 0, 1, 0, 0, 0, 0, 1};
  const float rx[16] = {1, 0, 0, 0, 0, float(std::cos(b)), float(std::sin(b)), 0,
                        0, float(-std::sin(b)), float(std::cos(b)), 0, 0, 0, 0, 1};
  g.TranslateObject(-15, -15, -15);
  g.AppendModellingMatrix(rz);
  g.AppendModellingMatrix(rx);
  g.TranslateObject(50, 50, 0);
  g.SetColor("faces=(diffuse=(r=0.2 g=0.6 b=1))");
  testing::InsertCube(g, 30);
  g.CloseSegment();
  g.CloseSegment();
  Png png(Render("/view"));
  ASSERT_TRUE(png.Ok());
  // The x and y faces show above the corner at the image's centre, the z face below it.
  const Pixel left = png.At(75, 90), right = png.At(125, 90), bottom = png.At(100, 130);
  for (const Pixel& p : {left, right, bottom}) {
    EXPECT_FALSE(IsWhite(p));
    EXPECT_GT(p.b, p.r);
  }
  EXPECT_NE(left.b, right.b);
  EXPECT_NE(left.b, bottom.b);
  EXPECT_NE(right.b, bottom.b);
  EXPECT_TRUE(IsWhite(png.At(20, 20)));
}

}  // namespace
}  // namespace qdw::host

namespace qdw::host {
namespace {

constexpr double kTurn = 2 * 3.141592653589793;

// The stroked paths of an SVG file, each as its commands: a letter and its numbers.
struct PathCommand {
  char op;
  std::vector<double> args;
};
std::vector<std::vector<PathCommand>> StrokedPaths(const std::string& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string svg = text.str();
  std::vector<std::vector<PathCommand>> paths;
  for (std::size_t at = svg.find("<path d=\""); at != std::string::npos; at = svg.find("<path d=\"", at + 1)) {
    const std::size_t begin = at + 9, end = svg.find('"', begin);
    const std::string d = svg.substr(begin, end - begin);
    std::vector<PathCommand> path;
    for (std::size_t i = 0; i < d.size();) {
      if (std::isalpha(static_cast<unsigned char>(d[i]))) {
        path.push_back({d[i++], {}});
      } else if (d[i] == ' ') {
        ++i;
      } else {
        char* next = nullptr;
        path.back().args.push_back(std::strtod(d.c_str() + i, &next));
        i = static_cast<std::size_t>(next - d.c_str());
      }
    }
    paths.push_back(path);
  }
  return paths;
}

class ArcRenderTest : public RenderTest {
 protected:
  // A circle of radius 20 about world (50, 50) as the two half arcs the scene builder makes,
  // and a quarter arc of radius 10 about (50, 50) turning clockwise from (60, 50) to (50, 40).
  void Shapes(bool quarter) {
    const float a[3] = {70, 50, 0}, b[3] = {50, 70, 0}, c[3] = {30, 50, 0};
    const float d[3] = {50, 30, 0};
    g.InsertCircularArc(a, b, c);
    g.InsertCircularArc(c, d, a);
    if (quarter) {
      const float s[3] = {60, 50, 0}, m[3] = {50 + 7.0710678f, 50 - 7.0710678f, 0}, e[3] = {50, 40, 0};
      g.InsertCircularArc(s, m, e);
    }
  }
};

TEST_F(ArcRenderTest, ArcsBecomeSvgArcCommands) {
  g.OpenSegment("/sheet");
  Shapes(true);
  g.CloseSegment();
  // World (x, y) is (2x, 200 - 2y) on the page: centre (100, 100), radii 40 and 20.
  const auto paths = StrokedPaths(Render("/sheet", "arcs.svg"));
  ASSERT_EQ(paths.size(), 3u);
  struct Expected {
    double radius;
    double sweepFlag;  // 0: counter-clockwise as seen on the page
    double turn;       // radians, as seen
    double startX, startY, endX, endY;
  };
  const Expected expected[3] = {{40, 0, kTurn / 2, 140, 100, 60, 100},
                                {40, 0, kTurn / 2, 60, 100, 140, 100},
                                {20, 1, kTurn / 4, 120, 100, 100, 120}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& path = paths[i];
    const Expected& e = expected[i];
    ASSERT_GE(path.size(), 2u);
    ASSERT_EQ(path[0].op, 'M');
    EXPECT_NEAR(path[0].args[0], e.startX, 0.01);
    EXPECT_NEAR(path[0].args[1], e.startY, 0.01);
    double turn = 0, x = path[0].args[0], y = path[0].args[1];
    for (std::size_t k = 1; k < path.size(); ++k) {
      ASSERT_EQ(path[k].op, 'A');
      ASSERT_EQ(path[k].args.size(), 7u);
      const auto& arg = path[k].args;
      EXPECT_NEAR(arg[0], e.radius, 0.01);
      EXPECT_NEAR(arg[1], e.radius, 0.01);
      EXPECT_EQ(arg[3], 0);  // small arc
      EXPECT_EQ(arg[4], e.sweepFlag);
      EXPECT_NEAR(std::hypot(arg[5] - 100, arg[6] - 100), e.radius, 0.01);  // on the circle
      turn += std::acos(std::clamp(((x - 100) * (arg[5] - 100) + (y - 100) * (arg[6] - 100)) / (e.radius * e.radius), -1.0, 1.0));
      x = arg[5], y = arg[6];
    }
    EXPECT_NEAR(x, e.endX, 0.01);
    EXPECT_NEAR(y, e.endY, 0.01);
    EXPECT_NEAR(turn, e.turn, 1e-3);
  }
  // The raster output draws the same circle.
  Png png(Render("/sheet"));
  ASSERT_TRUE(png.Ok());
  EXPECT_TRUE(IsDark(png.At(100, 60)));
  EXPECT_TRUE(IsDark(png.At(60, 100)));
  EXPECT_TRUE(IsDark(png.At(128, 128)));  // 40 / sqrt(2) off the centre on the diagonal
  EXPECT_TRUE(IsWhite(png.At(100, 100)));
  EXPECT_TRUE(IsWhite(png.At(100, 70)));
}

TEST_F(ArcRenderTest, SquashedCircleIsTessellatedByItsSizeOnThePage) {
  g.OpenSegment("/sheet");
  g.ScaleObject(1, 0.5, 1);  // about the origin: an ellipse about world (50, 25), radii 20 and 10
  Shapes(false);
  g.CloseSegment();
  // Zooming in makes the same ellipse larger on the page and its polylines finer.
  std::size_t previous = 0;
  for (const double zoom : {1.0, 8.0}) {
    SCOPED_TRACE(zoom);
    options.window = std::array<double, 4>{50 - 50 / zoom, 50 + 50 / zoom, 25 - 50 / zoom, 25 + 50 / zoom};
    const auto paths = StrokedPaths(Render("/sheet", "ellipse.svg"));
    ASSERT_EQ(paths.size(), 2u);
    const double rx = 40 * zoom, ry = 20 * zoom;  // on the page, about (100, 100)
    std::size_t points = 0;
    for (const auto& path : paths) {
      for (std::size_t k = 0; k < path.size(); ++k) {
        ASSERT_EQ(path[k].op, k ? 'L' : 'M');
        const double x = (path[k].args[0] - 100) / rx, y = (path[k].args[1] - 100) / ry;
        EXPECT_NEAR(std::hypot(x, y), 1, 0.01 / ry);
        // Each chord's middle strays from the ellipse by less than a fifth of a unit.
        if (k) {
          const double mx = (path[k].args[0] + path[k - 1].args[0]) / 2 - 100;
          const double my = (path[k].args[1] + path[k - 1].args[1]) / 2 - 100;
          const double scaleToCurve = 1 / std::hypot(mx / rx, my / ry);
          EXPECT_LT(std::hypot(mx, my) * (scaleToCurve - 1), 0.2);
        }
      }
      points += path.size();
    }
    if (zoom == 1) {
      EXPECT_LT(points, 2 * 32u);  // far fewer than 256 a side on a small ellipse
    }
    EXPECT_GT(points, previous);
    previous = points;
  }
}

}  // namespace
}  // namespace qdw::host

namespace qdw::host {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(SvgNumberTest, HundredthsRoundedHalfAwayFromZero) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0.00"},          {-0.004, "0.00"},     {-0.005, "-0.01"},        {0.125, "0.13"},
      {-0.125, "-0.13"},    {2.5, "2.50"},        {12.345, "12.35"},        {99.995, "100.00"},
      {841.68, "841.68"},   {-3.14159, "-3.14"},  {1234567.891, "1234567.89"},
      {1e13, "1000000000000.00"},                 {-1e13, "-1000000000000.00"},
      {std::nan(""), "0.00"}, {HUGE_VAL, "0.00"},
  };
  for (const auto& c : cases) {
    char buffer[64];
    EXPECT_EQ(std::string(buffer, AppendSvgNumber(buffer, c.value)), c.text) << c.value;
  }
}

// Shells and polygons in nested and included segments beside line-only subtrees: drawn the
// same whether the view is fitted (the bounds pass then steers the faces pass) or given.
TEST_F(RenderTest, FacesDrawnAlikeInFittedAndGivenViews) {
  g.OpenSegment("/library/cube");
  const HKey cube = g.KOpenSegment("body");
  g.SetColor("faces=red");
  testing::InsertCube(g, 20);
  g.CloseSegment();
  g.CloseSegment();
  g.OpenSegment("/scene");
  g.SetHandedness("right");
  g.OpenSegment("frame");
  Line(0, 0, 100, 100);  // the extent of the whole scene
  g.OpenSegment("more lines");
  Line(10, 90, 90, 10);
  g.CloseSegment();
  g.CloseSegment();
  g.OpenSegment("parts/a/b");
  g.SetColor("faces=(r=0 g=0 b=1)");
  Square(60, 10, 20, 5);
  g.CloseSegment();
  g.OpenSegment("placed");
  g.TranslateObject(10, 60, 0);
  g.IncludeSegmentByKey(cube);
  g.CloseSegment();
  g.CloseSegment();
  options.margin = 0;
  const std::string given = ReadFile(Render("/scene", "given.svg"));
  options.window.reset();
  const std::string fitted = ReadFile(Render("/scene", "fitted.svg"));
  EXPECT_EQ(fitted, given);
  EXPECT_EQ(Count(given, "<path stroke=\"none\" fill="), 3u);  // the square, the cube's top and bottom
  Png png(Render("/scene"));
  ASSERT_TRUE(png.Ok());
  EXPECT_GT(png.At(140, 160).b, 150);  // world (70, 20): the square
  EXPECT_GT(png.At(40, 60).r, 100);    // world (20, 70): the cube's top
}

// Each glyph's outline is stored once; characters refer to it, placed by their text's
// transform from glyph space (capital height 1, y up) to the page.
TEST_F(RenderTest, SvgTextRefersToOneOutlinePerGlyph) {
  g.OpenSegment("/sheet");
  g.OpenSegment("stroked");
  g.SetTextFont("transforms=off, name=(RomanS,RomanS-gdi-vector), rotation=follow path, size=20 oru");
  g.SetTextAlignment(".");
  g.InsertText(10, 60, 0, "HH");
  g.CloseSegment();
  g.OpenSegment("outline");
  g.SetTextFont("name=(Arial,Arial-gdi-vector), size=10 oru, transforms=off");
  g.SetTextAlignment(".");
  g.SetColor("text=blue");
  g.InsertText(10, 20, 0, "HIH");
  g.CloseSegment();
  g.CloseSegment();
  const std::string svg = ReadFile(Render("/sheet", "text.svg"));
  EXPECT_EQ(Count(svg, "<defs><path id="), 3u);  // H and H, I
  EXPECT_EQ(Count(svg, "<use xlink:href="), 5u);
  // World (10, 60) is page (20, 80); 20 world units are 40 on the page.
  const std::string stroked = "<g transform=\"matrix(40 0 0 -40 20.00 80.00)\" stroke=\"#000000\" stroke-width=\"";
  ASSERT_NE(svg.find(stroked), std::string::npos);
  const double width = std::strtod(svg.c_str() + svg.find(stroked) + stroked.size(), nullptr);
  EXPECT_NEAR(width * 40, std::max(0.75 * 0.75, 20 * 2 * 0.07), 1e-3);  // as wide as drawn directly
  // The second H is placed one advance along, in glyph units to four decimals.
  char advance[32];
  std::snprintf(advance, sizeof advance, "%.4f", tree.Fonts().Resolve({"RomanS"})->GlyphFor('H').advance);
  std::string x = advance;
  while (x.back() == '0') x.pop_back();
  if (x.back() == '.') x.pop_back();
  EXPECT_NE(svg.find("<use xlink:href=\"#g0\" x=\"" + x + "\"/>"), std::string::npos) << x;
  EXPECT_NE(svg.find("<g transform=\"matrix(20 0 0 -20 20.00 160.00)\" fill=\"#0000ff\">"), std::string::npos);
}

// A stroked text squashed by its modelling matrix cannot keep its stroke width through a
// reference; it is drawn as paths, as on raster output.
TEST_F(RenderTest, SquashedStrokedTextIsDrawnAsPaths) {
  g.OpenSegment("/sheet");
  g.SetTextFont("transforms=on, name=RomanS, size=20 oru");
  g.ScaleObject(1, 0.5, 1);
  g.InsertText(10, 60, 0, "H");
  g.CloseSegment();
  const std::string svg = ReadFile(Render("/sheet", "squashed.svg"));
  EXPECT_EQ(svg.find("<use"), std::string::npos);
  EXPECT_NE(svg.find("<path d=\"M"), std::string::npos);
}

}  // namespace
}  // namespace qdw::host

namespace qdw::host {
namespace {

TEST(PageColorsTest, SwapsOnlyTheDocumentsContrastColourAndItsNeighbours) {
  const Rgb white{1, 1, 1}, black{0, 0, 0}, red{1, 0, 0}, navy{0.1f, 0.2f, 0.4f}, cream{1, 1, 0.75f};
  const struct {
    std::optional<Rgb> page, document;
    Rgb color, expected;
  } cases[] = {
      {std::nullopt, black, white, white},                          // the page takes the document's background
      {std::nullopt, std::nullopt, black, black},                   // white page, white document
      {white, black, white, black},
      {white, black, {0.95f, 0.93f, 0.97f}, {0.05f, 0.07f, 0.03f}},  // near-white to near-black
      {white, black, {0.85f, 0.85f, 0.85f}, {0.85f, 0.85f, 0.85f}},  // a light grey is kept
      {white, black, red, red},
      {white, black, black, black},                                 // not the contrast colour
      {black, white, black, white},
      {black, std::nullopt, {0.05f, 0.05f, 0.05f}, {0.95f, 0.95f, 0.95f}},
      {black, white, white, white},
      {navy, black, white, white},                                  // a dark page keeps white
      {cream, black, white, black},                                 // a light one turns it black
  };
  for (const auto& c : cases) {
    const PageColors colors(c.page, c.document);
    const Rgb got = colors(c.color);
    EXPECT_NEAR(got.r, c.expected.r, 1e-6) << c.color.r << " " << c.color.g << " " << c.color.b;
    EXPECT_NEAR(got.g, c.expected.g, 1e-6);
    EXPECT_NEAR(got.b, c.expected.b, 1e-6);
  }
  EXPECT_EQ(PageColors(std::nullopt, black).Page(), black);
  EXPECT_EQ(PageColors(std::nullopt, std::nullopt).Page(), white);
  EXPECT_EQ(PageColors(navy, black).Page(), navy);
}

// The image of an output, read back as pixels: PNG as written, SVG and PDF rasterised at
// the same size.
std::string AsPng(const std::string& file, int width, int height) {
  if (file.ends_with(".png")) return file;
  const std::string png = file + ".png";
  const std::string w = std::to_string(width), h = std::to_string(height);
  const std::string command =
      file.ends_with(".svg")
          ? "rsvg-convert -w " + w + " -h " + h + " -o '" + png + "' '" + file + "'"
          : "pdftoppm -png -singlefile -scale-to-x " + w + " -scale-to-y " + h + " '" + file + "' '" + file + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return png;
}

bool Near(Pixel p, Rgb c, int tolerance) {
  return std::abs(p.r - c.r * 255) <= tolerance && std::abs(p.g - c.g * 255) <= tolerance &&
         std::abs(p.b - c.b * 255) <= tolerance;
}

// A drawing made on a dark screen: white and near-white lines and text on a black background,
// beside a red line.
TEST_F(RenderTest, DarkDrawingsStayVisibleOnEveryPage) {
  g.OpenSegment("/sheet");
  g.SetLineWeight(4);
  g.OpenSegment("white");
  g.SetColor("lines=white, text=white");
  Line(10, 50, 90, 50);
  g.SetTextFont("transforms=off, name=RomanS, size=20 oru");
  g.SetTextAlignment(".");
  g.InsertText(10, 70, 0, "HH");
  g.CloseSegment();
  g.OpenSegment("near white");
  g.SetColorByValue("lines", "RGB", 0.96f, 0.96f, 0.96f);
  Line(10, 30, 90, 30);
  g.CloseSegment();
  g.OpenSegment("red");
  g.SetColor("lines=red");
  Line(10, 10, 90, 10);
  g.CloseSegment();
  g.CloseSegment();
  options.documentBackground = Rgb{0, 0, 0};
  const Rgb black{0, 0, 0}, white{1, 1, 1}, navy{0.1f, 0.2f, 0.4f};
  const struct {
    std::optional<Rgb> page;
    Rgb shownPage, lines;
  } choices[] = {{std::nullopt, black, white}, {white, white, black}, {black, black, white}, {navy, navy, white}};
  for (const auto& choice : choices) {
    options.background = choice.page;
    for (const char* name : {"dark.svg", "dark.png", "dark.pdf"}) {
      SCOPED_TRACE(std::string(name) + " on " + std::to_string(choice.shownPage.b));
      Png png(AsPng(Render("/sheet", name), 200, 200));
      ASSERT_TRUE(png.Ok());
      EXPECT_TRUE(Near(png.At(5, 5), choice.shownPage, 8));
      EXPECT_TRUE(Near(png.At(100, 100), choice.lines, 40));  // world (50, 50)
      EXPECT_TRUE(Near(png.At(100, 140), choice.lines, 60));  // the near-white line at world y 30
      EXPECT_TRUE(IsRed(png.At(100, 180)));
      int text = 0;  // the first H's stem, world (10..17, 70..90)
      for (int y = 22; y <= 58; ++y)
        for (int x = 20; x <= 34; ++x) text += Near(png.At(x, y), choice.lines, 80);
      EXPECT_GT(text, 20);
    }
  }
}

// A drawing on a white background comes out as before: the document's background changes
// nothing.
TEST_F(RenderTest, LightDrawingsAreUnchangedByDefault) {
  g.OpenSegment("/sheet");
  g.SetHeuristics("no hidden surfaces");  // polygons in tree order
  g.SetColor("lines=black");
  Line(10, 50, 90, 50);
  g.OpenSegment("white mask");
  g.SetColor("faces=white");
  const float square[12] = {40, 40, 0, 60, 40, 0, 60, 60, 0, 40, 60, 0};
  g.InsertPolygon(4, square);
  g.CloseSegment();
  g.CloseSegment();
  const std::string before = ReadFile(Render("/sheet", "before.svg"));
  options.documentBackground = Rgb{1, 1, 1};
  EXPECT_EQ(ReadFile(Render("/sheet", "after.svg")), before);
  Png png(Render("/sheet"));
  EXPECT_TRUE(IsWhite(png.At(5, 5)));
  EXPECT_TRUE(IsDark(png.At(60, 100)));
  EXPECT_TRUE(IsWhite(png.At(100, 100)));  // the white polygon covers the line
}


// A filled polygon of many random points crosses itself on every row thousands of times; the
// raster output fills it in time linear in those crossings (it took seconds, growing with the
// points squared).
TEST_F(RenderTest, SelfCrossingPolygonOfManyPointsFills) {
  std::vector<float> points;
  std::uint64_t state = 12345;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>((state >> 40) % 8000) / 100.0f + 10;  // 10 to 90
  };
  for (int i = 0; i < 20000; ++i) points.insert(points.end(), {next(), next(), 0});
  g.OpenSegment("/sheet");
  g.SetHeuristics("no hidden surfaces");
  g.SetColor("faces=red");
  g.SetVisibility("edges=off");
  g.InsertPolygon(20000, points.data());
  g.CloseSegment();
  Png png(Render("/sheet"));
  ASSERT_TRUE(png.Ok());
  EXPECT_TRUE(IsRed(png.At(100, 100)));
  EXPECT_TRUE(IsWhite(png.At(10, 10)));
  EXPECT_TRUE(IsWhite(png.At(190, 190)));
}


// Texts of every kind of face come back from the PDF as their characters, in the order drawn:
// stroke faces, outline faces (embedded as a subset of their font file), the symbol font as
// the signs it stands for, a vertical text, a squashed one (drawn as strokes, its text laid
// over unseen) and one of more than a font's 256 codes.
TEST_F(RenderTest, PdfTextsCanBeFoundAsTheirCharacters) {
  g.OpenSegment("/sheet");
  testing::InsertTextRun(g, 1, "RomanS", 4, 5, 90, "Scale 1:2");
  testing::InsertTextRun(g, 2, "Arial", 4, 5, 80, "Part 7 \xC3\x98 25 \xC2\xB5m");  // "Ø 25 µm"
  testing::InsertTextRun(g, 3, "tcgdt", 4, 5, 70, "n~\xB1" "cj");
  const HKey vertical = testing::InsertTextRun(g, 4, "RomanD", 4, 90, 10, "Vertical");
  g.OpenSegmentByKey(vertical);
  g.SetTextPath(0, 1, 0);
  g.CloseSegment();
  g.OpenSegment("squashed");
  g.SetTextFont("transforms=on, name=RomanS, size=4 oru");
  g.SetTextAlignment(".");
  g.ScaleObject(1, 0.5, 1);
  g.InsertText(5, 120, 0, "Squashed");
  g.CloseSegment();
  std::string many;
  for (char32_t c = 0x100; c < 0x100 + 300; ++c) {
    many += static_cast<char>(0xC0 | (c >> 6));
    many += static_cast<char>(0x80 | (c & 0x3F));
  }
  testing::InsertTextRun(g, 5, "Arial", 0.2, 2, 20, many.c_str());
  testing::InsertTextRun(g, 6, "simplex", 0.2, 2, 10, many.c_str());  // stroke glyphs stand in
  g.CloseSegment();
  const std::string pdf = Render("/sheet", "texts.pdf");
  const std::string text = WithoutBlanks(Output("pdftotext -raw '" + pdf + "' -"));
  std::size_t at = 0;
  for (const std::string& expected : {std::string("Scale1:2"), std::string("Part7\xC3\x98" "25\xC2\xB5m"),
                                      std::string("\xE2\x8C\x80\xC2\xB0\xC2\xB1\xE2\x8F\xA5\xE2\x8C\x96"),
                                      std::string("Vertical"), std::string("Squashed"), many, many}) {
    const std::size_t found = text.find(expected, at);
    EXPECT_NE(found, std::string::npos) << expected << "\nin: " << text;
    if (found != std::string::npos) at = found + expected.size();
  }
  // The outline face is embedded, as a subset.
  const std::string fonts = Output("pdffonts '" + pdf + "'");
  EXPECT_NE(fonts.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos) << fonts;
}

// The PDF's texts look as the PNG's: fonts drawn where the outlines were.
TEST_F(RenderTest, PdfTextsLieWhereThePngDrawsThem) {
  g.OpenSegment("/sheet");
  testing::InsertTextRun(g, 1, "RomanS", 20, 10, 60, "HH", ".");
  testing::InsertTextRun(g, 2, "Arial", 20, 10, 20, "HH", ".");
  g.CloseSegment();
  Png png(Render("/sheet", "texts.png"));
  Png pdf(AsPng(Render("/sheet", "texts.pdf"), 200, 200));
  ASSERT_TRUE(png.Ok() && pdf.Ok());
  int inked = 0, differing = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      const bool a = !IsWhite(png.At(x, y)), b = !IsWhite(pdf.At(x, y));
      inked += a;
      differing += a != b;
    }
  EXPECT_GT(inked, 400);
  EXPECT_LT(differing, inked / 5);
}

}  // namespace
}  // namespace qdw::host
