// Reference counts of COM objects, and locks. While the process has one thread counts are
// updated without atomic instructions and locks are skipped; both must hold once threads exist.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/com_object.h"
#include "platform/thread_mode.h"

namespace {

struct Counted final : platform::ComObject<Counted, IUnknown> {};

TEST(ComObject, CountsStayExactWhenThreadsStartAfterTheObjectWasMade) {
  const LONG locks = platform::ModuleLockCount();
  IUnknown* object = nullptr;
  ASSERT_EQ(Counted::Create(&object), S_OK);
  EXPECT_EQ(platform::ModuleLockCount(), locks + 1);
  for (int i = 0; i < 1000; ++i) object->AddRef();

  constexpr int kThreads = 4, kPairs = 100'000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([object] {
      for (int i = 0; i < kPairs; ++i) {
        object->AddRef();
        object->Release();
      }
    });
  EXPECT_FALSE(platform::SingleThreaded());
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(object->AddRef(), 1002u);
  for (int i = 0; i < 1001; ++i) object->Release();
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(platform::ModuleLockCount(), locks);
}

TEST(LockUnlessSingleThreaded, ExcludesOnceThreadsExist) {
  std::mutex mutex;
  long long counter = 0;  // plain: only the lock keeps the updates apart
  {
    platform::LockUnlessSingleThreaded lock(mutex);  // skipped if this process has no threads yet
    ++counter;
  }
  constexpr int kThreads = 4, kRounds = 100'000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        platform::LockUnlessSingleThreaded lock(mutex);
        ++counter;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 1 + kThreads * kRounds);
  EXPECT_TRUE(mutex.try_lock());  // nothing left it held
  mutex.unlock();
}

}  // namespace
