// The 16-byte header every legacy drawing file starts with, plain or compressed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace format {

inline constexpr std::size_t kHeaderSize = 16;
inline constexpr char kSignature[9] = {'q', 'u', 'o', 'r', 'v', 'a', 'n', 'e', 0};

// The signature, compared without regard to case.
inline bool HasSignature(const std::uint8_t* header) {
  for (int i = 0; i < 9; ++i) {
    std::uint8_t c = header[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
    if (c != static_cast<std::uint8_t>(kSignature[i])) return false;
  }
  return true;
}

inline bool IsCompressed(const std::uint8_t* header) { return header[9] != 0; }

// The field at offset 12: the class-table offset of a plain file, the expanded size of a
// compressed container.
inline std::uint32_t HeaderField(const std::uint8_t* header) {
  return std::uint32_t{header[12]} | std::uint32_t{header[13]} << 8 | std::uint32_t{header[14]} << 16 |
         std::uint32_t{header[15]} << 24;
}

}  // namespace format
