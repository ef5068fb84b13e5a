// Child processes, each watched through a process descriptor: waiting polls the descriptors,
// so that several children and a time limit are watched at once without signals.
#include "platform/processes.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
// This C library declares the process-descriptor calls without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <vector>

#include "handles.h"

// Starts child processes as handles that can be waited for, killed and asked for an exit code.
// CreateProcess wraps a process descriptor in a FileHandle marked isProcess, and AsProcess turns
// away handles without that mark. WaitForMultipleObjects only looks at the descriptors; the child
// is collected by Reap, which GetExitCodeProcess calls and which records the result in the handle.
// TerminateProcess leaves its exit code there for Reap to report.
extern char** environ;

namespace platform {
namespace {

FileHandle* AsProcess(HANDLE h) {
  FileHandle* f = AsFile(h);
  if (f && !f->isProcess) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return f;
}

long long NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reaps the process if it has ended: 1 once it has, 0 while it runs, -1 on failure (errno).
int Reap(FileHandle& p) {
  if (p.ended) return 1;
  siginfo_t info{};
  if (::waitid(P_PIDFD, static_cast<id_t>(p.fd), &info, WEXITED | WNOHANG) != 0) return -1;
  // With WNOHANG, waitid also succeeds when no child has ended, and a zero si_pid is what tells
  // that case apart.
  if (info.si_pid == 0) return 0;
  p.ended = true;
  // A killed child reports the code given to TerminateProcess in place of its signal status.
  if (p.terminated)
    p.exitCode = p.terminateCode;
  else if (info.si_code == CLD_EXITED)
    p.exitCode = static_cast<DWORD>(info.si_status);
  else
    p.exitCode = kExitCodeSignalled | static_cast<DWORD>(info.si_status);
  return 1;
}

}  // namespace

HANDLE CreateProcess(const std::string& application, std::span<const std::string> arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int rc = ::posix_spawn(&pid, application.c_str(), nullptr, nullptr, argv.data(), environ); rc != 0) {
    errno = rc;
    FailWithErrno();
    return INVALID_HANDLE_VALUE;
  }
  const int fd = ::pidfd_open(pid, 0);
  if (fd < 0) {
    // The error is recorded before kill and waitpid can change errno. The child must then be ended
    // and reaped, as the caller gets no handle to do it with.
    FailWithErrno();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = NewHandle(fd);
  if (h == INVALID_HANDLE_VALUE) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return h;
  }
  static_cast<FileHandle*>(h)->isProcess = true;
  return h;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (!handles || count == 0 || waitAll) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kWaitFailed;
  }
  std::vector<pollfd> watched(count);
  for (DWORD i = 0; i < count; ++i) {
    FileHandle* p = AsProcess(handles[i]);
    if (!p) return kWaitFailed;
    if (p->ended) return kWaitObject0 + i;
    watched[i] = {p->fd, POLLIN, 0};
  }
  const long long deadline = milliseconds == kInfinite ? -1 : NowMilliseconds() + milliseconds;
  for (;;) {
    int timeout = -1;
    if (deadline >= 0) {
      const long long left = deadline - NowMilliseconds();
      // poll takes an int, so a longer wait is cut to 0x7FFFFFFF ms; when that slice runs out
      // before the deadline, the loop polls again.
      timeout = left <= 0 ? 0 : left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
    }
    const int ready = ::poll(watched.data(), watched.size(), timeout);
    if (ready < 0) {
      // An interrupted poll starts over with the time that is left, not the full timeout.
      if (errno == EINTR) continue;
      FailWithErrno();
      return kWaitFailed;
    }
    for (DWORD i = 0; i < count; ++i)
      if (watched[i].revents) return kWaitObject0 + i;
    if (timeout == 0 || (deadline >= 0 && NowMilliseconds() >= deadline)) return kWaitTimeout;
  }
}

BOOL TerminateProcess(HANDLE process, unsigned exitCode) {
  FileHandle* p = AsProcess(process);
  if (!p) return FALSE;
  // A repeated call succeeds without sending a signal, and the first exit code stays.
  if (p->ended || p->terminated) return TRUE;
  if (::pidfd_send_signal(p->fd, SIGKILL, nullptr, 0) != 0) return FailWithErrno();
  p->terminated = true;
  p->terminateCode = exitCode;
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
  FileHandle* p = AsProcess(process);
  if (!p || !exitCode) {
    if (p) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int reaped = Reap(*p);
  if (reaped < 0) return FailWithErrno();
  if (reaped == 0) {
    *exitCode = kStillActive;
    return TRUE;
  }
  *exitCode = p->exitCode;
  return TRUE;
}

}  // namespace platform
