// Text runs, symbol codes, style segments and the measuring driver, checked through a
// graphics interface that records one normalised line per call.
#include "scene/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "fonts.h"
#include "process_numbering.h"
#include "symbols.h"

namespace scene {
namespace {

using host_api::HKey;

// Records calls as text. Style segment numbers are shown relative to the process-wide counter
// at construction ("text--+1" is the first made here). Text extents are 0.25 per character
// wide and 0.5 high unless extent says otherwise; a font spec that rejectFont accepts is
// refused (ShowTextFont then shows nothing).
class Recorder final : public host_api::GraphicsInterface {
 public:
  // The style counter is read once, here. That keeps expected strings independent of how many
  // styles earlier tests made: with the counter at 41, "text--42" is recorded as "text--+1".
  Recorder() : base_(LastTextStyleNumber()) {}

  // In call order, so a test can compare the whole list. Tests clear it to drop the lines of their
  // own set-up.
  std::vector<std::string> calls;
  // A test can replace this to give awkward measures. With the default, "ABCD" is 1.0 wide.
  std::function<void(const char* text, double* w, double* h)> extent = [](const char* text,
                                                                          double* w, double* h) {
    *w = 0.25 * static_cast<double>(std::strlen(text));
    *h = 0.5;
  };
  // Gets the whole font spec, not just the face name, so a test can refuse by face or by the way
  // the spec begins.
  std::function<bool(const std::string&)> rejectFont = [](const std::string&) { return false; };

  // Calls whose line starts with prefix.
  std::vector<std::string> Only(const std::string& prefix) const {
    // A plain starts-with test: "OpenSegment" would also pick up "OpenSegmentByKey" lines, and
    // "SetColor" those of "SetColorByValue". End the prefix with a space where that matters.
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }

