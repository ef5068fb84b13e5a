#include "host/graphics/hash.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qdw::host {
namespace {

// A short tail is read in overlapping pieces: it must give exactly its bytes, the rest zero,
// or names that differ only there would look alike.
TEST(Hash, LoadGivesEachByteOfAShortTailOnce) {
  const char bytes[] = "\x81\x02\xF3\x04\x95\x06\xE7\x08\x09";
  for (std::size_t count = 0; count <= 8; ++count) {
    std::uint64_t expected = 0;
    std::memcpy(&expected, bytes, count);
    EXPECT_EQ(Hash::Load(bytes, count), expected) << count;
  }
  EXPECT_NE(Hash().Bytes("abcdefgh-1").Finish(), Hash().Bytes("abcdefgh-2").Finish());
  EXPECT_NE(Hash().Bytes("abc").Finish(), Hash().Bytes(std::string_view("abc\0", 4)).Finish());
}

}  // namespace
}  // namespace qdw::host
