// Allocation of small, fixed-size objects (COM objects of the drawing model: a million of them
// in a large drawing) from slabs, one free list per size class. Compared with the general heap
// this saves the per-block header and the search through the heap's bins on every object.
// Sanitizer builds hand every request to the general heap, so that use-after-free is still seen.
#pragma once

#include <cstddef>

#include "platform/wintypes.h"

namespace platform {

// Sizes up to this many bytes come from slabs; larger ones from the general heap.
inline constexpr std::size_t kSmallObjectMax = 512;

// Null when out of memory. Free with the same size.
QDW_PLATFORM_API void* SmallObjectAllocate(std::size_t size) noexcept;
QDW_PLATFORM_API void SmallObjectFree(void* p, std::size_t size) noexcept;

}  // namespace platform