  void SetErrorReporting(bool flag) override {
    reporting_ = flag;
    Log("SetErrorReporting", flag ? "1" : "0");
  }
  bool GetErrorReporting() override { return reporting_; }
  void AppendModellingMatrix(const float*) override { Log("AppendModellingMatrix"); }
  void BeginSegmentSearch(const char* spec) override { Log("BeginSegmentSearch", spec); }
  void BringToFront(const char* s) override { Log("BringToFront", s); }
  void CloseSegment() override { Log("CloseSegment"); }
  void ComputeOptimizedShell(int, const float*, const float*, int, const int*, const char*, int*,
                             float*, int*, int*, int*, int*) override {
    Log("ComputeOptimizedShell");
  }
  void ComputeTextExtent(const char* segment, const char* text, double* w, double* h) override {
    extent(text, w, h);
    Log("ComputeTextExtent", std::string(segment) + " '" + text + "'");
  }
  void DeleteByKey(HKey key) override { Log("DeleteByKey", std::to_string(key)); }
  void DeleteSegment(const char* name) override { Log("DeleteSegment", name); }
  void EndSegmentSearch() override { Log("EndSegmentSearch"); }
  bool FindSegment(char* out, std::size_t size) override {
    // Logged before the check for an empty list, so the call that ends a search is recorded too.
    // Each path is handed out once, and one longer than the buffer is cut to size - 1 characters.
    Log("FindSegment");
    if (found.empty()) return false;
    std::snprintf(out, size, "%s", found.front().c_str());
    found.erase(found.begin());
    return true;
  }
  HKey IncludeSegmentByKey(HKey) override { return Next("IncludeSegmentByKey"); }
  HKey InsertCircularArc(const float*, const float*, const float*) override {
    return Next("InsertCircularArc");
  }
  HKey InsertMarker(double, double, double) override { return Next("InsertMarker"); }
  HKey InsertPolygon(int, const float*) override { return Next("InsertPolygon"); }
  HKey InsertPolyline(int, const float*) override { return Next("InsertPolyline"); }
  HKey InsertText(double x, double y, double z, const char* text) override {
    return Next("InsertText", Num(x) + " " + Num(y) + " " + Num(z) + " '" + text + "'");
  }
  HKey KInsertImage(double, double, double, const char* format, int w, int h,
                    const void* pixels) override {
    return Next("KInsertImage", std::string(format) + " " + std::to_string(w) + "x" +
                                    std::to_string(h) + (pixels ? "" : " no pixels"));
  }
  HKey KInsertShell(int, const float*, int, const int*) override { return Next("KInsertShell"); }
  HKey KOpenSegment(const char* name) override {
    // The key is kept under the normalised name, so a test can tie a number in a "DeleteByKey"
    // line, or a returned key, to the style segment it belongs to.
    const HKey key = Next("KOpenSegment", Relative(name));
    keyOf[Relative(name)] = key;
    return key;
  }
  void MSetVertexNormals(HKey, int, int, const float*) override { Log("MSetVertexNormals"); }
  HKey OpenSegment(const char* name) override { return Next("OpenSegment", name); }
  void OpenSegmentByKey(HKey key) override { Log("OpenSegmentByKey", std::to_string(key)); }
  void RenumberKey(HKey, HKey, const char*) override { Log("RenumberKey"); }
  void ScaleObject(double, double, double) override { Log("ScaleObject"); }
  void SetCallback(const char* spec) override { Log("SetCallback", spec); }
  void SetColor(const char* spec) override { Log("SetColor", spec); }
  void SetColorByValue(const char* which, const char* space, double a, double b,
                       double c) override {
    Log("SetColorByValue",
        std::string(which) + " " + space + " " + Num(a) + " " + Num(b) + " " + Num(c));
  }
  void SetDriverOptions(const char* spec) override { Log("SetDriverOptions", spec); }
  void SetHandedness(const char* spec) override { Log("SetHandedness", spec); }
  void SetHeuristics(const char* spec) override { Log("SetHeuristics", spec); }
  void SetLinePattern(const char* spec) override { Log("SetLinePattern", spec); }
  void SetLineWeight(double w) override { Log("SetLineWeight", Num(w)); }
  void SetMarkerSymbol(const char* spec) override { Log("SetMarkerSymbol", spec); }
  void SetModellingMatrix(const float*) override { Log("SetModellingMatrix"); }
  void SetRenderingOptions(const char* spec) override { Log("SetRenderingOptions", spec); }
  void SetTextAlignment(const char* spec) override { Log("SetTextAlignment", spec); }
  void SetTextFont(const char* spec) override {
    Log("SetTextFont", spec);
    // A refused spec leaves the font as it was, and an accepted one replaces it whole; options are
    // not merged as separate attributes.
    if (!rejectFont(spec)) font_ = spec;
  }
  void SetTextPath(double x, double y, double z) override {
    Log("SetTextPath", Num(x) + " " + Num(y) + " " + Num(z));
  }
  void SetUserOptions(const char* spec) override { Log("SetUserOptions", spec); }
  void SetUserValue(std::intptr_t v) override { Log("SetUserValue", std::to_string(v)); }
  void SetVisibility(const char* spec) override { Log("SetVisibility", spec); }
  int ShowExistence(const char* filter) override {
    Log("ShowExistence", filter);
    // The same answer whatever the filter asks about.
    return existence;
  }
  void ShowNetModellingMatrix(float m[16]) override {
    Log("ShowNetModellingMatrix");
    // The size is taken from the member, an array of 64 bytes; the parameter m is only a pointer,
    // and its sizeof would copy too little.
    std::memcpy(m, netMatrix, sizeof netMatrix);
  }
  // The three name queries answer with an empty string and leave no line in the log.
  void ShowOwner(const char*, char* out, std::size_t) override { out[0] = 0; }
  void ShowPathnameExpansion(const char*, char* out, std::size_t) override { out[0] = 0; }
  void ShowSegment(HKey, char* out, std::size_t) override { out[0] = 0; }
  void ShowTextFont(char* out, std::size_t size) override {
    Log("ShowTextFont");
    // Reading the font also uses it up: a second read with no accepted SetTextFont in between
    // gives an empty string.
    std::snprintf(out, size, "%s", font_.c_str());
    font_.clear();  // each style segment starts without a font
  }
  // Not logged, so a test's expected list has no line for a read of the text path.
  void ShowTextPath(float* x, float* y, float* z) override {
    *x = textPath[0], *y = textPath[1], *z = textPath[2];
  }
  void TranslateObject(double, double, double) override { Log("TranslateObject"); }
  void UnSetOneRenderingOption(const char* name) override { Log("UnSetOneRenderingOption", name); }
  void SetPolygonalClipRegion(int, const float*, const char*) override {
    Log("SetPolygonalClipRegion");
  }

