// Processes started from an argument vector (never through a shell), and the command-line
// text of an argument vector in both directions, with the quoting rules programs use to
// split their own command line.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/wintypes.h"

namespace platform {

inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;

struct ProcessOptions {
  // Empty: the caller's working folder.
  std::string workingDirectory;
  // Variables added to (or replacing those of) the caller's environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // Non-empty: the child's standard output goes to this file (created or emptied, mode 0600).
  std::string standardOutput = {};
};

// A started child process. The object does not end the process when it goes; a child that
// is still running then is reaped later, so it never lingers as a zombie.
class QDW_PLATFORM_API Process {
 public:
  Process() = default;
  Process(Process&& o) noexcept
      : pid_(std::exchange(o.pid_, 0)), exitCode_(o.exitCode_), signal_(o.signal_), exited_(o.exited_) {}
  Process& operator=(Process&& o) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // arguments[0] is the program: a path, or a bare name looked up in PATH. Returns an error
  // HRESULT (HRESULT_FROM_WIN32 of the system error) when it cannot be started.
  HRESULT Start(const std::vector<std::string>& arguments, const ProcessOptions& options = {});

  bool Started() const { return pid_ != 0; }
  DWORD Id() const { return static_cast<DWORD>(pid_); }
  // Waits up to timeoutMs (INFINITE: no limit); true when the process has ended.
  bool Wait(DWORD timeoutMs);
  bool HasExited() { return Wait(0); }
  // The exit status, STILL_ACTIVE while running; a process ended by a signal gives 128 + signal.
  DWORD ExitCode();
  // The signal that ended the process (a crash, or Kill); 0 while it runs or when it exited.
  int Signal() {
    Wait(0);
    return signal_;
  }
  // Ends the process at once.
  bool Kill();

  // Waits until one of processes has ended or timeoutMs has passed (INFINITE: no limit): the
  // index of one that has ended (a null or never started one counts as ended), or -1 when the
  // time ran out.
  static int WaitForAny(std::span<Process* const> processes, DWORD timeoutMs);

 private:
  // Learns, without waiting, whether the started process has ended; true once it has.
  bool Reap();

  int pid_ = 0;
  DWORD exitCode_ = STILL_ACTIVE;
  int signal_ = 0;
  bool exited_ = false;
};

// The command line of an argument vector: each argument quoted only when it must be, so
// that CommandLineToArguments gives the same vector back.
QDW_PLATFORM_API std::string CommandLineFromArguments(const std::vector<std::string>& arguments);
QDW_PLATFORM_API std::string QuoteArgument(std::string_view argument);
// Splits a command line as a program splits its own: the first word is the program name (up
// to the closing quote, or the first blank); in the rest, blanks separate words, double
// quotes group, 2n backslashes before a quote give n and the quote groups, 2n+1 give n and a
// literal quote, other backslashes are literal, and "" inside quotes is a literal quote.
QDW_PLATFORM_API std::vector<std::string> CommandLineToArguments(std::string_view commandLine);
// This process's own command line, formed from its arguments.
QDW_PLATFORM_API std::string GetCommandLineA();

}  // namespace platform
