/*
 * Draws shapes by sweeping their coverage into a cairo RGB24 image and encodes that image as a PNG
 * of one page. BeginPage opens the output file and makes the image and both rasterisers; until it
 * succeeds, strokes, fills and clips are ignored. Strokes of one style are gathered and painted
 * late, so fills, images, clip changes and the end of the page paint them first to keep the
 * drawing order. Shapes reach the pixels through Painter, which applies the innermost clip mask,
 * while images are placed by cairo with the same clip polygons. Finish encodes the image and
 * commits the file.
 */
#include "png_canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cairo_image.h"
#include "coverage.h"
#include "platform/output_file.h"
#include "stroke_raster.h"

namespace qdw::host {
namespace {

// At four bytes a pixel, a page at this limit takes 800 MB for its image.
constexpr double kMaxPixels = 200e6;

std::uint32_t Pack(Rgb c) {
  // Clamping comes before scaling, so a channel outside 0 to 1 cannot spill into its neighbour's
  // byte. 0.5 gives 127.5, which rounds to 128.
  auto channel = [](float v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  return 0xFF000000u | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// A clip region's coverage over its bounding box of pixels (outside it nothing shows), already
// narrowed by the regions it lies within.
struct ClipMask {
  // In device units; kept beside the mask because Image gives cairo the outline itself.
  std::vector<DPoint> polygon;
  // x1 and y1 are exclusive. All four at zero is the empty region, for which At gives 0
  // everywhere.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Row by row, x1 - x0 bytes each: for x from 10 to 20 and y from 5 to 8 it holds 30 bytes, and
  // pixel (12, 6) is byte 1 * 10 + 2 = 12.
  std::vector<std::uint8_t> alpha;
  std::uint8_t At(int x, int y) const {
    if (x < x0 || x >= x1 || y < y0 || y >= y1) return 0;
    return alpha[static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(x1 - x0) + static_cast<std::size_t>(x - x0)];
  }
};

class PngCanvas final : public Canvas {
 public:
  PngCanvas(std::string path, bool antialias) : path_(std::move(path)), antialias_(antialias) {}
  ~PngCanvas() override {
    // Finish clears the pointer when it frees the surface, so this frees the image of a page that
    // was not finished.
    if (surface_) cairo_surface_destroy(surface_);
  }

  bool BeginPage(double width, double height, Rgb background, std::string* error) override {
    // NaN makes every comparison false, so it has to be caught by isfinite. The limits also keep
    // the conversions to int below within range.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 || width * height > kMaxPixels ||
        width > 1e6 || height > 1e6) {
      *error = "output size out of range";
      return false;
    }
    if (surface_) {
      *error = "a PNG holds one page";
      return false;
    }
    if (!file_.Open(path_, error)) return false;
    // Rounded up, so that a part of a pixel at the edge still has a pixel: 800.2 becomes 801.
    width_ = static_cast<int>(std::ceil(width));
    height_ = static_cast<int>(std::ceil(height));
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    // cairo reports failure through a surface in an error state, not through null.
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
      *error = std::string("cannot make the image: ") + cairo_status_to_string(cairo_surface_status(surface_));
      return false;
    }
    data_ = cairo_image_surface_get_data(surface_);
    // In bytes; cairo may pad rows, so it is asked for and not derived from the width.
    stride_ = cairo_image_surface_get_stride(surface_);
    const std::uint32_t fill = Pack(background);
    for (int y = 0; y < height_; ++y) std::fill_n(Row(y), width_, fill);
    coverage_ = std::make_unique<Coverage>(width_, height_, antialias_);
    strokes_ = std::make_unique<StrokeRaster>(width_, height_, antialias_);
    return true;
  }

  void StrokePolyline(const DPoint* points, std::size_t count, bool closed, const StrokeStyle& style) override {
    if (count < 2 || !strokes_) return;
    // This comes before the points are added: it may paint the strokes gathered so far, which
    // belong to the earlier style.
    Batch(style);
    strokes_->AddPolyline(points, count, closed, style.width, style.dashes);
  }

  void StrokeArc(const DArc& arc, const StrokeStyle& style) override {
    if (!strokes_) return;
    Batch(style);
    strokes_->AddArc(arc, style.width, style.dashes);
  }

  void FillPolygon(const DPoint* points, std::size_t count, Rgb color) override {
    if (!coverage_ || count < 3) return;
    // Strokes still pending were drawn before this fill and have to lie under it.
    FlushStrokes();
    coverage_->AddContour(points, count);
    Paint(color);
  }

  void Fill(const std::vector<std::vector<DPoint>>& contours, Rgb color) override {
    if (!coverage_) return;
    FlushStrokes();
    // The contours are gathered for a single sweep, so they count as one shape and are not painted
    // over one another.
    for (const auto& c : contours) coverage_->AddContour(c.data(), c.size());
    Paint(color);
  }

  // Placed and scaled by cairo, within the clip regions in effect.
  void Image(double x, double y, double width, double height, int pixelWidth, int pixelHeight,
             const std::vector<std::uint8_t>& rgba) override {
    if (!surface_) return;
    FlushStrokes();
    cairo_surface_t* image = ImageSurface(pixelWidth, pixelHeight, rgba);
    if (!image) return;
    // The pixels were written through data_ without cairo knowing. This tells it so, and the flush
    // at the end completes its own drawing before Row is used again.
    cairo_surface_mark_dirty(surface_);
    cairo_t* cr = cairo_create(surface_);
    if (!antialias_) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // cairo intersects successive clips, so the result is the region common to the whole stack.
    // The polygons are in device units and have to be set before the translation and scaling
    // below.
    for (const ClipMask& clip : clips_) {
      for (std::size_t i = 0; i < clip.polygon.size(); ++i)
        (i ? cairo_line_to : cairo_move_to)(cr, clip.polygon[i].x, clip.polygon[i].y);
      cairo_close_path(cr);
      // This uses up the path, so the next polygon starts a new one. An empty path clips
      // everything away, as an empty ClipMask does.
      cairo_clip(cr);
    }
    cairo_translate(cr, x, y);
    // One unit becomes one pixel of the picture: 200 pixels shown 50 wide are scaled by 0.25.
    cairo_scale(cr, width / pixelWidth, height / pixelHeight);
    // The source takes the transformation in force at this moment, so it has to be set after the
    // scaling.
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(image);
    cairo_surface_flush(surface_);
  }

  void PushClip(const std::vector<DPoint>& polygon) override {
    if (!coverage_) return;
    FlushStrokes();
    ClipMask clip;
    clip.polygon = polygon;
    const ClipMask* outer = clips_.empty() ? nullptr : &clips_.back();
    if (polygon.size() >= 3) {
      // The box starts inside out, so a polygon without finite points leaves it empty. Otherwise
      // it grows to whole pixels: 10.3 to 20.1 becomes 10 to 21.
      double x0 = width_, y0 = height_, x1 = 0, y1 = 0;
      for (const DPoint& p : polygon)
        if (std::isfinite(p.x) && std::isfinite(p.y))
          x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
      clip.x0 = std::max(0, static_cast<int>(std::floor(x0)));
      clip.y0 = std::max(0, static_cast<int>(std::floor(y0)));
      clip.x1 = std::min(width_, static_cast<int>(std::ceil(x1)));
      clip.y1 = std::min(height_, static_cast<int>(std::ceil(y1)));
      if (outer) {
        clip.x0 = std::max(clip.x0, outer->x0), clip.y0 = std::max(clip.y0, outer->y0);
        clip.x1 = std::min(clip.x1, outer->x1), clip.y1 = std::min(clip.y1, outer->y1);
      }
    }
    if (clip.x1 > clip.x0 && clip.y1 > clip.y0) {
      const std::size_t w = static_cast<std::size_t>(clip.x1 - clip.x0);
      clip.alpha.assign(w * static_cast<std::size_t>(clip.y1 - clip.y0), 0);
      coverage_->AddContour(polygon.data(), polygon.size());
      // Runs may reach beyond the box and are cut to it; alpha is counted from the start of the
      // run, not from the cut.
      coverage_->Sweep([&](int y, int x0, int x1, const std::uint8_t* alpha) {
        if (y < clip.y0 || y >= clip.y1) return;
        for (int x = std::max(x0, clip.x0); x < std::min(x1, clip.x1); ++x) {
          unsigned a = alpha[x - x0];
          // The outer mask already holds what its own outer regions left, so one factor is enough:
          // 128 within 128 gives 64.
          if (outer) a = a * outer->At(x, y) / 255;
          clip.alpha[static_cast<std::size_t>(y - clip.y0) * w + static_cast<std::size_t>(x - clip.x0)] =
              static_cast<std::uint8_t>(a);
        }
      });
    } else {
      clip.x0 = clip.y0 = clip.x1 = clip.y1 = 0;  // nothing shows
    }
    // Even an empty region is pushed, so that PopClip removes the matching one. The vector may
    // move here, after which outer no longer points to a mask.
    clips_.push_back(std::move(clip));
  }

  void PopClip() override {
    // Pending strokes were drawn inside the region and are painted while it is still in force.
    FlushStrokes();
    if (!clips_.empty()) clips_.pop_back();
  }

  bool EndPage(std::string*) override {
    FlushStrokes();
    return true;
  }

  bool Finish(std::string* error) override {
    if (!surface_) {
      *error = "nothing was drawn";
      return false;
    }
    FlushStrokes();
    cairo_surface_mark_dirty(surface_);
    // A failed write makes the callback return an error, which ends the encoding and comes back as
    // the status.
    const cairo_status_t status = cairo_surface_write_to_png_stream(
        surface_,
        [](void* closure, const unsigned char* data, unsigned int length) {
          return static_cast<platform::OutputFile*>(closure)->Write(data, length) ? CAIRO_STATUS_SUCCESS
                                                                                   : CAIRO_STATUS_WRITE_ERROR;
        },
        &file_);
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    // Recorded before Commit, whose result is what the caller gets.
    if (status != CAIRO_STATUS_SUCCESS) file_.Fail(cairo_status_to_string(status));
    return file_.Commit(error);
  }

 private:
  // The stride counts bytes, so the offset is applied before the cast to pixels.
  std::uint32_t* Row(int y) { return reinterpret_cast<std::uint32_t*>(data_ + static_cast<std::ptrdiff_t>(y) * stride_); }

  // What lays color over the pixels of a run by their coverage, within the clip.
  auto Painter(Rgb color) {
    const std::uint32_t packed = Pack(color);
    const unsigned r = (packed >> 16) & 0xFF, g = (packed >> 8) & 0xFF, b = packed & 0xFF;
    // The painter keeps a pointer into clips_, so it has to be used before the stack changes; both
    // callers sweep at once.
    const ClipMask* clip = clips_.empty() ? nullptr : &clips_.back();
    return [this, packed, r, g, b, clip](int y, int x0, int x1, const std::uint8_t* alpha) {
      int from = x0, to = x1;
      if (clip) {
        if (y < clip->y0 || y >= clip->y1) return;
        from = std::max(from, clip->x0), to = std::min(to, clip->x1);
      }
      std::uint32_t* row = Row(y);
      for (int x = from; x < to; ++x) {
        unsigned a = alpha[x - x0];
        if (clip) a = a * clip->At(x, y) / 255;
        if (a == 0) continue;
        if (a == 255) {
          row[x] = packed;
          continue;
        }
        const std::uint32_t d = row[x];
        // Adding 127 rounds to the nearest value: 255 over 0 at coverage 128 gives (32640 + 127) /
        // 255 = 128.
        auto mix = [a](unsigned dst, unsigned src) { return (dst * (255 - a) + src * a + 127) / 255; };
        row[x] = 0xFF000000u | mix((d >> 16) & 0xFF, r) << 16 | mix((d >> 8) & 0xFF, g) << 8 | mix(d & 0xFF, b);
      }
    };
  }

  // Consecutive strokes of one style are drawn together, as one stroke of their union.
  void Batch(const StrokeStyle& style) {
    if (pending_ && !(style == style_)) FlushStrokes();
    if (!pending_) style_ = style;
    pending_ = true;
  }
  void FlushStrokes() {
    if (!pending_) return;
    pending_ = false;
    // Paints with the clip now in force, which is why PushClip and PopClip flush before they touch
    // the stack.
    strokes_->Flush(Painter(style_.color));
  }
  void Paint(Rgb color) { coverage_->Sweep(Painter(color)); }

  std::string path_;
  bool antialias_;
  platform::OutputFile file_;
  cairo_surface_t* surface_ = nullptr;
  // Belongs to surface_ and is valid until that is destroyed.
  unsigned char* data_ = nullptr;
  int stride_ = 0, width_ = 0, height_ = 0;
  std::unique_ptr<Coverage> coverage_;
  std::unique_ptr<StrokeRaster> strokes_;
  std::vector<ClipMask> clips_;
  StrokeStyle style_;
  // True while strokes_ holds strokes of style_ that are not yet painted.
  bool pending_ = false;
};

}  // namespace

std::unique_ptr<Canvas> MakePngCanvas(const std::string& path, bool antialias) {
  return std::make_unique<PngCanvas>(path, antialias);
}

}  // namespace qdw::host
