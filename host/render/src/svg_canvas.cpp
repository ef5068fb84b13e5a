#include "host/render/svg_canvas.h"

#include <cairo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "base/utf8.h"
#include "cairo_image.h"
#include "host/fonts/fonts.h"
#include "number_format.h"
#include "platform/output_file.h"

namespace qdw::host {
namespace {

constexpr double kPi = 3.141592653589793;

// Glyph outlines are kept in size units (the capital height is 1) to four decimals.
char* AppendGlyphNumber(char* out, double value) { return AppendFixed(out, ScaledRound(value, 1e4), 4, true); }

// "#rrggbb".
char* AppendHex(char* out, Rgb c) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out++ = '#';
  for (float v : {c.r, c.g, c.b}) {
    const unsigned byte = static_cast<unsigned>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)) & 0xFF;
    *out++ = kHex[byte >> 4];
    *out++ = kHex[byte & 15];
  }
  return out;
}

std::string Hex(Rgb c) {
  char buffer[8];
  return std::string(buffer, AppendHex(buffer, c));
}

std::string Base64(const std::string& data) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const std::uint32_t n = (static_cast<std::uint8_t>(data[i]) << 16) |
                            (i + 1 < data.size() ? static_cast<std::uint8_t>(data[i + 1]) << 8 : 0) |
                            (i + 2 < data.size() ? static_cast<std::uint8_t>(data[i + 2]) : 0);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < data.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// The pixels as PNG file data, or empty.
