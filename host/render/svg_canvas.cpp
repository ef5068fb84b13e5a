/*
 * Drawing calls become SVG elements as they arrive: coordinates are formatted to hundredths
 * straight into a memory buffer, which spills into a temporary file whenever it runs full.
 * Consecutive strokes of equal style share one open group, and the other drawing calls close that
 * group before they write. BeginPage must come first, since it opens the file and the page's
 * group, and Finish must come last, since it closes the tags and renames the file into place.
 * Without a successful Finish, the target path is left as it was.
 */
#include "render/svg_canvas.h"

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qdw::host {
namespace {

constexpr double kPi = 3.141592653589793;

// Channels are clamped to 0 to 1 and rounded, so 0.5 gives 127.5, then 128, written as 80. The
// text takes seven characters and a terminator, which fits the buffer.
std::string Hex(Rgb c) {
  auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", byte(c.r), byte(c.g), byte(c.b));
  return buffer;
}

// Each three bytes form a 24-bit number cut into four 6-bit digits. Bytes missing at the end count
// as zero and their digits become '=', so 4 bytes of input give 8 characters, the last two of them
// padding.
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
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  std::string out;
  // A size cairo refuses yields an error surface without pixels; the result then stays empty and
  // Image draws nothing.
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int row = 0; row < height; ++row)
      for (int col = 0; col < width; ++col) {
        // rgba must hold width * height * 4 bytes, row by row without padding; cairo's own rows
        // may be padded, hence the stride below.
        const std::uint8_t* s = &rgba[(static_cast<std::size_t>(row) * width + col) * 4];
        const unsigned a = s[3];
        // Cairo's ARGB32 is a native-endian word with colour already multiplied by alpha, so red
        // 200 at alpha 128 is stored as 100. The PNG writer turns it back into plain alpha.
        const std::uint32_t v = (a << 24) | ((s[0] * a / 255) << 16) | ((s[1] * a / 255) << 8) | (s[2] * a / 255);
        std::memcpy(data + row * stride + col * 4, &v, 4);
      }
    // Cairo must be told of pixels changed behind its back, just as the flush above had to precede
    // touching them.
    cairo_surface_mark_dirty(image);
    cairo_surface_write_to_png_stream(
        image,
        [](void* closure, const unsigned char* bytes, unsigned int length) {
          static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), length);
          return CAIRO_STATUS_SUCCESS;
        },
        &out);
  }
  cairo_surface_destroy(image);
  return out;
}

class SvgCanvas final : public Canvas {
 public:
  explicit SvgCanvas(std::string path) : path_(std::move(path)) {
    // The temporary file sits beside the target, so the rename stays within one file system, and
    // the process id keeps two processes writing the same path apart.
    temp_ = path_ + ".tmp" + std::to_string(::getpid());
    buffer_.resize(1 << 16);
  }
  ~SvgCanvas() override {
    // A file still open here means Finish never ran, so the partial output is thrown away.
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
    // Size in points and a viewBox of the same numbers make one user unit one point. The group's
    // defaults suit strokes; filled paths override them with their own attributes.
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
    // A lone point still draws a dot under round caps, so a stroke keeps at least two.
    if (Points(points, count) == 1) Point('L', points[count - 1]);
    Text(closed ? "Z\"/>\n" : "\"/>\n");
  }

  // Path arc commands, each piece at most a third of a turn: an arc given by its end points
  // and radius fixes its centre poorly near a half turn once the numbers are rounded.
  void StrokeArc(const DArc& arc, const StrokeStyle& style) override {
    // A NaN or infinite sweep would make the conversion to a piece count below undefined.
    if (!std::isfinite(arc.sweep) || !std::isfinite(arc.radius) || !std::isfinite(arc.start)) return;
    if (!styleOpen_ || !(style == style_)) OpenStyle(style);
    const double turn = std::min(std::fabs(arc.sweep), 2 * kPi);
    // The small subtraction keeps an exact multiple of a third from rounding up: a full turn gives
    // 3 pieces, a half turn 1.5 and so 2. A zero sweep still gets one.
    const int pieces = std::max(1, static_cast<int>(std::ceil(turn / (2 * kPi / 3) - 1e-9)));
    const double step = std::copysign(turn, arc.sweep) / pieces;
    Reserve(64);
    char* p = buffer_.data() + used_;
    // strcpy returns its destination, so the number added must equal the literal's length; change
    // both together.
    p = std::strcpy(p, "<path d=\"M") + 10;
    p = AppendSvgNumber(p, arc.center.x + arc.radius * std::cos(arc.start));
    *p++ = ' ';
    p = AppendSvgNumber(p, arc.center.y + arc.radius * std::sin(arc.start));
    used_ = p - buffer_.data();
    for (int i = 1; i <= pieces; ++i) {
      // Measured from the start each time, so rounding does not build up from piece to piece.
      const double a = arc.start + step * i;
      Reserve(128);
      p = buffer_.data() + used_;
      *p++ = 'A';
      p = AppendSvgNumber(p, arc.radius);
      *p++ = ' ';
      p = AppendSvgNumber(p, arc.radius);
      // The large-arc flag stays 0 because no piece reaches a half turn; the sweep flag is 1 for
      // growing angles.
      p = std::strcpy(p, step > 0 ? " 0 0 1 " : " 0 0 0 ") + 7;
      p = AppendSvgNumber(p, arc.center.x + arc.radius * std::cos(a));
      *p++ = ' ';
      p = AppendSvgNumber(p, arc.center.y + arc.radius * std::sin(a));
      used_ = p - buffer_.data();
    }
    Text("\"/>\n");
  }