  // Paths that FindSegment hands out, first to last; when empty, the search finds nothing.
  std::vector<std::string> found;
  std::map<std::string, HKey> keyOf;  // by normalised segment name
  int existence = 0;
  // The identity unless a test copies another matrix in, so text is neither scaled nor turned by
  // default.
  float netMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float textPath[3] = {1, 0, 0};

 private:
  // Values within 1e-6 of zero print as "0". The cosine of a float quarter turn is about -4e-8 and
  // would otherwise show as a tiny negative number in the expected strings.
  static std::string Num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%g", std::fabs(v) < 1e-6 ? 0.0 : v);
    return b;
  }
  std::string Relative(const std::string& name) {
    long long n = 0;
    // Only a name that begins with "text--" and a number is rewritten. Driver names and full paths
    // such as "/doc/sheet0/view0/text--7" pass through unchanged.
    if (std::sscanf(name.c_str(), "text--%lld", &n) == 1)
      return "text--+" + std::to_string(n - base_);
    return name;
  }
  void Log(const std::string& op, const std::string& args = "") {
    calls.push_back(args.empty() ? op : op + " " + args);
  }
  HKey Next(const std::string& op, const std::string& args = "") {
    Log(op, args);
    // Keys count down from -1 and start over in each recorder. None is 0, so a test can tell a
    // real key from the 0 that DrawTextString returns when it draws nothing.
    return --key_;
  }
  long long base_;
  bool reporting_ = true;
  std::string font_;
  HKey key_ = 0;
};

const float kOrigin[3] = {0, 0, 0};

// The least a drawing test needs: a size and a named face. Without gdiFont the font spec falls
// back to the "stroked" face whatever the name, as the font table below shows.
TextStyle Style(float size) {
  TextStyle s;
  s.hasSize = true;
  s.size = size;
  s.gdiFont = true;
  return s;
}

// Runs as "<style segment> <alignment> <x> <y> '<text>'" in drawing order.
struct Run {
  std::string segment, alignment, font, text;
  double x = 0, y = 0;
  bool underlined = false;
};
// Replays the log as a small state machine: opening a style segment starts a new run, the
// attribute lines after it fill that run in, and InsertText completes it. Text inserted for
// measuring is left out, so the result holds just what stays in the drawing, plus any probe that
// is deleted later.
std::vector<Run> DrawnRuns(const Recorder& g) {
  std::vector<Run> runs;
  Run current;
  bool measuring = false;
  for (const auto& c : g.calls) {
    // From the opening of the image driver until its ComputeTextExtent, an InsertText is only
    // there to be measured.
    if (c == "OpenSegment ?driver/opengl/image") measuring = true;
    if (c.rfind("KOpenSegment text--", 0) == 0) {
      // Starts from nothing, so an underline or font of the run before cannot carry over.
      current = Run{};
      // 13 is the length of "KOpenSegment "; the 17 and 12 below likewise skip the call's name and
      // the space after it.
      current.segment = c.substr(13);
    }
    if (c.rfind("SetTextAlignment ", 0) == 0) current.alignment = c.substr(17);
    // Matches full specs only, not one that merely changes the size. When a face is refused and
    // another is set, the later line wins.
    if (c.rfind("SetTextFont transforms", 0) == 0) current.font = c.substr(12);
    if (c == "SetCallback draw text = KVUnderlineText") current.underlined = true;
    if (c.rfind("ComputeTextExtent", 0) == 0) measuring = false;
    if (c.rfind("InsertText ", 0) == 0 && !measuring) {
      char text[256] = {};
      // The z value is read and dropped. The text ends at the first quote character, so strings
      // given to this helper must not contain one; 255 characters and the terminator fill the
      // buffer.
      std::sscanf(c.c_str(), "InsertText %lf %lf %*f '%255[^']'", &current.x, &current.y, text);
      current.text = text;
      runs.push_back(current);
    }
  }
  return runs;
}

// The result is the number of characters the code takes up, brackets included: "<MOD-BOX2>" gives
// 10 and is not mistaken for the shorter "<MOD-BOX>". Codes are case-sensitive, need their closing
// bracket and must stand at the very start; otherwise the length is 0.
TEST(SymbolCodes, MatchFirstCodeOfTheTableAtTheStart) {
  struct Case {
    const char* text;
    std::size_t length;
    unsigned char character;
  } cases[] = {
      {"<MOD-BOX2>", 10, 218},    {"<MOD-BOX>", 9, 217},
      {"<GTOL-FLAT>x", 11, 'c'},  {"<MOD-PM>", 8, 177},
      {"<IGTOL-SRUN>", 12, 208},  {"<IGTOL-FLAT>", 12, 'c'},
      {"<GTOL-SRUN>", 11, 104},   {"<MOD-DEG>", 9, '~'},
      {"<WELD-BUSVBR>", 13, 194}, {"<MOD-BOX", 0, 0},
      {"<mod-box>", 0, 0},        {"x<MOD-BOX>", 0, 0},
      {"<NOT-A-CODE>", 0, 0},     {"", 0, 0},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so a character left from the case before cannot make a failed match
    // look right.
    unsigned char character = 0;
    EXPECT_EQ(MatchSymbolCode(c.text, &character), c.length) << c.text;
    EXPECT_EQ(character, c.character) << c.text;
  }
  char16_t wide = 0;
  // The wide lookup follows the same rules and ignores text after the code. A character beyond one
  // byte, such as U+0100, must not pass for a letter of a code.
  EXPECT_EQ(LookUpSymbolCode(u"<MOD-BOX2> and more", &wide), 10);
  EXPECT_EQ(wide, char16_t{218});
  EXPECT_EQ(LookUpSymbolCode(u"<\u0100OD-BOX>", &wide), 0);
}

// Text that only resembles markup has to stay text. In "50%%%u" the toggle is the last three
// characters, so the first percent sign belongs to the run "50%"; a lone "%%" and a "<" that
// starts no known code are kept as well. "\r\n" gives two tokens, in the order they stand.
TEST(TextTokens, CutIntoRunsBreaksTogglesAndSymbols) {
  struct Case {
    const char* text;
    const char* tokens;  // kinds: r run, n line feed, c carriage return, u toggle, s symbol
  } cases[] = {
      {"AB%%uCD%%UEF", "r:AB u r:CD u r:EF"},
      {"A<GTOL-FLAT>B", "r:A s:<GTOL-FLAT> r:B"},
      {"P\r\nQ", "r:P c n r:Q"},
      {"<NOTACODE>x", "r:<NOTACODE>x"},
      {"a<b<MOD-PM>", "r:a<b s:<MOD-PM>"},
      {"%%", "r:%%"},
      {"50%%%u", "r:50% u"},
      {"\n\n", "n n"},
  };
  for (const Case& c : cases) {
    std::string got;
    for (const TextToken& t : TokenizeText(c.text)) {
      // One space between tokens and none before the first, so a result can be compared with the
      // table's string directly.
      if (!got.empty()) got += ' ';
      switch (t.kind) {
        case TextTokenKind::kRun:
          got += "r:" + std::string(t.text);
          break;
        case TextTokenKind::kLineFeed:
          got += "n";
          break;
        case TextTokenKind::kCarriageReturn:
          got += "c";
          break;
        case TextTokenKind::kUnderlineToggle:
          got += "u";
          break;
        case TextTokenKind::kSymbol:
          got += "s:" + std::string(t.text);
          break;
      }
    }
    EXPECT_EQ(got, c.tokens) << c.text;
  }
}

// The two known .shx names map to faces drawn at 0.61 of the size, so size 2 becomes 1.22. The
// match is case-sensitive: "ROMANS.SHX" is taken as an ordinary face name at full size. Names that
// could be misread inside the spec are quoted, with a quote character the name itself does not
// contain.
TEST(TextStyles, FontNamesMapToFacesAndSizes) {
  struct Case {
    const char* font;
    bool gdi;
    float size;
    const char* spec;
  } cases[] = {
      {"romans.shx", true, 2,
       "transforms=off, name=(RomanS,RomanS-gdi-vector), rotation=follow path, size=1.220000 oru"},
      {"simplex.shx", true, 1,
       "transforms=off, name=(simplex,simplex-gdi-vector), rotation=follow path, size=0.610000 "
       "oru"},
      {"ROMANS.SHX", true, 1,
       "transforms=off, name=(ROMANS.SHX,ROMANS.SHX-gdi-vector), rotation=follow path, "
       "size=1.000000 oru"},
      {"Arial", false, 3, "transforms=off, name=stroked, rotation=follow path, size=3.000000 oru"},
      {"Century Gothic", true, 1,
       "transforms=off, name=(Century Gothic,Century Gothic-gdi-vector), rotation=follow path, "
       "size=1.000000 oru"},
      // A face name cannot add options: it is quoted as one name.
      {"Arial), size=99 (", true, 1,
       "transforms=off, name=('Arial), size=99 (','Arial), size=99 (-gdi-vector'), rotation=follow "
       "path, size=1.000000 oru"},
      {"it's", true, 1,
       "transforms=off, name=(\"it's\",\"it's-gdi-vector\"), rotation=follow path, size=1.000000 "
       "oru"},
      {"no italic", true, 1,
       "transforms=off, name=('no italic','no italic-gdi-vector'), rotation=follow path, "
       "size=1.000000 oru"},
      // No quote can hold it, or it would not fit the font buffer: the fallback face.
      {"a'b\"c`d", true, 1,
       "transforms=off, name=(Century Gothic,Century Gothic-gdi-vector), rotation=follow path, "
       "size=1.000000 oru"},
      {nullptr, true, 1,
       "transforms=off, name=(Century Gothic,Century Gothic-gdi-vector), rotation=follow path, "
       "size=1.000000 oru"},
  };
  // Stands in for the table's null font name; 2000 characters are too many for a spec, so the
  // fallback face is expected.
  const std::string longName(2000, 'x');
  // Twice: the second time the font strings come from what the first composed.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      Recorder g;
      TextStyle style = Style(c.size);
      style.gdiFont = c.gdi;
      style.fontName = c.font ? c.font : longName;
      TextEngine::MakeTextStyle(g, style);
      const auto fonts = g.Only("SetTextFont");
      ASSERT_EQ(fonts.size(), 1u) << style.fontName;
      EXPECT_EQ(fonts[0], std::string("SetTextFont ") + c.spec) << style.fontName;
      // 12 is the length of "SetTextFont ", which leaves the spec alone to be held against the
      // limit.
      EXPECT_LE(fonts[0].size() - 12, kMaxFontSpecLength);
    }
  }
}

