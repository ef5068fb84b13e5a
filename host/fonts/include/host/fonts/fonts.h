// Fonts shared by text measuring and drawing, so that both use one set of metrics.
//
// Glyph coordinates are in units of the text size: the capital height is 1, the baseline is
// y = 0, y grows upwards and each glyph starts at x = 0.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qdw::host {

struct GlyphPoint {
  double x, y;
};

struct Glyph {
  double advance = 0;
  // Stroked faces give open polylines; outline faces give closed contours to fill (non-zero).
  std::vector<std::vector<GlyphPoint>> contours;
  std::uint32_t index = 0;  // of an outline face's glyph in its font file
};

// The font file an outline face draws from, for writers that embed the font itself.
struct FontFile {
  std::string path;
  int faceIndex = 0;     // within a collection
  double emSize = 1;     // size units per em: glyph coordinates times this are em fractions
};

class Face {
 public:
  virtual ~Face() = default;
  virtual bool Stroked() const = 0;
  // Depth of the descender below the baseline, in size units.
  virtual double Descent() const = 0;
  virtual const Glyph& GlyphFor(char32_t c) const = 0;
  // What the face stands for, for dumps and reports ("hershey:rowmans", "fontconfig:DejaVu Sans").
  virtual std::string Describe() const = 0;
  // The character shown where a text holds c: c itself, but the sign a symbol character
  // stands for (the diameter sign for the symbol font's 'n').
  virtual char32_t Shows(char32_t c) const { return c; }
  // Null for faces drawn from our own strokes.
  virtual const FontFile* File() const { return nullptr; }

  double Advance(std::u32string_view text) const;
};

// Decodes UTF-8; a byte that starts no valid sequence stands for itself (Latin-1), so the
// single-byte symbol characters pass through.
std::u32string DecodeText(std::string_view text);

class FontLibrary {
 public:
  FontLibrary();
  ~FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  // The first of names that can be met, each tried as a stroke font, the symbol font, a
  // generic name or a face name through fontconfig ("-gdi-vector" forms name the same face).
  // Never null: a name fontconfig does not know falls back to its default sans face.
  const Face* Resolve(const std::vector<std::string>& names);

 private:
  const Face* ResolveOne(const std::string& name);
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Face>> faces_;  // by lower-case key
};

}  // namespace qdw::host
