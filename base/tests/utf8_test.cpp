// File names carried through UTF-16 unchanged, and text conversions that replace what is not text.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/utf8.h"

namespace {

TEST(FileNames, EveryByteSequenceComesBackUnchanged) {
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string wide;  // empty: only the round trip is checked
  } cases[] = {
      {"ASCII", "plan.qDw", u"plan.qDw"},
      {"UTF-8 text", "caf\xC3\xA9-\xF0\x9F\x98\x80.qDw", u"caf\u00e9-\U0001F600.qDw"},
      {"a replacement character that was in the name", "\xEF\xBF\xBD", u"\uFFFD"},
      {"Latin-1 byte", "caf\xE9.qDw", u"caf\xDCE9.qDw"},
      {"truncated sequence", "a\xE2\x82", u"a\xDCE2\xDC82"},
      {"encoded surrogate", "\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},
      {"overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
      {"lone continuation", "\x80x", u"\xDC80x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string wide = base::WidenFileName(c.bytes);
    if (!c.wide.empty()) {
      EXPECT_EQ(wide, c.wide);
    }
    EXPECT_EQ(base::NarrowFileName(wide), c.bytes);
  }
  std::mt19937 random(11);
  for (int i = 0; i < 2000; ++i) {
    std::string bytes(random() % 12, '\0');
    for (char& b : bytes) b = static_cast<char>(random() % 3 ? 0x80 + random() % 0x80 : random() % 0x80);
    ASSERT_EQ(base::NarrowFileName(base::WidenFileName(bytes)), bytes);
  }
  // Text conversions keep replacing what is not text.
  EXPECT_EQ(base::Utf16FromUtf8("caf\xE9"), u"caf\uFFFD");
}

}  // namespace
