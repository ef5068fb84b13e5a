/*
 * Reads one face of a TrueType file and builds a smaller font file that holds just the requested
 * glyphs and the parts their composites need. Read must succeed before the other calls: it takes
 * over the file's bytes and records where each table lies, and the later methods index through
 * those records. GlyphRange and Components are the shared walkers, used by CheckGlyph to validate
 * a glyph and by Subset to collect and renumber parts. Usable caches each verdict per glyph, and
 * Subset writes glyphs that fail it as blanks so that the numbering stays intact.
 */
#include "truetype_subset.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace qdw::host {
namespace {

// The array length of 5 is four letters and the terminating null, so a tag of any other length
// does not compile.
constexpr std::uint32_t Tag(const char (&t)[5]) {
  return static_cast<std::uint32_t>(t[0]) << 24 | static_cast<std::uint32_t>(t[1]) << 16 |
         static_cast<std::uint32_t>(t[2]) << 8 | static_cast<std::uint32_t>(t[3]);
}

// Composite glyph flags.
constexpr unsigned kArgsAreWords = 0x1, kHaveScale = 0x8, kMoreComponents = 0x20, kHaveXYScale = 0x40,
                   kHaveTwoByTwo = 0x80;
// Bounds the recursion in CheckGlyph, which also ends composites that refer to each other in a
// circle.
constexpr int kMaxComponentDepth = 8;

void Put16(std::string& out, unsigned v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}
// Overwrites two bytes already in out, unlike Put16, which appends; at + 1 must lie inside the
// string.
void Set16(std::string& out, std::size_t at, unsigned v) {
  out[at] = static_cast<char>((v >> 8) & 0xFF);
  out[at + 1] = static_cast<char>(v & 0xFF);
}
void Set32(std::string& out, std::size_t at, std::uint32_t v) {
  Set16(out, at, v >> 16);
  Set16(out, at + 2, v & 0xFFFF);
}
// Sums big-endian words modulo 2^32. A short last word is filled with zeros: bytes 00 01 02 count
// as 0x00010200.
std::uint32_t CheckSum(const std::string& data, std::size_t at, std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < length; i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k)
      word = word << 8 | (i + k < length ? static_cast<unsigned char>(data[at + i + k]) : 0u);
    sum += word;
  }
  return sum;
}

}  // namespace

// Reads past the end give 0 instead of failing, so callers check ranges wherever a 0 would
// mislead.
unsigned TrueTypeFont::U16(std::size_t at) const {
  if (!Fits(at, 2)) return 0;
  return static_cast<unsigned>(static_cast<unsigned char>(bytes_[at])) << 8 | static_cast<unsigned char>(bytes_[at + 1]);
}

std::uint32_t TrueTypeFont::U32(std::size_t at) const { return static_cast<std::uint32_t>(U16(at)) << 16 | U16(at + 2); }

bool TrueTypeFont::Read(std::string bytes, int faceIndex) {
  bytes_ = std::move(bytes);
  if (!Fits(0, 12)) return false;
  std::size_t sfnt = 0;
  // A collection lists its faces' offsets from byte 12, four bytes each, so face 2 is found at
  // byte 20. A plain font accepts face 0 alone.
  if (U32(0) == Tag("ttcf")) {
    if (faceIndex < 0 || static_cast<std::uint32_t>(faceIndex) >= U32(8)) return false;
    sfnt = U32(12 + 4 * static_cast<std::size_t>(faceIndex));
  } else if (faceIndex != 0) {
    return false;
  }
  const std::uint32_t version = U32(sfnt);
  if (version != 0x00010000 && version != Tag("true")) return false;  // 'OTTO' holds CFF outlines
  const unsigned tables = U16(sfnt + 4);
  if (!Fits(sfnt + 12, 16ull * tables)) return false;
  for (unsigned i = 0; i < tables; ++i) {
    const std::size_t record = sfnt + 12 + 16 * static_cast<std::size_t>(i);
    const Table table{U32(record + 8), U32(record + 12)};
    // Table offsets count from the start of the file, even inside a collection. One table out of
    // bounds rejects the whole font, whether or not it is used here.
    if (!Fits(table.offset, table.length)) return false;
    const std::uint32_t tag = U32(record);
    for (auto [name, slot] : {std::pair{Tag("head"), &head_}, {Tag("hhea"), &hhea_}, {Tag("maxp"), &maxp_},
                              {Tag("hmtx"), &hmtx_}, {Tag("loca"), &loca_}, {Tag("glyf"), &glyf_},
                              {Tag("cvt "), &cvt_}, {Tag("fpgm"), &fpgm_}, {Tag("prep"), &prep_}})
      if (tag == name) *slot = table;
  }
  // The minimum lengths cover the fixed fields read below and the ones Subset overwrites, the
  // furthest being the two bytes at 50 in head and at 34 in hhea.
  if (head_.length < 54 || hhea_.length < 36 || maxp_.length < 6 || !loca_.Present() || !glyf_.Present() ||
      !hmtx_.Present())
    return false;
  unitsPerEm_ = static_cast<int>(U16(head_.offset + 18));
  if (unitsPerEm_ < 16 || unitsPerEm_ > 16384) return false;
  for (int i = 0; i < 4; ++i) box_[i] = static_cast<std::int16_t>(U16(head_.offset + 36 + 2 * i));
  longOffsets_ = U16(head_.offset + 50) != 0;
  ascender_ = static_cast<std::int16_t>(U16(hhea_.offset + 4));
  descender_ = static_cast<std::int16_t>(U16(hhea_.offset + 6));
  metricCount_ = U16(hhea_.offset + 34);
  glyphCount_ = U16(maxp_.offset + 4);
  // The offset list has one entry more than there are glyphs, since each glyph ends where the next
  // begins: 100 glyphs with short offsets need 202 bytes. A metric count of at least 1 also keeps
  // Advance from wrapping below zero.
  if (glyphCount_ == 0 || metricCount_ == 0 || metricCount_ > glyphCount_ || 4ull * metricCount_ > hmtx_.length ||
      (longOffsets_ ? 4ull : 2ull) * (glyphCount_ + 1) > loca_.length)
    return false;
  usable_.assign(glyphCount_, 0);
  return true;
}

