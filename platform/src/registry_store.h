// The persisted registry: one cached tree per hive, reloaded when another process committed a
// change, and changes made under an exclusive lock file and committed by atomic replacement.
#pragma once

#include <functional>

#include "registry_tree.h"

namespace platform::reg {

enum Hive : int { kClassesRoot, kCurrentUser, kLocalMachine, kHiveCount };

// Calls read with the hive's committed tree. An absent, unreadable or corrupt hive file reads
// as an empty hive. read must not call back into the registry.
void ReadHive(Hive hive, const std::function<void(const Key&)>& read);

// The hives a change works on, loaded fresh under the lock.
class Transaction {
 public:
  // The hive's tree to read and change, or null with *error set when it cannot be changed
  // (a corrupt or unreadable hive file is never overwritten).
  Key* Open(Hive hive, LONG* error);
  // Marks a hive opened with Open as changed, so that the commit writes it.
  void Changed(Hive hive) { changed_[hive] = true; }

 private:
  friend LONG Transact(const std::function<LONG(Transaction&)>&);
  Transaction() = default;
  bool opened_[kHiveCount] = {};
  bool changed_[kHiveCount] = {};
};

// Runs change under the registry's exclusive lock, then commits every hive it marked changed.
// When change returns an error, or the location cannot be written, nothing is written and the
// error is returned. change must not call back into the registry.
LONG Transact(const std::function<LONG(Transaction&)>& change);

}  // namespace platform::reg
