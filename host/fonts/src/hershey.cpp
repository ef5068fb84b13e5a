/*
 * Reads Hershey stroke fonts into glyphs scaled to a capital height of 1. LoadHersheyFace strips
 * the line breaks, walks the records by their fixed-width number and count fields, and hands the
 * glyphs to a HersheyFace, which finds them by character code minus 32.
 */
#include "hershey.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace qdw::host {
namespace {

// Hershey coordinates: capitals run from y = -12 (top) to 9 (baseline), 21 units.
constexpr double kUnits = 21.0;
// File y grows downwards: y = 9 maps to 0 and y = -12 to (9 + 12) / 21 = 1.
constexpr double kBaseline = 9.0;

class HersheyFace final : public Face {
 public:
  HersheyFace(std::vector<Glyph> glyphs, double descent, std::string label)
      : glyphs_(std::move(glyphs)), descent_(descent), label_(std::move(label)) {}
  bool Stroked() const override { return true; }
  double Descent() const override { return descent_; }
  const Glyph& GlyphFor(char32_t c) const override {
    if (c >= 32 && c - 32 < glyphs_.size()) return glyphs_[c - 32];
    // Characters outside the font show as '?', at index 31. The loader refuses fonts with fewer
    // than 95 glyphs, so front() has something to return.
    const char32_t fallback = '?';
    return glyphs_.size() > fallback - 32 ? glyphs_[fallback - 32] : glyphs_.front();
  }
  std::string Describe() const override { return "hershey:" + label_; }

 private:
  std::vector<Glyph> glyphs_;
  double descent_;
  std::string label_;
};

// Moves pos past the field on success and leaves it alone on failure.
bool ReadNumber(const std::string& s, std::size_t* pos, std::size_t width, int* out) {
  if (*pos + width > s.size()) return false;
  const std::string field = s.substr(*pos, width);
  char* end = nullptr;
  const long v = std::strtol(field.c_str(), &end, 10);
  if (end == field.c_str()) return false;
  *out = static_cast<int>(v);
  *pos += width;
  return true;
}

}  // namespace

std::string HersheyDirectory() {
  const char* env = std::getenv("QDW_HERSHEY_DIR");
  return env && *env ? env : "/usr/share/hershey-fonts";
}

std::unique_ptr<Face> LoadHersheyFace(const std::string& path, const std::string& label) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream raw;
  raw << in.rdbuf();
  if (raw.str().size() > (1u << 22)) return nullptr;
  // Records may wrap over lines: drop the line breaks and read by the vertex counts.
  std::string s;
  for (char c : raw.str())
    if (c != '\n' && c != '\r') s += c;
  std::vector<Glyph> glyphs;
  double descent = 0;
  std::size_t pos = 0;
  while (pos < s.size() && glyphs.size() < 256) {
    int number, count;
    // The count includes the left and right bounds, so it is at least 1 and the vertices number
    // one less. A damaged record ends the reading, and the glyphs so far are kept.
    if (!ReadNumber(s, &pos, 5, &number) || !ReadNumber(s, &pos, 3, &count) || count < 1 ||
        pos + 2 * static_cast<std::size_t>(count) > s.size())
      break;
    // Bounds "JZ" are -8 and 8, giving an advance of 16 / 21, about 0.76.
    const double left = s[pos] - 'R', right = s[pos + 1] - 'R';
    Glyph glyph;
    glyph.advance = (right - left) / kUnits;
    std::vector<GlyphPoint> stroke;
    for (int i = 1; i < count; ++i) {
      const char cx = s[pos + 2 * i], cy = s[pos + 2 * i + 1];
      // The pair " R" lifts the pen, ending the current stroke.
      if (cx == ' ' && cy == 'R') {
        if (stroke.size() > 1) glyph.contours.push_back(stroke);
        stroke.clear();
        continue;
      }
      const double x = cx - 'R', y = cy - 'R';
      stroke.push_back({(x - left) / kUnits, (kBaseline - y) / kUnits});
      if ((y - kBaseline) / kUnits > descent) descent = (y - kBaseline) / kUnits;
    }
    if (stroke.size() > 1) glyph.contours.push_back(stroke);
    glyphs.push_back(std::move(glyph));
    pos += 2 * static_cast<std::size_t>(count);
  }
  // The printable characters 32 to 126 make 95 glyphs; fewer means an incomplete font.
  if (glyphs.size() < 95) return nullptr;
  return std::make_unique<HersheyFace>(std::move(glyphs), descent, label);
}

}  // namespace qdw::host
