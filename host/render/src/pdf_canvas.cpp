#include "pdf_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "host/fonts/fonts.h"
#include "host/render/pdf_book.h"
#include "number_format.h"
#include "pdf_file.h"
#include "pdf_fonts.h"

namespace qdw::host {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr std::size_t kChunk = 1 << 16;  // content gathered before it goes to the compressor
// Subpaths of one stroke: a viewer strokes each path as one shape, and some take time that
// grows faster than its size.
constexpr int kSubpathsPerStroke = 256;

struct Page {
  int object;
  double width, height;
  std::vector<int> contents;
};

// What the content has set, so that it is set again only when it changes.
struct State {
  Rgb stroke{0, 0, 0}, fill{0, 0, 0};
  double width = 1;
  std::vector<double> dashes;
  int cap = 0;
};

class PdfCanvas final : public Canvas {
 public:
  PdfCanvas(std::string path, std::optional<std::vector<std::string>> partTitles)
      : path_(std::move(path)), partTitles_(std::move(partTitles)) {
    buffer_.resize(kChunk);
  }

  bool BeginPage(double width, double height, Rgb background, std::string* error) override {
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 || width > 1e6 || height > 1e6) {
      *error = "output size out of range";
      return false;
    }
    if (!file_.IsOpen()) {
      if (!file_.Open(path_, error)) return false;
      // A part's pages name object 1 as their parent: the page tree of the book they join.
      if (!partTitles_) catalog_ = file_.NewObject();
      pagesObject_ = file_.NewObject();
      resources_ = file_.NewObject();
    }
    pages_.push_back({file_.NewObject(), width, height, {}});
    StartContent();
    state_ = State{};
    saved_.clear();
    // Device space: points from the top left, y down.
    Put("1 0 0 -1 0 ");
    Number(height);
    Put(" cm\n1 j\n");
    SetFill(background);
    Put("0 0 ");
    Number(width);
    Put(" ");
    Number(height);
    Put(" re f\n");
    return true;
  }

  void StrokePolyline(const DPoint* points, std::size_t count, bool closed, const StrokeStyle& style) override {
    if (count < 2 || !open_) return;
    Batch(style);
    if (Points(points, count) == 1) Point(points[count - 1], 'l');  // a dot still shows under round caps
    if (closed) Put("h\n");
    Subpath();
  }

