/*
 * Routes each request by its size: small objects go to one process-wide slab allocator, large
 * arrays get mappings of their own, and the rest goes to operator new. A free repeats the size
 * test made at allocation, so a different size could send the pointer to the wrong allocator.
 * Sanitizer builds use operator new throughout.
 */
#include "base/small_objects.h"

#include <new>

#include "slab_allocator.h"

#if defined(__SANITIZE_ADDRESS__)
#define QDW_PLAIN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define QDW_PLAIN_HEAP 1
#endif
#endif

namespace base {

// Were the public limit larger, Allocate would answer null for the sizes in between, as if memory
// had run out.
static_assert(kSmallObjectMax == detail::SlabAllocator::kMax);

#if defined(QDW_PLAIN_HEAP)

void* LargeArrayAllocate(std::size_t size) noexcept { return ::operator new(size, std::nothrow); }
void LargeArrayFree(void* p, std::size_t) noexcept { ::operator delete(p); }

void* SmallObjectAllocate(std::size_t size) noexcept { return ::operator new(size, std::nothrow); }
void SmallObjectFree(void* p, std::size_t) noexcept { ::operator delete(p); }

#else

namespace {
// Trivially destructible in effect and never destroyed: objects may be freed during the
// process's static destruction.
detail::SlabAllocator& Slabs() {
  static auto* slabs = new detail::SlabAllocator();
  return *slabs;
}
}  // namespace

void* LargeArrayAllocate(std::size_t size) noexcept {
  if (size < kLargeArrayMin) return ::operator new(size, std::nothrow);
  // Keeps the rounding up and the additional huge page in MapHugeAligned from wrapping around.
  if (size > (std::size_t{1} << 46)) return nullptr;
  return detail::MapHugeAligned(size);
}

void LargeArrayFree(void* p, std::size_t size) noexcept {
  if (!p) return;
  if (size < kLargeArrayMin)
    ::operator delete(p);
  else
    detail::UnmapHugeAligned(p, size);
}

void* SmallObjectAllocate(std::size_t size) noexcept {
  if (size == 0 || size > kSmallObjectMax) return ::operator new(size, std::nothrow);
  return Slabs().Allocate(size);
}

void SmallObjectFree(void* p, std::size_t size) noexcept {
  if (!p) return;
  if (size == 0 || size > kSmallObjectMax) {
    ::operator delete(p);
    return;
  }
  Slabs().Free(p, size);
}

#endif

}  // namespace base
