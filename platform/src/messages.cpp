// Per-thread message queues, window objects and timers.
#include "platform/messages.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "event_loop.h"
#include "platform/system.h"

// An HWND points to one of these, owned by the registry. A window belongs to the thread that
// created it: only that thread runs proc or destroys the window.
struct HWND__ {
  WNDPROC proc;
  void* userData;
  HWND parent;
  DWORD thread;
};

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
// Limit per thread; PostTo refuses further messages, so a thread that stops reading cannot use up
// memory.
constexpr std::size_t kMaxPosted = 10000;

// Cut to 32 bits, so it wraps after about 49.7 days. It only stamps messages; timers compare full
// Clock values.
DWORD NowMs() {
  return static_cast<DWORD>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
          .count());
}

// A watch is identified by token and not by fd, since the system reuses descriptor numbers. The
// handler is shared so that a running one survives the removal of its own watch.
struct Watch {
  int token;
  int fd;
  short events;
  std::shared_ptr<detail::IoHandler> handler;
  bool ready = false;
};

struct Timer {
  HWND window;
  UINT_PTR id;
  UINT elapseMs;
  TIMERPROC proc;
  Clock::time_point due;
};

// Shared between the registry, the owning thread and any thread that is posting right now, so
// wakeFd stays open until the last of them lets go.
struct ThreadQueue {
  DWORD thread = 0;
  int wakeFd = -1;
  std::mutex mutex;  // guards posted and quit: other threads post
  std::deque<MSG> posted;
  bool quit = false;
  int quitCode = 0;
  // Touched only by the owning thread.
  std::vector<Watch> watches;
  std::vector<Timer> timers;
  UINT_PTR nextTimerId = 1;

  ~ThreadQueue() {
    if (wakeFd >= 0) ::close(wakeFd);
  }
  // Adds one to the eventfd counter, which makes wakeFd readable. A write can be refused when the
  // counter is full, but then the descriptor is readable anyway, so the result is ignored.
  void Wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
  }
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
  std::unordered_map<HWND, std::unique_ptr<HWND__>> windows;
};

Registry& TheRegistry() {
  // Never destroyed, so threads that end while the process exits can still unregister their
  // queues.
  static Registry* registry = new Registry();  // lives as long as the process
  return *registry;
}

std::atomic<int> g_nextToken{1};

// Unregisters the thread's queue when the thread ends.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (!queue) return;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.queues.erase(queue->thread);
  }
};
thread_local QueueHolder t_queue;

// Creates and registers the queue on a thread's first use; before that, other threads cannot post
// to it.
ThreadQueue& CurrentQueue() {
  if (!t_queue.queue) {
    auto q = std::make_shared<ThreadQueue>();
    q->thread = GetCurrentThreadId();
    q->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.queues[q->thread] = q;
    t_queue.queue = std::move(q);
  }
  return *t_queue.queue;
}

std::shared_ptr<ThreadQueue> QueueOf(DWORD thread) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.queues.find(thread);
  return it == r.queues.end() ? nullptr : it->second;
}

// A null window matches every message, and first and last both 0 mean no range filter.
bool Matches(const MSG& m, HWND window, UINT first, UINT last) {
  if (window && m.hwnd != window) return false;
  if ((first || last) && (m.message < first || m.message > last)) return false;
  return true;
}

// Takes (or with remove false, copies) the first matching posted message, else the quit
// request, else a due timer.
bool NextMessage(ThreadQueue& q, MSG* msg, HWND window, UINT first, UINT last, bool remove) {
  {
    std::lock_guard lock(q.mutex);
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it)
      if (Matches(*it, window, first, last)) {
        *msg = *it;
        if (remove) q.posted.erase(it);
        return true;
      }
    // Quit comes after the posted messages, so those are handled first, and it ignores the
    // filters. It is a flag and not a queue entry, so the posting limit cannot block it.
    if (q.quit) {
      *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, NowMs(), {}};
      if (remove) q.quit = false;
      return true;
    }
  }
  const auto now = Clock::now();
  for (Timer& t : q.timers) {
    if (t.due > now) continue;
    // wParam carries the timer's id and lParam its callback, as DispatchMessage expects.
    MSG m{t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), NowMs(), {}};
    if (!Matches(m, window, first, last)) continue;
    *msg = m;
    // Counted from now and not from the old due time, so a thread that was busy for several
    // periods gets one message instead of a burst. A peek without removal leaves the timer due.
    if (remove) t.due = now + std::chrono::milliseconds(t.elapseMs);
    return true;
  }
  return false;
}

int MsUntilNextTimer(const ThreadQueue& q) {
  if (q.timers.empty()) return -1;
  auto next = q.timers.front().due;
  for (const Timer& t : q.timers) next = std::min(next, t.due);
  // Rounded up, because with 0.4 ms left a wait of 0 would make the caller spin until the timer is
  // due. The result is a poll timeout: -1 for no timers waits without limit.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(wait, 0, 1 << 30));
}

