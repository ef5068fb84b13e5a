// Locks are skipped while the process has one thread; they must exclude once threads exist.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "base/thread_mode.h"

namespace {

TEST(LockUnlessSingleThreaded, ExcludesOnceThreadsExist) {
  std::mutex mutex;
  long long counter = 0;  // plain: only the lock keeps the updates apart
  {
    base::LockUnlessSingleThreaded lock(mutex);  // skipped if this process has no threads yet
    ++counter;
  }
  constexpr int kThreads = 4, kRounds = 100'000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        base::LockUnlessSingleThreaded lock(mutex);
        ++counter;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 1 + kThreads * kRounds);
  EXPECT_TRUE(mutex.try_lock());  // nothing left it held
  mutex.unlock();
}

}  // namespace
