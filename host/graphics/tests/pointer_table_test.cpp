#include "graphics/pointer_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>

namespace qdw::host {
namespace {

// Random stores, replacements and erasures, with keys from a small range so that slots are
// reused after erasure, checked against a standard map after every step.
TEST(PointerTable, AgreesWithAMapThroughStoresAndErasures) {
  static int targets[64];
  PointerTable<int, int> table;
  std::unordered_map<int, int*> reference;
  std::mt19937 random(7);
  for (int step = 0; step < 200000; ++step) {
    const int key = -static_cast<int>(random() % 5000) - 2;
    if (random() % 3 == 0) {
      table.Erase(key);
      reference.erase(key);
    } else {
      int* value = &targets[random() % 64];
      table.Set(key, value);
      reference[key] = value;
    }
    const int probe = -static_cast<int>(random() % 6000) - 2;
    const auto it = reference.find(probe);
    ASSERT_EQ(table.Find(probe), it == reference.end() ? nullptr : it->second) << "step " << step;
    ASSERT_EQ(table.Size(), reference.size());
  }
  for (const auto& [key, value] : reference) EXPECT_EQ(table.Find(key), value);
}

TEST(PointerTable, WideKeysAndAnEmptyTable) {
  PointerTable<std::uint64_t, int> table;
  int a = 0, b = 0;
  EXPECT_EQ(table.Find(1), nullptr);
  table.Erase(1);  // nothing to erase
  table.Set(1, &a);
  table.Set(std::uint64_t{1} << 40, &b);
  EXPECT_EQ(table.Find(1), &a);
  EXPECT_EQ(table.Find(std::uint64_t{1} << 40), &b);
  EXPECT_EQ(table.Find(2), nullptr);
}

}  // namespace
}  // namespace qdw::host
