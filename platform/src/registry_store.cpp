/*
 * Keeps each hive as a tree in memory, backed by one file per hive in a per-user directory.
 * ReadHive and Transact both take the store's mutex, follow any change of directory and refresh a
 * hive from its file when that has changed. A transaction also holds a lock file against other
 * processes, lets the caller edit the cached trees, and commits the hives marked as changed by
 * renaming new files over the old. If it fails, the trees it opened are dropped, so unsaved edits
 * are never seen by later calls.
 */
#include "registry_store.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "platform/registry.h"

namespace platform::reg {
namespace {

// Indexed by hive number, so the order has to match the Hive enumerators.
constexpr const char* kHiveFiles[kHiveCount] = {"HKEY_CLASSES_ROOT.hive", "HKEY_CURRENT_USER.hive",
                                                "HKEY_LOCAL_MACHINE.hive"};
// A separate file that is never replaced. The hive files cannot carry the lock, because a rename
// would leave waiters holding a lock on the old file.
constexpr const char* kLockFile = "registry.lock";

// What identifies one committed version of a hive file, besides its commit token.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};

  static FileId Of(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  }
  bool operator==(const FileId& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

// An absent hive is an empty one that can be written. Corrupt and unreadable hives also read as
// empty, but Transaction::Open refuses them, so their files are not overwritten.
enum class HiveState { kAbsent, kLoaded, kCorrupt, kUnreadable };

struct HiveCache {
  bool valid = false;
  HiveState state = HiveState::kAbsent;
  FileId id;
  std::string token;
  // Never null, which lets ReadHive pass it on whatever the state.
  std::unique_ptr<Key> root = std::make_unique<Key>();

  // Leaves id and token alone; a caller that has read a file sets them afterwards.
  void Set(HiveState s, std::unique_ptr<Key> tree = nullptr) {
    valid = true;
    state = s;
    root = tree ? std::move(tree) : std::make_unique<Key>();
  }
};

// The mutex covers the directory and all the trees, including the time a callback spends using
// them.
struct Store {
  std::mutex mutex;
  std::string dir;  // the directory the caches belong to
  HiveCache hives[kHiveCount];
};

Store& TheStore() {
  static Store* store = new Store();  // lives as long as the process
  return *store;
}

// Tries QDW_REGISTRY_DIR, then an absolute XDG_CONFIG_HOME, then the home directory from HOME or
// the password database. A relative XDG_CONFIG_HOME is passed over. An empty result makes hives
// read as empty and changes fail with ERROR_ACCESS_DENIED.
std::string RegistryDir() {
  if (const char* dir = std::getenv("QDW_REGISTRY_DIR"); dir && *dir) return dir;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
    return std::string(config) + "/qdw/registry";
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else {
    char buffer[4096];
    passwd pw{}, *found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
      home = found->pw_dir;
  }
  return home.empty() ? std::string() : home + "/.config/qdw/registry";
}

// Points the caches at the current registry directory, forgetting them when it changed.
void SyncDirectory(Store& store) {
  std::string dir = RegistryDir();
  if (dir == store.dir) return;
  store.dir = std::move(dir);
  for (HiveCache& cache : store.hives) cache = HiveCache();
}

std::string HivePath(const Store& store, int hive) {
  return store.dir + "/" + kHiveFiles[hive];
}

// Owns a descriptor, with -1 meaning none. Close gives up ownership first, so the destructor does
// not close the same number twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes and reports whether the close succeeded (a deferred write error shows here).
  bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

LONG ErrorFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
    case ENOENT:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_CANTWRITE;
  }
}

// Reads the whole file, refusing one larger than the hive limit.
bool ReadAll(int fd, std::string& out) {
  out.clear();
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // Checked while reading as well as by Refresh's size test, since the file could grow in
    // between.
    if (out.size() + static_cast<std::size_t>(n) > kMaxHiveFileSize) return false;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// Brings a hive's cache up to date with its file: a file with the same identity and commit
// token as the cached one is not read again.
void Refresh(Store& store, int hive) {
  HiveCache& cache = store.hives[hive];
  if (store.dir.empty()) return cache.Set(HiveState::kAbsent);
  Fd fd(::open(HivePath(store, hive).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      if (!cache.valid || cache.state != HiveState::kAbsent) cache.Set(HiveState::kAbsent);
    } else {
      cache.Set(HiveState::kUnreadable);
    }
    return;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return cache.Set(HiveState::kUnreadable);
  FileId id = FileId::Of(st);
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxHiveFileSize) {
    cache.Set(HiveState::kCorrupt);
    cache.id = id;
    return;
  }
  char head[128];
  // pread leaves the file offset at 0, so ReadAll below still starts at the beginning.
  ssize_t n = ::pread(fd.get(), head, sizeof head, 0);
  std::string token = n > 0 ? HeaderToken(std::string_view(head, static_cast<std::size_t>(n))) : "";
  // The token tells versions apart even if inode, size and times happen to match. A corrupt file
  // is remembered as well, so it is not parsed again until it changes; an unreadable one is tried
  // each time.
  if (cache.valid && cache.state != HiveState::kAbsent && cache.state != HiveState::kUnreadable &&
      cache.id == id && cache.token == token)
    return;
  std::string text;
  if (!ReadAll(fd.get(), text)) return cache.Set(HiveState::kUnreadable);
  auto root = std::make_unique<Key>();
  if (ParseHive(text, *root, nullptr, nullptr)) {
    cache.Set(HiveState::kLoaded, std::move(root));
  } else {
    root.reset();
    cache.Set(HiveState::kCorrupt);
  }
  cache.id = id;
  cache.token = std::move(token);
}

// Gives 64 bits as 16 hex digits, highest first: a value of 0x1F ends in "1f" after 14 zeros. If
// getrandom fails, time, process id and a counter are mixed instead; the counter relies on the
// store's mutex.
std::string NewToken() {
  std::uint64_t v = 0;
  if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    static std::uint64_t counter = 0;
    v = (static_cast<std::uint64_t>(now.tv_sec) << 30) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
        (static_cast<std::uint64_t>(getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull);
  }
  char text[17];
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) text[i] = kHex[(v >> (60 - 4 * i)) & 0xF];
  text[16] = '\0';
  return text;
}

int MakeDirectories(const std::string& dir) {
  // For "/a/b" this makes "/a" and then "/a/b"; starting at 1 skips the root slash. Parts that
  // already exist are accepted, and the result is 0 or an errno value.
  for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

LONG WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write may take only part of the data, so the loop continues from there; one that takes
    // nothing counts as an I/O error instead of looping forever.
    if (n <= 0) return ErrorFromErrno(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  return ERROR_SUCCESS;
}

// Writes every changed hive to its temporary file and flushes it, then renames them all over
// the hive files, so that a crash leaves each hive file either old or new, never partial.
LONG Commit(Store& store, const bool (&changed)[kHiveCount]) {
  bool any = false;
  for (bool c : changed) any = any || c;
  if (!any) return ERROR_SUCCESS;
  std::string tokens[kHiveCount];
  for (int hive = 0; hive < kHiveCount; ++hive) {
    if (!changed[hive]) continue;
    tokens[hive] = NewToken();
    std::string text = SerializeHive(*store.hives[hive].root, tokens[hive]);
    // A larger file would be refused by the next Refresh, so it must not replace the current one.
    if (text.size() > kMaxHiveFileSize) return ERROR_CANTWRITE;
    std::string temp = HivePath(store, hive) + ".tmp";
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return ErrorFromErrno(errno);
    if (LONG rc = WriteAll(fd.get(), text); rc != ERROR_SUCCESS) return rc;
    // The data has to reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (::fsync(fd.get()) != 0 || !fd.Close()) return ErrorFromErrno(errno);
  }
  for (int hive = 0; hive < kHiveCount; ++hive) {
    if (!changed[hive]) continue;
    std::string path = HivePath(store, hive);
    if (::rename((path + ".tmp").c_str(), path.c_str()) != 0) return ErrorFromErrno(errno);
    struct stat st {};
    HiveCache& cache = store.hives[hive];
    // The cached tree is what was just written, so taking over the new file's identity saves
    // reading it back. If stat fails, the cache is marked invalid and the file is read next time.
    if (::stat(path.c_str(), &st) == 0) {
      cache.id = FileId::Of(st);
      cache.token = tokens[hive];
      cache.state = HiveState::kLoaded;
    } else {
      cache.valid = false;
    }
  }
  // Makes the renames durable.
  Fd dirFd(::open(store.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() >= 0) ::fsync(dirFd.get());
  return ERROR_SUCCESS;
}

}  // namespace

// The callback runs under a mutex that is not recursive, so it must not call ReadHive or Transact,
// nor keep pointers into the tree. No file lock is needed, as a rename swaps in a complete file.
void ReadHive(Hive hive, const std::function<void(const Key&)>& read) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  SyncDirectory(store);
  Refresh(store, hive);
  read(*store.hives[hive].root);
}

Key* Transaction::Open(Hive hive, LONG* error) {
  Store& store = TheStore();
  HiveCache& cache = store.hives[hive];
  // Refreshed once per transaction, so later calls return the same tree with the edits made so
  // far. Whoever edits it must also call Changed, or Commit will not write the hive.
  if (!opened_[hive]) {
    Refresh(store, hive);
    opened_[hive] = true;
  }
  switch (cache.state) {
    case HiveState::kCorrupt:
      *error = ERROR_BADDB;
      return nullptr;
    case HiveState::kUnreadable:
      *error = ERROR_ACCESS_DENIED;
      return nullptr;
    default:
      return cache.root.get();
  }
}

// The mutex keeps out other threads and the lock file other processes. Both are held before Open
// reads a hive, so a change starts from the latest commit, and both are released on return.
LONG Transact(const std::function<LONG(Transaction&)>& change) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  SyncDirectory(store);
  if (store.dir.empty()) return ERROR_ACCESS_DENIED;
  if (int error = MakeDirectories(store.dir)) return ErrorFromErrno(error);
  Fd lockFd(::open((store.dir + "/" + kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lockFd.get() < 0) return ErrorFromErrno(errno);
  // A lock of this open file description alone: every change opens the lock file anew, so
  // that a forked process never shares it.
  while (::flock(lockFd.get(), LOCK_EX) != 0)
    if (errno != EINTR) return ErrorFromErrno(errno);
  Transaction tx;
  LONG rc;
  try {
    rc = change(tx);
    if (rc == ERROR_SUCCESS) rc = Commit(store, tx.changed_);
  } catch (const std::bad_alloc&) {
    rc = ERROR_NOT_ENOUGH_MEMORY;
  }
  // This covers a refused change as well: a delete that finds nothing drops the opened hive even
  // though it was not edited.
  if (rc != ERROR_SUCCESS) {
    // The trees may hold uncommitted changes: read the files again next time.
    for (int hive = 0; hive < kHiveCount; ++hive)
      if (tx.opened_[hive]) store.hives[hive] = HiveCache();
  }
  return rc;
}

}  // namespace platform::reg

namespace platform {

// Open handles survive this, since they hold paths and not pointers into the trees.
void ResetRegistryForTesting() {
  reg::Store& store = reg::TheStore();
  std::lock_guard lock(store.mutex);
  store.dir.clear();
  for (reg::HiveCache& cache : store.hives) cache = reg::HiveCache();
}

}  // namespace platform
