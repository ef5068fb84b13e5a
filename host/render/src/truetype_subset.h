// A TrueType font file read for embedding in a PDF: its metrics, and a subset of its glyphs
// written as a font file of its own. Font files are read as untrusted input: every offset is
// checked, and a glyph whose data does not hold together is reported unusable.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qdw::host {

class TrueTypeFont {
 public:
  // False when bytes hold no font with TrueType outlines at faceIndex that this reader
  // understands (CFF outlines, for one); nothing else may then be asked.
  bool Read(std::string bytes, int faceIndex);

  int UnitsPerEm() const { return unitsPerEm_; }
  int Ascender() const { return ascender_; }
  int Descender() const { return descender_; }
  std::array<int, 4> Box() const { return box_; }  // x0, y0, x1, y1 in font units
  unsigned Advance(unsigned glyph) const;           // in font units
  // The glyph's data, and that of every glyph it is made of, is within the file and sound.
  bool Usable(unsigned glyph) const;

  // A font file holding glyph 0 and glyphs (each usable), numbered 1, 2, ... in that order,
  // followed by the glyphs those are made of.
  std::string Subset(const std::vector<unsigned>& glyphs) const;

 private:
  struct Table {
    std::uint32_t offset = 0, length = 0;
    bool Present() const { return length > 0; }
  };
  bool Fits(std::uint64_t offset, std::uint64_t size) const { return offset + size <= bytes_.size(); }
  unsigned U16(std::size_t at) const;
  std::uint32_t U32(std::size_t at) const;
  // Where glyph's data lies within the glyf table (empty for a blank glyph).
  bool GlyphRange(unsigned glyph, std::uint32_t* begin, std::uint32_t* end) const;
  // Calls each(offset of the component's glyph index) for a composite glyph's components.
  template <class Each>
  bool Components(std::uint32_t begin, std::uint32_t end, Each each) const;
  bool CheckGlyph(unsigned glyph, int depth) const;

  std::string bytes_;
  Table head_, hhea_, maxp_, hmtx_, loca_, glyf_, cvt_, fpgm_, prep_;
  int unitsPerEm_ = 1000, ascender_ = 0, descender_ = 0;
  std::array<int, 4> box_{};
  unsigned glyphCount_ = 0, metricCount_ = 0;
  bool longOffsets_ = false;
  mutable std::vector<std::int8_t> usable_;  // per glyph: 0 unknown, 1 usable, -1 not
};

}  // namespace qdw::host
