// Allocation of small, fixed-size objects (COM objects of the drawing model: a million of them
// in a large drawing) from slabs, one free list per size class. Compared with the general heap
// this saves the per-block header and the search through the heap's bins on every object.
// Sanitizer builds hand every request to the general heap, so that use-after-free is still seen.
#pragma once

#include <cstddef>
#include <new>

#include "base/export.h"

namespace base {

// Sizes up to this many bytes come from slabs; larger ones from the general heap.
inline constexpr std::size_t kSmallObjectMax = 512;

// Null when out of memory. Free with the same size.
QDW_BASE_API void* SmallObjectAllocate(std::size_t size) noexcept;
QDW_BASE_API void SmallObjectFree(void* p, std::size_t size) noexcept;

// Arrays of many megabytes (the tables of a file's objects) are mapped on their own, in huge
// pages where the system gives them: one page fault per 2 MiB instead of one per 4 KiB, and
// no memory kept by the general heap once the array is gone. Smaller ones use the heap.
inline constexpr std::size_t kLargeArrayMin = 1 << 20;
QDW_BASE_API void* LargeArrayAllocate(std::size_t size) noexcept;
QDW_BASE_API void LargeArrayFree(void* p, std::size_t size) noexcept;

// An allocator for std::vector over LargeArrayAllocate.
template <class T>
struct LargeArrayAllocator {
  using value_type = T;
  LargeArrayAllocator() = default;
  template <class U>
  LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (void* p = LargeArrayAllocate(n * sizeof(T))) return static_cast<T*>(p);
    throw std::bad_alloc();
  }
  void deallocate(T* p, std::size_t n) noexcept { LargeArrayFree(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const LargeArrayAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace base
