// Opening files and addresses through the desktop's opener, and the program registered for a
// file, following the desktop conventions (xdg-open, xdg-mime, desktop entries).
#include "platform/shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/files.h"
#include "platform/process.h"

namespace platform {

namespace {

// Callers of the ShellExecute family take a result above 32 as success, and the SE_ERR codes lie
// below that.
constexpr INT kStarted = 33;
constexpr DWORD kQueryTimeoutMs = 5000;
constexpr std::size_t kMaxDesktopEntryBytes = 64 * 1024;

std::mutex g_hookMutex;
ShellStartHook g_hook;

bool IsAddress(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
    ++i;
  return i >= 2 && i < s.size() && s[i] == ':' && std::isalpha(static_cast<unsigned char>(s[0]));
}

bool IsProgramFile(const std::string& path) {
  struct stat st;
  // Directories usually carry the execute bit too, hence the test for a regular file.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A program named by path, or by a bare name looked up in PATH; empty when there is none.
std::string ResolveProgram(const std::string& name) {
  if (name.empty()) return {};
  // A name with a slash is tested as it stands and never searched for in PATH.
  if (name.find('/') != std::string::npos) return IsProgramFile(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t end = std::min(dirs.find(':'), dirs.size());
    const std::string dir(dirs.substr(0, end));
    // The min covers the last entry, which has no colon after it: for /a:/b the first round
    // removes 3 characters and the second the remaining 2, which ends the loop.
    dirs.remove_prefix(std::min(end + 1, dirs.size()));
    // An empty PATH entry is skipped rather than read as the current directory.
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (IsProgramFile(candidate)) return candidate;
  }
  return {};
}

std::string Trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

bool OnlyOf(std::string_view s, std::string_view extra) {
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && extra.find(c) == std::string_view::npos) return false;
  // An empty string fails, so callers need no separate test for a query that printed nothing.
  return !s.empty();
}

// The first word of a desktop entry's Exec line: quoted (with backslash escapes) or plain.
std::string ProgramOfExec(std::string_view exec) {
  while (!exec.empty() && exec.front() == ' ') exec.remove_prefix(1);
  std::string word;
  if (!exec.empty() && exec.front() == '"') {
    for (std::size_t i = 1; i < exec.size(); ++i) {
      if (exec[i] == '"') return word;
      // The backslash is dropped and the next character taken literally, so an escaped quote does
      // not end the word. The entry "/opt/my app/run" %f gives /opt/my app/run.
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      word += exec[i];
    }
    return {};  // unterminated
  }
  return std::string(exec.substr(0, exec.find(' ')));
}

// The Exec line of the [Desktop Entry] group of a desktop file.
std::string ExecOfDesktopFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::string line;
  bool inEntry = false;
  std::size_t total = 0;
  // The running total bounds how much of the file is considered; the 1 stands for the line end
  // that getline removes.
  while (std::getline(in, line) && (total += line.size() + 1) <= kMaxDesktopEntryBytes) {
    // Every group header switches the state, so an Exec line of another group, such as a desktop
    // action, is not picked up.
    if (line.starts_with("[")) inEntry = line == "[Desktop Entry]";
    else if (inEntry && line.starts_with("Exec=")) return line.substr(5);
  }
  return {};
}

std::vector<std::string> ApplicationFolders() {
  std::vector<std::string> folders;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // The user's folder goes first, and FindExecutableA takes the first folder with a usable Exec
  // line, so a user's entry overrides the system's.
  if (dataHome && *dataHome) folders.push_back(dataHome);
  else if (home && *home) folders.push_back(std::string(home) + "/.local/share");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string_view dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  while (!dirs.empty()) {
    const std::size_t end = std::min(dirs.find(':'), dirs.size());
    if (end) folders.emplace_back(dirs.substr(0, end));
    dirs.remove_prefix(std::min(end + 1, dirs.size()));
  }
  for (std::string& f : folders) f += "/applications/";
  return folders;
}

INT Start(const std::vector<std::string>& arguments, LPCSTR directory) {
  ShellStartHook hook;
  {
    // The hook is copied under the lock and called after its release, so a hook may itself call
    // SetShellStartHook without deadlock.
    std::lock_guard lock(g_hookMutex);
    hook = g_hook;
  }
  HRESULT hr = S_OK;
  if (hook) {
    hr = hook(arguments);
  } else {
    Process process;
    ProcessOptions options;
    if (directory) options.workingDirectory = directory;
    hr = process.Start(arguments, options);
  }
  if (SUCCEEDED(hr)) return kStarted;
  // Failures other than denied access are all reported as file not found.
  return hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) ? SE_ERR_ACCESSDENIED : SE_ERR_FNF;
}

}  // namespace

// Returns the hook that was set before, so that a caller can put it back. An empty hook makes
// Start launch real processes again.
ShellStartHook SetShellStartHook(ShellStartHook hook) {
  std::lock_guard lock(g_hookMutex);
  std::swap(g_hook, hook);
  return hook;
}

