// The in-memory form of one registry hive and its text file format.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace platform::reg {

// Limits that keep every hive readable again: the API refuses what the reader would refuse.
inline constexpr std::size_t kMaxDepth = 512;          // key levels below a hive's root
inline constexpr std::size_t kMaxKeyNameLength = 255;  // UTF-16 units of one key name
inline constexpr std::size_t kMaxValueNameLength = 16383;
inline constexpr std::size_t kMaxHiveFileSize = 16u << 20;

// Returned for operations on a handle whose key was deleted after it was opened.
inline constexpr LONG kErrorKeyDeleted = 1018;

// Key and value names compare with ASCII case folding.
std::u16string Fold(std::u16string_view name);

struct Value {
  std::u16string name;  // as created; empty for the default value
  DWORD type = REG_SZ;
  std::u16string text;  // REG_SZ, without a terminating 0
  DWORD number = 0;     // REG_DWORD
};

struct Key {
  std::u16string name;                                     // as created
  std::map<std::u16string, Value> values;                  // by folded name
  std::map<std::u16string, std::unique_ptr<Key>> subkeys;  // by folded name

  Key* Find(std::u16string_view child);
  const Key* Find(std::u16string_view child) const;
  // The child of that name, created when missing (created tells which).
  Key& Child(std::u16string_view child, bool* created = nullptr);
  // Removes a child with everything below it; false when there is none.
  bool Remove(std::u16string_view child);
  // Takes a child with everything below it out of the tree (null when there is none).
  std::unique_ptr<Key> Detach(std::u16string_view child);
  const Value* FindValue(std::u16string_view valueName) const;
  void SetValue(Value value);
  bool RemoveValue(std::u16string_view valueName);
};

// True when both keys have the same names, values and subkeys, all the way down.
bool SameContent(const Key& a, const Key& b);

// The hive file: a header line "qdw-registry-hive 1 <commit token>", then one "key" line per
// key with its path as quoted names, each followed by its "value" lines, and a closing "end"
// line that tells a complete file from a truncated one. Quoted strings are
// UTF-8 with \\, \", \n, \r, \t and \uXXXX escapes (unpaired surrogates are always escaped),
// so any UTF-16 text round-trips.
std::string SerializeHive(const Key& root, std::string_view token);

// Parses a hive file into root (which must be empty). On failure returns false and says why;
// root is then left partly filled and must be discarded.
bool ParseHive(std::string_view text, Key& root, std::string* token, std::string* error);

// The commit token of the header line, or empty when the header has none or is malformed.
std::string HeaderToken(std::string_view firstBytes);

}  // namespace platform::reg
