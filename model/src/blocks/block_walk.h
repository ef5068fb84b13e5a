// Guards for the walks a geometry block makes through its items. Files may hold graphs that
// lead back to a block (a block among its own items, directly or through children and
// references), and clients may nest blocks arbitrarily deep: every recursive walk enters a
// WalkGuard, which refuses a block that the same kind of walk is already inside and a nesting
// deeper than kMaxBlockDepth. Releasing a long chain of blocks is made iterative the same way.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/unknown.h"

namespace model {

// The recursive walks of a block, one bit each in the block's walking flags.
enum class BlockWalk : std::uint8_t {
  kRect = 1,
  kPolygon = 2,
  kTranslate = 4,
  kSelect = 8,
  kChildAttributes = 16,
};

// Levels of nested blocks (and references) one walk may go through.
inline constexpr int kMaxBlockDepth = 2000;
// A block asked again by the walk it is already inside answers this ("circular dependency");
// its caller skips it like any failing item, and a reference takes it as a referenced geometry
// that adds nothing, so each block is visited once per walk.
inline constexpr HRESULT kBlockCycle = MakeHResult(0x80070423u);
// A walk that went deeper than kMaxBlockDepth fails with this at every level up to its start
// ("recursion too deep"), and fills no cache on the way.
inline constexpr HRESULT kBlockTooDeep = MakeHResult(0x800703E9u);

class WalkGuard {
 public:
  WalkGuard(std::uint8_t& walking, BlockWalk walk);
  ~WalkGuard();
  WalkGuard(const WalkGuard&) = delete;
  WalkGuard& operator=(const WalkGuard&) = delete;

  bool Entered() const { return walking_ != nullptr; }
  // Why the guard was not entered: kBlockCycle or kBlockTooDeep.
  HRESULT Refusal() const { return refusal_; }
  // True once some level of the running walk went too deep; cleared when the walk ends.
  static bool Overflowed();
  // S_OK, or kBlockTooDeep when the running walk went too deep.
  static HRESULT Outcome() { return Overflowed() ? kBlockTooDeep : S_OK; }

 private:
  std::uint8_t* walking_ = nullptr;
  std::uint8_t bit_;
  HRESULT refusal_ = S_OK;
};

// Releases references without nesting one object's destruction inside another's: while a
// DeferredRelease is draining, references added by the destructors it triggers join its queue,
// so a chain of a million nested blocks is freed in a loop instead of a million stack frames.
class DeferredRelease {
 public:
  DeferredRelease();
  ~DeferredRelease();
  DeferredRelease(const DeferredRelease&) = delete;
  DeferredRelease& operator=(const DeferredRelease&) = delete;

  // Takes over one reference (null is ignored).
  void Add(IUnknown* object);

 private:
  std::vector<IUnknown*> queue_;
  bool draining_ = false;  // this one empties the queue; nested ones hand their references to it
};

}  // namespace model
