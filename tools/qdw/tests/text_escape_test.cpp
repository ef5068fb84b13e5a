// Text of a file made safe for a terminal and for JSON readers.
#include "tools/qdw/text_escape.h"

#include <gtest/gtest.h>

#include <limits>

namespace qdw {
namespace {

TEST(TextEscape, ControlsQuotesAndStrayBytes) {
  // The text is a std::string so that a case can hold a NUL, which needs its length given.
  struct Case {
    std::string text, plain, message, json;
  } cases[] = {
      {"Sheet 1", "Sheet 1", "Sheet 1", "Sheet 1"},
      {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\nsheet 9 \"forged\"", "a\\nsheet 9 \\\"forged\\\"", "a\\nsheet 9 \"forged\"", "a\\u000asheet 9 \\\"forged\\\""},
      {"\x1b[31mred", "\\x1b[31mred", "\\x1b[31mred", "\\u001b[31mred"},
      {"tab\there\r\\", "tab\\there\\r\\\\", "tab\\there\\r\\", "tab\\u0009here\\u000d\\\\"},
      {std::string("nul\0!", 5), "nul\\x00!", "nul\\x00!", "nul\\u0000!"},
      {"del\x7f", "del\\x7f", "del\\x7f", "del\\u007f"},
      {"csi\xC2\x9B", "csi\\u009b", "csi\\u009b", "csi\\u009b"},  // a C1 control
      {"latin1 \xE9t\xE9", "latin1 \\xe9t\\xe9", "latin1 \\xe9t\\xe9", "latin1 \\ufffdt\\ufffd"},
      {"cut \xE2\x82", "cut \\xe2\\x82", "cut \\xe2\\x82", "cut \\ufffd\\ufffd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextEscape(c.text), c.plain);
    EXPECT_EQ(MessageEscape(c.text), c.message);
    EXPECT_EQ(JsonEscape(c.text), c.json);
  }
}

TEST(TextEscape, NumbersJsonCannotWriteAreNull) {
  EXPECT_EQ(JsonNumber(1.5), "1.5");
  EXPECT_EQ(JsonNumber(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(JsonNumber(-std::numeric_limits<double>::infinity()), "null");
}

}  // namespace
}  // namespace qdw
