/*
 * Checks how a path string is split into components, without any tree. Describe turns a parsed
 * path into marked text, so a table can compare kind, name and quoting at once. Other tests cover
 * where components end in the text, paths with many components, and the problem and message that a
 * bad path reports instead of throwing.
 */
#include "host/graphics/segment_path.h"

#include <gtest/gtest.h>

#include <string>

namespace qdw::host {
namespace {

// Each component as name, with its kind marked: "'name'" quoted, "<.>" here, "<..>" up,
// "<...>" any depth, "<*name>" a pattern, "<>" empty.
std::string Describe(const SegmentPath& path) {
  std::string out = path.Absolute() ? "/" : "";
  for (std::size_t i = 0; i < path.size(); ++i) {
    const SegmentPath::Component& c = path[i];
    if (i) out += " | ";
    const std::string name(c.Name());
    switch (c.kind()) {
      case SegmentPath::Kind::kName: out += c.Quoted() ? "'" + name + "'" : name; break;
      case SegmentPath::Kind::kHere: out += "<.>"; break;
      case SegmentPath::Kind::kUp: out += "<..>"; break;
      case SegmentPath::Kind::kAnyDepth: out += "<...>"; break;
      case SegmentPath::Kind::kPattern: out += "<*" + name + ">"; break;
      case SegmentPath::Kind::kEmpty: out += "<>"; break;
    }
  }
  return out;
}

TEST(SegmentPath, ComponentsAsTheInterfaceReadsThem) {
  // Blanks around a component go, those inside stay, and a control character is no blank. "^"
  // means the same as "..", and an alias makes the path absolute. Quoting turns "*" and "..." into
  // ordinary names. Text after the closing quote joins the name, and later quotes are plain text:
  // 'x'y'z gives xy'z.
  const struct {
    const char* text;
    const char* components;
  } cases[] = {
      {"view", "view"},
      {"  Sheet0 / View 1\t", "Sheet0 | View 1"},
      {"/", "/<>"},
      {"/a/b/", "/a | b | <>"},
      {"a//b", "a | <> | b"},
      {"../x/./^/...", "<..> | x | <.> | <..> | <...>"},
      {"text--*", "<*text--*>"},
      {"?Driver/opengl", "/driver | opengl"},
      {"? include LIBRARY ", "/include library"},
      {"?style library/", "/style library | <>"},
      // Quotes at the start of a component make a name as written; elsewhere they are text.
      {"/m/'a/B'/x", "/m | 'a/B' | x"},
      {"not solid - '- -'", "not solid - '- -'"},
      {" \"*\" / `...`", "'*' | '...'"},
      {"'a ' ", "'a'"},
      {"' a'b /c", "' ab' | c"},
      {"'x'y'z", "'xy'z'"},
      {"''", "''"},
      {"\x01name/x", "\x01name | x"},
  };
  for (const auto& c : cases) {
    const SegmentPath path(c.text);
    EXPECT_EQ(path.problem(), SegmentPath::Problem::kNone) << c.text;
    EXPECT_EQ(Describe(path), c.components) << c.text;
  }
}

TEST(SegmentPath, WhereComponentsEndAndWhatTheyAre) {
  const SegmentPath path("  ?driver/a/'b/c' /d  ");
  EXPECT_EQ(path.Text(), "?driver/a/'b/c' /d");
  ASSERT_EQ(path.size(), 4u);
  // Offsets into Text(), each at the slash that ends the component or at the end of the text. The
  // third is 16, not 15, because the blank after the closing quote still belongs to it; the slash
  // inside the quotes ends nothing.
  const std::size_t ends[] = {7, 9, 16, 18};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(path[i].End(), ends[i]) << i;
  EXPECT_TRUE(path.AllNames());
  // Only the alias is replaced; quotes and inner blanks stay as written.
  EXPECT_EQ(path.Expanded(), "/driver/a/'b/c' /d");
  EXPECT_FALSE(SegmentPath("/a/./b").AllNames());
  // "/" counts as the root although it parses to one empty component.
  EXPECT_TRUE(SegmentPath("/").IsRoot());
  EXPECT_FALSE(SegmentPath("?driver").IsRoot());
  EXPECT_FALSE(SegmentPath("a").Absolute());
}

TEST(SegmentPath, DeepPathsKeepEveryComponent) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "/s" + std::to_string(i);
  // The quoted slash does not split, so this adds one component to the 40 before it.
  text += "/'q/r' tail";
  const SegmentPath path(text);
  ASSERT_EQ(path.size(), 41u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(path[i].Name(), "s" + std::to_string(i));
  EXPECT_EQ(path[40].Name(), "q/r tail");
  EXPECT_EQ(path[40].End(), text.size());
}

TEST(SegmentPath, ProblemsAndTheirMessages) {
  // An unknown alias is reported alone and in lower case, without the rest of the path. An
  // unterminated quote shows the path without its leading slash, with an alias already replaced:
  // ?DRIVER/'x appears as driver/'x. A quote is closed only by its own kind, so "b' stays open.
  const struct {
    const char* text;
    SegmentPath::Problem problem;
    const char* message;
  } cases[] = {
      {" \t ", SegmentPath::Problem::kEmpty, "empty path"},
      {"?Nowhere/x", SegmentPath::Problem::kUnknownAlias, "unknown alias \"?nowhere\""},
      {"?", SegmentPath::Problem::kUnknownAlias, "unknown alias \"?\""},
      {"a/'b", SegmentPath::Problem::kUnterminatedQuote, "unterminated quote in \"a/'b\""},
      {"/a/\"b'", SegmentPath::Problem::kUnterminatedQuote, "unterminated quote in \"a/\"b'\""},
      {"?DRIVER/'x", SegmentPath::Problem::kUnterminatedQuote,
       "unterminated quote in \"driver/'x\""},
  };
  for (const auto& c : cases) {
    const SegmentPath path(c.text);
    EXPECT_EQ(path.problem(), c.problem) << c.text;
    EXPECT_EQ(path.ProblemText(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace qdw::host
