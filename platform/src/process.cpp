// Child processes through posix_spawn, and the command-line quoting rules.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/system.h"
#include "system_text.h"

// Starts one child process per Process object, collects its exit status, and converts between
// argument lists and command-line strings. Start spawns the child and keeps its pid; Wait,
// ExitCode, Kill and the destructor reach WaitForAny, which has Reap ask waitpid. The kernel hands
// out a status once, so Reap stores it in the object and exited_ bars further calls. A child that
// outlives its object moves to g_detached for ReapDetached to clear. The quoting functions work on
// text alone, apart from GetCommandLineA, which reads this process's own arguments.
extern char** environ;

namespace platform {

namespace {

// Children whose Process object went while they ran; reaped whenever a process is started
// or waited for.
std::mutex g_detachedMutex;
std::vector<int> g_detached;

// WNOHANG keeps this from blocking: a child that still runs gives 0 and stays listed. ECHILD means
// there is no such child left to collect, so the pid is dropped too.
void ReapDetached() {
  std::lock_guard lock(g_detachedMutex);
  std::erase_if(g_detached, [](int pid) {
    int status;
    const int rc = ::waitpid(pid, &status, WNOHANG);
    return rc == pid || (rc < 0 && errno == ECHILD);
  });
}

// A normal exit keeps its code, and death by signal becomes 128 plus the signal number, so SIGKILL
// (9) reads as 137. A child that itself exits with 137 looks the same here; signal_, set in Reap,
// tells the two apart.
DWORD StatusToExitCode(int status) {
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<DWORD>(WTERMSIG(status));
  return STILL_ACTIVE;
}

// A descriptor that becomes readable when the child ends; -1 on kernels without them, whose
// waits then look every few milliseconds.
int OpenDescriptor(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The time left until deadline in whole milliseconds for a wait of timeoutMs (INFINITE: a
// second at a time); 0 once it has passed.
int SliceMs(DWORD timeoutMs, std::chrono::steady_clock::time_point deadline) {
  if (timeoutMs == INFINITE) return 1000;
  // Rounding up matters: with 0.3 ms left, rounding down would give 0 and make the caller spin
  // until the deadline. The clamp fits long DWORD timeouts into the int that poll takes.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 0x7FFFFFFF));
}

}  // namespace

Process& Process::operator=(Process&& o) noexcept {
  if (this != &o) {
    this->~Process();
    // Taking the pid out of o leaves a single owner: o's destructor sees 0 and neither waits for
    // the child nor lists it as detached.
    pid_ = std::exchange(o.pid_, 0);
    exitCode_ = o.exitCode_;
    signal_ = o.signal_;
    exited_ = o.exited_;
  }
  return *this;
}

Process::~Process() {
  // Wait(0) collects a child that has already ended. It also takes g_detachedMutex through
  // ReapDetached, so the lock below may be taken only after it returns, as the mutex is not
  // recursive.
  if (pid_ && !exited_ && !Wait(0)) {
    std::lock_guard lock(g_detachedMutex);
    g_detached.push_back(pid_);
  }
  pid_ = 0;
}

HRESULT Process::Start(const std::vector<std::string>& arguments, const ProcessOptions& options) {
  ReapDetached();
  if (pid_) return E_UNEXPECTED;
  if (arguments.empty() || arguments[0].empty()) return E_INVALIDARG;
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [k, v] : options.environment) replaced |= k == name;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [k, v] : options.environment) env.push_back(k + "=" + v);
  std::vector<char*> envp;
  // Pointers are taken only once env is complete, because a growing vector moves its strings and
  // would leave earlier pointers dangling.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  // File actions run in the order they were added, so a relative output path is resolved inside
  // the new working directory.
  if (!options.standardOutput.empty())
    posix_spawn_file_actions_addopen(&actions, 1, options.standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with default signal handling and an empty signal mask, whatever this
  // process has set up for itself.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    SetLastError(ErrorFromErrno(rc));
    return HRESULT_FROM_WIN32(static_cast<LONG>(ErrorFromErrno(rc)));
  }
  pid_ = pid;
  exited_ = false;
  exitCode_ = STILL_ACTIVE;
  signal_ = 0;
  return S_OK;
}

bool Process::Reap() {
  if (exited_) return true;
  int status = 0;
  const int rc = ::waitpid(pid_, &status, WNOHANG);
  if (rc == pid_) {
    exitCode_ = StatusToExitCode(status);
    signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    exited_ = true;
  } else if (rc < 0 && errno != EINTR) {  // not our child any more: nothing to wait for
    exited_ = true;
  }
  return exited_;
}

bool Process::Wait(DWORD timeoutMs) {
  if (!pid_) return true;
  Process* self = this;
  return WaitForAny(std::span<Process* const>(&self, 1), timeoutMs) == 0;
}

int Process::WaitForAny(std::span<Process* const> processes, DWORD timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs == INFINITE ? 0 : timeoutMs);
  // A null entry or an object without a child counts as ended, so its index is returned at once.
  // When the first call gives -1, each entry is known to have a pid, which the descriptor loop
  // relies on.
  auto firstEnded = [&] {
    for (std::size_t i = 0; i < processes.size(); ++i)
      if (!processes[i] || !processes[i]->pid_ || processes[i]->Reap()) return static_cast<int>(i);
    return -1;
  };
  int ended = firstEnded();
  if (ended >= 0 || timeoutMs == 0) {
    ReapDetached();
    return ended;
  }
  std::vector<pollfd> watched;
  for (Process* p : processes) watched.push_back({OpenDescriptor(p->pid_), POLLIN, 0});
  // One missing descriptor switches the whole wait to short sleeps, since poll ignores negative
  // descriptors and would not notice that child end.
  const bool everyOneWatched =
      std::all_of(watched.begin(), watched.end(), [](const pollfd& p) { return p.fd >= 0; });
  for (;;) {
    const int sliceMs = SliceMs(timeoutMs, deadline);
    if (everyOneWatched) ::poll(watched.data(), watched.size(), sliceMs);
    else std::this_thread::sleep_for(std::chrono::milliseconds(std::min(sliceMs, 5)));
    // Reap decides, not the poll result, and it runs before the deadline check, so a child that
    // ends in the last slice is still reported.
    ended = firstEnded();
    if (ended >= 0 || (timeoutMs != INFINITE && Clock::now() >= deadline)) break;
  }
  for (const pollfd& p : watched)
    if (p.fd >= 0) ::close(p.fd);
  ReapDetached();
  return ended;
}

