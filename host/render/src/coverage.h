// Anti-aliased coverage of shapes filled under the non-zero rule, for raster output, computed
// row by row in time linear in the edges crossing each row. Each sub-row's crossings keep
// their order from the sub-row before, so putting them in order again moves few; where many
// cross over a narrow span (a self-crossing polygon of many thousands of points crosses every
// row thousands of times, and ordering them would cost their crossings squared) they are
// counted at fixed sample positions instead.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "host/render/canvas.h"

namespace qdw::host {

class Coverage {
 public:
  // Shapes are met within [0, width) x [0, height) of device space (pixels). Without
  // antialiasing a pixel is in or out by its centre.
  Coverage(int width, int height, bool antialias);

  // One closed contour; the contours added before a Sweep fill together.
  void AddContour(const DPoint* points, std::size_t count);
  std::size_t EdgeCount() const { return edges_.size(); }
  bool Empty() const { return edges_.empty(); }

  // Hands each covered run of pixels to paint(y, x0, x1, alpha), alpha holding x1 - x0 values
  // of 0 to 255, and forgets the shapes.
  template <class Paint>
  void Sweep(Paint&& paint) {
    SweepRows([](void* p, int y, int x0, int x1, const std::uint8_t* alpha) { (*static_cast<std::remove_reference_t<Paint>*>(p))(y, x0, x1, alpha);
    },
              &paint);
  }

 private:
  struct Edge {
    double yTop, yBottom;  // yTop < yBottom
    double xTop, slope;    // x at yTop, dx/dy
    int winding;           // +1 going down, -1 going up
  };
  // An edge crossing the rows being swept, kept apart from the edge list so that a row's
  // crossings are read in one sweep of memory.
  struct Active {
    double base, slope;  // x = base + y * slope
    double yBottom;
    float x;  // where it crosses the sub-row
    int winding;
  };
  using PaintFn = void (*)(void*, int, int, int, const std::uint8_t*);

  void AddEdge(DPoint a, DPoint b);
  void SweepRows(PaintFn paint, void* closure);
  void CoverSpan(double x0, double x1, float weight);
  bool Order();
  void CountDensely(std::size_t samples, float weight);
  std::size_t StartRow(const Edge& e) const {
    return static_cast<std::size_t>(std::clamp(e.yTop, 0.0, static_cast<double>(height_)));
  }

  int width_, height_;
  bool antialias_;
  int subRows_;
  std::vector<Edge> edges_;
  // Scratch of a sweep, kept between sweeps.
  std::vector<Edge> sorted_;
  std::vector<std::uint32_t> rowStarts_;
  std::vector<Active> active_;  // in order of x where ordered_
  bool ordered_ = true;
  std::vector<std::uint32_t> pending_;
  std::vector<std::int32_t> counts_;  // dense winding deltas per sample position
  std::vector<float> cover_;          // this row's coverage per pixel
  std::vector<std::uint8_t> alpha_;
  int touchedFrom_ = 0, touchedTo_ = -1;  // pixels this row's spans reached
};

}  // namespace qdw::host
