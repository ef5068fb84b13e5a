// The fonts of a PDF: each face a text is shown in becomes font resources whose glyphs are
// written once, at the end, with a map from their codes to the characters they stand for
// (so that the texts can be searched and copied). Stroke faces become Type 3 fonts of their
// strokes; outline faces found in TrueType files are embedded as subsets of those files, and
// other outline faces as Type 3 fonts of their filled outlines.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/fonts/fonts.h"
#include "pdf_file.h"

namespace qdw::host {

class TrueTypeFont;

class PdfFonts {
 public:
  PdfFonts();
  ~PdfFonts();

  struct Code {
    int resource;   // the font: "/F<resource>"
    unsigned code;  // one byte, or two for a font of more than 256 glyphs
    bool wide;
    double advance;  // in text space, as the font declares it
  };
  // The code of glyph of face where the text holds c; the same glyph standing for another
  // character gets a code of its own. A stroked face's glyphs are drawn lineWidth wide (in
  // its glyph space): each width has fonts of its own, whose glyphs set it themselves (a
  // viewer may draw a glyph once, apart from the text it shows, and reuse it).
  Code Use(const Face* face, double lineWidth, const Glyph* glyph, char32_t c);
  // The font size to show face's codes at, where text space is the glyph space of the face.
  double Size(const Face* face);

  // Writes every font; gives the entries of the resources' /Font dictionary.
  std::string Write(PdfFile& file);

 private:
  enum class Kind { kStroked, kFilled, kTrueType };
  struct Resource {
    int object = 0;
    std::vector<std::pair<const Glyph*, char32_t>> codes;  // by code
  };
  struct FaceFonts {
    const Face* face;
    Kind kind;
    double lineWidth = 0;  // of a stroked face's glyphs
    double size = 1;
    std::vector<int> resources;
    std::map<std::pair<const Glyph*, char32_t>, Code> codes;
    std::unique_ptr<TrueTypeFont> file;
    std::string name;  // PostScript-like name of an embedded face
  };

  FaceFonts& FontsOf(const Face* face, double lineWidth);
  void WriteType3(PdfFile& file, const FaceFonts& fonts, Resource& resource);
  void WriteTrueType(PdfFile& file, const FaceFonts& fonts, Resource& resource);
  void WriteToUnicode(PdfFile& file, int object, const Resource& resource, bool wide);

  std::vector<Resource> resources_;
  // By face and line width in ten-thousandths of a size unit (0 for outline faces).
  std::map<std::pair<const Face*, long long>, std::unique_ptr<FaceFonts>> faces_;
  std::pair<const Face*, long long> lastKey_{nullptr, 0};
  FaceFonts* lastFonts_ = nullptr;
};

}  // namespace qdw::host