DWORD Process::ExitCode() {
  if (!pid_) return STILL_ACTIVE;
  Wait(0);
  return exitCode_;
}

bool Process::Kill() {
  if (!pid_ || exited_) return false;
  if (::kill(pid_, SIGKILL) != 0) return false;
  Wait(INFINITE);
  return true;
}

std::string QuoteArgument(std::string_view a) {
  if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(a);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : a) {
    // Backslashes are held back until the next character shows whether they precede a quote. One
    // backslash and a quote become three backslashes and a quote (1 * 2 + 1); in C:\my dir the
    // backslash stays single.
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; elsewhere they stay.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');  // they precede the closing quote
  out += '"';
  return out;
}

std::string CommandLineFromArguments(const std::vector<std::string>& arguments) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i) line += ' ';
    // The program name is split without escapes: it can only be quoted whole.
    if (i == 0 && arguments[0].find('"') == std::string::npos && !arguments[0].empty())
      line += arguments[0].find_first_of(" \t") == std::string::npos ? arguments[0]
                                                                     : "\"" + arguments[0] + "\"";
    else
      line += QuoteArgument(arguments[i]);
  }
  return line;
}

std::vector<std::string> CommandLineToArguments(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  // The program name.
  std::string word;
  // Backslashes are plain characters in the program name. The quoted part ends at the next quote,
  // or takes the rest of the string if there is none.
  if (i < s.size() && s[i] == '"') {
    const std::size_t end = s.find('"', i + 1);
    word.assign(
        s.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
    i = end == std::string_view::npos ? s.size() : end + 1;
  }
  while (i < s.size() && !blank(s[i])) word += s[i++];
  if (!s.empty()) out.push_back(word);
  for (;;) {
    while (i < s.size() && blank(s[i])) ++i;
    if (i >= s.size()) break;
    word.clear();
    bool quoted = false;
    while (i < s.size() && (quoted || !blank(s[i]))) {
      if (s[i] == '\\') {
        std::size_t n = 0;
        while (i < s.size() && s[i] == '\\') ++n, ++i;
        // Three backslashes and a quote give one backslash and a literal quote. Two give one
        // backslash, and the quote is left for the next round, where it opens or closes quoting.
        if (i < s.size() && s[i] == '"') {
          word.append(n / 2, '\\');
          if (n % 2) {
            word += '"';
            ++i;
          }
        } else {
          word.append(n, '\\');
        }
      } else if (s[i] == '"') {
        // Inside quotes a doubled quote is a literal one and quoting goes on, so "a""b" gives a"b.
        if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
          word += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        word += s[i++];
      }
    }
    // An empty word is kept, so that "" arrives as an empty argument.
    out.push_back(word);
  }
  return out;
}

std::string GetCommandLineA() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  std::string a;
  while (std::getline(in, a, '\0')) arguments.push_back(a);
  return CommandLineFromArguments(arguments);
}

}  // namespace platform
