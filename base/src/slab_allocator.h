// Slabs of fixed-size objects, one free list per size class; the engine behind
// SmallObjectAllocate. Slabs are carved from 2 MiB chunks that the system may back with huge
// pages: a large drawing then costs a few hundred page faults instead of tens of thousands.
// Empty slabs go back to a shared list. A chunk whose slabs are all empty is kept for a while
// (the next drawing opened usually needs it again) and unmapped when it has stayed empty for
// the decay time, at the allocator's next slab-level activity, while more than a few chunks'
// worth of empty slabs are kept. Kept in a header of its own so that tests can drive an
// instance directly, also in sanitizer builds (where the process-wide functions use the general
// heap).
#pragma once

#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/thread_mode.h"

namespace base::detail {

inline constexpr std::size_t kHugePageBytes = 2 * 1024 * 1024;

// Maps size bytes (rounded up to whole huge pages) at a huge-page boundary and asks the system
// for huge pages there. Null when the system has no memory.
inline void* MapHugeAligned(std::size_t size) noexcept {
  const std::size_t mapped = (size + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  // Map a huge page more than needed and trim to a huge-page boundary.
  void* raw = mmap(nullptr, mapped + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t tail = start + kHugePageBytes - aligned;
  if (tail) munmap(reinterpret_cast<void*>(aligned + mapped), tail);
  madvise(reinterpret_cast<void*>(aligned), mapped, MADV_HUGEPAGE);  // a hint only
  return reinterpret_cast<void*>(aligned);
}

inline void UnmapHugeAligned(void* p, std::size_t size) noexcept {
  munmap(p, (size + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes);
}

class SlabAllocator {
 public:
  static constexpr std::size_t kGranule = 16;
  static constexpr std::size_t kMax = 512;
  static constexpr std::size_t kSlabBytes = 64 * 1024;  // also the slab's alignment
  static constexpr std::size_t kChunkBytes = kHugePageBytes;
  static constexpr std::size_t kSlabsPerChunk = kChunkBytes / kSlabBytes;
  static constexpr std::size_t kRetainedSlabs = 2 * kSlabsPerChunk;

  using Clock = std::chrono::steady_clock;

  explicit SlabAllocator(Clock::duration decay = std::chrono::seconds(2)) : decay_(decay) {}

  // Null for a size of 0 or above kMax, or when the system has no memory.
  void* Allocate(std::size_t size) noexcept {
    if (size == 0 || size > kMax) return nullptr;
    const std::size_t index = (size - 1) / kGranule;
    const std::size_t rounded = (index + 1) * kGranule;
    SizeClass& c = classes_[index];
    c.lock.lock();
    Slab* s = c.current;
    if (!s || (!s->free && s->bump + rounded > s->end)) s = NextSlab(c);
    void* p = nullptr;
    if (s) {
      if (s->free) {
        p = s->free;
        s->free = s->free->next;
      } else {
        p = s->bump;
        s->bump += rounded;
      }
      ++s->live;
    }
    c.lock.unlock();
    return p;
  }

  // p must come from Allocate with a size of the same class.
  void Free(void* p, std::size_t size) noexcept {
    SizeClass& c = classes_[(size - 1) / kGranule];
    auto* s = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(p) & ~(kSlabBytes - 1));
    bool empty = false;
    c.lock.lock();
    auto* node = static_cast<FreeNode*>(p);
    node->next = s->free;
    s->free = node;
    --s->live;
    if (s != c.current) {
      if (s->live == 0) {
        if (s->listed) Unlist(c, s);
        empty = true;  // no longer reachable from the class
      } else if (!s->listed) {
        List(c, s);
      }
    }
    c.lock.unlock();
    if (empty) GiveBack(s);
  }

  // Chunks mapped now, for tests.
  std::size_t MappedChunks() const noexcept { return chunks_.load(std::memory_order_relaxed); }

 private:
  struct FreeNode {
    FreeNode* next;
  };

  // A slab starts with this header; its objects follow, all of one size class. The slab of an
  // object is found by rounding its address down to the slab alignment.
  struct Slab {
    Slab* prev;
    Slab* next;
    FreeNode* free;  // objects given back
    char* bump;      // objects never handed out start here
    char* end;
    std::uint32_t live;
    bool listed;  // in the class's list of slabs with room
  };
  // What a chunk knows of itself, after the header of its first slab.
  struct Chunk {
    std::size_t emptySlabs;
    Clock::time_point emptySince;  // when the last of its slabs became empty
    Chunk* prev;                   // in the list of wholly empty chunks, oldest first
    Chunk* next;
    bool listed;
  };
  static constexpr std::size_t kHeaderBytes =
      (sizeof(Slab) + sizeof(Chunk) + kGranule - 1) / kGranule * kGranule;
  static constexpr std::size_t kClasses = kMax / kGranule;

  // Taken with a plain store while the process has one thread (see thread_mode.h).
  class Lock {
   public:
    void lock() noexcept {
      if (SingleThreaded()) {
        flag_.store(true, std::memory_order_relaxed);
        return;
      }
      while (flag_.exchange(true, std::memory_order_acquire))
        while (flag_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
    void unlock() noexcept { flag_.store(false, std::memory_order_release); }

   private:
    std::atomic<bool> flag_{false};
  };

  struct SizeClass {
    Lock lock;
    Slab* current = nullptr;   // where objects are handed out from
    Slab* withRoom = nullptr;  // other slabs with free objects
  };

  // An empty slab from the shared list, or from a new chunk. Null when out of memory.
  Slab* Take() noexcept {
    std::lock_guard<Lock> hold(emptyLock_);
    if (emptyChunksOldest_) Sweep(Clock::now());
    if (!empty_ && !MapChunk()) return nullptr;
    Slab* s = empty_;
    empty_ = s->next;
    if (empty_) empty_->prev = nullptr;
    --emptySlabs_;
    Chunk* chunk = ChunkOf(s);
    --chunk->emptySlabs;
    UnlistChunk(chunk);
    return s;
  }

  void GiveBack(Slab* s) noexcept {
    std::lock_guard<Lock> hold(emptyLock_);
    PushEmpty(s);
    Chunk* chunk = ChunkOf(s);
    const Clock::time_point now = Clock::now();
    if (++chunk->emptySlabs == kSlabsPerChunk) {
      chunk->emptySince = now;
      chunk->prev = emptyChunksNewest_;
      chunk->next = nullptr;
      chunk->listed = true;
      (emptyChunksNewest_ ? emptyChunksNewest_->next : emptyChunksOldest_) = chunk;
      emptyChunksNewest_ = chunk;
    }
    Sweep(now);
  }

  // Unmaps the chunks that have stayed empty for the decay time, keeping a few slabs.
  void Sweep(Clock::time_point now) noexcept {
    while (emptyChunksOldest_ && emptySlabs_ > kRetainedSlabs && now - emptyChunksOldest_->emptySince >= decay_) {
      Chunk* old = emptyChunksOldest_;
      UnlistChunk(old);
      const auto base = reinterpret_cast<std::uintptr_t>(old) & ~(kChunkBytes - 1);
      for (std::size_t i = 0; i < kSlabsPerChunk; ++i) {
        auto* e = reinterpret_cast<Slab*>(base + i * kSlabBytes);
        (e->prev ? e->prev->next : empty_) = e->next;
        if (e->next) e->next->prev = e->prev;
      }
      emptySlabs_ -= kSlabsPerChunk;
      UnmapHugeAligned(reinterpret_cast<void*>(base), kChunkBytes);
      chunks_.fetch_sub(1, std::memory_order_relaxed);
    }
  }

  void UnlistChunk(Chunk* c) noexcept {
    if (!c->listed) return;
    c->listed = false;
    (c->prev ? c->prev->next : emptyChunksOldest_) = c->next;
    (c->next ? c->next->prev : emptyChunksNewest_) = c->prev;
    c->prev = c->next = nullptr;
  }

  void PushEmpty(Slab* s) noexcept {
    s->prev = nullptr;
    s->next = empty_;
    if (empty_) empty_->prev = s;
    empty_ = s;
    ++emptySlabs_;
  }

  // The chunk record lives in the chunk's first slab, after its slab header.
  static Chunk* ChunkOf(Slab* s) noexcept {
    const auto base = reinterpret_cast<std::uintptr_t>(s) & ~(kChunkBytes - 1);
    return reinterpret_cast<Chunk*>(base + sizeof(Slab));
  }

  bool MapChunk() noexcept {
    void* mapped = MapHugeAligned(kChunkBytes);
    if (!mapped) return false;
    const auto aligned = reinterpret_cast<std::uintptr_t>(mapped);
    chunks_.fetch_add(1, std::memory_order_relaxed);
    // Slabs are handed out from the chunk's start, so a small drawing touches little of it.
    for (std::size_t i = kSlabsPerChunk; i-- > 0;) PushEmpty(reinterpret_cast<Slab*>(aligned + i * kSlabBytes));
    // A new chunk is in use at once (Take follows), so it joins no list of empty chunks.
    *ChunkOf(reinterpret_cast<Slab*>(aligned)) = Chunk{kSlabsPerChunk, {}, nullptr, nullptr, false};
    return true;
  }

  static void Reset(Slab* s) noexcept {
    char* base = reinterpret_cast<char*>(s);
    *s = Slab{nullptr, nullptr, nullptr, base + kHeaderBytes, base + kSlabBytes, 0, false};
  }
  static void Unlist(SizeClass& c, Slab* s) noexcept {
    (s->prev ? s->prev->next : c.withRoom) = s->next;
    if (s->next) s->next->prev = s->prev;
    s->prev = s->next = nullptr;
    s->listed = false;
  }
  static void List(SizeClass& c, Slab* s) noexcept {
    s->prev = nullptr;
    s->next = c.withRoom;
    if (c.withRoom) c.withRoom->prev = s;
    c.withRoom = s;
    s->listed = true;
  }

  // A slab with room for one more object, made current. The slab it replaces is full.
  Slab* NextSlab(SizeClass& c) noexcept {
    Slab* s = c.withRoom;
    if (s) {
      Unlist(c, s);
    } else {
      s = Take();
      if (!s) return nullptr;
      Reset(s);
    }
    c.current = s;
    return s;
  }

  SizeClass classes_[kClasses];
  Lock emptyLock_;
  Slab* empty_ = nullptr;  // empty slabs, linked through prev and next
  std::size_t emptySlabs_ = 0;
  Chunk* emptyChunksOldest_ = nullptr;
  Chunk* emptyChunksNewest_ = nullptr;
  const Clock::duration decay_;
  std::atomic<std::size_t> chunks_{0};
};

}  // namespace base::detail