// Compares the full call list, so the order is fixed as well as the content. Error reporting is
// off only while the font is tried: the empty answer of ShowTextFont shows that the face was
// refused, the fallback face is set, and reporting comes back on before the other attributes
// follow.
TEST(TextStyles, StyleSegmentCarriesEveryAttributeAndRestoresErrorReporting) {
  Recorder g;
  TextStyle style = Style(2);
  style.fontName = "NoSuchFace";
  style.hasColor = true;
  // The middle byte is 0xFF and the others are 0, which gives "RGB 0 1 0" in the expected list.
  style.color = 0x0000FF00;  // green
  style.hasDirection = true;
  // A quarter turn: the path is (cos, sin, 0), recorded as "0 1 0".
  style.direction = std::numbers::pi_v<float> / 2;
  style.underlined = true;
  style.visible = false;
  style.alignment = "v>";
  // Refuses only the named face, so the fallback that follows is accepted.
  g.rejectFont = [](const std::string& spec) {
    return spec.find("NoSuchFace") != std::string::npos;
  };
  const long long before = LastTextStyleNumber();
  // -1 is the first key a recorder gives out, here to the style segment itself.
  EXPECT_EQ(TextEngine::MakeTextStyle(g, style), -1);
  EXPECT_EQ(LastTextStyleNumber(), before + 1);
  const std::vector<std::string> expected = {
      "KOpenSegment text--+1",
      "SetTextAlignment v>",
      "SetCallback draw text = KVUnderlineText",
      "SetErrorReporting 0",
      "SetTextFont transforms=off, name=(NoSuchFace,NoSuchFace-gdi-vector), rotation=follow path, "
      "size=2.000000 oru",
      "ShowTextFont",
      "SetTextFont transforms=off, name=(Century Gothic,Century Gothic-gdi-vector), "
      "rotation=follow path, size=2.000000 oru",
      "SetErrorReporting 1",
      "SetColorByValue text RGB 0 1 0",
      "SetTextPath 0 1 0",
      "SetVisibility text=off",
      "CloseSegment",
  };
  EXPECT_EQ(g.calls, expected);

  // A baseline-anchored "v<" becomes ".", other alignments stay.
  Recorder h;
  style.baselineAnchor = true;
  style.alignment = "v<";
  TextEngine::MakeTextStyle(h, style);
  style.alignment = "v*";
  TextEngine::MakeTextStyle(h, style);
  // Both styles went to the same recorder, so the two alignment lines stand in the order they were
  // made.
  EXPECT_EQ(h.Only("SetTextAlignment"),
            (std::vector<std::string>{"SetTextAlignment .", "SetTextAlignment v*"}));
}

