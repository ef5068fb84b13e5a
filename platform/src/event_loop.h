// The event sources of a thread besides its posted messages: descriptors whose readiness
// runs a handler on the thread (the COM channel's connections). GetMessage and PeekMessage
// serve them; a thread waiting for a COM reply serves them without taking messages.
#pragma once

#include <functional>

namespace platform::detail {

using IoHandler = std::function<void(short revents)>;

// Watches fd for `events` on the calling thread; returns a token for RemoveIoWatch.
int AddIoWatch(int fd, short events, IoHandler handler);
void RemoveIoWatch(int token);
// Makes the next wait run the watch's handler as if its descriptor were readable (the owner
// has buffered input that no poll will report).
void MarkIoReady(int token);

enum class WaitResult { kIo, kMessage, kTimeout };
// Waits up to timeoutMs (-1: no limit) for a watched descriptor (its handler runs here) or,
// when wakeOnMessages is set, a posted message. Handlers may wait again (re-entrantly).
WaitResult WaitForEvents(int timeoutMs, bool wakeOnMessages);

}  // namespace platform::detail
