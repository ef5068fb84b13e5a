// Reference counts of COM objects. While the process has one thread counts are updated
// without atomic instructions; they must stay exact once threads exist.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/thread_mode.h"
#include "platform/com_object.h"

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
  EXPECT_FALSE(base::SingleThreaded());
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(object->AddRef(), 1002u);
  for (int i = 0; i < 1001; ++i) object->Release();
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(platform::ModuleLockCount(), locks);
}

}  // namespace
