#include "host/graphics/pointer_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>

namespace qdw::host {
namespace {

// Random stores, replacements and erasures on table (one erasure in eraseOneIn steps), with
// keys from pick, checked against a standard map after every step. Gives the map.
template <class Table, class Key, class Pick, class PickProbe>
std::unordered_map<Key, int*> AgreeWithAMap(Table& table, int steps, unsigned eraseOneIn,
                                            std::mt19937_64& random, Pick pick, PickProbe pickProbe) {
  static int targets[64];
  std::unordered_map<Key, int*> reference;
  for (int step = 0; step < steps; ++step) {
    const Key key = pick();
    if (random() % eraseOneIn == 0) {
      table.Erase(key);
      reference.erase(key);
    } else {
      int* value = &targets[random() % 64];
      table.Set(key, value);
      reference[key] = value;
    }
    const Key probe = pickProbe();
    const auto it = reference.find(probe);
    EXPECT_EQ(table.Find(probe), it == reference.end() ? nullptr : it->second) << "step " << step;
    EXPECT_EQ(table.Size(), reference.size());
    if (::testing::Test::HasFailure()) break;
  }
  for (const auto& [key, value] : reference) EXPECT_EQ(table.Find(key), value);
  return reference;
}

// Keys from a small range, so that slots are reused after erasure.
TEST(PointerTable, AgreesWithAMapThroughStoresAndErasures) {
  PointerTable<int, int> table;
  std::mt19937_64 random(7);
  AgreeWithAMap<PointerTable<int, int>, int>(
      table, 200000, 3, random, [&] { return -static_cast<int>(random() % 5000) - 2; },
      [&] { return -static_cast<int>(random() % 6000) - 2; });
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

// Indexes in sequence, scattered, and far beyond the directory; a chunk emptied and filled
// again still answers.
TEST(IndexTable, AgreesWithAMapForNearAndFarIndexes) {
  IndexTable<int> table;
  std::mt19937_64 random(11);
  auto pick = [&]() -> std::uint64_t {
    switch (random() % 3) {
      case 0: return random() % 20000;                             // the first chunks
      case 1: return (std::uint64_t{1} << 31) - 1 - random() % 8;  // the directory's last
      default: return (std::uint64_t{1} << 31) + random() % 5000;  // hashed
    }
  };
  const auto reference =
      AgreeWithAMap<IndexTable<int>, std::uint64_t>(table, 100000, 2, random, pick, pick);
  for (const auto& [index, value] : reference) table.Erase(index);
  EXPECT_EQ(table.Size(), 0u);
  int target = 0;
  table.Set(5, &target);
  EXPECT_EQ(table.Find(5), &target);
  EXPECT_EQ(table.Find(6), nullptr);
}

}  // namespace
}  // namespace qdw::host
