// Whether this process has ever started a second thread. Until it has, a shared counter or
// flag needs no atomic read-modify-write: that costs many times a plain update and holds back
// the memory accesses around it, which a large drawing's millions of reference counts feel.
// The C library sets the flag off before a second thread starts and never sets it back, so
// code that asks at each update stays correct once threads exist (std::shared_ptr does the
// same).
#pragma once

#include <atomic>
#include <mutex>

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define QDW_HAS_SINGLE_THREADED_FLAG 1
#endif

namespace base {

inline bool SingleThreaded() noexcept {
#if defined(QDW_HAS_SINGLE_THREADED_FLAG)
  return __libc_single_threaded != 0;
#else
  return false;
#endif
}

// count += delta, atomically only when other threads may run; gives the new value.
template <class T>
T AddToCount(std::atomic<T>& count, T delta, std::memory_order order) noexcept {
  if (SingleThreaded()) {
    const T value = count.load(std::memory_order_relaxed) + delta;
    count.store(value, std::memory_order_relaxed);
    return value;
  }
  return count.fetch_add(delta, order) + delta;
}

// Holds a mutex for its scope, except while the process has one thread: then nothing can
// contend for it, and the lock's atomic exchange and call are skipped. The scope must not
// start a thread that takes the same mutex (one started there could enter alongside it).
class LockUnlessSingleThreaded {
 public:
  explicit LockUnlessSingleThreaded(std::mutex& mutex) : mutex_(SingleThreaded() ? nullptr : &mutex) {
    if (mutex_) mutex_->lock();
  }
  ~LockUnlessSingleThreaded() {
    if (mutex_) mutex_->unlock();
  }
  LockUnlessSingleThreaded(const LockUnlessSingleThreaded&) = delete;
  LockUnlessSingleThreaded& operator=(const LockUnlessSingleThreaded&) = delete;

 private:
  std::mutex* mutex_;
};

}  // namespace base
