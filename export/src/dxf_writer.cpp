/*
 * Formats DXF group codes and their values as text in a buffer of at least 256 KiB, which goes to
 * the output file or to memory when the next value might not fit. A value method asks Room for as
 * much as its two lines can take, writes through the returned pointer, and only then moves used_
 * forward. Open or OpenInMemory comes before the first value, and Finish comes last, since the
 * tail of the output stays in the buffer until then.
 */
#include "dxf_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace qdwexport {
namespace {

constexpr std::size_t kChunk = 1 << 18;
constexpr int kDecimals = 9;
constexpr double kScale = 1e9;
// Below this magnitude value * 1e9 fits a 64-bit integer exactly enough; above it the
// shortest form is written.
constexpr double kFixedLimit = 9e9;

}  // namespace

// The caller provides room for 32 characters. Nothing terminates the text, so its length is known
// only from the returned end.
char* AppendDxfReal(char* out, double value) {
  if (!std::isfinite(value)) {
    *out++ = '0';
    *out++ = '.';
    *out++ = '0';
    return out;
  }
  if (std::fabs(value) >= kFixedLimit) return std::to_chars(out, out + 32, value).ptr;
  // -2.5 gives n = -2500000000, then whole 2 and fraction 500000000. The sign is read after
  // rounding, so -0.0000000004 gives n = 0 and gets no minus.
  long long n = std::llround(value * kScale);
  if (n < 0) {
    *out++ = '-';
    n = -n;
  }
  const long long whole = n / 1'000'000'000LL;
  long long fraction = n % 1'000'000'000LL;
  out = std::to_chars(out, out + 24, whole).ptr;
  *out++ = '.';
  if (fraction == 0) {
    *out++ = '0';
    return out;
  }
  char digits[kDecimals];
  // Filling from the right keeps the fraction's leading zeros: 0.05 leaves 50000000, stored as
  // 050000000 and cut to 05.
  for (int i = kDecimals - 1; i >= 0; --i, fraction /= 10) digits[i] = static_cast<char>('0' + fraction % 10);
  int last = kDecimals;
  while (last > 1 && digits[last - 1] == '0') --last;
  std::memcpy(out, digits, static_cast<std::size_t>(last));
  return out + last;
}

std::string EncodeDxfText(std::u32string_view text, bool mtext) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x20 || c == 0x7F) {
      out += '^';
      out += static_cast<char>(c == 0x7F ? '?' : c + 64);
    } else if (c == '^') {
      out += "^ ";
    } else if (mtext && (c == '\\' || c == '{' || c == '}')) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Beyond the basic plane the sign cannot be named in four digits: a replacement shows.
      const char32_t shown = c > 0xFFFF ? 0xFFFD : c;
      out += "\\U+";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(shown >> shift) & 0xF];
    }
  }
  return out;
}

DxfWriter::DxfWriter() { buffer_.resize(kChunk); }

bool DxfWriter::Open(const std::string& path, std::string* error) { return file_.Open(path, error); }

void DxfWriter::OpenInMemory() { inMemory_ = true; }

void DxfWriter::Flush() {
  if (inMemory_) memory_.append(buffer_.data(), used_);
  else if (file_.IsOpen()) file_.Write(buffer_.data(), used_);
  written_ += used_;
  used_ = 0;
}

// May flush and reallocate, so a pointer from an earlier call is no longer valid afterwards.
char* DxfWriter::Room(std::size_t bytes) {
  if (used_ + bytes > buffer_.size()) {
    Flush();
    if (bytes > buffer_.size()) buffer_.resize(bytes);
  }
  return buffer_.data() + used_;
}

// Group codes right-aligned in three columns, as every writer has them.
char* DxfWriter::Code(char* p, int code) {
  if (code < 100) *p++ = ' ';
  if (code < 10) *p++ = ' ';
  p = std::to_chars(p, p + 12, code).ptr;
  *p++ = '\n';
  return p;
}

void DxfWriter::Tag(int code, std::string_view value) {
  char* p = Code(Room(value.size() + 16), code);
  std::memcpy(p, value.data(), value.size());
  p += value.size();
  *p++ = '\n';
  used_ = static_cast<std::size_t>(p - buffer_.data());
}

void DxfWriter::Int(int code, long long value) {
  char* p = Code(Room(48), code);
  p = std::to_chars(p, p + 24, value).ptr;
  *p++ = '\n';
  used_ = static_cast<std::size_t>(p - buffer_.data());
}

void DxfWriter::Real(int code, double value) {
  char* p = Code(Room(64), code);
  p = AppendDxfReal(p, value);
  *p++ = '\n';
  used_ = static_cast<std::size_t>(p - buffer_.data());
}

void DxfWriter::Hex(int code, std::uint64_t value) {
  char* p = Code(Room(48), code);
  p = std::to_chars(p, p + 20, value, 16).ptr;
  // Walks back from the last digit to the line break after the group code, turning ff into FF.
  for (char* c = p - 1; c >= buffer_.data() + used_ && *c != '\n'; --c)
    if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
  *p++ = '\n';
  used_ = static_cast<std::size_t>(p - buffer_.data());
}

void DxfWriter::Point(int code, double x, double y) {
  Real(code, x);
  Real(code + 10, y);
}

void DxfWriter::Point(int code, double x, double y, double z) {
  Point(code, x, y);
  Real(code + 20, z);
}

bool DxfWriter::Finish(std::string* error) {
  // Must precede Commit and any use of Memory, or the buffered tail would be missing.
  Flush();
  if (inMemory_) return true;
  return file_.Commit(error);
}

}  // namespace qdwexport