bool PostTo(ThreadQueue& q, const MSG& m) {
  {
    std::lock_guard lock(q.mutex);
    if (q.posted.size() >= kMaxPosted) {
      SetLastError(ERROR_NOT_ENOUGH_QUOTA);
      return false;
    }
    q.posted.push_back(m);
  }
  // Woken after the message is stored and the lock released, so the reader finds the message and
  // does not have to wait for the mutex.
  q.Wake();
  return true;
}

// A copy of the window's fields: another thread may destroy the window meanwhile.
std::optional<HWND__> Lookup(HWND window) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.windows.find(window);
  if (it == r.windows.end()) return std::nullopt;
  return *it->second;
}

}  // namespace

namespace detail {

// Belongs to the calling thread: its handler runs only inside that thread's WaitForEvents.
int AddIoWatch(int fd, short events, IoHandler handler) {
  ThreadQueue& q = CurrentQueue();
  const int token = g_nextToken++;
  q.watches.push_back({token, fd, events, std::make_shared<IoHandler>(std::move(handler))});
  return token;
}

void RemoveIoWatch(int token) {
  if (!t_queue.queue) return;
  std::erase_if(t_queue.queue->watches, [token](const Watch& w) { return w.token == token; });
}

// For input that poll cannot see, such as data already read into a buffer: the next wait does not
// block and calls the handler as if POLLIN had been reported.
void MarkIoReady(int token) {
  if (!t_queue.queue) return;
  for (Watch& w : t_queue.queue->watches)
    if (w.token == token) w.ready = true;
}

WaitResult WaitForEvents(int timeoutMs, bool wakeOnMessages) {
  ThreadQueue& q = CurrentQueue();
  // A copy: handlers add and remove watches, and may wait again themselves.
  const std::vector<Watch> watches = q.watches;
  bool marked = false;
  // The marks are cleared in the queue but stay set in the copy, which the loop below reads. A
  // mark set by a handler during this wait is thus kept for the next one.
  for (Watch& w : q.watches) marked |= std::exchange(w.ready, false);
  if (marked) timeoutMs = 0;
  std::vector<pollfd> fds;
  // The wake descriptor takes slot 0 when it is present, so the watches start at index 1 then and
  // at 0 otherwise.
  if (wakeOnMessages) fds.push_back({q.wakeFd, POLLIN, 0});
  for (const Watch& w : watches) fds.push_back({w.fd, w.events, 0});
  int n;
  do n = ::poll(fds.data(), fds.size(), timeoutMs);
  while (n < 0 && errno == EINTR);
  if (n < 0 || (n == 0 && !marked)) return WaitResult::kTimeout;
  bool message = false;
  std::size_t at = 0;
  if (wakeOnMessages) {
    if (fds[0].revents) {
      std::uint64_t count;
      // Reading resets the counter to zero, so any number of posts ends in one wake-up; callers
      // must look through the whole queue afterwards.
      [[maybe_unused]] ssize_t r = ::read(q.wakeFd, &count, sizeof count);
      message = true;
    }
    at = 1;
  }
  for (std::size_t i = 0; i < watches.size(); ++i) {
    const short revents = static_cast<short>(fds[at + i].revents | (watches[i].ready ? POLLIN : 0));
    if (!revents) continue;
    // An earlier handler in this round may have removed this watch, and its handler must not run
    // any more.
    const bool still = std::any_of(q.watches.begin(), q.watches.end(),
                                   [&](const Watch& w) { return w.token == watches[i].token; });
    if (still) (*watches[i].handler)(revents);
  }
  return message ? WaitResult::kMessage : WaitResult::kIo;
}

}  // namespace detail

DWORD GetCurrentThreadId() {
  // Cached per thread, so the system call is made only once.
  thread_local DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
  return id;
}

HWND CreateMessageWindow(WNDPROC proc, void* userData, HWND parent) {
  // Makes sure that the thread has a queue before the window can receive posts from other threads.
  CurrentQueue();
  auto w = std::make_unique<HWND__>(HWND__{proc, userData, parent, GetCurrentThreadId()});
  HWND handle = w.get();
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.windows[handle] = std::move(w);
  return handle;
}

BOOL DestroyWindow(HWND window) {
  auto w = Lookup(window);
  if (!w || w->thread != GetCurrentThreadId()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Called without the registry lock, so proc may use the window functions, even this one; that is
  // why the window is looked up again below.
  if (w->proc) w->proc(window, WM_DESTROY, 0, 0);
  std::unique_ptr<HWND__> going;
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(window);
    if (it != r.windows.end()) {
      going = std::move(it->second);
      r.windows.erase(it);
    }
  }
  if (t_queue.queue)
    std::erase_if(t_queue.queue->timers, [window](const Timer& t) { return t.window == window; });
  return TRUE;
}

BOOL IsWindow(HWND window) {
  return Lookup(window).has_value();
}

HWND GetParent(HWND window) {
  auto w = Lookup(window);
  return w ? w->parent : nullptr;
}

void* GetWindowUserData(HWND window) {
  auto w = Lookup(window);
  return w ? w->userData : nullptr;
}

