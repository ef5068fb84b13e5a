/*
 * Turns the glyphs a document shows into PDF fonts. Use hands out a code for each pair of glyph
 * and character, and Write later emits a font for each resource from the pairs gathered, so it has
 * to come after the last Use. Faces whose font file can be read are embedded as TrueType subsets
 * with two-byte codes; the rest become Type 3 fonts with one-byte codes, their glyphs drawn from
 * contours. The advance Use returns is rounded as finely as the widths written, so positions
 * computed from it agree with those of a PDF reader.
 */
#include "pdf_fonts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "number_format.h"
#include "truetype_subset.h"

namespace qdw::host {
namespace {

constexpr std::size_t kType3Codes = 256;      // one-byte codes
constexpr std::size_t kWideCodes = 65535;     // two-byte codes, 0 left to the missing glyph
constexpr std::uintmax_t kMaxFontFile = 64 << 20;  // font files larger are not embedded

// Glyph space coordinates and widths of Type 3 glyphs, in thousandths of a size unit (the
// font matrix scales them back), to a tenth.
std::string& AppendGlyphUnits(std::string& out, double v) {
  char buffer[32];
  // Scaling by 1e4 and printing one decimal gives thousandths: 0.71234 becomes 7123 and is written
  // as 712.3.
  out.append(buffer, AppendFixed(buffer, ScaledRound(v, 1e4), 1, true));
  return out;
}

std::string& AppendNumber(std::string& out, double v, int decimals) {
  char buffer[40];
  out.append(buffer, AppendFixed(buffer, ScaledRound(v, std::pow(10, decimals)), decimals, true));
  return out;
}

std::string Hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

// The character as UTF-16 code units in hexadecimal; what cannot be written becomes U+FFFD.
std::string Utf16Hex(char32_t c) {
  if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x10000) return Hex(c, 4);
  // U+1F600 leaves 0xF600 here: the upper bits, 0x3D, give D83D and the lower ten, 0x200, give
  // DE00.
  c -= 0x10000;
  return Hex(0xD800 + (c >> 10), 4) + Hex(0xDC00 + (c & 0x3FF), 4);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // Empty, oversized and unreadable files all come back as an empty string; a failed tellg gives
  // -1, which the first test catches.
  if (size <= 0 || static_cast<std::uintmax_t>(size) > kMaxFontFile) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  in.read(bytes.data(), size);
  return in ? bytes : std::string();
}

// A name PDF accepts: letters and digits of the family.
std::string FontName(const Face& face) {
  std::string name;
  // Takes what follows the first colon. Without one, find returns npos, and npos + 1 wraps to 0,
  // so the whole text is used.
  for (char c : face.Describe().substr(face.Describe().find(':') + 1))
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) name += c;
  return name.empty() ? "Font" : name.substr(0, 64);
}

}  // namespace

PdfFonts::PdfFonts() = default;
PdfFonts::~PdfFonts() = default;

PdfFonts::FaceFonts& PdfFonts::FontsOf(const Face* face, double lineWidth) {
  // The pen width is drawn into the glyphs of a stroked face, so each width, rounded to a
  // ten-thousandth, gets fonts of its own; other faces use 0 and share one entry whatever the
  // width.
  const std::pair key{face, face->Stroked() ? ScaledRound(lineWidth, 1e4) : 0};
  if (key == lastKey_ && lastFonts_) return *lastFonts_;
  auto& slot = faces_[key];
  if (!slot) {
    slot = std::make_unique<FaceFonts>();
    slot->face = face;
    slot->kind = face->Stroked() ? Kind::kStroked : Kind::kFilled;
    // Keeps the rounded width, not the one given, so the glyphs do not depend on which of several
    // nearly equal widths came first.
    slot->lineWidth = static_cast<double>(key.second) / 1e4;
    if (const FontFile* source = face->File(); source && !face->Stroked()) {
      auto font = std::make_unique<TrueTypeFont>();
      // When this fails, the kind set above stands and the glyphs are drawn from their contours in
      // a Type 3 font.
      if (font->Read(ReadWhole(source->path), source->faceIndex)) {
        slot->kind = Kind::kTrueType;
        slot->size = source->emSize;
        slot->file = std::move(font);
        slot->name = FontName(*face);
      }
    }
  }
  lastKey_ = key;
  lastFonts_ = slot.get();
  return *slot;
}