std::string EncodePng(int width, int height, const std::vector<std::uint8_t>& rgba) {
  std::string out;
  cairo_surface_t* image = ImageSurface(width, height, rgba);
  if (!image) return out;
  cairo_surface_write_to_png_stream(
      image,
      [](void* closure, const unsigned char* bytes, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(image);
  return out;
}

std::string Utf8Of(char32_t c) {
  std::string out;
  if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
  if (c < 0x110000) base::AppendUtf8(out, c);
  return out;
}

class SvgCanvas final : public Canvas {
 public:
  explicit SvgCanvas(std::string path, bool marks = false, std::function<void(const char*, std::size_t)> sink = {})
      : path_(std::move(path)), marks_(marks), sink_(std::move(sink)) {
    buffer_.resize(kChunk);
  }

  void SetMark(const Mark& mark) override {
    if (!marks_ || (markOpen_ && mark == mark_)) return;
    CloseMark();
    mark_ = mark;
    if (mark.view.empty() && mark.layer.empty() && mark.link.empty()) return;
    std::string head = "<g";
    if (!mark.view.empty()) head += " data-view=\"" + XmlEscaped(mark.view) + "\"";
    if (!mark.layer.empty()) head += " data-layer=\"" + XmlEscaped(mark.layer) + "\"";
    if (!mark.link.empty()) head += " data-link=\"" + XmlEscaped(mark.link) + "\"";
    Text(head + ">\n");
    markOpen_ = true;
  }

  bool BeginPage(double width, double height, Rgb background, std::string* error) override {
    if (pages_++) return true;  // one page per SVG file; further pages draw over it
    if (!sink_ && !file_.Open(path_, error)) return false;
    Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    char head[512];
    std::snprintf(head, sizeof head,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"%.2fpt\" height=\"%.2fpt\" "
                  "viewBox=\"0 0 %.2f %.2f\">\n<rect width=\"100%%\" height=\"100%%\" fill=\"%s\"/>\n"
                  "<g fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n",
                  width, height, width, height, Hex(background).c_str());
    Text(head);
    return true;
  }

  void StrokePolyline(const DPoint* points, std::size_t count, bool closed,
                      const StrokeStyle& style) override {
    if (count < 2) return;
    if (!styleOpen_ || !(style == style_)) OpenStyle(style);
    Put("<path d=\"");
    // A lone point still draws a dot under round caps, so a stroke keeps at least two.
    if (Points(points, count) == 1) Point('L', points[count - 1]);
    if (closed) Put("Z\"/>\n");
    else Put("\"/>\n");
  }

  // Path arc commands, each piece at most a third of a turn: an arc given by its end points
  // and radius fixes its centre poorly near a half turn once the numbers are rounded.
  void StrokeArc(const DArc& arc, const StrokeStyle& style) override {
    if (!std::isfinite(arc.sweep) || !std::isfinite(arc.radius) || !std::isfinite(arc.start)) return;
    if (!styleOpen_ || !(style == style_)) OpenStyle(style);
    const double turn = std::min(std::fabs(arc.sweep), 2 * kPi);
    const int pieces = std::max(1, static_cast<int>(std::ceil(turn / (2 * kPi / 3) - 1e-9)));
    const double step = std::copysign(turn, arc.sweep) / pieces;
    // Every piece repeats the radii and flags.
    char repeat[80];
    char* r = AppendSvgNumber(repeat, arc.radius);
    *r++ = ' ';
    r = AppendSvgNumber(r, arc.radius);
    std::memcpy(r, step > 0 ? " 0 0 1 " : " 0 0 0 ", 7);
    r += 7;
    const std::size_t repeatSize = static_cast<std::size_t>(r - repeat);
    Reserve(64);
    char* p = buffer_.data() + used_;
    p = Copy(p, "<path d=\"M");
    p = AppendSvgNumber(p, arc.center.x + arc.radius * std::cos(arc.start));
    *p++ = ' ';
    p = AppendSvgNumber(p, arc.center.y + arc.radius * std::sin(arc.start));
    used_ = static_cast<std::size_t>(p - buffer_.data());
    for (int i = 1; i <= pieces; ++i) {
      const double a = arc.start + step * i;
      Reserve(128);
      p = buffer_.data() + used_;
      *p++ = 'A';
      std::memcpy(p, repeat, repeatSize);
      p += repeatSize;
      p = AppendSvgNumber(p, arc.center.x + arc.radius * std::cos(a));
      *p++ = ' ';
      p = AppendSvgNumber(p, arc.center.y + arc.radius * std::sin(a));
      used_ = static_cast<std::size_t>(p - buffer_.data());
    }
    Put("\"/>\n");
  }

  void FillPolygon(const DPoint* points, std::size_t count, Rgb color) override {
    if (count < 3) return;
    CloseStyle();
    FillHead(color);
    Points(points, count);
    Put("Z\"/>\n");
  }

  void Fill(const std::vector<std::vector<DPoint>>& contours, Rgb color) override {
    CloseStyle();
    FillHead(color);
    for (const auto& c : contours) {
      if (c.size() < 3) continue;
      Points(c.data(), c.size());
      Put("Z");
    }
    Put("\"/>\n");
  }

  void Image(double x, double y, double width, double height, int pixelWidth, int pixelHeight,
             const std::vector<std::uint8_t>& rgba) override {
    const std::string png = EncodePng(pixelWidth, pixelHeight, rgba);
    if (png.empty()) return;
    CloseStyle();
    char head[256];
    char* p = head + std::snprintf(head, sizeof head, "<image preserveAspectRatio=\"none\" x=\"");
    p = AppendSvgNumber(p, x);
    p = std::strcpy(p, "\" y=\"") + 5;
    p = AppendSvgNumber(p, y);
    p = std::strcpy(p, "\" width=\"") + 9;
    p = AppendSvgNumber(p, width);
    p = std::strcpy(p, "\" height=\"") + 10;
    p = AppendSvgNumber(p, height);
    Text(std::string(head, p) + "\" href=\"data:image/png;base64,");
    Text(Base64(png));
    Put("\"/>\n");
  }

  // Each glyph's outline is written once, where it is first used, and every character is a
  // reference to it placed by its text's transform. Strokes keep their width on the page only
  // where the transform scales alike in every direction; other stroked runs are declined.
  bool PlaceGlyphs(const GlyphRun& run) override {
    const auto& m = run.matrix;
    for (double v : m)
      if (!std::isfinite(v)) return false;
    const bool stroked = run.face->Stroked();
    double scale = 1;
    if (stroked) {
      const double sx = std::hypot(m[0], m[1]), sy = std::hypot(m[2], m[3]);
      if (!(sx > 0) || std::fabs(sx - sy) > 1e-6 * sx || std::fabs(m[0] * m[2] + m[1] * m[3]) > 1e-6 * sx * sy ||
          !std::isfinite(run.strokeWidth / sx))
        return false;
      scale = sx;
    }
    CloseStyle();
    ids_.clear();
    for (const GlyphRun::Placed& placed : run.glyphs) ids_.push_back(IdOf(*placed.glyph, stroked));
    // Texts of one size and direction share the linear part of their transform and their
    // stroke width: those are formatted once.
    const std::array<double, 5> shared{m[0], m[1], m[2], m[3], stroked ? run.strokeWidth / scale : 0};
    if (shared != shared_ || sharedText_.empty()) {
      char text[192];
      char* t = text;
      for (int i = 0; i < 4; ++i) {
        t = AppendScale(t, shared[i] + 0.0);  // no "-0"
        *t++ = ' ';
      }
      sharedText_.assign(text, t);
      t = text;
      if (stroked) t = AppendScale(Copy(t, "\" stroke-width=\""), shared[4]);
      widthText_.assign(text, t);
      shared_ = shared;
    }
    Reserve(256);
    char* p = buffer_.data() + used_;
    p = Copy(p, "<g transform=\"matrix(");
    p = std::copy(sharedText_.begin(), sharedText_.end(), p);  // at most 4 * 13 characters
    p = AppendSvgNumber(p, m[4]);
    *p++ = ' ';
    p = AppendSvgNumber(p, m[5]);
    p = stroked ? Copy(p, ")\" stroke=\"") : Copy(p, ")\" fill=\"");
    p = AppendHex(p, run.color);
    p = std::copy(widthText_.begin(), widthText_.end(), p);
    p = Copy(p, "\">\n");
    used_ = static_cast<std::size_t>(p - buffer_.data());
    for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
      const GlyphRun::Placed& placed = run.glyphs[i];
      const int id = ids_[i];
      if (id < 0) continue;
      Reserve(96);
      p = buffer_.data() + used_;
      p = Copy(p, "<use xlink:href=\"#g");
      p = std::to_chars(p, p + 16, id).ptr;
      const long long x = ScaledRound(placed.x, 1e4), y = ScaledRound(placed.y, 1e4);
      if (x) p = AppendFixed(Copy(p, "\" x=\""), x, 4, true);
      if (y) p = AppendFixed(Copy(p, "\" y=\""), y, 4, true);
      p = Copy(p, "\"/>\n");
      used_ = static_cast<std::size_t>(p - buffer_.data());
    }
    Put("</g>\n");
    if (marks_) Overlay(run);
    return true;
  }

  void PushClip(const std::vector<DPoint>& polygon) override {
    CloseMark();
    CloseStyle();
    const std::string id = "c" + std::to_string(clipId_++);
    Text("<clipPath id=\"" + id + "\"><path d=\"");
    if (polygon.size() >= 3) Points(polygon.data(), polygon.size());
    Text("Z\"/></clipPath>\n<g clip-path=\"url(#" + id + ")\">\n");
  }

  void PopClip() override {
    CloseMark();
    CloseStyle();
    Put("</g>\n");
  }

  bool EndPage(std::string*) override { return true; }

  bool Finish(std::string* error) override {
    if (!file_.IsOpen() && !(sink_ && pages_)) {
      *error = "nothing was drawn";
      return false;
    }
    CloseMark();
    CloseStyle();
    Put("</g>\n</svg>\n");
    Flush();
    return sink_ || file_.Commit(error);
  }

 private:
  void CloseMark() {
    if (!markOpen_) return;
    CloseStyle();
    Put("</g>\n");
    markOpen_ = false;
    mark_ = Mark{};
  }
  // The run's characters as text laid over its glyphs, invisible, in the run's own transform
  // (glyph space turned y-down), stretched over the glyphs' span.
  void Overlay(const GlyphRun& run) {
    if (run.glyphs.empty()) return;
    std::string characters;
    for (const GlyphRun::Placed& placed : run.glyphs) characters += Utf8Of(placed.character);
    const auto& m = run.matrix;
    const double x0 = run.glyphs.front().x, x1 = run.glyphs.back().x + 0.8;
    char head[400];
    std::snprintf(head, sizeof head,
                  "<text class=\"t\" transform=\"matrix(%.6g %.6g %.6g %.6g %.2f %.2f)\" x=\"%.4f\" y=\"%.4f\" "
                  "font-size=\"1.4\" textLength=\"%.4f\" lengthAdjust=\"spacingAndGlyphs\">",
                  m[0], m[1], -m[2], -m[3], m[4], m[5], x0, -run.glyphs.front().y, std::max(0.1, x1 - x0));
    Text(head);
    Text(XmlEscaped(characters));
    Put("</text>\n");
  }
  void Reserve(std::size_t n) {
    if (used_ + n > buffer_.size()) Flush();
  }
  void Flush() {
    Write(buffer_.data(), used_);
    used_ = 0;
  }
  // Straight to the file; the first failure is kept for Finish.
  void Write(const char* data, std::size_t size) {
    if (sink_) sink_(data, size);
    else if (file_.IsOpen()) file_.Write(data, size);
  }
  // A literal, its size known when compiled.
  template <std::size_t N>
  void Put(const char (&s)[N]) {
    Reserve(N - 1);
    std::memcpy(buffer_.data() + used_, s, N - 1);
    used_ += N - 1;
  }
  void Text(const std::string& s) { Text(s.data(), s.size()); }
  void Text(const char* s) { Text(s, std::strlen(s)); }
  void Text(const char* s, std::size_t n) {
    if (n > buffer_.size()) {
      Flush();
      Write(s, n);
      return;
    }
    Reserve(n);
    std::memcpy(buffer_.data() + used_, s, n);
    used_ += n;
  }
  // Writes the points, but those that round to the one before; returns how many were written.
  std::size_t Points(const DPoint* points, std::size_t count) {
    return ForEachRoundedPoint(points, count, [this](long long x, long long y, bool first) {
      Reserve(64);
      char* p = buffer_.data() + used_;
      *p++ = first ? 'M' : 'L';
      used_ = static_cast<std::size_t>(AppendHundredthsPair(p, x, y) - buffer_.data());
    });
  }
  template <std::size_t N>
  static char* Copy(char* out, const char (&text)[N]) {
    std::memcpy(out, text, N - 1);
    return out + N - 1;
  }
  // The id of glyph's outline, written as a definition the first time it is met; glyphs with
  // nothing to draw get no definition (id -1). Contours follow what the direct drawing calls do: outline
  // contours of fewer than three points and strokes of fewer than two are left out, and a
  // stroke that comes down to one point keeps two so its dot still shows.
  int IdOf(const Glyph& glyph, bool stroked) {
    auto [it, added] = glyphIds_[stroked].try_emplace(&glyph, -1);
    if (!added) return it->second;
    bool any = false;
    for (const auto& contour : glyph.contours) any = any || contour.size() >= (stroked ? 2u : 3u);
    if (!any) return -1;
    it->second = nextGlyphId_++;
    Reserve(64);
    char* p = buffer_.data() + used_;
    p = Copy(p, "<defs><path id=\"g");
    p = std::to_chars(p, p + 16, it->second).ptr;
    p = Copy(p, "\" d=\"");
    used_ = static_cast<std::size_t>(p - buffer_.data());
    for (const auto& contour : glyph.contours) {
      if (contour.size() < (stroked ? 2u : 3u)) continue;
      std::size_t written = 0;
      long long lastX = 0, lastY = 0;
      for (const GlyphPoint& point : contour) {
        // y grows downwards on the page and upwards in glyph space; the transform flips it.
        const long long x = ScaledRound(point.x, 1e4), y = ScaledRound(point.y, 1e4);
        if (written && x == lastX && y == lastY) continue;
        Reserve(64);
        p = buffer_.data() + used_;
        *p++ = written++ ? 'L' : 'M';
        p = AppendFixed(p, x, 4, true);
        *p++ = ' ';
        p = AppendFixed(p, y, 4, true);
        used_ = static_cast<std::size_t>(p - buffer_.data());
        lastX = x, lastY = y;
      }
      if (stroked && written == 1) Point('L', contour.back());
      if (!stroked) Put("Z");
    }
    Put("\"/></defs>\n");
    return it->second;
  }
  void Point(char op, GlyphPoint point) { PutPoint(op, point, 64, AppendGlyphNumber); }
  void Point(char op, DPoint point) { PutPoint(op, point, 96, AppendSvgNumber); }
  // op, then the point's x and y written by append, in room bytes at most.
  template <class P, class Append>
  void PutPoint(char op, P point, std::size_t room, Append append) {
    Reserve(room);
    char* p = buffer_.data() + used_;
    *p++ = op;
    p = append(p, point.x);
    *p++ = ' ';
    p = append(p, point.y);
    used_ = static_cast<std::size_t>(p - buffer_.data());
  }
  void OpenStyle(const StrokeStyle& style) {
    CloseStyle();
    Reserve(64);
    char* p = buffer_.data() + used_;
    p = AppendHex(Copy(p, "<g stroke=\""), style.color);
    p = AppendSvgNumber(Copy(p, "\" stroke-width=\""), style.width);
    *p++ = '"';
    used_ = static_cast<std::size_t>(p - buffer_.data());
    if (!style.dashes.empty()) {
      Put(" stroke-dasharray=\"");
      for (std::size_t i = 0; i < style.dashes.size(); ++i) {
        Reserve(32);
        p = buffer_.data() + used_;
        if (i) *p++ = ',';
        p = AppendSvgNumber(p, style.dashes[i]);
        used_ = static_cast<std::size_t>(p - buffer_.data());
      }
      Put("\" stroke-linecap=\"butt\"");
    }
    Put(">\n");
    style_ = style;
    styleOpen_ = true;
  }
  void FillHead(Rgb color) {
    Reserve(64);
    char* p = buffer_.data() + used_;
    p = AppendHex(Copy(p, "<path stroke=\"none\" fill=\""), color);
    p = Copy(p, "\" d=\"");
    used_ = static_cast<std::size_t>(p - buffer_.data());
  }
  void CloseStyle() {
    if (styleOpen_) Put("</g>\n");
    styleOpen_ = false;
  }

  static constexpr std::size_t kChunk = 1 << 18;  // bytes written at a time
  std::string path_;
  bool marks_ = false;
  std::function<void(const char*, std::size_t)> sink_;
  Mark mark_;
  bool markOpen_ = false;
  platform::OutputFile file_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  int pages_ = 0;
  int clipId_ = 0;
  bool styleOpen_ = false;
  StrokeStyle style_;
  std::unordered_map<const Glyph*, int> glyphIds_[2];  // filled, stroked: faces may share glyphs
  std::vector<int> ids_;  // of the run being placed
  std::array<double, 5> shared_{};
  std::string sharedText_, widthText_;
  int nextGlyphId_ = 0;
};

}  // namespace

// Text as XML character data or attribute value.
std::string XmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters other than tab and line breaks cannot appear in XML.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') out += ' ';
        else out += c;
    }
  }
  return out;
}

char* AppendSvgNumber(char* out, double value) { return AppendHundredthsOf(out, value); }

std::unique_ptr<Canvas> MakeSvgCanvas(const std::string& path) { return std::make_unique<SvgCanvas>(path); }

std::unique_ptr<Canvas> MakeSvgCanvas(bool marks, std::function<void(const char*, std::size_t)> sink) {
  return std::make_unique<SvgCanvas>(std::string(), marks, std::move(sink));
}

}  // namespace qdw::host