INT ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT) {
  // A null verb means open; other verbs are refused before anything is started.
  if (verb && std::strcmp(verb, "open") != 0) return SE_ERR_NOASSOC;
  if (!file || !*file) return SE_ERR_FNF;
  const std::string target = file;
  if (IsAddress(target)) return Start({"xdg-open", target}, directory);
  std::string relative = target;
  if (directory && *directory && target.front() != '/') relative = std::string(directory) + "/" + target;
  // A bare name is looked up in PATH and not in directory; one with a slash is taken relative to
  // directory. Programs are tried before documents, so an executable file is run and not handed to
  // the opener.
  if (const std::string program = ResolveProgram(target.find('/') != std::string::npos ? relative : target);
      !program.empty()) {
    std::vector<std::string> arguments{program};
    if (parameters && *parameters) {
      // Split as a command line whose program word is already known.
      std::vector<std::string> words = CommandLineToArguments(std::string("x ") + parameters);
      // Skips the placeholder x: the parameters -n "a b" split into x, -n and a b, of which the
      // last two are passed on.
      arguments.insert(arguments.end(), words.begin() + 1, words.end());
    }
    return Start(arguments, directory);
  }
  if (!FileExists(relative)) return SE_ERR_FNF;
  // A document: the opener takes one argument, which must not read as an option.
  return Start({"xdg-open", relative.front() == '-' ? "./" + relative : relative}, directory);
}

INT FindExecutableA(LPCSTR file, LPCSTR directory, LPSTR result) {
  // Cleared first, so that result is an empty string on every failure after this point.
  if (result) *result = 0;
  if (!file || !*file || !result) return SE_ERR_FNF;
  std::string path = file;
  if (directory && *directory && path.front() != '/') path = std::string(directory) + "/" + path;
  if (!FileExists(path)) return SE_ERR_FNF;
  if (path.front() == '-') path = "./" + path;
  std::string type, application;
  if (!RunForOutput({"xdg-mime", "query", "filetype", path}, kQueryTimeoutMs, 4096, &type)) return SE_ERR_NOASSOC;
  type = Trimmed(type.substr(0, type.find('\n')));
  // A MIME type has a slash, as in text/plain. Anything else printed by the query is not passed on
  // to the second one.
  if (!OnlyOf(type, "/.+-_") || type.find('/') == std::string::npos) return SE_ERR_NOASSOC;
  if (!RunForOutput({"xdg-mime", "query", "default", type}, kQueryTimeoutMs, 4096, &application))
    return SE_ERR_NOASSOC;
  application = Trimmed(application.substr(0, application.find('\n')));
  // A slash is not among the permitted characters, so the name refers to a file directly in an
  // application folder.
  if (!application.ends_with(".desktop") || !OnlyOf(application, ".-_+")) return SE_ERR_NOASSOC;
  for (const std::string& folder : ApplicationFolders()) {
    const std::string exec = ExecOfDesktopFile(folder + application);
    if (exec.empty()) continue;
    const std::string program = ResolveProgram(ProgramOfExec(exec));
    // The first folder with an Exec line decides: when its program is missing, later folders are
    // not tried. result must have room for MAX_PATH characters, so a path of that length or more
    // is refused to leave space for the terminating 0.
    if (program.empty() || program.size() >= MAX_PATH) return SE_ERR_NOASSOC;
    std::memcpy(result, program.c_str(), program.size() + 1);
    return kStarted;
  }
  return SE_ERR_NOASSOC;
}

bool RunForOutput(const std::vector<std::string>& arguments, DWORD timeoutMs, std::size_t maxBytes,
                  std::string* output) {
  if (!output) return false;
  output->clear();
  char folder[MAX_PATH], capture[MAX_PATH];
  // With 0 as its number GetTempFileNameA creates the file, so from here on each path has to reach
  // DeleteFileA.
  if (!GetTempPathA(sizeof folder, folder) || !GetTempFileNameA(folder, "out", 0, capture)) return false;
  Process process;
  ProcessOptions options;
  // Capturing in a file and not in a pipe lets the child write more than maxBytes without
  // blocking; the surplus is simply not read.
  options.standardOutput = capture;
  bool ok = SUCCEEDED(process.Start(arguments, options));
  if (ok && !process.Wait(timeoutMs)) {
    process.Kill();
    // Gives the killed process a moment to end before its capture file is deleted.
    process.Wait(1000);
    ok = false;
  }
  ok = ok && process.ExitCode() == 0;
  if (ok) {
    std::ifstream in(capture, std::ios::binary);
    output->resize(maxBytes);
    in.read(output->data(), static_cast<std::streamsize>(maxBytes));
    // Shrinks the buffer to what was read: a 12-byte answer with maxBytes 4096 leaves a string of
    // 12.
    output->resize(static_cast<std::size_t>(in.gcount()));
  }
  DeleteFileA(capture);
  return ok;
}

}  // namespace platform
