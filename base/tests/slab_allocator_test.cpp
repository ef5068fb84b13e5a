// The slab allocator behind COM object allocation, driven directly (sanitizer builds give the
// process-wide functions to the general heap, so this is where the slabs themselves are checked).
#include "slab_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace base::detail {
namespace {

// With nothing allocated, the chunks holding each class's current slab and the few chunks of
// empty slabs kept for reuse.
constexpr std::size_t kMostKept = SlabAllocator::kMax / SlabAllocator::kGranule +
                                  SlabAllocator::kRetainedSlabs / SlabAllocator::kSlabsPerChunk + 1;

struct Block {
  unsigned char* p;
  std::size_t size;
  unsigned char mark;
};

bool Intact(const Block& b) {
  return std::all_of(b.p, b.p + b.size, [&](unsigned char c) { return c == b.mark; });
}

TEST(SlabAllocator, BlocksAreDistinctAlignedAndKeepTheirContents) {
  SlabAllocator slabs(std::chrono::seconds(0));
  std::mt19937 random(7);
  std::vector<Block> live;
  for (int round = 0; round < 60'000; ++round) {
    if (!live.empty() && random() % 3 == 0) {
      // Free a random block, checking that nothing wrote over it.
      std::size_t i = random() % live.size();
      ASSERT_TRUE(Intact(live[i])) << "block of " << live[i].size << " bytes overwritten";
      slabs.Free(live[i].p, live[i].size);
      live[i] = live.back();
      live.pop_back();
      continue;
    }
    std::size_t size = 1 + random() % SlabAllocator::kMax;
    auto* p = static_cast<unsigned char*>(slabs.Allocate(size));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    auto mark = static_cast<unsigned char>(round);
    std::memset(p, mark, size);
    live.push_back({p, size, mark});
  }
  for (const Block& b : live) {
    ASSERT_TRUE(Intact(b));
    slabs.Free(b.p, b.size);
  }
  EXPECT_LE(slabs.MappedChunks(), kMostKept);
  EXPECT_EQ(slabs.Allocate(0), nullptr);
  EXPECT_EQ(slabs.Allocate(SlabAllocator::kMax + 1), nullptr);
}

TEST(SlabAllocator, FreedSlabsGoBackAndTheirRoomIsReused) {
  SlabAllocator slabs(std::chrono::seconds(0));
  constexpr std::size_t kSize = 96;
  std::vector<void*> blocks;
  for (int i = 0; i < 100'000; ++i) blocks.push_back(slabs.Allocate(kSize));
  const std::size_t peak = slabs.MappedChunks();
  EXPECT_GE(peak, 100'000 * kSize / SlabAllocator::kChunkBytes);
  // Every other block freed: no slab empties, and new blocks fill the holes.
  for (std::size_t i = 0; i < blocks.size(); i += 2) slabs.Free(blocks[i], kSize);
  for (std::size_t i = 0; i < blocks.size(); i += 2) blocks[i] = slabs.Allocate(kSize);
  EXPECT_EQ(slabs.MappedChunks(), peak);
  for (void* p : blocks) slabs.Free(p, kSize);
  EXPECT_LE(slabs.MappedChunks(), SlabAllocator::kRetainedSlabs / SlabAllocator::kSlabsPerChunk + 2);
}

// Emptied chunks are kept for the decay time, so that the next drawing reuses them, and go
// back to the system at the first slab-level activity after it.
TEST(SlabAllocator, EmptyChunksStayForTheDecayTime) {
  SlabAllocator slabs(std::chrono::milliseconds(200));
  constexpr std::size_t kSize = 64;
  std::vector<void*> blocks;
  auto fill = [&] {
    for (int i = 0; i < 200'000; ++i) blocks.push_back(slabs.Allocate(kSize));
  };
  auto empty = [&] {
    for (void* p : blocks) slabs.Free(p, kSize);
    blocks.clear();
  };
  fill();
  const std::size_t peak = slabs.MappedChunks();
  empty();
  EXPECT_EQ(slabs.MappedChunks(), peak);
  fill();
  EXPECT_EQ(slabs.MappedChunks(), peak);  // the same chunks again
  empty();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  slabs.Free(slabs.Allocate(4 * kSize), 4 * kSize);  // a class without a slab yet: takes one
  EXPECT_LE(slabs.MappedChunks(), SlabAllocator::kRetainedSlabs / SlabAllocator::kSlabsPerChunk + 2);
}

TEST(SlabAllocator, ThreadsAllocateAndFreeEachOthersBlocks) {
  SlabAllocator slabs(std::chrono::seconds(0));
  constexpr int kThreads = 4, kPerThread = 20'000;
  std::vector<std::vector<Block>> made(kThreads);
  auto work = [&](int t) {
    std::mt19937 random(t);
    for (int i = 0; i < kPerThread; ++i) {
      std::size_t size = 8 + random() % 200;
      auto* p = static_cast<unsigned char*>(slabs.Allocate(size));
      auto mark = static_cast<unsigned char>(t * 31 + i);
      std::memset(p, mark, size);
      made[t].push_back({p, size, mark});
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (auto& th : threads) th.join();
  threads.clear();
  // Each thread frees the blocks another thread made.
  std::vector<int> bad(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (const Block& b : made[(t + 1) % kThreads]) {
        if (!Intact(b)) ++bad[t];
        slabs.Free(b.p, b.size);
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(bad[t], 0);
  EXPECT_LE(slabs.MappedChunks(), kMostKept);
}

TEST(HugeAlignedMapping, IsAlignedWholeAndWritable) {
  for (std::size_t size : {std::size_t{1}, kHugePageBytes, kHugePageBytes + 1, 3 * kHugePageBytes + 12345}) {
    auto* p = static_cast<unsigned char*>(MapHugeAligned(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % kHugePageBytes, 0u);
    std::memset(p, 0xA5, size);
    EXPECT_EQ(p[size - 1], 0xA5);
    UnmapHugeAligned(p, size);
  }
}

}  // namespace
}  // namespace base::detail
