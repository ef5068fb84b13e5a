// The credential prompt: a hook, else the controlling terminal, else declined.
#include "platform/credentials.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <mutex>

#include "system_text.h"

namespace platform {

namespace {

std::mutex g_hookMutex;
CredentialPromptHook g_hook;

// In bytes, for the user name as well as the password.
constexpr std::size_t kMaxAnswer = 256;

void Write(int fd, std::string_view text) {
  // A write may take only part of the text, so the rest is sent in further rounds; on an error the
  // remainder is dropped, since a prompt has no one to report to.
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One line from the terminal without its line end; false at its end or on an error.
bool ReadLine(int fd, std::string& line) {
  line.clear();
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) return false;
    if (c == '\n') return true;
    // Bytes beyond the limit are read and dropped up to the line end, so the tail of a long answer
    // does not become the answer to the next question.
    if (c != '\r' && line.size() < kMaxAnswer) line += c;
  }
}

bool AskOnTerminal(const CredentialRequest& request, Credentials* answer) {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  std::string where = detail::ForTerminal(request.server, false);
  if (!request.realm.empty()) where += " (" + detail::ForTerminal(request.realm, false) + ")";
  Write(tty, "Credentials for " + where + "\nUser name" +
                 (request.user.empty() ? std::string() : " [" + detail::ForTerminal(request.user, false) + "]") + ": ");
  bool ok = ReadLine(tty, answer->user);
  // An empty line accepts the name shown in brackets.
  if (ok && answer->user.empty()) answer->user = request.user;
  if (ok) {
    Write(tty, "Password: ");
    termios saved{};
    const bool quiet = ::tcgetattr(tty, &saved) == 0;
    if (quiet) {
      termios silent = saved;
      // Only echo is switched off; line editing stays. TCSAFLUSH also discards input typed before
      // the switch.
      silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      ::tcsetattr(tty, TCSAFLUSH, &silent);
    }
    ok = ReadLine(tty, answer->password);
    if (quiet) ::tcsetattr(tty, TCSAFLUSH, &saved);
    // The user's own Enter was not echoed, so the line is ended here.
    Write(tty, "\n");
  }
  ::close(tty);
  ok = ok && !answer->user.empty();
  // Runs on every failure, so a caller never gets a partly read password with a false result.
  if (!ok) EraseSecret(answer->password);
  return ok;
}

}  // namespace

CredentialPromptHook SetCredentialPromptHook(CredentialPromptHook hook) {
  std::lock_guard lock(g_hookMutex);
  // The old hook leaves through the parameter, so the caller can put it back later. Setting an
  // empty hook brings the terminal prompt back.
  std::swap(g_hook, hook);
  return hook;
}

bool PromptForCredentials(const CredentialRequest& request, Credentials* answer) {
  if (!answer) return false;
  CredentialPromptHook hook;
  {
    std::lock_guard lock(g_hookMutex);
    // Copied so that it runs without the lock: a hook may wait long for the user or call
    // SetCredentialPromptHook itself. Its answer is final, and a refusal does not lead to the
    // terminal.
    hook = g_hook;
  }
  if (hook) return hook(request, answer);
  return AskOnTerminal(request, answer);
}

void EraseSecret(std::string& secret) {
  // Writes through a volatile pointer are kept by the compiler, which could otherwise drop them
  // because the string is cleared right after.
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

}  // namespace platform
