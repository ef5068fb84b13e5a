// Identity tables: values by object identity, in insertion order, with later values replacing
// earlier ones in place, however Set and lookups interleave.
#include "scene/identity_tables.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/com_object.h"

namespace {

// Checks the identity table against objects that have nothing but their identity. Things makes the
// objects and holds them, Listed flattens a table into pairs, and the tests compare those pairs
// with the expected order and values.
struct Thing final : platform::ComObject<Thing, IUnknown> {};

// The returned pointers keep all objects alive at once, so no two share an address during a test.
std::vector<ComPtr<IUnknown>> Things(int count) {
  std::vector<ComPtr<IUnknown>> things(count);
  for (auto& t : things) EXPECT_EQ(Thing::Create(t.Put()), S_OK);
  return things;
}

std::vector<std::pair<IUnknown*, std::int32_t>> Listed(const scene::IdentityTable& table) {
  std::vector<std::pair<IUnknown*, std::int32_t>> out;
  for (const auto& [object, value] : table.Entries()) out.emplace_back(object.Get(), value);
  return out;
}

TEST(IdentityTable, LaterValuesReplaceInPlaceWhateverTheOrderOfLookups) {
  const auto things = Things(3);
  // The second pass adds a lookup between the sets; both passes must end with the same entries.
  for (bool lookUpBetween : {false, true}) {
    scene::IdentityTable table;
    EXPECT_EQ(table.Find(things[0].Get()), nullptr);
    table.Set(things[0].Get(), 10);
    table.Set(things[1].Get(), 11);
    if (lookUpBetween) {
      ASSERT_NE(table.Find(things[1].Get()), nullptr);
    }
    table.Set(things[0].Get(), 20);
    // A null object leaves no entry: the expected list and the size of 3 do not count it.
    table.Set(nullptr, 99);
    table.Set(things[2].Get(), 12);
    table.Set(things[0].Get(), 30);
    ASSERT_NE(table.Find(things[0].Get()), nullptr);
    EXPECT_EQ(*table.Find(things[0].Get()), 30);
    EXPECT_TRUE(table.Contains(things[2].Get()));
    const std::vector<std::pair<IUnknown*, std::int32_t>> expected = {
        {things[0].Get(), 30}, {things[1].Get(), 11}, {things[2].Get(), 12}};
    EXPECT_EQ(Listed(table), expected);
    EXPECT_EQ(table.Size(), 3u);
    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_FALSE(table.Contains(things[0].Get()));
  }
}

TEST(IdentityTable, ManyObjectsSetTwiceKeepTheirOrderAndLastValues) {
  const auto things = Things(5000);
  scene::IdentityTable table;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 5000; ++i) {
      // Object 7 gets 7 and then 10007. First-round values stay below 5000, so one left behind
      // cannot pass for a second-round value.
      table.Set(things[i].Get(), round * 10000 + i);
      if (i % 997 == 0) {
        ASSERT_TRUE(table.Contains(things[i].Get()));  // lookups amid the sets
      }
    }
  }
  ASSERT_EQ(table.Size(), 5000u);
  const auto listed = Listed(table);
  for (int i = 0; i < 5000; ++i) {
    EXPECT_EQ(listed[i].first, things[i].Get());
    EXPECT_EQ(listed[i].second, 10000 + i);
    EXPECT_EQ(*table.Find(things[i].Get()), 10000 + i);
  }
}

}  // namespace
