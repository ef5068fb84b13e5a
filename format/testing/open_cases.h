// A table of bytes to open as a drawing, with what opening them must give.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/wintypes.h"

namespace format::testing {

struct OpenCase {
  const char* what;
  std::vector<std::uint8_t> bytes;
  HRESULT expected;
  DWORD reason;  // the last error the open leaves; 0: not checked
};

// Opens each case's bytes with open, which gives the result and the last error, and checks both.
template <class Open>
void ExpectOpens(std::span<const OpenCase> cases, Open&& open) {
  for (const OpenCase& c : cases) {
    const std::pair<HRESULT, DWORD> result = open(c.bytes);
    EXPECT_EQ(result.first, c.expected) << c.what;
    if (c.reason) {
      EXPECT_EQ(result.second, c.reason) << c.what;
    }
  }
}

}  // namespace format::testing