  void FillPolygon(const DPoint* points, std::size_t count, Rgb color) override {
    if (count < 3) return;
    CloseStyle();
    Text("<path stroke=\"none\" fill=\"" + Hex(color) + "\" d=\"");
    Points(points, count);
    Text("Z\"/>\n");
  }

  // All contours go into one path, so under SVG's default nonzero rule a contour wound the other
  // way cuts a hole. Separate paths would fill it in.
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
    const std::string png = EncodePng(pixelWidth, pixelHeight, rgba);
    if (png.empty()) return;
    CloseStyle();
    // The numbers are at most 17 characters each, so the four of them and the fixed text fit; the
    // image data is sent separately.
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
    Text("\"/>\n");
  }

  void PushClip(const std::vector<DPoint>& polygon) override {
    // A style group left open would straddle the clip group, and the closing tag in PopClip would
    // end the wrong one.
    CloseStyle();
    // The counter never goes back, so ids stay unique throughout the file.
    const std::string id = "c" + std::to_string(clipId_++);
    Text("<clipPath id=\"" + id + "\"><path d=\"");
    if (polygon.size() >= 3) Points(polygon.data(), polygon.size());
    Text("Z\"/></clipPath>\n<g clip-path=\"url(#" + id + ")\">\n");
  }

  void PopClip() override {
    CloseStyle();
    Text("</g>\n");
  }

  // Later pages continue inside the same group, so the closing tags wait for Finish.
  bool EndPage(std::string*) override { return true; }

  bool Finish(std::string* error) override {
    if (!file_) {
      *error = "nothing was drawn";
      return false;
    }
    CloseStyle();
    // Only the page's own group and the root are closed here, so each PushClip must have had its
    // PopClip by now.
    Text("</g>\n</svg>\n");
    Flush();
    // ferror catches writes that failed earlier, and syncing before the rename keeps the target
    // name from pointing at data not yet on disk.
    const bool ok = !std::ferror(file_) && std::fflush(file_) == 0 && ::fsync(fileno(file_)) == 0;
    std::fclose(file_);
    // Cleared so that the destructor does not close the file a second time.
    file_ = nullptr;
    if (!ok || std::rename(temp_.c_str(), path_.c_str()) != 0) {
      *error = "cannot write " + path_ + ": " + std::strerror(errno);
      std::remove(temp_.c_str());
      return false;
    }
    return true;
  }

 private:
  // Makes room for n bytes, where n may not exceed the buffer's size. Work out the write position
  // after this call, as a flush moves used_ back to 0.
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
      // Text larger than the whole buffer, such as a big image, bypasses it; what is already
      // waiting must go out first to keep the order.
      Flush();
      if (file_) std::fwrite(s, 1, n, file_);
      return;
    }
    Reserve(n);
    std::memcpy(buffer_.data() + used_, s, n);
    used_ += n;
  }
  // Writes the points, leaving out those that come out the same as the one before once
  // rounded (small text outlines have runs of them); returns how many were written.
  std::size_t Points(const DPoint* points, std::size_t count) {
    std::size_t written = 0;
    char last[96];
    std::size_t lastSize = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char coords[96];
      char* p = AppendSvgNumber(coords, points[i].x);
      *p++ = ' ';
      p = AppendSvgNumber(p, points[i].y);
      const std::size_t size = static_cast<std::size_t>(p - coords);
      // Comparing the formatted text catches points that differ only below the precision: 10.001
      // and 10.004 both read 10.00.
      if (i && size == lastSize && std::memcmp(coords, last, size) == 0) continue;
      Reserve(size + 1);
      // The count starts at zero on each call, so every contour opens with its own M and becomes a
      // separate subpath.
      buffer_[used_++] = written++ ? 'L' : 'M';
      std::memcpy(buffer_.data() + used_, coords, size);
      used_ += size;
      std::memcpy(last, coords, size);
      lastSize = size;
    }
    return written;
  }
  void Point(char op, DPoint point) {
    Reserve(96);
    char* p = buffer_.data() + used_;
    *p++ = op;
    p = AppendSvgNumber(p, point.x);
    *p++ = ' ';
    p = AppendSvgNumber(p, point.y);
    used_ = static_cast<std::size_t>(p - buffer_.data());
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
      // Round caps would lengthen each dash by half the width at both ends: at width 2, a gap of 6
      // would shrink to 4.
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
  // Meaningful only while styleOpen_ is true.
  StrokeStyle style_;
};

}  // namespace

// Whole hundredths in integer arithmetic: far quicker than formatting the double itself.
char* AppendSvgNumber(char* out, double value) {
  if (!std::isfinite(value)) value = 0;
  // The limit keeps the product with 100 well inside a long long and the text within 17
  // characters, which the callers' buffer sizes rely on.
  if (std::fabs(value) > 1e12) value = value > 0 ? 1e12 : -1e12;
  long long hundredths = std::llround(value * 100);
  // The sign is taken after rounding, so -0.004 gives 0.00 without a minus, while -0.05 keeps its
  // minus although its whole part is 0.
  if (hundredths < 0) {
    *out++ = '-';
    hundredths = -hundredths;
  }
  out = std::to_chars(out, out + 20, hundredths / 100).ptr;
  const int fraction = static_cast<int>(hundredths % 100);
  *out++ = '.';
  *out++ = static_cast<char>('0' + fraction / 10);
  *out++ = static_cast<char>('0' + fraction % 10);
  // No terminator is written; the returned end is the only mark of the text's length.
  return out;
}

// Creates no file yet; the first BeginPage does, and reports a failure to open it.
std::unique_ptr<Canvas> MakeSvgCanvas(const std::string& path) { return std::make_unique<SvgCanvas>(path); }

}  // namespace qdw::host
