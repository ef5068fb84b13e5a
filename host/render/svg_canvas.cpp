#include "render/svg_canvas.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qdw::host {
namespace {

std::string Hex(Rgb c) {
  auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", byte(c.r), byte(c.g), byte(c.b));
  return buffer;
}

class SvgCanvas final : public Canvas {
 public:
  explicit SvgCanvas(std::string path) : path_(std::move(path)) {
    temp_ = path_ + ".tmp" + std::to_string(::getpid());
    buffer_.resize(1 << 16);
  }
  ~SvgCanvas() override {
    if (file_) {
      std::fclose(file_);
      std::remove(temp_.c_str());
    }
  }

  bool BeginPage(double width, double height, Rgb background, std::string* error) override {
    if (pages_++) return true;  // one page per SVG file; further pages draw over it
    file_ = std::fopen(temp_.c_str(), "wb");
    if (!file_) {
      *error = "cannot write " + temp_ + ": " + std::strerror(errno);
      return false;
    }
    Text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    char head[512];
    std::snprintf(head, sizeof head,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.2fpt\" height=\"%.2fpt\" "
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
    Text("<path d=\"");
    for (std::size_t i = 0; i < count; ++i) {
      Reserve(64);
      char* p = buffer_.data() + used_;
      *p++ = i ? 'L' : 'M';
      p = AppendSvgNumber(p, points[i].x);
      *p++ = ' ';
      p = AppendSvgNumber(p, points[i].y);
      used_ = p - buffer_.data();
    }
    Text(closed ? "Z\"/>\n" : "\"/>\n");
  }

  void FillPolygon(const DPoint* points, std::size_t count, Rgb color) override {
    if (count < 3) return;
    CloseStyle();
    Text("<path stroke=\"none\" fill=\"" + Hex(color) + "\" d=\"");
    Points(points, count);
    Text("Z\"/>\n");
  }

  void Fill(const std::vector<std::vector<DPoint>>& contours, Rgb color) override {
    CloseStyle();
    Text("<path stroke=\"none\" fill=\"" + Hex(color) + "\" d=\"");
    for (const auto& c : contours) {
      if (c.size() < 3) continue;
      Points(c.data(), c.size());
      Text("Z");
    }
    Text("\"/>\n");
  }

  void Image(double x, double y, double width, double height, int pixelWidth, int pixelHeight,
             const std::vector<std::uint8_t>& rgba) override {
    // Inline images would need an encoder; an image is shown as its frame.
    (void)pixelWidth, (void)pixelHeight, (void)rgba;
    const DPoint frame[4] = {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}};
    StrokePolyline(frame, 4, true, StrokeStyle{{0.5f, 0.5f, 0.5f}, 0.5, {}});
  }

  void PushClip(const std::vector<DPoint>& polygon) override {
    CloseStyle();
    const std::string id = "c" + std::to_string(clipId_++);
    Text("<clipPath id=\"" + id + "\"><path d=\"");
    if (polygon.size() >= 3) Points(polygon.data(), polygon.size());
    Text("Z\"/></clipPath>\n<g clip-path=\"url(#" + id + ")\">\n");
  }

  void PopClip() override {
    CloseStyle();
    Text("</g>\n");
  }

  bool EndPage(std::string*) override { return true; }

  bool Finish(std::string* error) override {
    if (!file_) {
      *error = "nothing was drawn";
      return false;
    }
    CloseStyle();
    Text("</g>\n</svg>\n");
    Flush();
    const bool ok = !std::ferror(file_) && std::fflush(file_) == 0 && ::fsync(fileno(file_)) == 0;
    std::fclose(file_);
    file_ = nullptr;
    if (!ok || std::rename(temp_.c_str(), path_.c_str()) != 0) {
      *error = "cannot write " + path_ + ": " + std::strerror(errno);
      std::remove(temp_.c_str());
      return false;
    }
    return true;
  }

 private:
  void Reserve(std::size_t n) {
    if (used_ + n > buffer_.size()) Flush();
  }
  void Flush() {
    if (file_ && used_) std::fwrite(buffer_.data(), 1, used_, file_);
    used_ = 0;
  }
  void Text(const std::string& s) { Text(s.data(), s.size()); }
  void Text(const char* s) { Text(s, std::strlen(s)); }
  void Text(const char* s, std::size_t n) {
    if (n > buffer_.size()) {
      Flush();
      if (file_) std::fwrite(s, 1, n, file_);
      return;
    }
    Reserve(n);
    std::memcpy(buffer_.data() + used_, s, n);
    used_ += n;
  }
  void Points(const DPoint* points, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      Reserve(64);
      char* p = buffer_.data() + used_;
      *p++ = i ? 'L' : 'M';
      p = AppendSvgNumber(p, points[i].x);
      *p++ = ' ';
      p = AppendSvgNumber(p, points[i].y);
      used_ = p - buffer_.data();
    }
  }
  void OpenStyle(const StrokeStyle& style) {
    CloseStyle();
    char head[160];
    char* p = head + std::snprintf(head, sizeof head, "<g stroke=\"%s\" stroke-width=\"",
                                   Hex(style.color).c_str());
    p = AppendSvgNumber(p, style.width);
    std::string text(head, p);
    text += "\"";
    if (!style.dashes.empty()) {
      text += " stroke-dasharray=\"";
      for (std::size_t i = 0; i < style.dashes.size(); ++i) {
        char n[40];
        text += (i ? "," : "") + std::string(n, AppendSvgNumber(n, style.dashes[i]));
      }
      text += "\" stroke-linecap=\"butt\"";
    }
    Text(text + ">\n");
    style_ = style;
    styleOpen_ = true;
  }
  void CloseStyle() {
    if (styleOpen_) Text("</g>\n");
    styleOpen_ = false;
  }

  std::string path_, temp_;
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  int pages_ = 0;
  int clipId_ = 0;
  bool styleOpen_ = false;
  StrokeStyle style_;
};

}  // namespace

char* AppendSvgNumber(char* out, double value) {
  if (!std::isfinite(value)) value = 0;
  if (std::fabs(value) > 1e12) value = value > 0 ? 1e12 : -1e12;
  return std::to_chars(out, out + 40, value, std::chars_format::fixed, 2).ptr;
}

std::unique_ptr<Canvas> MakeSvgCanvas(const std::string& path) { return std::make_unique<SvgCanvas>(path); }

}  // namespace qdw::host
