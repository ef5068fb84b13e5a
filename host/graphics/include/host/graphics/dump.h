// A stable text form of a segment tree: names, attributes, geometry summaries.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "host/graphics/segment_tree.h"

namespace qdw::host {

struct DumpOptions {
  bool keys = false;           // show segment and geometry keys
  std::size_t maxPoints = 8;   // points listed per geometry item
};

// The subtree at path ("/" for the whole tree; absolute, or "?driver/..."), or an empty string
// with *error when there is no such segment. Locks the tree.
std::string DumpTree(SegmentTree& tree, const std::string& path, const DumpOptions& options,
                     std::string* error = nullptr);

// The same text handed to write in pieces as it is made, so that a large tree's dump is never
// whole in memory. write gives false when it failed; the dump then stops writing. False with
// *error when there is no such segment or a write failed.
using DumpWriter = std::function<bool(std::string_view piece)>;
bool WriteTreeDump(SegmentTree& tree, const std::string& path, const DumpOptions& options,
                   const DumpWriter& write, std::string* error = nullptr);

// The same for a segment the caller has found under the tree's lock.
std::string DumpSegment(const SegmentTree& tree, const Segment& segment, const DumpOptions& options);

}  // namespace qdw::host
