// Anti-aliased strokes for raster output, a batch of strokes at a time. Each segment covers the
// pixels near it by their centre's distance from it (a round-ended segment is the set of points
// within half the width, so joins and caps come out round by themselves); a batch keeps, per
// pixel, the most any of its segments covers, which is the coverage of their union. The work
// is that of the pixels a stroke touches, whatever crosses it.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "host/render/canvas.h"

namespace qdw::host {

class StrokeRaster {
 public:
  StrokeRaster(int width, int height, bool antialias);

  // width in device units; round joins, and round caps or (dashed) butt caps; dashes (on,
  // off, ...) restart at the polyline's start.
  void AddPolyline(const DPoint* points, std::size_t count, bool closed, double width,
                   const std::vector<double>& dashes);
  void AddArc(const DArc& arc, double width, const std::vector<double>& dashes);

  bool Empty() const { return firstRow_ > lastRow_; }
  // Hands each covered run of pixels to paint(y, x0, x1, alpha), alpha holding x1 - x0
  // values of 0 to 255, and starts a new batch.
  template <class Paint>
  void Flush(Paint&& paint) {
    FlushRows([](void* p, int y, int x0, int x1, const std::uint8_t* alpha) { (*static_cast<std::remove_reference_t<Paint>*>(p))(y, x0, x1, alpha);
    },
              &paint);
  }

 private:
  using PaintFn = void (*)(void*, int, int, int, const std::uint8_t*);
  // One segment; a round end reaches half the width beyond its point, a butt end stops there.
  void AddSegment(DPoint a, DPoint b, double half, bool roundA, bool roundB);
  void AddPiece(const DPoint* points, std::size_t count, bool closed, double half, bool roundCaps);
  void FlushRows(PaintFn paint, void* closure);

  int width_, height_;
  bool antialias_;
  std::vector<std::uint8_t> cover_;  // width x height, allocated with the first stroke
  std::vector<int> from_, to_;       // per row: the pixels touched in this batch
  int firstRow_, lastRow_;
  std::vector<DPoint> dash_;
};

}  // namespace qdw::host
