// Font files are read as untrusted input: damaged ones are refused or give unusable glyphs,
// never a crash, and a subset reads back as a font of just its glyphs.
#include "truetype_subset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "host/fonts/fonts.h"

namespace qdw::host {
namespace {

// Gives the raw bytes of the file behind the resolved face, or an empty string when the face has
// no file, so callers assert on that first.
std::string FontBytes() {
  FontLibrary fonts;
  const FontFile* file = fonts.Resolve({"DejaVu Sans"})->File();
  if (!file) return {};
  std::ifstream in(file->path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TrueTypeTest, SubsetHoldsTheGlyphsAskedForWithTheirMetrics) {
  const std::string bytes = FontBytes();
  ASSERT_FALSE(bytes.empty());
  TrueTypeFont font;
  ASSERT_TRUE(font.Read(bytes, 0));
  std::vector<unsigned> glyphs;
  for (unsigned g = 36; g < 36 + 40; ++g)
    if (font.Usable(g)) glyphs.push_back(g);
  ASSERT_GT(glyphs.size(), 30u);
  const std::string subset = font.Subset(glyphs);
  EXPECT_LT(subset.size(), bytes.size() / 10);
  TrueTypeFont reread;
  ASSERT_TRUE(reread.Read(subset, 0));
  EXPECT_EQ(reread.UnitsPerEm(), font.UnitsPerEm());
  // The subset numbers its glyphs afresh from 1 in the order asked for: glyphs[0], say 36, is read
  // back as glyph 1.
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    EXPECT_TRUE(reread.Usable(static_cast<unsigned>(i + 1)));
    EXPECT_EQ(reread.Advance(static_cast<unsigned>(i + 1)), font.Advance(glyphs[i]));
  }
  EXPECT_FALSE(reread.Usable(static_cast<unsigned>(glyphs.size() + 50)));
}

TEST(TrueTypeTest, DamagedFilesAreRefusedOrReadSafely) {
  const std::string bytes = FontBytes();
  ASSERT_FALSE(bytes.empty());
  // Nothing at all, an OTTO tag before zeros, solid 0xFF, and a collection header whose face count
  // reads 0x7F7F7F7F.
  for (const std::string& other : {std::string(), std::string("OTTO") + std::string(100, '\0'),
                                   std::string(64, '\xFF'), std::string("ttcf") + std::string(12, '\x7F')}) {
    TrueTypeFont font;
    EXPECT_FALSE(font.Read(other, 0));
  }
  TrueTypeFont whole;
  EXPECT_FALSE(whole.Read(bytes, 1));  // no second face in a single font
  // The fixed seed repeats the same damage on every run over the same font file.
  std::mt19937 random(3);
  std::vector<std::string> damaged;
  for (std::size_t cut : {std::size_t{12}, std::size_t{100}, std::size_t{400}, bytes.size() / 3, bytes.size() / 2,
                          bytes.size() - 1})
    damaged.push_back(bytes.substr(0, cut));
  // Files 0 to 29 take their eight random bytes within the first 512, the other 30 anywhere.
  for (int i = 0; i < 60; ++i) {
    std::string flipped = bytes;
    // Table records, the head of tables and glyph data alike.
    for (int k = 0; k < 8; ++k) flipped[random() % (i < 30 ? 512 : flipped.size())] = static_cast<char>(random());
    damaged.push_back(std::move(flipped));
  }
  int read = 0;
  for (const std::string& file : damaged) {
    TrueTypeFont font;
    // Refusing a damaged file is a valid outcome; one that is accepted must survive everything
    // below.
    if (!font.Read(file, 0)) continue;
    ++read;
    std::vector<unsigned> usable;
    for (unsigned g = 0; g < 400; ++g) {
      // The value is ignored, since the call only has to return, even for an unusable glyph.
      font.Advance(g);
      if (font.Usable(g)) usable.push_back(g);
    }
    TrueTypeFont subset;
    // Whatever passed as usable must give a readable subset, even when the list is empty.
    EXPECT_TRUE(subset.Read(font.Subset(usable), 0));
  }
  // Guards against a reader that refuses nearly all 66 files, which would leave the loop's checks
  // unexercised.
  EXPECT_GT(read, 10);
}

}  // namespace
}  // namespace qdw::host