  // Cubic Bézier pieces of at most a quarter turn.
  void StrokeArc(const DArc& arc, const StrokeStyle& style) override {
    if (!open_ || !std::isfinite(arc.sweep) || !std::isfinite(arc.radius) || !std::isfinite(arc.start)) return;
    Batch(style);
    const double turn = std::copysign(std::min(std::fabs(arc.sweep), 2 * kPi), arc.sweep);
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(turn) / (kPi / 2) - 1e-9)));
    const double step = turn / pieces, k = 4.0 / 3 * std::tan(step / 4) * arc.radius;
    const DPoint c = arc.center;
    double a = arc.start;
    Point({c.x + arc.radius * std::cos(a), c.y + arc.radius * std::sin(a)}, 'm');
    for (int i = 0; i < pieces; ++i, a += step) {
      const double b = a + step;
      const DPoint p0{c.x + arc.radius * std::cos(a), c.y + arc.radius * std::sin(a)};
      const DPoint p3{c.x + arc.radius * std::cos(b), c.y + arc.radius * std::sin(b)};
      Reserve(192);
      PointNumbers({p0.x - k * std::sin(a), p0.y + k * std::cos(a)});
      PointNumbers({p3.x + k * std::sin(b), p3.y - k * std::cos(b)});
      PointNumbers(p3);
      Put("c\n");
    }
    Subpath();
  }

  void FillPolygon(const DPoint* points, std::size_t count, Rgb color) override {
    if (count < 3 || !open_) return;
    FlushStroke();
    SetFill(color);
    Points(points, count);
    Put("h f\n");
  }

  void Fill(const std::vector<std::vector<DPoint>>& contours, Rgb color) override {
    if (!open_) return;
    FlushStroke();
    SetFill(color);
    bool any = false;
    for (const auto& c : contours) {
      if (c.size() < 3) continue;
      Points(c.data(), c.size());
      Put("h\n");
      any = true;
    }
    if (any) Put("f\n");
  }

  // Images are objects of their own, written between two content streams of the page.
  void Image(double x, double y, double width, double height, int pixelWidth, int pixelHeight,
             const std::vector<std::uint8_t>& rgba) override {
    if (!open_ || pixelWidth <= 0 || pixelHeight <= 0) return;
    FlushStroke();
    EndContent();
    const std::size_t pixels = static_cast<std::size_t>(pixelWidth) * static_cast<std::size_t>(pixelHeight);
    std::string rgb(pixels * 3, '\0'), alpha(pixels, '\0');
    bool opaque = true;
    for (std::size_t i = 0; i < pixels; ++i) {
      for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = static_cast<char>(rgba[i * 4 + c]);
      alpha[i] = static_cast<char>(rgba[i * 4 + 3]);
      opaque = opaque && rgba[i * 4 + 3] == 255;
    }
    const std::string size = " /Width " + std::to_string(pixelWidth) + " /Height " + std::to_string(pixelHeight) +
                             " /BitsPerComponent 8";
    std::string mask;
    if (!opaque) {
      const int maskObject = file_.NewObject();
      file_.BeginStream(maskObject, " /Type /XObject /Subtype /Image /ColorSpace /DeviceGray" + size);
      file_.StreamWrite(alpha);
      file_.EndStream();
      mask = " /SMask " + std::to_string(maskObject) + " 0 R";
    }
    const int object = file_.NewObject();
    file_.BeginStream(object, " /Type /XObject /Subtype /Image /ColorSpace /DeviceRGB" + size + mask);
    file_.StreamWrite(rgb);
    file_.EndStream();
    images_ += "/Im" + std::to_string(imageCount_) + " " + std::to_string(object) + " 0 R ";
    StartContent();
    // The unit square of image space, its first row at the top.
    Put("q ");
    Number(width);
    Put(" 0 0 ");
    Number(-height);
    Put(" ");
    Number(x);
    Put(" ");
    Number(y + height);
    Put(" cm /Im" + std::to_string(imageCount_++) + " Do Q\n");
  }

  bool PlaceGlyphs(const GlyphRun& run) override {
    if (!open_) return false;
    const auto& m = run.matrix;
    for (double v : m)
      if (!std::isfinite(v)) return false;
    const Face* face = run.face;
    const bool stroked = face->Stroked();
    const double sx = std::hypot(m[0], m[1]), sy = std::hypot(m[2], m[3]);
    if (!(sx > 0) || !(sy > 0)) return false;
    // A stroke keeps its width on the page only where the text's transform scales alike in
    // every direction; otherwise the strokes are drawn here and the text laid over them
    // unseen, to be found and copied.
    const bool uniform = std::fabs(sx - sy) <= 1e-6 * sx && std::fabs(m[0] * m[2] + m[1] * m[3]) <= 1e-6 * sx * sy;
    FlushStroke();
    if (stroked && !uniform) DrawStrokes(run);
    // Viewers that keep a glyph's drawing to reuse it paint it in the fill colour.
    SetFill(run.color);
    if (stroked && !(state_.stroke == run.color)) {
      Color(run.color);
      Put("RG\n");
      state_.stroke = run.color;
    }
    const double lineWidth = stroked ? run.strokeWidth / sx : 0;
    const double size = fonts_.Size(face);
    bool baseline = true;
    for (const auto& placed : run.glyphs) baseline = baseline && placed.y == 0;
    Put("BT\n");
    if (stroked && !uniform) Put("3 Tr\n");
    Matrix(m, 0, 0);
    int font = -1;
    bool inArray = false;
    double pen = 0;  // where the font's own advances have brought the text position
    for (const auto& placed : run.glyphs) {
      const PdfFonts::Code code = fonts_.Use(face, lineWidth, placed.glyph, face->Shows(placed.character));
      if (code.resource != font) {
        if (inArray) Put("] TJ\n");
        inArray = false;
        Put("/F" + std::to_string(code.resource) + " ");
        Scale(size);
        Put(" Tf\n");
        font = code.resource;
      }
      if (!baseline) {
        if (inArray) Put("] TJ\n");
        inArray = false;
        Matrix(m, placed.x, placed.y);
        pen = placed.x;
      }
      if (!inArray) Put("[");
      inArray = true;
      // The text position follows the declared advances; where the glyph lies elsewhere by
      // more than a rounding, an adjustment (thousandths of the font size, positive to the
      // left) moves it there.
      const double shift = (placed.x - pen) * 1000 / size;
      if (std::fabs(shift) >= 0.5) {
        Put(" ");
        Scale(-shift);
        Put(" ");
        pen = placed.x;
      }
      ShowCode(code);
      pen += code.advance;
    }
    if (inArray) Put("] TJ\n");
    if (stroked && !uniform) Put("0 Tr\n");
    Put("ET\n");
    return true;
  }

  void PushClip(const std::vector<DPoint>& polygon) override {
    if (!open_) return;
    FlushStroke();
    Put("q\n");
    saved_.push_back(state_);
    if (polygon.size() >= 3) {
      Points(polygon.data(), polygon.size());
      Put("h W n\n");
    } else {
      Put("0 0 0 0 re W n\n");  // nothing shows
    }
  }

  void PopClip() override {
    if (!open_ || saved_.empty()) return;
    FlushStroke();
    Put("Q\n");
    state_ = saved_.back();
    saved_.pop_back();
  }

  bool EndPage(std::string*) override {
    if (!open_) return true;
    FlushStroke();
    for (; !saved_.empty(); saved_.pop_back()) Put("Q\n");
    EndContent();
    const Page& page = pages_.back();
    std::string object = "<< /Type /Page /Parent " + std::to_string(pagesObject_) + " 0 R /MediaBox [0 0 ";
    char number[32];
    object.append(number, AppendHundredthsOf(number, page.width));
    object += ' ';
    object.append(number, AppendHundredthsOf(number, page.height));
    object += "] /Resources " + std::to_string(resources_) + " 0 R /Contents [";
    for (int c : page.contents) object += std::to_string(c) + " 0 R ";
    object += "] >>";
    file_.BeginObject(page.object);
    file_.Put(object);
    file_.EndObject();
    return true;
  }

  bool Finish(std::string* error) override {
    if (pages_.empty()) {
      *error = "nothing was drawn";
      return false;
    }
    if (open_) EndPage(error);
    const std::string fonts = fonts_.Write(file_);
    file_.BeginObject(resources_);
    file_.Put("<< /Font << " + fonts + ">> /XObject << " + images_ + ">> >>");
    file_.EndObject();
    std::string kids;
    for (const Page& page : pages_) kids += std::to_string(page.object) + " 0 R ";
    if (partTitles_) return file_.FinishWithTrailer(PdfPartTrailer(kids, *partTitles_), error);
    file_.BeginObject(pagesObject_);
    file_.Put("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages_.size()) + " >>");
    file_.EndObject();
    file_.BeginObject(catalog_);
    file_.Put("<< /Type /Catalog /Pages " + std::to_string(pagesObject_) + " 0 R >>");
    file_.EndObject();
    return file_.Finish(catalog_, error);
  }

 private:
  void StartContent() {
    const int object = file_.NewObject();
    pages_.back().contents.push_back(object);
    file_.BeginStream(object, "");
    open_ = true;
  }
  void EndContent() {
    Drain();
    file_.EndStream();
    open_ = false;
  }

  // Strokes of one style gather into one path until the style changes or anything else is
  // drawn; painter's order between different styles is kept.
  void Batch(const StrokeStyle& style) {
    if (subpaths_ && !(style == batched_)) FlushStroke();
    if (!subpaths_) {
      batched_ = style;
      SetStroke(style, style.dashes.empty() ? 1 : 0);
    }
  }
  void Subpath() {
    if (++subpaths_ >= kSubpathsPerStroke) {
      Put("S\n");
      subpaths_ = 0;
    }
  }
  void FlushStroke() {
    if (!subpaths_) return;
    Put("S\n");
    subpaths_ = 0;
  }

  void SetStroke(const StrokeStyle& style, int cap) {
    if (!(state_.stroke == style.color)) {
      Color(style.color);
      Put("RG\n");
      state_.stroke = style.color;
    }
    if (state_.width != style.width) {
      Scale(style.width);
      Put(" w\n");
      state_.width = style.width;
    }
    if (state_.dashes != style.dashes) {
      Put("[");
      for (double d : style.dashes) {
        Number(d);
        Put(" ");
      }
      Put("] 0 d\n");
      state_.dashes = style.dashes;
    }
    if (state_.cap != cap) {
      Put(cap ? "1 J\n" : "0 J\n");
      state_.cap = cap;
    }
  }
  void SetFill(Rgb color) {
    if (state_.fill == color) return;
    Color(color);
    Put("rg\n");
    state_.fill = color;
  }

  // The strokes of a run's glyphs as paths on the page.
  void DrawStrokes(const GlyphRun& run) {
    const auto& m = run.matrix;
    const StrokeStyle style{run.color, run.strokeWidth, {}};
    for (const auto& placed : run.glyphs)
      for (const auto& contour : placed.glyph->contours) {
        points_.clear();
        for (const GlyphPoint& p : contour) {
          const double x = p.x + placed.x, y = p.y + placed.y;
          points_.push_back({m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]});
        }
        StrokePolyline(points_.data(), points_.size(), false, style);
      }
    FlushStroke();
  }

  // Writes the points as a subpath, but those that round to the one before; gives how many
  // were written.
  std::size_t Points(const DPoint* points, std::size_t count) {
    return ForEachRoundedPoint(points, count, [this](long long x, long long y, bool first) {
      Reserve(64);
      char* p = AppendHundredthsPair(buffer_.data() + used_, x, y);
      *p++ = ' ';
      *p++ = first ? 'm' : 'l';
      *p++ = '\n';
      used_ = static_cast<std::size_t>(p - buffer_.data());
    });
  }
  void Point(DPoint point, char op) {
    Reserve(64);
    PointNumbers(point);
    char* p = buffer_.data() + used_;
    *p++ = op;
    *p++ = '\n';
    used_ = static_cast<std::size_t>(p - buffer_.data());
  }
  void PointNumbers(DPoint point) {
    char* p = buffer_.data() + used_;
    p = AppendHundredthsOf(p, point.x);
    *p++ = ' ';
    p = AppendHundredthsOf(p, point.y);
    *p++ = ' ';
    used_ = static_cast<std::size_t>(p - buffer_.data());
  }

  // The text matrix: m with its origin moved to glyph-space point (x, y).
  void Matrix(const std::array<double, 6>& m, double x, double y) {
    for (int i = 0; i < 4; ++i) {
      Scale(m[i] + 0.0);  // no "-0"
      Put(" ");
    }
    Number(m[0] * x + m[2] * y + m[4]);
    Put(" ");
    Number(m[1] * x + m[3] * y + m[5]);
    Put(" Tm\n");
  }
  void ShowCode(const PdfFonts::Code& code) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    Reserve(8);
    char* p = buffer_.data() + used_;
    *p++ = '<';
    if (code.wide) *p++ = kHex[(code.code >> 12) & 15], *p++ = kHex[(code.code >> 8) & 15];
    *p++ = kHex[(code.code >> 4) & 15], *p++ = kHex[code.code & 15];
    *p++ = '>';
    used_ = static_cast<std::size_t>(p - buffer_.data());
  }
  void Color(Rgb c) {
    Reserve(48);
    char* p = buffer_.data() + used_;
    for (float v : {c.r, c.g, c.b}) {
      p = AppendFixed(p, ScaledRound(std::clamp(v, 0.0f, 1.0f), 1000), 3, true);
      *p++ = ' ';
    }
    used_ = static_cast<std::size_t>(p - buffer_.data());
  }
  void Number(double v) {
    Reserve(32);
    used_ = static_cast<std::size_t>(AppendHundredthsOf(buffer_.data() + used_, v) - buffer_.data());
  }
  void Scale(double v) {
    Reserve(40);
    used_ = static_cast<std::size_t>(AppendPlainScale(buffer_.data() + used_, v) - buffer_.data());
  }
  void Put(std::string_view text) {
    if (text.size() > kChunk / 2) {
      Drain();
      file_.StreamWrite(text);
      return;
    }
    Reserve(text.size());
    std::memcpy(buffer_.data() + used_, text.data(), text.size());
    used_ += text.size();
  }
  void Reserve(std::size_t n) {
    if (used_ + n > buffer_.size()) Drain();
  }
  void Drain() {
    if (used_) file_.StreamWrite(buffer_.data(), used_);
    used_ = 0;
  }

  std::string path_;
  std::optional<std::vector<std::string>> partTitles_;  // a part's, by page
  PdfFile file_;
  PdfFonts fonts_;
  int catalog_ = 0, pagesObject_ = 0, resources_ = 0;
  std::vector<Page> pages_;
  bool open_ = false;  // a content stream is being written
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  State state_;
  std::vector<State> saved_;  // by the clips pushed
  StrokeStyle batched_;
  int subpaths_ = 0;
  std::string images_;
  int imageCount_ = 0;
  std::vector<DPoint> points_;
};

}  // namespace

std::unique_ptr<Canvas> MakePdfCanvas(const std::string& path) { return std::make_unique<PdfCanvas>(path, std::nullopt); }

std::unique_ptr<Canvas> MakePdfPartCanvas(const std::string& path, std::vector<std::string> pageTitles) {
  return std::make_unique<PdfCanvas>(path, std::move(pageTitles));
}

}  // namespace qdw::host