double PdfFonts::Size(const Face* face) { return face->Stroked() ? 1 : FontsOf(face, 0).size; }

PdfFonts::Code PdfFonts::Use(const Face* face, double lineWidth, const Glyph* glyph, char32_t c) {
  FaceFonts& fonts = FontsOf(face, lineWidth);
  // The character is part of the key: a glyph standing for two characters gets two codes, so that
  // copied text gives back the right one.
  auto it = fonts.codes.find({glyph, c});
  if (it != fonts.codes.end()) return it->second;
  const bool wide = fonts.kind == Kind::kTrueType;
  const std::size_t limit = wide ? kWideCodes : kType3Codes;
  // Only the last resource of a face takes new codes. The 257th pair of a Type 3 face opens
  // another font and starts again at code 0, so a code has meaning only with the index returned
  // beside it.
  if (fonts.resources.empty() || resources_[static_cast<std::size_t>(fonts.resources.back())].codes.size() >= limit) {
    fonts.resources.push_back(static_cast<int>(resources_.size()));
    resources_.emplace_back();
  }
  const int index = fonts.resources.back();
  Resource& resource = resources_[static_cast<std::size_t>(index)];
  Code code{index, static_cast<unsigned>(resource.codes.size()) + (wide ? 1 : 0), wide, 0};
  if (wide) {
    // Declared in thousandths of an em, to two decimals.
    const TrueTypeFont& file = *fonts.file;
    // An advance of 1139 at 2048 units per em gives 556.152, kept as 556.15; WriteTrueType prints
    // /W to the same two decimals. An unusable glyph takes the width of glyph 0, which is also
    // what is shown for it.
    const double width = std::round(file.Advance(file.Usable(glyph->index) ? glyph->index : 0) * 1000.0 /
                                    file.UnitsPerEm() * 100) / 100;
    code.advance = width / 1000 * fonts.size;
  } else {
    // A ten-thousandth of a size unit is the tenth of a thousandth to which /Widths is written.
    code.advance = std::round(glyph->advance * 1e4) / 1e4;
  }
  resource.codes.push_back({glyph, c});
  fonts.codes.emplace(std::pair{glyph, c}, code);
  return code;
}

// Returns entries for a font resource dictionary, such as "/F0 12 0 R ", where the number after F
// is the index that Use returned and the next one is the font's object.
std::string PdfFonts::Write(PdfFile& file) {
  std::string entries;
  for (auto& [face, fonts] : faces_)
    for (int index : fonts->resources) {
      Resource& resource = resources_[static_cast<std::size_t>(index)];
      if (fonts->kind == Kind::kTrueType) WriteTrueType(file, *fonts, resource);
      else WriteType3(file, *fonts, resource);
      entries += "/F" + std::to_string(index) + " " + std::to_string(resource.object) + " 0 R ";
    }
  return entries;
}

// Lets readers search and copy the text. Code i stands for entry i of the resource, or for entry i
// - 1 when wide, matching the numbering in Use.
void PdfFonts::WriteToUnicode(PdfFile& file, int object, const Resource& resource, bool wide) {
  std::string map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n";
  map += wide ? "<0000> <FFFF>\n" : "<00> <FF>\n";
  map += "endcodespacerange\n";
  const std::size_t count = resource.codes.size();
  // A CMap section may hold at most 100 entries, so 250 codes are written as sections of 100, 100
  // and 50.
  for (std::size_t from = 0; from < count; from += 100) {
    const std::size_t to = std::min(count, from + 100);
    map += std::to_string(to - from) + " beginbfchar\n";
    for (std::size_t i = from; i < to; ++i)
      map += "<" + Hex(static_cast<unsigned>(i) + (wide ? 1 : 0), wide ? 4 : 2) + "> <" +
             Utf16Hex(resource.codes[i].second) + ">\n";
    map += "endbfchar\n";
  }
  map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  file.BeginStream(object, "");
  file.StreamWrite(map);
  file.EndStream();
}