// Each toggle ends one run and starts the next, and each run has a style segment of its own, so
// the underline callback is set in the middle one alone.
TEST(TextRuns, UnderlineTogglesAffectOnlyTheRunBetweenThem) {
  Recorder g;
  const float at[3] = {0, 0, 0};
  DrawTextString(g, nullptr, "AB%%uCD%%UEF", at, Style(1), 1, kOrigin);
  const auto runs = DrawnRuns(g);
  ASSERT_EQ(runs.size(), 3u);
  // The joined text shows that the toggles themselves are not drawn.
  EXPECT_EQ(runs[0].text + runs[1].text + runs[2].text, "ABCDEF");
  EXPECT_FALSE(runs[0].underlined);
  EXPECT_TRUE(runs[1].underlined);
  EXPECT_FALSE(runs[2].underlined);
  // Each run advances by twice the measured width: 2 x 0.25 x 2 characters.
  EXPECT_DOUBLE_EQ(runs[1].x, 1.0);
  // Two advances of 1.0 from the start. The widths are exact in binary, so an exact comparison
  // holds.
  EXPECT_DOUBLE_EQ(runs[2].x, 2.0);
}

TEST(TextRuns, SymbolCodeDrawnInTheSymbolFontBetweenBaselineAnchoredRuns) {
  Recorder g;
  // A wide symbol glyph: its advance is limited to the size.
  g.extent = [](const char* text, double* w, double* h) {
    *w = static_cast<unsigned char>(text[0]) == 'c' ? 5.0 : 0.25 * std::strlen(text);
    *h = 0.5;
  };
  const float at[3] = {0, 0, 0};
  // Three runs: "A" advances 2 x 0.25 = 0.5; the symbol, measured as 5 wide, would advance far
  // more than the size of 2 and is held to it; "B" therefore starts at 0.5 + 2 = 2.5.
  const HKey key = DrawTextString(g, nullptr, "A<GTOL-FLAT>B", at, Style(2), 1, kOrigin);
  const auto runs = DrawnRuns(g);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, "A");
  EXPECT_EQ(runs[0].alignment, ".");
  EXPECT_EQ(runs[1].text, "c");
  EXPECT_EQ(runs[1].alignment, "v<");
  EXPECT_EQ(
      runs[1].font,
      "transforms=off, name=(tcgdt,tcgdt-gdi-vector), rotation=follow path, size=2.000000 oru");
  EXPECT_EQ(runs[2].text, "B");
  EXPECT_EQ(runs[2].alignment, ".");
  EXPECT_DOUBLE_EQ(runs[1].x, 0.5);
  // The symbol keeps its own alignment while the ordinary runs around it are anchored at their
  // baseline, so glyphs of two fonts share one line.
  EXPECT_DOUBLE_EQ(runs[2].x, 2.5);  // 0.5 + at most the size
  // The result is the last ordinary run's style segment, not the symbol's.
  EXPECT_EQ(key, g.keyOf[runs[2].segment]);
  EXPECT_EQ(g.calls.back(), "CloseSegment");
}

