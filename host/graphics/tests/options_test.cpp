/*
 * Checks the option-string parser by its results: accepted strings are turned back into a compact
 * text and compared, while malformed ones must give an error and no options. Names are looked at
 * twice, once folded to lower case and once as written. The last test feeds in generated strings
 * from a fixed seed, so a failure repeats on the next run, and checks only that success and error
 * text exclude each other.
 */
#include "host/graphics/options.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qdw::host {
namespace {

// Renders a parse back in a compact form: name[=value] with lists in brackets.
std::string Show(const std::vector<Option>& options) {
  std::string out;
  for (const Option& o : options) {
    if (!out.empty()) out += "|";
    out += (o.negated ? "!" : "") + o.name;
    if (o.value.present) {
      out += "=";
      // List items are options themselves, so the same function renders them at any depth: (r=0.5
      // g=0) becomes [r=0.5|g=0], and a bare item such as -1 shows as its name alone.
      out += o.value.isList ? "[" + Show(o.value.items) + "]" : o.value.text;
    }
  }
  return out;
}

TEST(OptionParser, ParsesTheGrammar) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"everything=black", "everything=black"},
      {"everything=on,edges=off, markers=off", "everything=on|edges=off|markers=off"},
      {"faces = (diffuse = (r=0.5 g=0 b=1))", "faces=[diffuse=[r=0.5|g=0|b=1]]"},
      {"transforms=off, name=(RomanS,RomanS-gdi-vector), rotation=follow path, size=1.22 oru",
       "transforms=off|name=[romans|romans-gdi-vector]|rotation=follow path|size=1.22 oru"},
      {"attribute lock = (color = (window))", "attribute lock=[color=[window]]"},
      {"no hidden surfaces", "!hidden surfaces"},
      {"  Concave   Polygons ", "concave polygons"},
      {"debug=17825792, use window id = 12, subscreen = (-1, 1, -1, 1)",
       "debug=17825792|use window id=12|subscreen=[-1|1|-1|1]"},
      {"ViewLink = sheet0/view0, GeometryLink = 2dmodel/hyperlink1",
       "viewlink=sheet0/view0|geometrylink=2dmodel/hyperlink1"},
      {"title = 'a, b (c)'", "title=a, b (c)"},
      {"tolerance = 2% fru,normal tolerance = 0.01 deg", "tolerance=2% fru|normal tolerance=0.01 deg"},
      {"", ""},
  };
  for (const auto& c : cases) {
    ParseResult r = ParseOptions(c.input);
    // Stops at the first failure, because a failed parse leaves no options to show. The empty
    // string must succeed with none.
    ASSERT_TRUE(r.ok) << c.input << ": " << r.error;
    EXPECT_EQ(Show(r.options), c.expected) << c.input;
  }
}

TEST(OptionParser, KeepsTheCaseOfNamesAsWritten) {
  ParseResult r = ParseOptions("draw text = KVUnderlineText");
  ASSERT_TRUE(r.ok);
  // A plain value keeps its case in text; a list item is a name, so its spelling survives in
  // rawName while name is folded.
  EXPECT_EQ(r.options[0].value.text, "KVUnderlineText");
  r = ParseOptions("name=(Century Gothic,Century Gothic-gdi-vector)");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.options[0].value.items[0].rawName, "Century Gothic");
}

TEST(OptionParser, RejectsMalformedStrings) {
  // Failure is all or nothing: "lines=black," has a good first option, yet the trailing comma must
  // leave the list empty.
  for (const char* bad : {"lines=", "=red", "faces=(r=1", "faces=r=1)", "a=b=c", "lines=black,",
                          "a=(((((((((((((((((((x)))))))))))))))))))", "no a=b", "title='open"}) {
    ParseResult r = ParseOptions(bad);
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_FALSE(r.error.empty()) << bad;
    EXPECT_TRUE(r.options.empty()) << bad;
  }
}

}  // namespace
}  // namespace qdw::host

namespace qdw::host {
namespace {

// Arbitrary text made of the grammar's own characters parses or fails cleanly.
TEST(OptionParser, SurvivesArbitraryText) {
  const char alphabet[] = "ab =,()'\"no-.%*0123456789\t";
  std::uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // Lengths run from 0 to 39; the first seed gives 12345 >> 8 = 48, and 48 % 40 = 8 characters.
    const int length = static_cast<int>((seed >> 8) % 40);
    for (int k = 0; k < length; ++k) {
      seed = seed * 1664525u + 1013904223u;
      text += alphabet[(seed >> 16) % (sizeof alphabet - 1)];
    }
    // Steps the seed once more outside the inner loop. Without this, a length of 0 would leave the
    // seed unchanged and every later text would be empty too.
    seed = seed * 1664525u + 1013904223u;
    const ParseResult r = ParseOptions(text);
    EXPECT_EQ(r.ok, r.error.empty()) << text;
  }
}

}  // namespace
}  // namespace qdw::host