void PdfFonts::WriteType3(PdfFile& file, const FaceFonts& fonts, Resource& resource) {
  const bool stroked = fonts.kind == Kind::kStroked;
  // Each glyph is drawn once, whatever characters it stands for.
  std::vector<const Glyph*> glyphs;
  std::unordered_map<const Glyph*, std::size_t> procOf;
  for (const auto& [glyph, c] : resource.codes)
    if (procOf.emplace(glyph, glyphs.size()).second) glyphs.push_back(glyph);
  // A stroke reaches half its width beyond the glyph's points.
  const double margin = stroked ? fonts.lineWidth / 2 + 0.01 : 0.01;
  std::string pen;
  // Width, round caps and round joins are set inside the glyph, so its strokes do not depend on
  // the pen the page has set.
  if (stroked) AppendGlyphUnits(pen, fonts.lineWidth) += " w 1 J 1 j\n";
  // Starts at the origin, so the font's box includes it whatever the glyphs cover.
  double box[4] = {0, 0, 0, 0};
  std::string procs;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph& g = *glyphs[i];
    // These inverted limits stay as they are for a glyph without points, and x0 > x1 then tells it
    // apart.
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const auto& contour : g.contours)
      for (const GlyphPoint& p : contour)
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    std::string body;
    // Begins the operands of d1: the advance, a vertical advance of 0 and a box that must enclose
    // all marks. A glyph begun with d1 takes its colour from the text being shown.
    AppendGlyphUnits(body, g.advance) += " 0 ";
    if (x0 > x1) {
      body += "0 0 0 0 d1\n";
    } else {
      x0 -= margin, y0 -= margin, x1 += margin, y1 += margin;
      box[0] = std::min(box[0], x0), box[1] = std::min(box[1], y0), box[2] = std::max(box[2], x1), box[3] = std::max(box[3], y1);
      for (double v : {x0, y0, x1, y1}) AppendGlyphUnits(body, v) += ' ';
      body += "d1\n" + pen;
      for (const auto& contour : g.contours) {
        // A filled contour needs three points to enclose an area, while a stroked one can be a
        // single point.
        if (contour.size() < (stroked ? 1u : 3u)) continue;
        for (std::size_t k = 0; k < contour.size(); ++k)
          AppendGlyphUnits(AppendGlyphUnits(body, contour[k].x) += ' ', contour[k].y) += k ? " l\n" : " m\n";
        if (stroked && contour.size() == 1)  // a dot: its round caps draw it
          AppendGlyphUnits(AppendGlyphUnits(body, contour[0].x) += ' ', contour[0].y) += " l\n";
        if (!stroked) body += "h\n";
      }
      body += stroked ? "S\n" : "f\n";
    }
    const int object = file.NewObject();
    file.BeginStream(object, "");
    file.StreamWrite(body);
    file.EndStream();
    procs += "/g" + std::to_string(i) + " " + std::to_string(object) + " 0 R ";
  }
  const int toUnicode = file.NewObject();
  WriteToUnicode(file, toUnicode, resource, false);

  std::string font = "<< /Type /Font /Subtype /Type3 /FontBBox [";
  for (double v : box) AppendGlyphUnits(font, v) += ' ';
  font += "] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << " + procs + ">> /Encoding << /Type /Encoding /Differences [0";
  // Names go in code order from 0: if codes 0 and 2 share a glyph and code 1 has another, this
  // writes /g0 /g1 /g0.
  for (const auto& [glyph, c] : resource.codes) font += " /g" + std::to_string(procOf[glyph]);
  font += "] >> /FirstChar 0 /LastChar " + std::to_string(resource.codes.size() - 1) + " /Widths [";
  for (const auto& [glyph, c] : resource.codes) AppendGlyphUnits(font, glyph->advance) += ' ';
  font += "] /ToUnicode " + std::to_string(toUnicode) + " 0 R /Resources << >> >>";
  resource.object = file.NewObject();
  file.BeginObject(resource.object);
  file.Put(font);
  file.EndObject();
}

