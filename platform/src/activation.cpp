// Starting a local server and meeting it: the client listens on a fresh socket in the
// per-user folder, starts the server with "-Embedding" and the socket's name in
// QDW_COM_ACTIVATION, and waits until the server connects from CoRegisterClassObject. Both
// sides check the other's user id. The server process count ends the server.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>

#include "channel.h"
#include "platform/error_text.h"
#include "platform/local_server.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace platform {

namespace {

constexpr char kActivationVariable[] = "QDW_COM_ACTIVATION";

struct Settings {
  std::mutex mutex;
  int callMs = -1;
  int activationMs = -1;
  PeerUserCheck peerCheck;
};
Settings& TheSettings() {
  static Settings* s = new Settings();  // lives as long as the process
  return *s;
}

int FromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  return *end == 0 && v > 0 && v <= 24L * 3600 * 1000 ? static_cast<int>(v) : fallback;
}

// The server side's state: the thread that registered class objects for other processes,
// and the count of what keeps the process.
std::atomic<DWORD> g_serverThread{0};
std::atomic<LONG> g_serverProcessCount{0};

void AskServerToQuit() {
  if (const DWORD thread = g_serverThread.load()) PostThreadMessage(thread, WM_QUIT, 0, 0);
}

std::string RandomName() {
  std::random_device random;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "act-";
  for (int i = 0; i < 32; ++i) name += kHex[random() & 15];
  return name;
}

bool ValidName(const std::string& name) {
  if (name.size() != 36 || name.compare(0, 4, "act-") != 0) return false;
  for (std::size_t i = 4; i < name.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i])) ||
        std::isupper(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The LocalServer32 command of a class as an argument vector.
bool LocalServerCommand(REFCLSID clsid, std::vector<std::string>& arguments) {
  const std::u16string key = u"CLSID\\" + FormatGuidW(clsid) + u"\\LocalServer32";
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  std::u16string value;
  if (RegQueryValueExW(h, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_SZ && size >= sizeof(WCHAR)) {
    value.resize(size / sizeof(WCHAR));
    if (RegQueryValueExW(h, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                         &size) != ERROR_SUCCESS)
      value.clear();
    value.resize(WideLength(value.c_str()));
  }
  RegCloseKey(h);
  const std::string command = Narrow(value);
  if (command.empty()) return false;
  // A bare path (with blanks, unquoted) names the program as it stands; otherwise the value
  // is a command line.
  struct stat st;
  if (::stat(command.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    arguments = {command};
  else
    arguments = CommandLineToArguments(command);
  return !arguments.empty() && !arguments[0].empty();
}

}  // namespace

ULONG CoAddRefServerProcess() {
  return static_cast<ULONG>(++g_serverProcessCount);
}

ULONG CoReleaseServerProcess() {
  LONG n = --g_serverProcessCount;
  if (n < 0) n = g_serverProcessCount = 0;
  if (n == 0) AskServerToQuit();
  return static_cast<ULONG>(n);
}

void SetComTimeouts(DWORD callMs, DWORD activationMs) {
  Settings& s = TheSettings();
  std::lock_guard lock(s.mutex);
  s.callMs = static_cast<int>(std::min<DWORD>(callMs, 0x7FFFFFFF));
  s.activationMs = static_cast<int>(std::min<DWORD>(activationMs, 0x7FFFFFFF));
}

PeerUserCheck SetPeerUserCheck(PeerUserCheck check) {
  Settings& s = TheSettings();
  std::lock_guard lock(s.mutex);
  std::swap(s.peerCheck, check);
  return check;
}

namespace detail {

ComSettings CurrentComSettings() {
  Settings& s = TheSettings();
  std::lock_guard lock(s.mutex);
  return {s.callMs > 0 ? s.callMs : FromEnvironment("QDW_COM_CALL_TIMEOUT_MS", 60000),
          s.activationMs > 0 ? s.activationMs
                             : FromEnvironment("QDW_COM_ACTIVATION_TIMEOUT_MS", 30000)};
}

bool PeerAllowed(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials)
    return false;
  PeerUserCheck check;
  {
    Settings& s = TheSettings();
    std::lock_guard lock(s.mutex);
    check = s.peerCheck;
  }
  return check ? check(credentials.uid) : credentials.uid == ::geteuid();
}

bool SocketFolder(std::string& folder) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/')
    folder = std::string(runtime) + "/qdw-com";
  else
    folder = "/tmp/qdw-com-" + std::to_string(::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // Trust only a real folder of ours that nobody else can enter: not a link planted by
  // someone else, not one made by another user, not one left open to others.
  struct stat st;
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

HRESULT ActivateLocalServer(REFCLSID clsid, REFIID iid, void** ppv) {
  std::vector<std::string> arguments;
  if (!LocalServerCommand(clsid, arguments)) return REGDB_E_CLASSNOTREG;
  arguments.push_back("-Embedding");
  std::string folder;
  if (!SocketFolder(folder)) return E_ACCESSDENIED;
  const std::string name = RandomName();
  const std::string path = folder + "/" + name;
  sockaddr_un address;
  if (!SocketAddress(path, address)) return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);

  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return HResultFromErrno(errno);
  struct Cleanup {
    int fd;
    std::string path;
    ~Cleanup() {
      ::close(fd);
      ::unlink(path.c_str());
    }
  } cleanup{listener, path};
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 1) != 0)
    return HResultFromErrno(errno);

  Process server;
  HRESULT hr = server.Start(arguments, {{}, {{kActivationVariable, name}}});
  if (FAILED(hr)) return hr;

  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(CurrentComSettings().activationTimeoutMs);
  int fd = -1;
  while (fd < 0) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0 || server.HasExited()) {
      server.Kill();
      return CO_E_SERVER_EXEC_FAILURE;
    }
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 50))) > 0)
      fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  }
  if (!PeerAllowed(fd)) {
    ::close(fd);
    server.Kill();
    return E_ACCESSDENIED;
  }
  auto connection = Connection::Open(fd, Connection::Role::kClient, std::move(server));
  hr = connection->GetClassObject(clsid, iid, ppv);
  if (FAILED(hr)) {
    connection->Break();  // the server ends when its client goes
    if (hr == RPC_E_DISCONNECTED || hr == RPC_E_TIMEOUT) hr = CO_E_SERVER_EXEC_FAILURE;
  }
  return hr;
}

void OnLocalServerRegistered() {
  DWORD expected = 0;
  if (!g_serverThread.compare_exchange_strong(expected, GetCurrentThreadId())) return;
  const char* value = std::getenv(kActivationVariable);
  if (!value) return;  // started by hand: nobody to meet
  const std::string name = value;
  ::unsetenv(kActivationVariable);  // not for the processes this one starts
  std::string folder;
  sockaddr_un address;
  int fd = -1;
  if (ValidName(name) && SocketFolder(folder) && SocketAddress(folder + "/" + name, address)) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd >= 0 && !PeerAllowed(fd)) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    AskServerToQuit();  // the client that started this server cannot be reached
    return;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  Connection::Open(fd, Connection::Role::kServer);
}

void OnServerConnectionGone() {
  if (g_serverProcessCount.load() == 0) AskServerToQuit();
}

}  // namespace detail

}  // namespace platform
