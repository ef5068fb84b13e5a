// Compares a test's text output whole with a golden file in the source tree. With the
// environment variable QDW_UPDATE_GOLDEN set, the file is rewritten from the output instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace qdw::testing {

// path is relative to the source tree.
inline void ExpectMatchesGolden(const std::string& actual, const std::string& path) {
  const std::string file = std::string(QDW_SOURCE_DIR) + "/" + path;
  if (std::getenv("QDW_UPDATE_GOLDEN")) std::ofstream(file) << actual;
  std::ifstream in(file);
  ASSERT_TRUE(in) << "no golden file " << file;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str()) << "output differs from " << path;
}

}  // namespace qdw::testing
