#include "host/fonts/fonts.h"

#include <gtest/gtest.h>

namespace qdw::host {
namespace {

// A face name is a family name only: pattern syntax in it selects nothing else.
TEST(OutlineFaces, NamesAreFamiliesNotPatterns) {
  FontLibrary fonts;
  const std::string serif = fonts.Resolve({"DejaVu Serif"})->Describe();
  const std::string fallback = fonts.Resolve({"No Such Face Anywhere"})->Describe();
  ASSERT_EQ(serif, "fontconfig:DejaVu Serif");
  ASSERT_NE(fallback, serif);
  for (const char* name : {"No Such Face Anywhere:family=DejaVu Serif", "No Such Face Anywhere,DejaVu Serif",
                           "No Such Face Anywhere:style=Bold:family=DejaVu Serif"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fonts.Resolve({name})->Describe(), fallback);
  }
}

}  // namespace
}  // namespace qdw::host
