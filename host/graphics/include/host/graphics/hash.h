// The one hash of the segment tree's name index and the graphics interface's memos: words of
// eight bytes mixed in one at a time, then a finish that lets every bit of the input reach the
// low bits, which choose a slot.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qdw::host {

class Hash {
 public:
  Hash& Word(std::uint64_t word) {
    h_ = (h_ ^ word) * kMultiplier;
    h_ ^= h_ >> 32;
    return *this;
  }
  Hash& Pointer(const void* pointer) { return Word(reinterpret_cast<std::uintptr_t>(pointer)); }
  // The length, then the bytes eight at a time, each word passed through fold first (a
  // case-blind hash folds case there).
  template <class Fold>
  Hash& Bytes(std::string_view bytes, Fold fold) {
    Word(bytes.size());
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) Word(fold(Load(bytes.data() + i, 8)));
    if (i < bytes.size()) Word(fold(Load(bytes.data() + i, bytes.size() - i)));
    return *this;
  }
  Hash& Bytes(std::string_view bytes) {
    return Bytes(bytes, [](std::uint64_t word) { return word; });
  }
  std::uint64_t Finish() const {
    std::uint64_t h = h_;
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
    h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
  }

  // Up to eight bytes as one word, the rest zero, without a call for the variable length.
  static std::uint64_t Load(const char* bytes, std::size_t count) {
    static_assert(std::endian::native == std::endian::little, "the pieces below are little-endian");
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    if (count >= 8) {
      std::uint64_t word;
      std::memcpy(&word, b, 8);
      return word;
    }
    if (count >= 4) {
      std::uint32_t low, high;
      std::memcpy(&low, b, 4);
      std::memcpy(&high, b + count - 4, 4);  // overlaps low; its top count - 4 bytes are new
      return low | std::uint64_t{high} >> (8 * (8 - count)) << 32;
    }
    if (count == 0) return 0;
    return b[0] | std::uint64_t{b[count / 2]} << (8 * (count / 2)) |
           std::uint64_t{b[count - 1]} << (8 * (count - 1));
  }

 private:
  static constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  std::uint64_t h_ = 0;
};

}  // namespace qdw::host