// A line feed only lowers the pen and a carriage return only takes it back to the start x, so the
// order of the two does not matter. At size 2 a line is 2.5 high, 1.25 times the size: one feed
// goes from 20 to 17.5 and two to 15. Without a carriage return, Q starts where P ended, at 10 + 2
// x 0.25.
TEST(TextRuns, LineBreaksMovePenDownAndBackToTheLineStart) {
  struct Case {
    const char* text;
    double qx, qy;
  } cases[] = {
      {"P\nQ", 10 + 0.5, 17.5},  // below the end of P
      {"P\r\nQ", 10, 17.5},
      {"P\n\rQ", 10, 17.5},
      {"P\n\nQ", 10.5, 15},
  };
  for (const Case& c : cases) {
    Recorder g;
    const float at[3] = {10, 20, 0};
    DrawTextString(g, nullptr, c.text, at, Style(2), 1, kOrigin);
    const auto runs = DrawnRuns(g);
    ASSERT_EQ(runs.size(), 2u) << c.text;
    EXPECT_DOUBLE_EQ(runs[0].x, 10);
    EXPECT_DOUBLE_EQ(runs[0].y, 20);
    // Compared with a tolerance, unlike the first run, whose position is passed through unchanged.
    EXPECT_NEAR(runs[1].x, c.qx, 1e-5) << c.text;
    EXPECT_NEAR(runs[1].y, c.qy, 1e-5) << c.text;
  }
}