void SetWindowUserData(HWND window, void* userData) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // Works on the registry entry itself, since Lookup gives only a copy.
  auto it = r.windows.find(window);
  if (it != r.windows.end()) it->second->userData = userData;
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!window) return PostThreadMessage(GetCurrentThreadId(), message, wParam, lParam);
  auto w = Lookup(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto q = QueueOf(w->thread);
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return PostTo(*q, MSG{window, message, wParam, lParam, NowMs(), {}});
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<ThreadQueue> q;
  // The current thread's queue is created if needed, while another thread must already have one.
  if (threadId == GetCurrentThreadId()) {
    CurrentQueue();
    q = t_queue.queue;
  } else {
    q = QueueOf(threadId);
  }
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return PostTo(*q, MSG{nullptr, message, wParam, lParam, NowMs(), {}});
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = Lookup(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Works within one thread only: proc runs directly as a plain call, and a window of another
  // thread is refused, not waited for.
  if (w->thread != GetCurrentThreadId()) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return 0;
  }
  return w->proc ? w->proc(window, message, wParam, lParam) : 0;
}

BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last) {
  // Bad arguments give -1, which a loop testing only for nonzero would take for a message.
  if (!msg || (last && first > last)) return -1;
  ThreadQueue& q = CurrentQueue();
  // Incoming calls come before posted messages, as sent messages do.
  if (!q.watches.empty()) detail::WaitForEvents(0, false);
  for (;;) {
    if (NextMessage(q, msg, window, first, last, true))
      return msg->message == WM_QUIT ? FALSE : TRUE;
    // A post that arrives after NextMessage found nothing has already made wakeFd readable, so
    // this wait returns at once.
    detail::WaitForEvents(MsUntilNextTimer(q), true);
  }
}

BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  if (!msg) return FALSE;
  ThreadQueue& q = CurrentQueue();
  if (NextMessage(q, msg, window, first, last, remove & PM_REMOVE)) return TRUE;
  detail::WaitForEvents(0, true);  // serve what is ready, then look again
  return NextMessage(q, msg, window, first, last, remove & PM_REMOVE) ? TRUE : FALSE;
}

BOOL WaitMessage() {
  ThreadQueue& q = CurrentQueue();
  MSG m;
  // Looks without removing, so the message that ends the wait is still there for GetMessage.
  while (!NextMessage(q, &m, nullptr, 0, 0, false))
    detail::WaitForEvents(MsUntilNextTimer(q), true);
  return TRUE;
}

// Posts the WM_CHAR behind what is already queued. Letters come out in lower case, 'A' (0x41) as
// 'a' (0x61), and Shift is not considered. TRUE means a key-down message, even if it gave no
// character.
BOOL TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  const WPARAM vk = msg->wParam;
  WPARAM ch = 0;
  if (vk >= 'A' && vk <= 'Z')
    ch = vk + ('a' - 'A');
  else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK ||
           vk == VK_TAB || vk == VK_ESCAPE)
    ch = vk;
  if (ch) {
    MSG c = *msg;
    c.message = WM_CHAR;
    c.wParam = ch;
    if (c.hwnd)
      PostMessage(c.hwnd, WM_CHAR, ch, c.lParam);
    else
      PostTo(CurrentQueue(), c);
  }
  return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  // A timer with a callback bypasses the window, so it also works for timers without one.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  if (!msg->hwnd) return 0;
  auto w = Lookup(msg->hwnd);
  if (!w || w->thread != GetCurrentThreadId()) return 0;  // gone, or another thread's window
  return w->proc ? w->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

void PostQuitMessage(int exitCode) {
  ThreadQueue& q = CurrentQueue();
  {
    std::lock_guard lock(q.mutex);
    q.quit = true;
    q.quitCode = exitCode;
  }
  // Wakes the thread's own next wait, which would otherwise not notice the flag.
  q.Wake();
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  ThreadQueue& q = CurrentQueue();
  if (window && !IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Without a window the caller's id is ignored and a new one is made. Ids start at 1, so a
  // returned 0 can only mean failure.
  if (!window) id = q.nextTimerId++;
  const auto due = Clock::now() + std::chrono::milliseconds(elapseMs);
  // Setting a window's timer again with the same id replaces it and restarts its period.
  for (Timer& t : q.timers)
    if (t.window == window && t.id == id) {
      t = {window, id, elapseMs, proc, due};
      return window ? 1 : id;
    }
  q.timers.push_back({window, id, elapseMs, proc, due});
  return window ? 1 : id;
}

// Finds only timers that the calling thread set, because each thread keeps its own list. FALSE
// means that nothing matched.
BOOL KillTimer(HWND window, UINT_PTR id) {
  if (!t_queue.queue) return FALSE;
  const auto before = t_queue.queue->timers.size();
  std::erase_if(t_queue.queue->timers,
                [&](const Timer& t) { return t.window == window && t.id == id; });
  return before != t_queue.queue->timers.size();
}

}  // namespace platform
