// The 16-byte header every legacy drawing file starts with, plain or compressed, and the one
// reader of it (format/FORMAT.md has the layout):
//
//   offset 0   9 bytes  "quorvane" and a 0 byte, compared without regard to case
//   offset 9   1 byte   compressed flag: 0 plain, anything else a compressed container
//   offset 10  2 bytes  reserved, written as 0
//   offset 12  uint32   a plain file's class-table offset, a container's expanded size
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/system.h"

namespace format {

inline constexpr std::size_t kHeaderSize = 16;

struct FileHeader {
  std::array<std::uint8_t, kHeaderSize> bytes{};

  // A plain file's header (offset 0 until its class table is written) and a container's.
  static FileHeader Plain(std::uint32_t classTableOffset);
  static FileHeader Compressed(std::uint32_t expandedSize);

  bool HasSignature() const;
  bool IsCompressed() const { return bytes[9] != 0; }
  // The field at offset 12: the class-table offset of a plain file, the expanded size of a
  // compressed container.
  std::uint32_t Field() const;
  void SetField(std::uint32_t value);
};

enum class HeaderRead {
  kRead,
  kFailed,  // the system's reason is its last error
  kShort,   // the file ends before its header does
};

// Reads the header at the file's current position.
HeaderRead ReadHeader(HANDLE file, FileHeader* header);

// The header of the file at path, read without waiting on what is not a disk file; false with
// *why in words ("cannot open: No such file or directory") when it cannot be read.
bool ReadFileHeader(const std::string& path, FileHeader* header, std::string* why);

// The header of a compressed container at path; false with *why in words when the file cannot
// be read, is not a drawing or is a plain one.
bool ReadContainerHeader(const std::string& path, FileHeader* header, std::string* why);

}  // namespace format
