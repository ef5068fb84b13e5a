/*
 * Draws pages through cairo into a PDF stream or an in-memory bitmap that is encoded as PNG at the
 * end. BeginPage has to succeed before any drawing, EndPage closes each page, and Finish writes
 * out what remains and commits the file. Strokes of one style gather in the cairo context's
 * current path, and fills, images and clip changes flush them first, which keeps the painting
 * order. Cairo's errors stick to the context or surface, so they are collected at page ends and in
 * Finish rather than after each call.
 */
#include "render/cairo_canvas.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstring>

#include "platform/output_file.h"

namespace qdw::host {
namespace {

// Limits bitmaps only: 20000 by 10000 just passes, and at 4 bytes a pixel takes 800 MB.
constexpr double kMaxPixels = 200e6;

class CairoCanvas final : public Canvas {
 public:
  CairoCanvas(std::string path, bool pdf, bool antialias)
      : path_(std::move(path)), pdf_(pdf), antialias_(antialias) {}
  // Runs before the members are destroyed, so file_ still exists if destroying an unfinished PDF
  // surface writes its remaining output.
  ~CairoCanvas() override { Release(); }

  bool BeginPage(double width, double height, Rgb background, std::string* error) override {
    // NaN compares false with every limit, so finiteness needs its own test.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 ||
        (!pdf_ && width * height > kMaxPixels) || width > 1e6 || height > 1e6) {
      *error = "output size out of range";
      return false;
    }
    if (!file_.IsOpen() && !file_.Open(path_, error)) return false;
    if (pdf_) {
      if (!surface_) {
        surface_ = cairo_pdf_surface_create_for_stream(WriteToFile, &file_, width, height);
        cr_ = cairo_create(surface_);
      } else {
        // A PDF page's size has to be set before anything is drawn on it.
        cairo_pdf_surface_set_size(surface_, width, height);
      }
    } else {
      if (surface_) return Fail(error, "a PNG holds one page");
      surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(width)),
                                            static_cast<int>(std::ceil(height)));
      cr_ = cairo_create(surface_);
    }
    // Cairo returns an error surface rather than null when creation fails, so the status has to be
    // asked for.
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS)
      return Fail(error, cairo_status_to_string(cairo_surface_status(surface_)));
    cairo_set_source_rgb(cr_, background.r, background.g, background.b);
    cairo_paint(cr_);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    if (!antialias_) cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    return true;
  }

  void StrokePolyline(const DPoint* points, std::size_t count, bool closed,
                      const StrokeStyle& style) override {
    if (count < 2) return;
    // The pending path is painted with current_, so a new style must flush it before replacing
    // current_.
    if (!(style == current_)) {
      FlushStroke();
      current_ = style;
    }
    Path(points, count);
    if (closed) cairo_close_path(cr_);
    // Raster strokes go one at a time: a batch of crossing lines makes the rasteriser
    // intersect every pair of them.
    if (++pending_ >= (pdf_ ? 256 : 1)) FlushStroke();
  }

  void StrokeArc(const DArc& arc, const StrokeStyle& style) override {
    if (!(style == current_)) {
      FlushStroke();
      current_ = style;
    }
    // Without a new sub-path cairo would join the previous stroke's end to the arc's start with a
    // line.
    cairo_new_sub_path(cr_);
    // cairo_arc adds full turns until the end angle is not below the start, so a sweep of -90
    // degrees would come out as 270.
    if (arc.sweep >= 0) cairo_arc(cr_, arc.center.x, arc.center.y, arc.radius, arc.start, arc.start + arc.sweep);
    else cairo_arc_negative(cr_, arc.center.x, arc.center.y, arc.radius, arc.start, arc.start + arc.sweep);
    if (++pending_ >= (pdf_ ? 256 : 1)) FlushStroke();
  }

  void FillPolygon(const DPoint* points, std::size_t count, Rgb color) override {
    FlushStroke();
    if (count < 3) return;
    Path(points, count);
    cairo_close_path(cr_);
    cairo_set_source_rgb(cr_, color.r, color.g, color.b);
    cairo_fill(cr_);
  }

  void Fill(const std::vector<std::vector<DPoint>>& contours, Rgb color) override {
    // Pending strokes share the context's path and would otherwise be filled along with the
    // contours.
    FlushStroke();
    for (const auto& c : contours) {
      if (c.size() < 3) continue;
      Path(c.data(), c.size());
      cairo_close_path(cr_);
    }
    cairo_set_source_rgb(cr_, color.r, color.g, color.b);
    // One fill for all contours lets those wound the opposite way cut holes.
    cairo_fill(cr_);
  }

  void Image(double x, double y, double width, double height, int pixelWidth, int pixelHeight,
             const std::vector<std::uint8_t>& rgba) override {
    FlushStroke();
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(image);
      return;
    }
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int row = 0; row < pixelHeight; ++row)
      for (int col = 0; col < pixelWidth; ++col) {
        // rgba must hold pixelWidth * pixelHeight * 4 bytes; the cast keeps the index from
        // overflowing int.
        const std::uint8_t* s = &rgba[(static_cast<std::size_t>(row) * pixelWidth + col) * 4];
        const unsigned a = s[3];
        // Cairo wants premultiplied colour in a native-endian word: (200, 100, 0) at alpha 128
        // becomes (100, 50, 0), stored as 0x80643200.
        const std::uint32_t v = (a << 24) | ((s[0] * a / 255) << 16) | ((s[1] * a / 255) << 8) | (s[2] * a / 255);
        std::memcpy(data + row * stride + col * 4, &v, 4);
      }
    cairo_surface_mark_dirty(image);
    cairo_save(cr_);
    cairo_translate(cr_, x, y);
    cairo_scale(cr_, width / pixelWidth, height / pixelHeight);
    cairo_set_source_surface(cr_, image, 0, 0);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(image);
  }

  void PushClip(const std::vector<DPoint>& polygon) override {
    FlushStroke();
    cairo_save(cr_);
    // With fewer than three points the path stays empty, and clipping to it hides everything until
    // PopClip.
    if (polygon.size() >= 3) {
      Path(polygon.data(), polygon.size());
      cairo_close_path(cr_);
    }
    cairo_clip(cr_);
  }

  void PopClip() override {
    // The path is not part of what cairo_restore brings back, so strokes still pending would be
    // drawn without their clip.
    FlushStroke();
    cairo_restore(cr_);
  }

  bool EndPage(std::string* error) override {
    FlushStroke();
    if (pdf_) cairo_show_page(cr_);
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) return Fail(error, cairo_status_to_string(cairo_status(cr_)));
    return true;
  }

  bool Finish(std::string* error) override {
    if (!surface_) return Fail(error, "nothing was drawn");
    FlushStroke();
    cairo_status_t status = cairo_status(cr_);
    if (pdf_) {
      // Finishing writes the end of the PDF, so a failed write may show in the surface's status
      // only afterwards.
      cairo_surface_finish(surface_);
      if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
    } else if (status == CAIRO_STATUS_SUCCESS) {
      status = cairo_surface_write_to_png_stream(surface_, WriteToFile, &file_);
    }
    // Ends cairo's use of file_ before the commit, and makes a second Finish report that nothing
    // was drawn.
    Release();
    // A failed write is reported by the file with its reason; any other failure by cairo's.
    if (status != CAIRO_STATUS_SUCCESS) file_.Fail(cairo_status_to_string(status));
    return file_.Commit(error);
  }

 private:
  static cairo_status_t WriteToFile(void* closure, const unsigned char* data, unsigned int length) {
    return static_cast<platform::OutputFile*>(closure)->Write(data, length) ? CAIRO_STATUS_SUCCESS
                                                                             : CAIRO_STATUS_WRITE_ERROR;
  }
  static bool Fail(std::string* error, const std::string& what) {
    *error = what;
    return false;
  }
  // Appends a sub-path to what is already there; count must be at least 1.
  void Path(const DPoint* points, std::size_t count) {
    cairo_move_to(cr_, points[0].x, points[0].y);
    for (std::size_t i = 1; i < count; ++i) cairo_line_to(cr_, points[i].x, points[i].y);
  }
  void FlushStroke() {
    if (!pending_) return;
    // Everything is set anew because fills change the source colour and PopClip restores older
    // state.
    cairo_set_source_rgb(cr_, current_.color.r, current_.color.g, current_.color.b);
    cairo_set_line_width(cr_, current_.width);
    cairo_set_dash(cr_, current_.dashes.empty() ? nullptr : current_.dashes.data(),
                   static_cast<int>(current_.dashes.size()), 0);
    // Round caps add half the width at both ends of a dash: at width 2 they would close a gap of
    // 2.
    cairo_set_line_cap(cr_, current_.dashes.empty() ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_stroke(cr_);
    pending_ = 0;
  }
  void Release() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
    cr_ = nullptr;
    surface_ = nullptr;
  }

  std::string path_;
  platform::OutputFile file_;
  bool pdf_;
  bool antialias_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  StrokeStyle current_;
  // Strokes in the context's path not yet painted; all of them have the style current_.
  int pending_ = 0;
};

}  // namespace

// The flags select PDF and antialiasing; the file is opened only by the first BeginPage.
std::unique_ptr<Canvas> MakePdfCanvas(const std::string& path) {
  return std::make_unique<CairoCanvas>(path, true, true);
}

}  // namespace qdw::host