// Glyphs beyond the last full metric share its advance: with 3 metrics, glyph 7 uses metric 2.
unsigned TrueTypeFont::Advance(unsigned glyph) const {
  const unsigned metric = std::min(glyph, metricCount_ - 1);
  return U16(hmtx_.offset + 4 * static_cast<std::size_t>(metric));
}

// Offsets are relative to the glyf table. The short form stores half the offset, so 50 means byte
// 100. An equal begin and end is valid and means a glyph with no outline.
bool TrueTypeFont::GlyphRange(unsigned glyph, std::uint32_t* begin, std::uint32_t* end) const {
  if (glyph >= glyphCount_) return false;
  if (longOffsets_) {
    *begin = U32(loca_.offset + 4 * static_cast<std::size_t>(glyph));
    *end = U32(loca_.offset + 4 * static_cast<std::size_t>(glyph) + 4);
  } else {
    *begin = 2 * U16(loca_.offset + 2 * static_cast<std::size_t>(glyph));
    *end = 2 * U16(loca_.offset + 2 * static_cast<std::size_t>(glyph) + 2);
  }
  return *begin <= *end && *end <= glyf_.length;
}

// Calls each with the position, within the glyf table, of every component's glyph number. Returns
// false if a record overruns the glyph or each returns false.
template <class Each>
bool TrueTypeFont::Components(std::uint32_t begin, std::uint32_t end, Each each) const {
  std::uint32_t at = begin + 10;  // past the header
  for (;;) {
    if (at + 4 > end) return false;
    const unsigned flags = U16(glyf_.offset + at);
    if (!each(at + 2)) return false;
    // Flags and glyph number take 4 bytes, then come the arguments and an optional scale. Flags
    // 0x29 (words, scale, more) give 4 + 4 + 2 = 10 bytes to the next record.
    at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
    if (flags & kHaveScale) at += 2;
    else if (flags & kHaveXYScale) at += 4;
    else if (flags & kHaveTwoByTwo) at += 8;
    if (at > end) return false;
    if (!(flags & kMoreComponents)) return true;
  }
}

bool TrueTypeFont::CheckGlyph(unsigned glyph, int depth) const {
  std::uint32_t begin, end;
  if (depth > kMaxComponentDepth || !GlyphRange(glyph, &begin, &end)) return false;
  if (begin == end) return true;
  if (end - begin < 10) return false;
  // A negative contour count marks a composite; a simple glyph's own outline data is not examined.
  if (static_cast<std::int16_t>(U16(glyf_.offset + begin)) >= 0) return true;
  return Components(begin, end, [&](std::uint32_t at) {
    const unsigned part = U16(glyf_.offset + at);
    return part != glyph && CheckGlyph(part, depth + 1);
  });
}

bool TrueTypeFont::Usable(unsigned glyph) const {
  if (glyph >= glyphCount_) return false;
  // 0 means not yet checked, 1 usable, -1 not. The cache is written even though the method is
  // const.
  if (!usable_[glyph]) usable_[glyph] = CheckGlyph(glyph, 0) ? 1 : -1;
  return usable_[glyph] > 0;
}