// Writes the parts before the objects that refer to them. Identity-H turns a two-byte code into
// the CID of the same value, the CID map turns that into a glyph of the subset, and /W gives its
// width.
void PdfFonts::WriteTrueType(PdfFile& file, const FaceFonts& fonts, Resource& resource) {
  const TrueTypeFont& font = *fonts.file;
  // The subset numbers the glyphs used from 1 in the order first met.
  std::vector<unsigned> used;
  std::unordered_map<unsigned, unsigned> subsetIndex;
  // Glyphs 36, 0, 36 and 40 give used = 36, 0, 40 and glyphOfCode = 0, 1, 0, 1, 3. The leading 0
  // serves code 0, and unusable glyphs also lead to 0.
  std::vector<unsigned> glyphOfCode{0};
  for (const auto& [glyph, c] : resource.codes) {
    const unsigned index = font.Usable(glyph->index) ? glyph->index : 0;
    auto [it, added] = subsetIndex.emplace(index, static_cast<unsigned>(used.size()) + 1);
    if (added) used.push_back(index);
    glyphOfCode.push_back(index == 0 ? 0 : it->second);
  }
  // A six-letter tag that differs between subsets of one face.
  std::uint32_t hash = 2166136261u;
  // The order counts too, so the tag repeats only for the same glyphs first met in the same order,
  // barring collisions.
  for (unsigned g : used) hash = (hash ^ g) * 16777619u;
  std::string name;
  for (int i = 0; i < 6; ++i, hash /= 26) name += static_cast<char>('A' + hash % 26);
  name += "+" + fonts.name;
  const double scale = 1000.0 / font.UnitsPerEm();

  const int program = file.NewObject();
  const std::string subset = font.Subset(used);
  // /Length1 is the size of the font program before compression, unlike the /Length that
  // BeginStream adds.
  file.BeginStream(program, " /Length1 " + std::to_string(subset.size()));
  file.StreamWrite(subset);
  file.EndStream();

  const int cidToGid = file.NewObject();
  std::string map;
  // A CID map holds two bytes per code, high byte first: glyph 258 is written as 1 and 2.
  for (unsigned g : glyphOfCode) map += static_cast<char>(g >> 8), map += static_cast<char>(g & 0xFF);
  file.BeginStream(cidToGid, "");
  file.StreamWrite(map);
  file.EndStream();

  const int toUnicode = file.NewObject();
  WriteToUnicode(file, toUnicode, resource, true);

  const int descriptor = file.NewObject();
  // Symbolic: the glyphs are reached through the CID map, not a standard encoding.
  std::string d = "<< /Type /FontDescriptor /FontName /" + name + " /Flags 4 /FontBBox [";
  for (int v : font.Box()) AppendNumber(d, v * scale, 0) += ' ';
  d += "] /ItalicAngle 0 /Ascent ";
  AppendNumber(d, font.Ascender() * scale, 0) += " /Descent ";
  AppendNumber(d, font.Descender() * scale, 0) += " /CapHeight ";
  // fonts.size is the em in size units, so 1000 / fonts.size is one size unit in thousandths of an
  // em.
  AppendNumber(d, 1000 / fonts.size, 0) += " /StemV 80 /FontFile2 " + std::to_string(program) + " 0 R >>";
  file.BeginObject(descriptor);
  file.Put(d);
  file.EndObject();

  const int cidFont = file.NewObject();
  std::string c = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                  " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                  std::to_string(descriptor) + " 0 R /DW 0 /W [1 [";
  // Widths follow from CID 1 in code order, without a gap; CID 0 is left to the default width /DW.
  for (const auto& [glyph, ch] : resource.codes)
    AppendNumber(c, font.Advance(font.Usable(glyph->index) ? glyph->index : 0) * scale, 2) += ' ';
  c += "]] /CIDToGIDMap " + std::to_string(cidToGid) + " 0 R >>";
  file.BeginObject(cidFont);
  file.Put(c);
  file.EndObject();

  // Only this outer font is named in the entries Write returns; the others are reached through it.
  resource.object = file.NewObject();
  file.BeginObject(resource.object);
  file.Put("<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H /DescendantFonts [" +
           std::to_string(cidFont) + " 0 R] /ToUnicode " + std::to_string(toUnicode) + " 0 R >>");
  file.EndObject();
}

}  // namespace qdw::host
