// The group codes of an ASCII DXF file, written straight into an output file that appears
// only once complete.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/output_file.h"

namespace qdwexport {

// A real as DXF holds it: at most nine decimals, trailing zeros dropped, in the C locale
// whatever the process's; what is not finite is written as 0.
char* AppendDxfReal(char* out, double value);

// Text for a string value: code points outside ASCII as \U+XXXX (the file's code page is plain
// ASCII then), control characters in caret form (^J for a line feed, "^ " for a caret), so that
// no value can end its line early. Within MTEXT, backslashes and braces are escaped as well.
std::string EncodeDxfText(std::u32string_view text, bool mtext = false);

class DxfWriter {
 public:
  DxfWriter();
  // Starts the file that Finish puts at path.
  bool Open(const std::string& path, std::string* error);
  // Gives the file written so far in memory instead (for tests); Finish completes it.
  void OpenInMemory();

  // A value written as given: callers pass names and keywords that hold no line break.
  void Tag(int code, std::string_view value);
  void Text(int code, std::u32string_view text) { Tag(code, EncodeDxfText(text)); }
  void Int(int code, long long value);
  void Real(int code, double value);
  void Hex(int code, std::uint64_t value);
  // x at code, y at code + 10 (and z at code + 20).
  void Point(int code, double x, double y);
  void Point(int code, double x, double y, double z);

  // Completes the file; false (nothing left at the path) when a write failed.
  bool Finish(std::string* error);
  const std::string& Memory() const { return memory_; }
  std::uint64_t BytesWritten() const { return written_ + used_; }

 private:
  char* Room(std::size_t bytes);
  char* Code(char* p, int code);
  void Flush();

  platform::OutputFile file_;
  bool inMemory_ = false;
  std::string memory_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
};

}  // namespace qdwexport