std::string TrueTypeFont::Subset(const std::vector<unsigned>& glyphs) const {
  // The new numbering: glyph 0, those asked for, then the parts of composites as met.
  std::vector<unsigned> order{0};
  std::unordered_map<unsigned, unsigned> renumbered{{0, 0}};
  auto add = [&](unsigned g) {
    // Repeats keep their first number: a request for 5, 9, 5 gives the order 0, 5, 9.
    if (renumbered.emplace(g, static_cast<unsigned>(order.size())).second) order.push_back(g);
  };
  for (unsigned g : glyphs) add(g);
  // order grows while it is walked, so parts of parts are reached too; an index is used because
  // push_back may move the elements.
  for (std::size_t i = 0; i < order.size(); ++i) {
    std::uint32_t begin, end;
    if (!GlyphRange(order[i], &begin, &end) || end - begin < 10) continue;
    if (static_cast<std::int16_t>(U16(glyf_.offset + begin)) < 0)
      Components(begin, end, [&](std::uint32_t at) {
        add(U16(glyf_.offset + at));
        return true;
      });
  }

  std::string glyf, loca, hmtx;
  for (unsigned g : order) {
    Put32(loca, static_cast<std::uint32_t>(glyf.size()));
    // Every glyph gets a full metric, even one that shared an advance in the source, which is why
    // hhea's count becomes the glyph count.
    Put16(hmtx, Advance(g));
    // The left side bearing: of the glyph's metric, or from the list that follows the metrics.
    const std::size_t bearing = g < metricCount_ ? 4 * static_cast<std::size_t>(g) + 2
                                                 : 4 * static_cast<std::size_t>(metricCount_) + 2 * static_cast<std::size_t>(g - metricCount_);
    Put16(hmtx, bearing + 2 <= hmtx_.length ? U16(hmtx_.offset + bearing) : 0);
    std::uint32_t begin, end;
    // The offset is already written, so a skipped glyph has equal begin and end and keeps its
    // number.
    if (!Usable(g) || !GlyphRange(g, &begin, &end)) continue;  // left blank
    const std::size_t start = glyf.size();
    glyf.append(bytes_, glyf_.offset + begin, end - begin);
    if (end - begin >= 10 && static_cast<std::int16_t>(U16(glyf_.offset + begin)) < 0)
      Components(begin, end, [&](std::uint32_t at) {
        // The copied composite still holds old part numbers. The first pass walked the same
        // records, so at() finds each one.
        Set16(glyf, start + (at - begin), renumbered.at(U16(glyf_.offset + at)));
        return true;
      });
    while (glyf.size() % 4) glyf += '\0';
  }
  // The closing entry gives the last glyph its end.
  Put32(loca, static_cast<std::uint32_t>(glyf.size()));

  std::string head = bytes_.substr(head_.offset, head_.length);
  Set32(head, 8, 0);    // checkSumAdjustment, set below
  Set16(head, 50, 1);   // long offsets
  std::string hhea = bytes_.substr(hhea_.offset, hhea_.length);
  Set16(hhea, 34, static_cast<unsigned>(order.size()));
  std::string maxp = bytes_.substr(maxp_.offset, maxp_.length);
  Set16(maxp, 4, static_cast<unsigned>(order.size()));

  // The map keeps tags in ascending order, as the table directory requires.
  std::map<std::uint32_t, std::string> tables = {{Tag("glyf"), glyf}, {Tag("head"), head}, {Tag("hhea"), hhea},
                                                 {Tag("hmtx"), hmtx}, {Tag("loca"), loca}, {Tag("maxp"), maxp}};
  for (auto [tag, table] : {std::pair{Tag("cvt "), cvt_}, {Tag("fpgm"), fpgm_}, {Tag("prep"), prep_}})
    if (table.Present()) tables[tag] = bytes_.substr(table.offset, table.length);

  std::string out;
  const unsigned count = static_cast<unsigned>(tables.size());
  // Search fields for the directory: 9 tables give power 8 and log2 3, so 128, 3 and 16 are
  // written.
  unsigned power = 1, log2 = 0;
  while (power * 2 <= count) power *= 2, ++log2;
  Put32(out, 0x00010000);
  Put16(out, count);
  Put16(out, power * 16);
  Put16(out, log2);
  Put16(out, count * 16 - power * 16);
  // Data starts after the 12-byte header and the 16-byte records; both loops must pad to 4 bytes
  // alike or the offsets would miss their tables.
  std::size_t offset = 12 + 16 * static_cast<std::size_t>(count);
  std::size_t headAt = 0;
  for (const auto& [tag, data] : tables) {
    Put32(out, tag);
    Put32(out, CheckSum(data, 0, data.size()));
    Put32(out, static_cast<std::uint32_t>(offset));
    Put32(out, static_cast<std::uint32_t>(data.size()));
    if (tag == Tag("head")) headAt = offset;
    offset += (data.size() + 3) / 4 * 4;
  }
  for (const auto& [tag, data] : tables) {
    out += data;
    out.append((4 - data.size() % 4) % 4, '\0');
  }
  // Computed last, over the whole file with this field still zero, so that the finished file sums
  // to 0xB1B0AFBA.
  Set32(out, headAt + 8, 0xB1B0AFBAu - CheckSum(out, 0, out.size()));
  return out;
}

}  // namespace qdw::host