// The position is scaled first and the origin subtracted afterwards: 10 x 2 - 3 = 17 and 20 x 2 -
// 4 = 36. Subtracting first would give 14 and 32. The font size is scaled too, from 2 to 4.
TEST(TextRuns, ScaleAndReferenceOriginPlaceThePen) {
  Recorder g;
  const float at[3] = {10, 20, 0};
  const float origin[3] = {3, 4, 0};
  DrawTextString(g, nullptr, "X", at, Style(2), 2, origin);
  const auto runs = DrawnRuns(g);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_DOUBLE_EQ(runs[0].x, 17);
  EXPECT_DOUBLE_EQ(runs[0].y, 36);
  EXPECT_NE(runs[0].font.find("size=4.000000 oru"), std::string::npos);
}

TEST(TextRuns, HiddenOrEmptyTextDrawsNothing) {
  Recorder g;
  const float at[3] = {0, 0, 0};
  TextStyle hidden = Style(1);
  hidden.visible = false;
  EXPECT_EQ(DrawTextString(g, nullptr, "text", at, hidden, 1, kOrigin), 0);
  EXPECT_EQ(DrawTextString(g, nullptr, "", at, Style(1), 1, kOrigin), 0);
  // Both cases return before the first graphics call: nothing is measured, and no style segment is
  // opened.
  EXPECT_TRUE(g.calls.empty());
}

// Follows a lone rotated run through its stages: an unrotated probe, which is removed again, a
// measurement, and the final run shifted so that it is anchored at its baseline. DrawnRuns skips
// the measuring text, so it reports two runs.
TEST(TextRuns, SingleRotatedRunIsMeasuredUnrotatedThenAnchoredAtItsBaseline) {
  Recorder g;
  const float at[3] = {0, 0, 0};
  TextStyle style = Style(2);
  style.hasDirection = true;
  style.direction = std::numbers::pi_v<float> / 2;
  style.alignment = "v*";
  const HKey key = DrawTextString(g, nullptr, "ABCD", at, style, 1, kOrigin);
  // The probe run has no text path and is deleted again.
  const auto deletes = g.Only("DeleteByKey");
  ASSERT_EQ(deletes.size(), 1u);
  const auto runs = DrawnRuns(g);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(deletes[0], "DeleteByKey " + std::to_string(g.keyOf[runs[0].segment]));
  EXPECT_EQ(key, g.keyOf[runs[1].segment]);
  EXPECT_EQ(runs[0].alignment, "v*");
  EXPECT_EQ(runs[1].alignment, ".");
  // Advance W = 2 (2 x 0.25 x 4), height H = 0.5: dx = -0.25 W cos a + 0.5 H sin a,
  // dy = -0.25 W sin a - 0.5 H cos a.
  EXPECT_NEAR(runs[1].x, 0.25, 1e-6);
  EXPECT_NEAR(runs[1].y, -0.5, 1e-6);
  EXPECT_EQ(g.Only("SetTextPath"),
            std::vector<std::string>(2, "SetTextPath 0 1 0"));  // measure + final
  EXPECT_NE(key, 0);
}

// A width of zero, one far too small and one far too large are all replaced by character count
// times size. The toggle is there to make a second run, whose x shows the advance used for "AB": 2
// x 2 = 4, where the default measure would give 1.
TEST(TextRuns, ImplausibleMeasuresFallBackToTheEstimate) {
  for (double bad : {0.0, 1e-4, 20000.0}) {
    Recorder g;
    g.extent = [bad](const char*, double* w, double* h) { *w = bad, *h = 0.5; };
    const float at[3] = {0, 0, 0};
    DrawTextString(g, nullptr, "AB%%uC", at, Style(2), 1, kOrigin);
    const auto runs = DrawnRuns(g);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_DOUBLE_EQ(runs[1].x, 4.0) << bad;  // strlen x size
  }
}

