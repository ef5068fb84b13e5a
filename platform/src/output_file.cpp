// Output files on Linux: unnamed files linked in at the end, or exclusive random names, and a
// signal handler that removes the names still pending.
#include "platform/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// Names that exist only while a file is being written or put in place. The signal handler
// may read the table at any moment, so it is fixed in size and each slot is published by its
// state: claimed (being filled or emptied) slots are passed over, armed ones are removed.
// A process writes a handful of outputs at once; with every slot in use, a name is still
// removed on failure and destruction, only not on a signal.
constexpr int kSlots = 64;
constexpr std::size_t kNameBytes = 256;  // NAME_MAX and its terminator
enum SlotState : int { kFree = 0, kClaimed = 1, kArmed = 2 };

struct PendingName {
  std::atomic<int> state{kFree};
  int dirFd = -1;
  pid_t owner = 0;  // a forked child does not remove its parent's names
  char name[kNameBytes] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads slot states");

PendingName g_pending[kSlots];

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_previous[std::size(kSignals)];

// Async-signal-safe: only atomics, getpid, unlinkat, sigaction and raise. The signal then
// takes its previous course (by default, ending the process as it would have).
void RemovePendingOnSignal(int signal) {
  const int savedErrno = errno;
  const pid_t self = ::getpid();
  for (PendingName& slot : g_pending)
    if (slot.state.load(std::memory_order_acquire) == kArmed && slot.owner == self)
      ::unlinkat(slot.dirFd, slot.name, 0);
  for (std::size_t i = 0; i < std::size(kSignals); ++i)
    if (kSignals[i] == signal) ::sigaction(signal, &g_previous[i], nullptr);
  ::raise(signal);
  errno = savedErrno;
}

void InstallHandlerOnce() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      struct sigaction current {};
      if (::sigaction(kSignals[i], nullptr, &current) != 0) continue;
      // A process that ignores the signal keeps ignoring it.
      if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
      g_previous[i] = current;
      struct sigaction ours {};
      ours.sa_handler = RemovePendingOnSignal;
      sigemptyset(&ours.sa_mask);
      for (int other : kSignals) sigaddset(&ours.sa_mask, other);
      ::sigaction(kSignals[i], &ours, nullptr);
    }
  });
}

// Publishes name (in the folder dirFd) for the signal handler; -1 when the table is full.
int Arm(int dirFd, const std::string& name) {
  if (name.size() >= kNameBytes) return -1;
  InstallHandlerOnce();
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_pending[i].state.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire)) continue;
    PendingName& slot = g_pending[i];
    slot.dirFd = dirFd;
    slot.owner = ::getpid();
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.state.store(kArmed, std::memory_order_release);
    return i;
  }
  return -1;
}

void Disarm(int* slot) {
  if (*slot >= 0) g_pending[*slot].state.store(kFree, std::memory_order_release);
  *slot = -1;
}

// A hidden name with 80 random bits: ".<target>.<16 letters or digits>.tmp".
bool RandomName(const std::string& base, std::string* name) {
  unsigned char bytes[10];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz234567";
  std::string random;
  for (int i = 0; i < 16; ++i) {
    const int bit = i * 5;
    const unsigned v = (bytes[bit / 8] | (bit / 8 + 1 < 10 ? bytes[bit / 8 + 1] << 8 : 0)) >> (bit % 8);
    random += kDigits[v & 31];
  }
  *name = "." + base.substr(0, 200) + "." + random + ".tmp";
  return true;
}

std::string Describe(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error);
}

bool Refuse(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// Opens the folder of path and gives the file's name within it.
bool OpenFolder(const std::string& path, int* dirFd, std::string* base, std::string* folder, std::string* error) {
  const std::size_t slash = path.rfind('/');
  *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  *base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base->empty() || *base == "." || *base == "..") return Refuse(error, "cannot write " + path + ": not a file name");
  if (base->size() >= kNameBytes) return Refuse(error, Describe(path, ENAMETOOLONG));
  *dirFd = ::open(folder->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (*dirFd < 0) return Refuse(error, Describe(path, errno));
  return true;
}

// Creates a new file under a fresh random name, exclusively and without following a link;
// the name is armed before the file exists, so no moment leaves it behind on a signal.
int CreateNamed(int dirFd, const std::string& base, std::string* tempName, int* slot, int* error) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (!RandomName(base, tempName)) {
      *error = errno ? errno : EIO;
      return -1;
    }
    *slot = Arm(dirFd, *tempName);
    int fd;
    do fd = ::openat(dirFd, tempName->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
    *error = errno;
    Disarm(slot);
    if (*error != EEXIST) break;
  }
  tempName->clear();
  return -1;
}

