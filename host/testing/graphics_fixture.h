// A tree with one graphics interface whose reported errors are collected.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/graphics/dump.h"
#include "host/graphics/graphics.h"

namespace qdw::host {

class TreeTest : public ::testing::Test {
 protected:
  TreeTest() : g(tree) {
    // The handler captures this and only collects messages, so a test has to look at errors itself
    // to notice them.
    tree.SetErrorHandler([this](const std::string& m) { errors.push_back(m); });
  }
  std::string Dump(const std::string& path = "/", bool keys = false) {
    DumpOptions options;
    options.keys = keys;
    std::string error;
    std::string out = DumpTree(tree, path, options, &error);
    // A dump error fails the test without stopping it, and the text is still returned.
    EXPECT_EQ(error, "");
    return out;
  }
  std::string Path(HKey key) {
    char buffer[4096];
    g.ShowSegment(key, buffer, sizeof buffer);
    return buffer;
  }

  // Declared before g, which is constructed from it.
  SegmentTree tree;
  Graphics g;
  std::vector<std::string> errors;
};

}  // namespace qdw::host
