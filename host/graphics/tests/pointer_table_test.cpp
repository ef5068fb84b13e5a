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

namespace qdw::host {
namespace {

// Indexes in sequence, scattered, and far beyond the directory, checked against a map; a
// chunk emptied and filled again still answers.
TEST(IndexTable, AgreesWithAMapForNearAndFarIndexes) {
  static int targets[16];
  IndexTable<int> table;
  std::unordered_map<std::uint64_t, int*> reference;
  std::mt19937_64 random(11);
  auto pick = [&]() -> std::uint64_t {
    switch (random() % 3) {
      case 0: return random() % 20000;                      // the first chunks
      case 1: return (std::uint64_t{1} << 31) - 1 - random() % 8;  // the directory's last
      default: return (std::uint64_t{1} << 31) + random() % 5000;  // hashed
    }
  };
  for (int step = 0; step < 100000; ++step) {
    const std::uint64_t index = pick();
    if (random() % 2 == 0) {
      table.Erase(index);
      reference.erase(index);
    } else {
      int* value = &targets[random() % 16];
      table.Set(index, value);
      reference[index] = value;
    }
    const std::uint64_t probe = pick();
    const auto it = reference.find(probe);
    ASSERT_EQ(table.Find(probe), it == reference.end() ? nullptr : it->second) << "step " << step;
    ASSERT_EQ(table.Size(), reference.size());
  }
  for (const auto& [index, value] : reference) table.Erase(index);
  EXPECT_EQ(table.Size(), 0u);
  table.Set(5, &targets[0]);
  EXPECT_EQ(table.Find(5), &targets[0]);
  EXPECT_EQ(table.Find(6), nullptr);
}

}  // namespace
}  // namespace qdw::host
