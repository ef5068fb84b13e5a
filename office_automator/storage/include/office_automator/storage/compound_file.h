// Compound files (structured storage): a file of storages and streams, each storage tagged
// with a class id. A file is read whole into a tree of nodes and written whole from one, so
// that an edit is either all on disk or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/guid.h"

namespace oa::storage {

struct Node {
  std::string name;  // UTF-8; the root's is "Root Entry"
  bool isStorage = false;
  CLSID clsid{};                   // storages only
  std::vector<std::uint8_t> data;  // streams only
  std::vector<std::unique_ptr<Node>> children;

  Node* Child(std::string_view childName) const;  // names compare without regard to case
  void Remove(std::string_view childName);
};

// What reading a hostile file may cost at most. The bytes of all streams together are also
// bounded by the size of the file itself, since a well-formed file stores each byte once.
struct ReadLimits {
  std::size_t maxEntries = 100000;
  int maxDepth = 64;
};

// Reads a compound file; false with *error when it is not one or is damaged.
bool ReadCompoundFile(const std::string& path, Node* root, std::string* error,
                      const ReadLimits& limits = {});
bool ReadCompoundBytes(const std::uint8_t* data, std::size_t size, Node* root, std::string* error,
                       const ReadLimits& limits = {});

// Writes the tree as a compound file: into a temporary file beside path that is renamed over
// it once complete, so that a failure never leaves a partial file under the name.
bool WriteCompoundFile(const std::string& path, const Node& root, std::string* error);
// The same into memory.
bool WriteCompoundBytes(const Node& root, std::vector<std::uint8_t>* bytes, std::string* error);

// A new root storage.
std::unique_ptr<Node> NewRoot();

}  // namespace oa::storage
