// The per-thread message queue: posting, filters, quit, timers, translation, dispatch,
// wake-up from other threads.
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/system.h"

namespace {

// Record appends here while a test has pointed it at a local vector; null means that nothing is
// recorded. The tests set it back to null before that vector goes away.
std::vector<std::pair<UINT, WPARAM>>* g_seen = nullptr;

// Returning wParam plus one lets a caller tell that the result came from this procedure: a message
// sent with 41 must give 42.
LRESULT QDW_STDCALL Record(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (g_seen) g_seen->push_back({message, wParam});
  return static_cast<LRESULT>(wParam) + 1;
}

// Each test runs on a thread of its own, so that queues never carry over between tests.
template <class F>
void OnFreshThread(F f) {
  std::thread t(f);
  // Joining here keeps the globals in use by one test thread at a time.
  t.join();
}

TEST(MessageQueue, PostedMessagesComeInOrderThenQuit) {
  OnFreshThread([] {
    std::vector<std::pair<UINT, WPARAM>> seen;
    g_seen = &seen;
    HWND w = platform::CreateMessageWindow(&Record);
    ASSERT_TRUE(platform::PostMessage(w, WM_USER, 1, 0));
    ASSERT_TRUE(platform::PostMessage(w, WM_USER + 1, 2, 0));
    ASSERT_TRUE(platform::PostMessage(nullptr, WM_USER + 2, 3, 0));  // to the thread
    // The quit is held back until the posted messages have been taken, so the message with wParam
    // 4, posted afterwards, is still delivered ahead of it.
    platform::PostQuitMessage(5);
    ASSERT_TRUE(platform::PostMessage(w, WM_USER, 4, 0));  // still before the quit

    MSG msg;
    // A filter takes the matching message first and leaves the others.
    ASSERT_EQ(platform::GetMessage(&msg, nullptr, WM_USER + 1, WM_USER + 1), TRUE);
    EXPECT_EQ(msg.wParam, 2u);
    // PM_NOREMOVE leaves the message with wParam 1 in the queue, so the loop below fetches it
    // again and counts it.
    ASSERT_TRUE(platform::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    int got = 0;
    // GetMessage returns zero for WM_QUIT, which ends the loop. Three messages are left, with
    // wParam 1, 3 and 4; the one with 3 has no window, so dispatching it gives 0.
    while (platform::GetMessage(&msg, nullptr, 0, 0)) {
      ++got;
      EXPECT_EQ(platform::DispatchMessage(&msg),
                msg.hwnd ? static_cast<LRESULT>(msg.wParam) + 1 : 0);
    }
    EXPECT_EQ(got, 3);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_FALSE(platform::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));  // the quit was taken
    // The message with wParam 2 was fetched by the filter but never dispatched, and 3 had no
    // window, so neither reached Record.
    EXPECT_EQ(seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_USER, 1}, {WM_USER, 4}}));

    ASSERT_TRUE(platform::DestroyWindow(w));
    // WM_DESTROY reaches the procedure during DestroyWindow itself, as no message is fetched after
    // that call.
    EXPECT_EQ(seen.back().first, WM_DESTROY);
    EXPECT_FALSE(platform::IsWindow(w));
    EXPECT_FALSE(platform::PostMessage(w, WM_USER, 0, 0));
    EXPECT_EQ(platform::GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    g_seen = nullptr;
  });
}

TEST(MessageQueue, AnotherThreadWakesGetMessage) {
  DWORD target = 0;
  std::atomic<bool> ready{false};
  MSG received{};
  std::thread loop([&] {
    target = platform::GetCurrentThreadId();
    MSG m;
    // The queue has to exist before the other thread posts to it, so ready is set only after this
    // call. Storing target before ready also makes it valid to read once the flag is seen.
    platform::PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    ready = true;
    ASSERT_EQ(platform::GetMessage(&received, nullptr, 0, 0), TRUE);
  });
  while (!ready) std::this_thread::yield();
  // The result does not depend on this delay: a message posted before the loop blocks simply waits
  // in the queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it block
  ASSERT_TRUE(platform::PostThreadMessage(target, WM_APP, 9, 10));
  loop.join();
  EXPECT_EQ(received.message, WM_APP);
  EXPECT_EQ(received.lParam, 10);
  EXPECT_FALSE(platform::PostThreadMessage(target, WM_APP, 0, 0));  // the thread is gone
  EXPECT_EQ(platform::GetLastError(), DWORD(ERROR_INVALID_THREAD_ID));
}

int g_ticks = 0;
void QDW_STDCALL Tick(HWND, UINT, UINT_PTR, DWORD) {
  // The third tick ends the message loop of the test, which therefore counts exactly three.
  if (++g_ticks == 3) platform::PostQuitMessage(0);
}

TEST(MessageQueue, TimersTranslationAndTheQueueLimit) {
  OnFreshThread([] {
    g_ticks = 0;
    // With no window and an id of 0, the call picks the id itself. The returned value is the one
    // KillTimer needs, and it works only once.
    UINT_PTR id = platform::SetTimer(nullptr, 0, 5, &Tick);
    ASSERT_NE(id, 0u);
    MSG msg;
    while (platform::GetMessage(&msg, nullptr, 0, 0)) platform::DispatchMessage(&msg);
    EXPECT_EQ(g_ticks, 3);
    EXPECT_TRUE(platform::KillTimer(nullptr, id));
    EXPECT_FALSE(platform::KillTimer(nullptr, id));

    std::vector<std::pair<UINT, WPARAM>> seen;
    g_seen = &seen;
    HWND w = platform::CreateMessageWindow(&Record);
    for (WPARAM vk : {WPARAM('Q'), WPARAM('7'), VK_RETURN, WPARAM(0x70) /* a function key */}) {
      // Each key is dispatched directly, while its translation is posted to the queue. All four
      // WM_KEYDOWN entries thus come before the WM_CHAR ones, which arrive when the queue is
      // drained below.
      MSG key{w, WM_KEYDOWN, vk, 1, 0, {}};
      EXPECT_TRUE(platform::TranslateMessage(&key));
      platform::DispatchMessage(&key);
    }
    while (platform::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) platform::DispatchMessage(&msg);
    // With no shift held, 'Q' gives a lower-case 'q'. Key 0x70 gives no character, although
    // TranslateMessage returned true for it as well.
    EXPECT_EQ(seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_KEYDOWN, 'Q'},
                                                          {WM_KEYDOWN, '7'},
                                                          {WM_KEYDOWN, VK_RETURN},
                                                          {WM_KEYDOWN, 0x70},
                                                          {WM_CHAR, 'q'},
                                                          {WM_CHAR, '7'},
                                                          {WM_CHAR, '\r'}}));
    EXPECT_EQ(platform::SendMessage(w, WM_USER, 41, 0), 42);
    platform::DestroyWindow(w);
    g_seen = nullptr;

    int posted = 0;
    while (platform::PostMessage(nullptr, WM_USER, 0, 0)) ++posted;
    // The queue was empty before the loop, so the count is the full limit; the next post fails and
    // sets the quota error.
    EXPECT_EQ(posted, 10000);
    EXPECT_EQ(platform::GetLastError(), DWORD(ERROR_NOT_ENOUGH_QUOTA));
  });
}

}  // namespace
