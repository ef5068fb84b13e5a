// Output files that appear under their final name only when complete.
//
// While a result is written it has no name a reader could mistake for the result, and no
// name another user can predict: it is an unnamed file in the target's folder (O_TMPFILE),
// or where the file system cannot make one, a hidden name with a random part, created
// exclusively without following links. Committing links it in and renames it over the
// target. Whatever ends the writing first (a failure, destruction without a commit, SIGTERM,
// SIGINT or SIGHUP) removes it; after SIGKILL an unnamed file is gone and a named one is left
// only under its hidden temporary name.
#pragma once

#include <cstddef>
#include <string>

#include "platform/wintypes.h"

namespace platform {

// A file written through its descriptor.
class QDW_PLATFORM_API OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an uncommitted file is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Starts writing what Commit will put at path. allowUnnamed false always takes the
  // named way (which is also taken where unnamed files are not supported). False, with a
  // message naming path, when the folder cannot take a new file.
  bool Open(const std::string& path, std::string* error, bool allowUnnamed = true);
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  int Descriptor() const { return fd_; }

  // Writes all of data, asking the system every few megabytes to start putting it on disk.
  // The first failure is kept: later writes do nothing and Commit reports it.
  bool Write(const void* data, std::size_t size);
  // Notes a failure of the writer itself (such as an encoder's), reported by Commit.
  void Fail(const std::string& reason);
  bool Failed() const { return error_ != 0 || !reason_.empty(); }

  // Syncs the data and puts the file at its path, replacing what was there (a link there is
  // replaced, never followed). On any failure nothing remains and error names the path.
  bool Commit(std::string* error);
  // Drops what was written.
  void Abandon();

 private:
  std::string path_;
  int dirFd_ = -1;
  int fd_ = -1;
  std::string tempName_;  // the named way's name in the folder; empty while unnamed
  std::string base_;      // the target's name in the folder
  int slot_ = -1;         // of the pending-name table, while a name exists
  int error_ = 0;
  std::string reason_;
  std::size_t written_ = 0, syncedTo_ = 0;
};

// An exclusive, unpredictable temporary name in the target's folder, for a writer that takes
// a file name rather than a descriptor. The file is created empty (regular, never a link) and
// removed again on failure, destruction without a commit and the signals above.
class QDW_PLATFORM_API TemporaryName {
 public:
  TemporaryName() = default;
  ~TemporaryName();
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;

  // Reserves a name beside target. False, with a message naming target, on failure.
  bool Reserve(const std::string& target, std::string* error);
  // The reserved file's path, to hand to the writer.
  const std::string& Name() const { return name_; }
  const std::string& Target() const { return target_; }
  // Renames what was written under Name() over the target. It must still be a regular file.
  // On failure it is removed and error names the target.
  bool Commit(std::string* error);
  void Remove();

 private:
  std::string target_, name_, tempName_, base_;
  int dirFd_ = -1;
  int slot_ = -1;
};

}  // namespace platform
