#include "blocks/block_walk.h"

#include <new>

namespace model {
namespace {

// Per thread: a block and its items are used by one thread at a time, but different
// drawings may be walked on different threads.
thread_local int t_depth = 0;
thread_local bool t_overflowed = false;
thread_local std::vector<IUnknown*>* t_releaseQueue = nullptr;

}  // namespace

WalkGuard::WalkGuard(std::uint8_t& walking, BlockWalk walk) : bit_(static_cast<std::uint8_t>(walk)) {
  if (walking & bit_) {
    refusal_ = kBlockCycle;
  } else if (t_depth >= kMaxBlockDepth) {
    t_overflowed = true;
    refusal_ = kBlockTooDeep;
  } else {
    walking |= bit_;
    walking_ = &walking;
    ++t_depth;
  }
}

WalkGuard::~WalkGuard() {
  if (!walking_) return;
  *walking_ = static_cast<std::uint8_t>(*walking_ & ~bit_);
  if (--t_depth == 0) t_overflowed = false;
}

bool WalkGuard::Overflowed() { return t_overflowed; }

DeferredRelease::DeferredRelease() {
  if (!t_releaseQueue) {
    t_releaseQueue = &queue_;
    draining_ = true;
  }
}

DeferredRelease::~DeferredRelease() {
  if (!draining_) return;
  while (!queue_.empty()) {
    IUnknown* object = queue_.back();
    queue_.pop_back();
    object->Release();  // may Add further references to queue_
  }
  t_releaseQueue = nullptr;
}

void DeferredRelease::Add(IUnknown* object) {
  if (!object) return;
  try {
    t_releaseQueue->push_back(object);
  } catch (const std::bad_alloc&) {
    object->Release();  // no memory for the queue: release in place, nesting once more
  }
}

}  // namespace model
