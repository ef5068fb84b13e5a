/*
 * Tests how segment attributes are parsed, shown, inherited and locked, by setting them through
 * the graphics interface and reading them back. The results come from the text dump, from
 * ShowTextFont, or from StateOf, which gives the state a segment has after inheritance. The
 * fixture provides g, the tree behind it, Dump and the list of reported errors. Several cases also
 * check that a refused option string leaves the segment as it was, and the last one feeds random
 * option strings to many operations.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <functional>

#include "host/graphics/draw_state.h"
#include "host/testing/graphics_fixture.h"

namespace qdw::host {
namespace {

// Each case sets one attribute on a fresh segment and reads the dump line it gives.
TEST_F(TreeTest, AttributesShowInCanonicalForm) {
  // The lines are not always the input repeated. Blanks around "=" and "," go, 0.500000 becomes
  // 0.5, a diffuse colour given alone is shown as the face colour itself, "window" becomes
  // "windows", a lock list gains parentheses, and the RGB value 1, 0, 0 is shown as "red".
  const struct {
    std::function<void(Graphics&)> set;
    const char* line;
  } cases[] = {
      {[](Graphics& g) { g.SetColor("everything=black"); }, "color: everything=black"},
      {[](Graphics& g) { g.SetColor("lines=black, text = (r=0.5 g=0.25 b=1)"); }, "color: lines=black,text=(r=0.5 g=0.25 b=1)"},
      {[](Graphics& g) { g.SetColor("faces = (diffuse = (r=0.500000 g=0.000000 b=0.000000))"); }, "color: faces=(r=0.5 g=0 b=0)"},
      {[](Graphics& g) { g.SetColorByValue("geometry", "RGB", 1, 0, 0); }, "color: geometry=red"},
      {[](Graphics& g) { g.SetColorByValue("windows", "RGB", 0, 0, 0); }, "color: windows=black"},
      {[](Graphics& g) { g.SetVisibility("everything=off"); }, "visibility: everything=off"},
      {[](Graphics& g) { g.SetVisibility("edges=off, markers=off"); }, "visibility: edges=off,markers=off"},
      {[](Graphics& g) { g.SetRenderingOptions("attribute lock=visibility"); }, "rendering options: attribute lock=(visibility)"},
      {[](Graphics& g) { g.SetRenderingOptions("attribute lock = (color = (window))"); }, "rendering options: attribute lock=(color=(windows))"},
      {[](Graphics& g) { g.SetRenderingOptions("hsra = hzb"); }, "rendering options: hsra=hzb"},
      {[](Graphics& g) { g.SetHeuristics("no hidden surfaces"); }, "heuristics: no hidden surfaces"},
      {[](Graphics& g) { g.SetHeuristics("concave polygons"); }, "heuristics: concave polygons"},
      {[](Graphics& g) { g.SetHandedness("right"); }, "handedness: right"},
      {[](Graphics& g) { g.SetLineWeight(2); }, "line weight: 2"},
      {[](Graphics& g) { g.SetLinePattern("-..-.."); }, "line pattern: -..-.."},
      {[](Graphics& g) { g.SetMarkerSymbol("."); }, "marker symbol: ."},
      {[](Graphics& g) { g.SetTextFont("transforms=off, name=(RomanS,RomanS-gdi-vector), rotation=follow path, size=1.220000 oru"); },
       "text font: transforms=off,name=(RomanS,RomanS-gdi-vector),rotation=follow path,size=1.22 oru"},
      {[](Graphics& g) { g.SetTextAlignment("v*"); }, "text alignment: v*"},
      {[](Graphics& g) { g.SetTextPath(0, 1, 0); }, "text path: 0 1 0"},
      {[](Graphics& g) { g.SetCallback("draw 3d polyline = KVDrawFontPolyline"); }, "callback: draw 3d polyline=KVDrawFontPolyline"},
      {[](Graphics& g) { g.SetUserValue(3); }, "user value: 3"},
      {[](Graphics& g) { g.SetUserOptions("ViewLink = sheet0/view0, GeometryLink = 2dmodel/hyperlink1"); },
       "user options: ViewLink=sheet0/view0,GeometryLink=2dmodel/hyperlink1"},
      {[](Graphics& g) { g.SetDriverOptions("debug=17825792, use window id = -7, subscreen = (-1, 1, -1, 1)"); },
       "driver options: debug=17825792,use window id=-7,subscreen=(-1,1,-1,1)"},
      {[](Graphics& g) { const float p[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0}; g.SetPolygonalClipRegion(3, p, "world"); },
       "clip region: world (0 0 0) (1 0 0) (1 1 0)"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case has its own segment, /s0, /s1 and so on, so no attribute from an earlier case can
    // show up in the dump.
    const std::string name = "/s" + std::to_string(n++);
    g.OpenSegment(name.c_str());
    c.set(g);
    g.CloseSegment();
    const std::string dump = Dump(name);
    // The indent before and the line break after make this match a whole line, so extra text after
    // the expected value fails the case.
    EXPECT_NE(dump.find("\n  " + std::string(c.line) + "\n"), std::string::npos) << dump;
  }
  // errors.front() is evaluated only when the expectation fails, and then the list is not empty.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(TreeTest, MisunderstoodOptionStringsAreReportedAndChangeNothing) {
  // These values give a partly applied string something to change: "lines=on, faces=maybe" would
  // turn the lines back on if its first half took effect, and "size=3 furlongs, name=stroked"
  // would add a font name.
  g.OpenSegment("/s");
  g.SetColor("lines=red");
  g.SetVisibility("lines=off");
  g.SetTextFont("size=2 oru");
  const std::function<void()> bad[] = {
      [&] { g.SetColor("lines=red, bogus=blue"); },          // second half unknown
      [&] { g.SetColor("lines=(r=2 g=0 b=0)"); },            // out of range
      [&] { g.SetColor("faces=(specular=red)"); },
      [&] { g.SetVisibility("lines=on, faces=maybe"); },
      [&] { g.SetRenderingOptions("attribute lock=nonsense"); },
      [&] { g.SetRenderingOptions("frame buffer effects"); },
      [&] { g.SetHeuristics("quick moves"); },
      [&] { g.SetHandedness("up"); },
      [&] { g.SetLinePattern("~~~"); },
      [&] { g.SetMarkerSymbol("star"); },
      [&] { g.SetTextFont("size=3 furlongs, name=stroked"); },
      [&] { g.SetTextFont("name=stroked, slant=10"); },
      [&] { g.SetTextAlignment("<<"); },
      [&] { g.SetTextPath(0, 0, 0); },
      [&] { g.SetCallback("draw text = NotAHostCallback"); },
      [&] { g.SetDriverOptions("subscreen=(0,1)"); },
      [&] { g.SetLineWeight(std::nan("")); },
      [&] { g.SetColorByValue("lines", "HLS", 0, 0, 0); },
      [&] { g.UnSetOneRenderingOption("color"); },
  };
  const std::string before = Dump("/s");
  for (const auto& call : bad) call();
  // Matching the number of calls shows that refused strings do not go unreported or bring several
  // messages each.
  EXPECT_EQ(errors.size(), std::size(bad));
  EXPECT_EQ(Dump("/s"), before);
  g.CloseSegment();
}

// Tries a font with reporting off, as a caller does that wants to fall back to another one. The
// empty name makes the first string fail as a whole, so the font stays unset and is shown as "".
TEST_F(TreeTest, AFontTrialFailsSilentlyWhileReportingIsOff) {
  g.OpenSegment("/text--1");
  const bool saved = g.GetErrorReporting();
  g.SetErrorReporting(false);
  g.SetTextFont("transforms=off, name=, rotation=follow path, size=1 oru");
  char font[1024];
  g.ShowTextFont(font, sizeof font);
  EXPECT_STREQ(font, "");
  g.SetTextFont("transforms=off, name=(Century Gothic,Century Gothic-gdi-vector), rotation=follow path, size=1.000000 oru");
  // The second SetTextFont has already run silently as well; that it worked is seen from the font
  // shown next and from the error count staying at 1.
  g.SetErrorReporting(saved);
  g.ShowTextFont(font, sizeof font);
  EXPECT_STREQ(font, "transforms=off,name=(Century Gothic,Century Gothic-gdi-vector),rotation=follow path,size=1 oru");
  EXPECT_TRUE(errors.empty());
  // Turning reporting off keeps the message from the handler, but the error is still counted.
  EXPECT_EQ(g.ErrorCount(), 1);
  // Only the size changes when the size alone is set again.
  g.SetTextFont("size=2.5 oru");
  g.ShowTextFont(font, sizeof font);
  EXPECT_STREQ(font, "transforms=off,name=(Century Gothic,Century Gothic-gdi-vector),rotation=follow path,size=2.5 oru");
  g.CloseSegment();
}

// Compares two trees that both turn everything off at the top. Under /sheet the visibility lock
// makes the child's "everything=on" ineffective, while its text colour, which is not locked, takes
// effect. Under /open there is no lock, so the child turns its lines on and inherits the rest.
TEST_F(TreeTest, AttributesInheritAndLocksHoldForTheSubtree) {
  g.OpenSegment("/sheet");
  g.SetVisibility("everything=off");
  g.SetRenderingOptions("attribute lock=visibility");
  g.SetColor("lines=red");
  // A name without a leading slash opens below the segment that is already open, here as
  // /sheet/view.
  g.OpenSegment("view");
  g.SetVisibility("everything=on");
  g.SetColor("text=blue");
  g.CloseSegment();
  g.CloseSegment();
  g.OpenSegment("/open");
  g.SetVisibility("everything=off");
  g.OpenSegment("view");
  g.SetVisibility("lines=on");
  g.CloseSegment();
  g.CloseSegment();
  // The tree is read directly from here on, so its mutex is held; the calls through g are finished
  // by then.
  std::lock_guard lock(tree.Mutex());
  const DrawState locked = StateOf(*tree.Find("/sheet/view"));
  EXPECT_FALSE(locked.Visible(kLines));
  // Index 2 holds the line colour, inherited from /sheet, and index 4 the text colour set on the
  // view itself.
  EXPECT_EQ(locked.color[2], (Rgb{1, 0, 0}));
  EXPECT_EQ(locked.color[4], (Rgb{0, 0, 1}));
  const DrawState unlocked = StateOf(*tree.Find("/open/view"));
  EXPECT_TRUE(unlocked.Visible(kLines));
  EXPECT_FALSE(unlocked.Visible(kText));
}

TEST_F(TreeTest, UnsettingTheLockFreesTheSubtree) {
  g.OpenSegment("/sheet");
  g.SetRenderingOptions("attribute lock=visibility");
  g.SetVisibility("everything=on,edges=off,markers=off");
  // Only the lock is taken away. The visibility set while it was in force stays, which is why the
  // child still has its edges off below.
  g.UnSetOneRenderingOption("attribute lock");
  g.OpenSegment("v");
  g.SetVisibility("markers=on");
  g.CloseSegment();
  g.CloseSegment();
  std::lock_guard lock(tree.Mutex());
  EXPECT_TRUE(StateOf(*tree.Find("/sheet/v")).Visible(kMarkers));
  EXPECT_FALSE(StateOf(*tree.Find("/sheet/v")).Visible(kEdges));
}

}  // namespace
}  // namespace qdw::host

namespace qdw::host {
namespace {

// Builds 3000 option strings from fragments of real ones and passes each to the operations that
// take such text. What they do with a string is not compared with anything; the test asks that
// each call returns.
TEST_F(TreeTest, EverySpecTakingOperationSurvivesArbitraryText) {
  const char* pieces[] = {"faces", "=", "(", ")", ",", "diffuse", "r=1", "g=0.5", "b=2", "red", "no ",
                          "attribute lock", "visibility", "color", "size=", "1.5 oru", "name", "'x'",
                          "on", "off", "everything", " ", "draw text", "KVUnderlineText", "subscreen",
                          "-1", "nan", "1e999", "tolerance", "%", "fru"};
  g.SetErrorReporting(false);
  g.OpenSegment("/fuzz");
  // A fixed seed makes each run use the same strings, so a failure can be repeated.
  std::uint32_t seed = 99;
  for (int i = 0; i < 3000; ++i) {
    std::string spec;
    // The length, 0 to 8 pieces, is taken once before the loop changes the seed. As 99 is a
    // multiple of 9, the first string is empty.
    for (int k = 0, n = static_cast<int>(seed % 9); k < n; ++k) {
      seed = seed * 1664525u + 1013904223u;
      // The upper bits choose the piece, because the low bits of such a generator repeat after
      // short periods.
      spec += pieces[(seed >> 16) % std::size(pieces)];
    }
    // This extra step is needed for empty strings: the inner loop then leaves the seed alone, and
    // without it every later string would be empty too.
    seed = seed * 1664525u + 1013904223u;
    const char* s = spec.c_str();
    g.SetColor(s), g.SetVisibility(s), g.SetRenderingOptions(s), g.SetHeuristics(s), g.SetHandedness(s);
    g.SetLinePattern(s), g.SetMarkerSymbol(s), g.SetTextFont(s), g.SetTextAlignment(s), g.SetCallback(s);
    g.SetUserOptions(s), g.SetDriverOptions(s), g.UnSetOneRenderingOption(s), g.ShowExistence(s);
    g.SetColorByValue(s, "RGB", 0.5, 0.5, 0.5);
    g.BeginSegmentSearch(s);
    char name[64];
    while (g.FindSegment(name, sizeof name)) {
    }
    g.EndSegmentSearch();
    int count, length;
    // The buffers are as large as the input triangle, which is enough because the optimizer never
    // gives more points or list entries than it was given.
    float points[9];
    int faces[4];
    const float in[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const int list[4] = {3, 0, 1, 2};
    g.ComputeOptimizedShell(3, in, nullptr, 4, list, s, &count, points, &length, faces, nullptr, nullptr);
  }
  g.CloseSegment();
  EXPECT_TRUE(errors.empty());  // reporting was off throughout
  // Shows that the strings did reach the parsers and that some were refused.
  EXPECT_GT(g.ErrorCount(), 0);
  // The text is not checked; the call makes sure that whatever attributes the strings left behind
  // can still be written out.
  Dump("/fuzz");
}

}  // namespace
}  // namespace qdw::host