// Each DrawTextString call here uses two style numbers, one to measure and one to draw, so two
// calls move the counter by four. The numbers follow on from each other whether or not an engine
// is passed.
TEST(TextRuns, StyleCounterRunsOnAcrossDocuments) {
  const long long before = LastTextStyleNumber();
  Recorder g;
  const float at[3] = {0, 0, 0};
  DrawTextString(g, nullptr, "A", at, Style(1), 1, kOrigin);  // measuring style and drawing style
  TextEngine fresh;  // a new engine does not reset the numbering
  DrawTextString(g, &fresh, "B", at, Style(1), 1, kOrigin);
  EXPECT_EQ(LastTextStyleNumber(), before + 4);
  EXPECT_EQ(g.Only("KOpenSegment"),
            (std::vector<std::string>{"KOpenSegment text--+1", "KOpenSegment text--+2",
                                      "KOpenSegment text--+3", "KOpenSegment text--+4"}));
}

// The order matters to this test: the null driver gets its image first, then the image driver is
// opened and its options set. The recorded image line does not end in "no pixels", so real pixel
// data has to be passed.
TEST(MeasuringDriver, SetUpAndTearDown) {
  TextEngine owned;
  TextEngine* engine = &owned;
  Recorder g;
  engine->SetUpDrivers(g);
  EXPECT_TRUE(engine->DriversSetUp());
  const std::vector<std::string> expected = {
      "OpenSegment ?driver/null/1",
      "KInsertImage rgb, texture options = (no down sampling) 1000x1000",
      "CloseSegment",
      "OpenSegment ?driver/opengl/image",
      "SetColorByValue windows RGB 0 0 0",
      "SetRenderingOptions attribute lock = (color = (window))",
      "SetDriverOptions debug=17825792, use window id = -2, subscreen = (-1, 1, -1, 1)",
      "SetRenderingOptions hsra = hzb",
      "CloseSegment",
  };
  EXPECT_EQ(g.calls, expected);
  // Segments already gone are not deleted (the recorder finds none).
  g.calls.clear();
  // The recorder's found list is empty, so each search for a segment fails; tear-down must cope
  // with that and still mark the drivers as gone.
  engine->TearDownDrivers(g);
  EXPECT_TRUE(g.Only("DeleteSegment").empty());
  EXPECT_FALSE(engine->DriversSetUp());
}

// Text size and direction are read back, combined with the net matrix and written again. The size
// goes from 1.5 to 1.5 x 2 = 3. The path (0, 1) is carried by the matrix's second row to (-2, 0)
// and shortened to unit length, (-1, 0). The translation 5, 6 has no part in it.
TEST(TextSizes, CorrectionFoldsScaleAndRotationIntoFontAndPath) {
  Recorder g;
  g.found = {"/doc/sheet0/view0/text--7", "/doc/sheet0/" + std::string(70000, 'g') + "/text--9",
             "/doc/sheet0/view0/text--8"};
  // Scale 2 and a quarter turn above the text; the style's own path adds a quarter turn more.
  const float m[16] = {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 5, 6, 0, 1};
  std::memcpy(g.netMatrix, m, sizeof m);
  // Says that the segment has a text path of its own, which is then read and turned along with the
  // matrix.
  g.existence = 1;
  g.textPath[0] = 0, g.textPath[1] = 1;
  // The first segment shows a face name that itself contains "size="; the second no font.
  g.rejectFont = [](const std::string& spec) { return spec.rfind("size=", 0) == 0; };
  // Gives the first segment its font. The size to read is the 1.5 of the option, not the 9 inside
  // the face name. The log is cleared afterwards, as this call is set-up.
  g.SetTextFont("transforms=off,name=(a size=9 face),rotation=follow path,size=1.5 oru");
  g.calls.clear();
  CorrectTextSizes(g, 42);
  const std::vector<std::string> expected = {
      "OpenSegmentByKey 42",
      "BeginSegmentSearch .../text*",
      "FindSegment",
      "OpenSegment /doc/sheet0/view0/text--7",
      "ShowTextFont",
      "ShowNetModellingMatrix",
      "ShowExistence text path",
      "SetTextPath -1 0 0",
      "SetTextFont size=3.000000 oru",
      "CloseSegment",
      "FindSegment",
      "FindSegment",  // a path too long to hold is not opened
      "OpenSegment /doc/sheet0/view0/text--8",
      "ShowTextFont",  // no font: left alone
      "CloseSegment",
      "FindSegment",
      "EndSegmentSearch",
      "CloseSegment",
  };
  EXPECT_EQ(g.calls, expected);
}

}  // namespace
}  // namespace scene