bool UnnamedFilesLinkable() {
  static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
  return linkable;
}

}  // namespace

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(const std::string& path, std::string* error, bool allowUnnamed) {
  Abandon();
  path_ = path;
  error_ = 0;
  reason_.clear();
  written_ = syncedTo_ = 0;
  std::string folder;
  if (!OpenFolder(path, &dirFd_, &base_, &folder, error)) return false;
  if (allowUnnamed && UnnamedFilesLinkable()) {
    do fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ >= 0) return true;
  }
  int failure = 0;
  fd_ = CreateNamed(dirFd_, base_, &tempName_, &slot_, &failure);
  if (fd_ >= 0) return true;
  Abandon();
  return Refuse(error, Describe(path, failure));
}

bool OutputFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0 || Failed()) return false;
  const char* bytes = static_cast<const char*>(data);
  while (size) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      return false;
    }
    bytes += n, size -= static_cast<std::size_t>(n), written_ += static_cast<std::size_t>(n);
  }
  // Early write-back leaves little for the sync at the end.
  constexpr std::size_t kWriteBehind = 8 << 20;
  if (written_ - syncedTo_ >= kWriteBehind) {
    ::sync_file_range(fd_, static_cast<off_t>(syncedTo_), static_cast<off_t>(written_ - syncedTo_),
                      SYNC_FILE_RANGE_WRITE);
    syncedTo_ = written_;
  }
  return true;
}

void OutputFile::Fail(const std::string& reason) {
  if (reason_.empty() && error_ == 0) reason_ = reason.empty() ? "failed" : reason;
}

bool OutputFile::Commit(std::string* error) {
  if (fd_ < 0) return Refuse(error, "cannot write " + path_ + ": not open");
  if (!Failed() && ::fsync(fd_) != 0) error_ = errno;
  if (!Failed() && tempName_.empty()) {
    // Linked in under a pending name first: a link cannot replace the target.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    int failure = EEXIST;
    for (int attempt = 0; attempt < 16 && failure == EEXIST; ++attempt) {
      if (!RandomName(base_, &tempName_)) {
        failure = errno ? errno : EIO;
        break;
      }
      slot_ = Arm(dirFd_, tempName_);
      failure = ::linkat(AT_FDCWD, self.c_str(), dirFd_, tempName_.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
      if (failure) Disarm(&slot_);
    }
    if (failure) {
      tempName_.clear();
      error_ = failure;
    }
  }
  if (::close(fd_) != 0 && !Failed()) error_ = errno;
  fd_ = -1;
  if (!Failed() && ::renameat(dirFd_, tempName_.c_str(), dirFd_, base_.c_str()) != 0) error_ = errno;
  if (Failed()) {
    const std::string message = reason_.empty() ? Describe(path_, error_) : "cannot write " + path_ + ": " + reason_;
    Abandon();
    return Refuse(error, message);
  }
  tempName_.clear();
  Disarm(&slot_);
  ::close(dirFd_);
  dirFd_ = -1;
  return true;
}

void OutputFile::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tempName_.empty()) ::unlinkat(dirFd_, tempName_.c_str(), 0);
  tempName_.clear();
  Disarm(&slot_);
  if (dirFd_ >= 0) ::close(dirFd_);
  dirFd_ = -1;
}

TemporaryName::~TemporaryName() { Remove(); }

bool TemporaryName::Reserve(const std::string& target, std::string* error) {
  Remove();
  target_ = target;
  std::string folder;
  if (!OpenFolder(target, &dirFd_, &base_, &folder, error)) return false;
  int failure = 0;
  const int fd = CreateNamed(dirFd_, base_, &tempName_, &slot_, &failure);
  if (fd < 0) {
    Remove();
    return Refuse(error, Describe(target, failure));
  }
  ::close(fd);
  name_ = target.find('/') == std::string::npos ? tempName_ : (folder == "/" ? "" : folder) + "/" + tempName_;
  return true;
}

bool TemporaryName::Commit(std::string* error) {
  if (dirFd_ < 0) return Refuse(error, "cannot write " + target_ + ": no name reserved");
  // Whatever wrote under the name must have left a file there, not a link to elsewhere.
  struct stat st;
  int failure = 0;
  if (::fstatat(dirFd_, tempName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) failure = errno;
  else if (!S_ISREG(st.st_mode)) failure = EINVAL;
  if (!failure && ::renameat(dirFd_, tempName_.c_str(), dirFd_, base_.c_str()) != 0) failure = errno;
  if (failure) {
    const std::string message = failure == EINVAL ? "cannot write " + target_ + ": the temporary file was replaced"
                                                   : Describe(target_, failure);
    Remove();
    return Refuse(error, message);
  }
  tempName_.clear();
  Remove();
  return true;
}

void TemporaryName::Remove() {
  if (!tempName_.empty() && dirFd_ >= 0) ::unlinkat(dirFd_, tempName_.c_str(), 0);
  tempName_.clear();
  name_.clear();
  Disarm(&slot_);
  if (dirFd_ >= 0) ::close(dirFd_);
  dirFd_ = -1;
}

}  // namespace platform
