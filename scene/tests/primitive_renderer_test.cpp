// Line patterns, attribute segments and the primitives, checked on recorded calls.
#include "primitive_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/graphics/graphics.h"
#include "scene/testing/recording_graphics.h"
#include "tools/qdwgen/builder.h"

namespace scene {
namespace {

using testing::RecordingGraphics;

// Dash lengths, positive for drawn and negative for gaps, are scaled to a 16-bit mask and matched
// to a pattern. For {6, -10} the total is 16, so six low bits are set, giving 0x003F and "-..-..".
// For {8, -8} it is eight bits, 0x00FF. In {0.5, -15.5} the dash is too short to set a bit, and
// the empty mask has a pattern of its own.
TEST(LinePattern, FromSegmentLengths) {
  struct Case {
    std::vector<double> lengths;
    unsigned mask;
    bool known;
    const char* pattern;
  };
  const Case cases[] = {
      {{6, -10}, 0x003F, true, "-..-.."},
      {{1, -1, 1, -1}, 0x0F0F, false, "--"},  // a mask the table does not list
      {{3, 5}, 0x0007, false, "--"},          // no gap at all
      {{0.5, -15.5}, 0x0000, true, "...."},
      {{8, -8}, 0x00FF, true, "-.-."},
      {{10, -6}, 0x03FF, true, "- -"},
      {{12, -4}, 0x0FFF, true, "- -"},
      {{8, -1, 1, -6}, 0x02FF, false, "--"},
      {{}, 0x0000, false, "--"},                 // nothing to scale
      {{1e308, -1e308, 1e308}, 0, false, "--"},  // lengths that overflow
      {{std::nan(""), -1}, 0, false, "--"},
  };
  for (const Case& c : cases) {
    std::string pattern;
    // Lengths without a known pattern give false but still write "--", so the caller has a usable
    // pattern either way.
    EXPECT_EQ(PatternFromSegmentLengths(c.lengths, &pattern), c.known)
        << ::testing::PrintToString(c.lengths);
    EXPECT_EQ(pattern, c.pattern) << ::testing::PrintToString(c.lengths);
    // The mask column is compared only in rows with a known pattern.
    if (c.known) {
      EXPECT_EQ(DashMask(c.lengths), c.mask) << ::testing::PrintToString(c.lengths);
    }
  }
}

// Segment names are built from the values themselves, so equal attributes give equal names.
TEST(AttributeSegments, NamedAfterTheirValues) {
  EXPECT_EQ(ColorSegmentName(0x000000FF), "C - r 1.000000 g 0.000000 b 0.000000");
  // Red is the low byte and blue the third: 0x00FF8000 has red 0, green 0x80, which is 128/255 =
  // 0.501961, and blue 255/255 = 1.
  EXPECT_EQ(ColorSegmentName(0x00FF8000), "C - r 0.000000 g 0.501961 b 1.000000");
  EXPECT_EQ(WeightSegmentName(2), "W - w 2.000000");
  // Each dot of the pattern is written as d in the name.
  EXPECT_EQ(PatternSegmentName("-..-.."), "not solid - '-dd-dd'");
  // Any pattern, however long, gives a bounded name.
  EXPECT_EQ(PatternSegmentName(std::string(500, '.')).size(),
            std::string("not solid - ''").size() + 66);
}

// Each test gets a new fixture, so its recorder starts with no calls and hands out key 1 first.
// The order of the members matters: the view is made in the sheet and the sheet in the drawing,
// and they are destroyed in reverse.
class RendererTest : public ::testing::Test {
 protected:
  qdwgen::ModuleRegistration module;
  qdwgen::DrawingBuilder drawing;
  ComPtr<ISheet> sheet = drawing.AddSheet(u"S");
  ComPtr<IView> view = drawing.AddView(sheet.Get(), {});
  RecordingGraphics g;
};

// Lines one after another with the same attributes share their attribute segments' opening;
// other attributes close them and open their own; a block segment opened closes them too.
TEST_F(RendererTest, LinesInTheirColourAndWeightSegments) {
  qdwgen::Style style;
  style.attributes = qdwgen::AsAttributes(drawing.MakeCurveAttributes(0x000000FF, 2));
  auto line = drawing.AddLine(view.Get(), style, {1, 2}, {3, 4});
  auto same = drawing.AddLine(view.Get(), style, {5, 6}, {7, 8});
  qdwgen::Style green;
  // Width 0 sets no weight, so the green lines get a colour segment only, and one CloseSegment
  // instead of two.
  green.attributes = qdwgen::AsAttributes(drawing.MakeCurveAttributes(0x0000FF00, 0));
  auto other = drawing.AddLine(view.Get(), green, {0, 0}, {1, 1});
  PrimitiveRenderer r(g, nullptr);
  r.DrawLine(line.Get());
  r.DrawLine(same.Get());
  r.DrawLine(other.Get());
  // Closes the green segment before it opens GeoBlock0; otherwise the block would end up inside a
  // colour segment. The next green line then has to open its colour again within the block.
  r.OpenBlockSegment({}, false);
  r.DrawLine(other.Get());
  // Closes the colour segment but not the block's, which is why the expected calls end with a
  // single CloseSegment and GeoBlock0 still open.
  r.CloseAttributeSegments();
  r.CloseAttributeSegments();  // nothing left to close
  EXPECT_EQ(g.calls, (std::vector<std::string>{
                         "OpenSegment C - r 1.000000 g 0.000000 b 0.000000",
                         "SetColorByValue geometry RGB 1 0 0",
                         "OpenSegment W - w 2.000000",
                         "SetLineWeight 2",
                         "InsertPolyline 2 (1 2 0 3 4 0)",
                         "InsertPolyline 2 (5 6 0 7 8 0)",
                         "CloseSegment",
                         "CloseSegment",
                         "OpenSegment C - r 0.000000 g 1.000000 b 0.000000",
                         "SetColorByValue geometry RGB 0 1 0",
                         "InsertPolyline 2 (0 0 0 1 1 0)",
                         "CloseSegment",
                         "OpenSegment GeoBlock0",
                         "OpenSegment C - r 0.000000 g 1.000000 b 0.000000",
                         "SetColorByValue geometry RGB 0 1 0",
                         "InsertPolyline 2 (0 0 0 1 1 0)",
                         "CloseSegment",
                     }));
}

// Within the items of a block, the attribute segments of attributes met before are reopened
// by the key of the innermost one, already carrying their attributes; a nested block's items
// make their own, and outside any block every opening is by name.
TEST_F(RendererTest, ItemsReopenTheirAttributeSegmentsByKey) {
  qdwgen::Style style;
  style.attributes = qdwgen::AsAttributes(drawing.MakeCurveAttributes(0x000000FF, 2));
  auto red = drawing.AddLine(view.Get(), style, {1, 2}, {3, 4});
  qdwgen::Style greenStyle;
  greenStyle.attributes = qdwgen::AsAttributes(drawing.MakeCurveAttributes(0x0000FF00, 0));
  auto green = drawing.AddLine(view.Get(), greenStyle, {0, 0}, {1, 1});
  PrimitiveRenderer r(g, nullptr);
  // From here to the matching EndItems the renderer remembers the keys of the attribute segments
  // it makes.
  r.BeginItems();
  r.DrawLine(red.Get());
  r.DrawLine(green.Get());
  r.DrawLine(red.Get());
  r.BeginItems();  // a nested block's items
  r.DrawLine(red.Get());
  r.EndItems();
  // The outer block's keys are in force again after the nested one ends, so this is reopened by
  // key 2 and not by the key made in the nested block.
  r.DrawLine(red.Get());
  r.DrawLine(green.Get());
  r.EndItems();
  // No block's items are open any more, so the green segment is opened by name although its key
  // was known before.
  r.DrawLine(green.Get());
  r.CloseAttributeSegments();
  // Keys 1 and 2: the red colour and weight segments; 3: a line; 4: the green colour segment.
  using Calls = std::vector<std::string>;
  const Calls makeRed = {"OpenSegment C - r 1.000000 g 0.000000 b 0.000000",
                         "SetColorByValue geometry RGB 1 0 0", "OpenSegment W - w 2.000000",
                         "SetLineWeight 2", "InsertPolyline 2 (1 2 0 3 4 0)", "CloseSegment",
                         "CloseSegment"};
  const Calls makeGreen = {"OpenSegment C - r 0.000000 g 1.000000 b 0.000000",
                           "SetColorByValue geometry RGB 0 1 0", "InsertPolyline 2 (0 0 0 1 1 0)",
                           "CloseSegment"};
  // Key 2 is the weight segment inside the colour segment. Opening it by key is one opening, so
  // one CloseSegment follows, where the first drawing needed two.
  const Calls redByKey = {"OpenSegmentByKey 2", "InsertPolyline 2 (1 2 0 3 4 0)", "CloseSegment"};
  const Calls greenByKey = {"OpenSegmentByKey 4", "InsertPolyline 2 (0 0 0 1 1 0)", "CloseSegment"};
  Calls expected;
  // One part for each DrawLine above, in the same order: the second makeRed is the nested block's
  // line and the last makeGreen the line outside any block.
  for (const Calls* part : {&makeRed, &makeGreen, &redByKey, &makeRed, &redByKey, &greenByKey, &makeGreen})
    expected.insert(expected.end(), part->begin(), part->end());
  EXPECT_EQ(g.calls, expected);
}

// An attribute segment that cannot be opened (here: nested too deeply) is not closed either,
// so the segment the line was drawn into stays open.
TEST_F(RendererTest, UnopenedAttributeSegmentsAreNotClosed) {
  // Uses a real segment tree, because the recorder accepts every opening and could not show a
  // refused one.
  qdw::host::SegmentTree tree;
  std::vector<std::string> errors;
  tree.SetErrorHandler([&](const std::string& m) { errors.push_back(m); });
  qdw::host::Graphics graphics(tree);
  std::string deepest;
  // Each step adds one level, so the open path is exactly as deep as the tree allows and any
  // segment opened within it is one too many.
  for (int i = 0; i < qdw::host::kMaxSegmentDepth; ++i) deepest += "/d";
  graphics.OpenSegment(deepest.c_str());
  qdwgen::Style style;
  style.attributes = qdwgen::AsAttributes(drawing.MakeCurveAttributes(0x000000FF, 2));
  auto line = drawing.AddLine(view.Get(), style, {1, 2}, {3, 4});
  {
    // The renderer is destroyed before the checks, so whatever its destructor does is covered by
    // them too.
    PrimitiveRenderer r(graphics, nullptr);
    r.DrawLine(line.Get());
    r.CloseAttributeSegments();
  }
  EXPECT_EQ(errors.size(), 2u);  // the colour and the weight segment
  char open[4096] = {};
  graphics.ShowPathnameExpansion(".", open, sizeof open);
  // One close too many would have shortened the path by "/d".
  EXPECT_EQ(open, deepest);
  graphics.CloseSegment();
}

// Colour, pattern and width each come from the layer, since the style names eLayer as the source
// of all three. The lengths {6, -10} give the pattern "-..-..", whose segment is nested in the
// colour segment.
TEST_F(RendererTest, PatternFromTheLayer) {
  const double lengths[] = {6, -10};
  qdwgen::Style style;
  style.layer = drawing.MakeLayer(u"L", 0x0000FF00, drawing.MakeLineStyle(lengths).Get(), 0);
  style.colourFrom = eLayer;
  style.lineStyleFrom = eLayer;
  style.lineWidthFrom = eLayer;
  auto line = drawing.AddLine(view.Get(), style, {0, 0}, {1, 0});
  PrimitiveRenderer r(g, nullptr);
  const DrawAttributes a = r.ResolveAttributes(line.Get());
  EXPECT_TRUE(a.hasColor);
  EXPECT_EQ(a.color, 0x0000FF00u);
  EXPECT_FALSE(a.hasWeight);  // width 0 sets none
  EXPECT_TRUE(a.hasPattern);
  r.DrawLine(line.Get());
  EXPECT_EQ(g.With("OpenSegment"),
            (std::vector<std::string>{"OpenSegment C - r 0.000000 g 1.000000 b 0.000000",
                                      "OpenSegment not solid - '-dd-dd'"}));
  // A patterned line also needs this callback set.
  EXPECT_EQ(g.With("SetCallback"),
            std::vector<std::string>{"SetCallback draw 3d polyline = KVDrawFontPolyline"});
}

// The line has its own colour and a width of 3, but the source eBlock takes precedence over them.
// The attributes then stay unset, so no colour or weight is forced on the line.
TEST_F(RendererTest, ColourFromTheBlockSetsNothing) {
  qdwgen::Style style;
  style.attributes = qdwgen::AsAttributes(drawing.MakeCurveAttributes(0x000000FF, 3));
  style.colourFrom = eBlock;
  style.lineWidthFrom = eBlock;
  auto line = drawing.AddLine(view.Get(), style, {0, 0}, {1, 0});
  PrimitiveRenderer r(g, nullptr);
  const DrawAttributes a = r.ResolveAttributes(line.Get());
  EXPECT_FALSE(a.hasColor || a.hasWeight || a.hasPattern);
}

// The items have an empty style, so no attribute segments appear among the calls. Arcs are passed
// on as three points: start, a point halfway along, and end. The halfway x is 10 times the cosine
// of a right angle, which in floating point is 6.12323e-16 and not 0, and the expected line has to
// say so.
TEST_F(RendererTest, ArcsCirclesPointsPolygons) {
  PrimitiveRenderer r(g, nullptr);
  // A half circle from (10, 0) over (0, 10) to (-10, 0).
  r.DrawArc(drawing.AddArc(view.Get(), {}, {0, 0}, {10, 0}, {-10, 0}).Get());
  // A full circle is made of two half arcs, as three points cannot describe an arc that ends where
  // it starts. With centre (10, 10) and radius 5 both run from (15, 10) to (5, 10), one over (10,
  // 15) and the other over (10, 5).
  r.DrawCircle(drawing.AddCircle(view.Get(), {}, {10, 10}, 5).Get());
  r.DrawPoint(drawing.AddPoint(view.Get(), {}, {7, 8}).Get());
  const Vector2D square[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  // One boundary that takes all four points. The corners are passed as they are, without repeating
  // the first at the end; the polyline below is likewise left open.
  const int boundaries[] = {4};
  r.DrawFilledPolygon(drawing.AddFilledPolygon(view.Get(), {}, square, boundaries).Get());
  r.DrawPolyline(drawing.AddPolyline(view.Get(), {}, square).Get());
  EXPECT_EQ(g.calls, (std::vector<std::string>{
                         "InsertCircularArc (10 0 0) (6.12323e-16 10 0) (-10 0 0)",
                         "InsertCircularArc (15 10 0) (10 15 0) (5 10 0)",
                         "InsertCircularArc (15 10 0) (10 5 0) (5 10 0)",
                         "SetMarkerSymbol .",
                         "InsertMarker (7 8 0)",
                         "SetHeuristics concave polygons",
                         "InsertPolygon 4 (0 0 0 4 0 0 4 4 0 0 4 0)",
                         "InsertPolyline 4 (0 0 0 4 0 0 4 4 0 0 4 0)",
                     }));
}

// An arc without sweep or without radius has no three distinct points to define it, so it is drawn
// as a polyline whose two points coincide.
TEST_F(RendererTest, DegenerateArcsBecomeLines) {
  PrimitiveRenderer r(g, nullptr);
  r.DrawArc(drawing.AddArc(view.Get(), {}, {0, 0}, {5, 0}, {5, 0}).Get());  // start at the end
  r.DrawArc(drawing.AddArc(view.Get(), {}, {1, 1}, {1, 1}, {1, 1}).Get());  // radius 0
  EXPECT_EQ(g.calls, (std::vector<std::string>{"InsertPolyline 2 (5 0 0 5 0 0)",
                                               "InsertPolyline 2 (1 1 0 1 1 0)"}));
}

// Attributes given to a block are set directly in its own segment, without weight or pattern
// segments around it. The flag chooses between KOpenSegment and OpenSegment. Names take the
// counter before it is raised, so two blocks are GeoBlock0 and GeoBlock1 and the counter ends at
// 2. The second opens inside the first, as nothing closed it.
TEST_F(RendererTest, BlockSegmentsCountOnAndCarryAttributes) {
  PrimitiveRenderer r(g, nullptr);
  DrawAttributes a;
  a.hasWeight = true;
  a.weight = 3;
  a.hasPattern = true;
  a.pattern = "center";
  EXPECT_EQ(r.OpenBlockSegment(a, true), 1);
  r.OpenBlockSegment({}, false);
  EXPECT_EQ(r.BlockCounter(), 2);
  EXPECT_EQ(g.calls,
            (std::vector<std::string>{
                "KOpenSegment GeoBlock0 -> 1", "SetLineWeight 3", "SetLinePattern center",
                "SetCallback draw 3d polyline = KVDrawFontPolyline", "OpenSegment GeoBlock1"}));
}

}  // namespace
}  // namespace scene
