#include "stroke_raster.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace qdw::host {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTolerance = 0.1;  // device units an arc's chords may stray from it
// Points closer than this to the last one kept are passed over: the strokes of small texts
// come with many, and leaving them out moves no edge visibly.
constexpr double kNearPoint = 0.2;

bool Finite(DPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool Near(DPoint a, DPoint b) { return std::fabs(a.x - b.x) < kNearPoint && std::fabs(a.y - b.y) < kNearPoint; }

}  // namespace

StrokeRaster::StrokeRaster(int width, int height, bool antialias)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), antialias_(antialias), firstRow_(height_),
      lastRow_(-1) {}

void StrokeRaster::AddSegment(DPoint a, DPoint b, double half, bool roundA, bool roundB) {
  if (!Finite(a) || !Finite(b) || !(half > 0) || !std::isfinite(half)) return;
  // A stroke thinner than a device unit is drawn one unit wide at that fraction of its strength,
  // as its area would cover the pixels it crosses.
  const double radius = std::max(half, 0.5);
  const double strength = std::min(1.0, 2 * half);
  // Pixels whose centres lie within this of the segment can be covered.
  const double reach = radius + (antialias_ ? 0.5 : 0);
  // Cut to the page and a margin beyond the reach: the ends cut off lie where nothing shows,
  // and what is left is small enough for the distances to be taken in single precision.
  {
    const double margin = reach + 2, dx = b.x - a.x, dy = b.y - a.y;
    double t0 = 0, t1 = 1;
    for (auto [p, d, hi] : {std::tuple{a.x, dx, width_ + margin}, std::tuple{a.y, dy, height_ + margin}}) {
      if (d == 0) {
        if (p < -margin || p > hi) return;
        continue;
      }
      double u0 = (-margin - p) / d, u1 = (hi - p) / d;
      if (u0 > u1) std::swap(u0, u1);
      t0 = std::max(t0, u0), t1 = std::min(t1, u1);
    }
    if (t0 > t1) return;
    if (t0 > 0) roundA = false;  // the cut ends draw nothing within the page either way
    if (t1 < 1) roundB = false;
    const DPoint from{a.x + dx * t0, a.y + dy * t0}, to{a.x + dx * t1, a.y + dy * t1};
    a = from, b = to;
  }
  const double dx = b.x - a.x, dy = b.y - a.y, length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0) && !roundA && !roundB) return;
  const int y0 = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - reach)));
  const int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(std::max(a.y, b.y) + reach)));
  if (y0 > y1 || width_ == 0) return;
  if (cover_.empty()) {
    cover_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
    from_.assign(static_cast<std::size_t>(height_), width_);
    to_.assign(static_cast<std::size_t>(height_), -1);
  }
  const double ux = length > 0 ? dx / length : 1, uy = length > 0 ? dy / length : 0;
  for (int y = y0; y <= y1; ++y) {
    const double py = y + 0.5;
    // The part of the segment within reach of this row, widened by the reach.
    double lo, hi;
    if (std::fabs(dy) > 1e-12) {
      double t0 = (py - reach - a.y) / dy, t1 = (py + reach - a.y) / dy;
      if (t0 > t1) std::swap(t0, t1);
      t0 = std::max(t0, 0.0), t1 = std::min(t1, 1.0);
      if (t0 > t1) continue;
      lo = std::min(a.x + dx * t0, a.x + dx * t1), hi = std::max(a.x + dx * t0, a.x + dx * t1);
    } else {
      if (std::fabs(py - a.y) > reach) continue;
      lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
    }
    const int x0 = std::max(0, static_cast<int>(std::floor(lo - reach)));
    const int x1 = std::min(width_ - 1, static_cast<int>(std::ceil(hi + reach)));
    if (x0 > x1) continue;
    std::uint8_t* row = cover_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    // Distance to the segment: to its nearest point, where a round end takes the nearest point
    // of its end; past a butt end, across the segment's line, with the coverage falling off
    // within half a unit along it. In single precision, plenty for distances of a few units.
    const float vy = static_cast<float>(py - a.y), ax = static_cast<float>(a.x);
    const float ux1 = static_cast<float>(ux), uy1 = static_cast<float>(uy), span = static_cast<float>(length);
    const float lowT = roundA ? 0.0f : -1e30f, highT = roundB ? span : 1e30f;
    const float edge = static_cast<float>(radius + 0.5), inside = static_cast<float>(radius);
    const float scale = static_cast<float>(255 * strength);
    const bool butt = !roundA || !roundB;
    for (int x = x0; x <= x1; ++x) {
      const float vx = static_cast<float>(x) + 0.5f - ax;
      const float t = vx * ux1 + vy * uy1;  // along the segment from a
      const float tc = std::clamp(t, lowT, highT);
      const float ex = vx - tc * ux1, ey = vy - tc * uy1;
      const float d = std::sqrt(ex * ex + ey * ey);
      float cover = antialias_ ? std::clamp(edge - d, 0.0f, 1.0f) : d <= inside ? 1.0f : 0.0f;
      if (butt) {
        const float along = std::min(roundA ? 1.0f : t + 0.5f, roundB ? 1.0f : span - t + 0.5f);
        cover *= antialias_ ? std::clamp(along, 0.0f, 1.0f) : along > 0.5f ? 1.0f : 0.0f;
      }
      const auto value = static_cast<std::uint8_t>(cover * scale + 0.5f);
      row[x] = std::max(row[x], value);
    }
    {
      from_[static_cast<std::size_t>(y)] = std::min(from_[static_cast<std::size_t>(y)], x0);
      to_[static_cast<std::size_t>(y)] = std::max(to_[static_cast<std::size_t>(y)], x1);
      firstRow_ = std::min(firstRow_, y), lastRow_ = std::max(lastRow_, y);
    }
  }
}

void StrokeRaster::AddPiece(const DPoint* p, std::size_t count, bool closed, double half, bool roundCaps) {
  // Runs of near points draw as one; the last point stays where it is.
  dash_.clear();
  for (std::size_t i = 0; i < count; ++i)
    if (dash_.empty() || !Near(p[i], dash_.back())) dash_.push_back(p[i]);
  if (count > 1 && (p[count - 1].x != dash_.back().x || p[count - 1].y != dash_.back().y)) {
    if (dash_.size() > 1) dash_.back() = p[count - 1];
    else dash_.push_back(p[count - 1]);
  }
  const std::size_t n = dash_.size();
  if (n == 1) {
    if (roundCaps) AddSegment(dash_[0], dash_[0], half, true, true);  // a dot
    return;
  }
  closed = closed && n > 2;
  const std::size_t segments = closed ? n : n - 1;
  for (std::size_t i = 0; i < segments; ++i)
    AddSegment(dash_[i], dash_[(i + 1) % n], half, closed || i > 0 || roundCaps, closed || i + 1 < segments || roundCaps);
}

void StrokeRaster::AddPolyline(const DPoint* points, std::size_t count, bool closed, double width,
                               const std::vector<double>& dashes) {
  const double half = width / 2;
  if (count == 0 || !(half > 0) || !std::isfinite(half)) return;
  double period = 0;
  bool valid = dashes.size() >= 2;
  for (double d : dashes) valid = valid && d >= 0 && std::isfinite(d), period += d;
  // Dashes finer than a quarter of a device unit show as a solid line.
  if (!valid || !(period >= 0.25)) return AddPiece(points, count, closed, half, dashes.empty() || !valid);

  // Segments are cut at the dash ends. Parts far outside the page only advance the pattern,
  // so a huge segment costs no more than the page's worth of dashes.
  const double margin = width + 1;
  std::size_t index = 0;
  double left = dashes[0];  // of the current dash or gap
  bool on = true;
  std::vector<DPoint> piece;
  auto advance = [&](double distance) {  // through the pattern without drawing
    distance = std::fmod(distance, period);
    while (distance > 0) {
      const double step = std::min(distance, left);
      distance -= step, left -= step;
      if (left <= 0) index = (index + 1) % dashes.size(), left = dashes[index], on = !on;
    }
  };
  auto flush = [&] {
    if (piece.size() >= 2) AddPiece(piece.data(), piece.size(), false, half, false);
    piece.clear();
  };
  const std::size_t segments = closed ? count : count - 1;
  for (std::size_t s = 0; s < segments; ++s) {
    const DPoint a = points[s], b = points[(s + 1) % count];
    const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
    if (!(length > 0) || !std::isfinite(length)) continue;
    // The part of the segment within the page and its margin.
    double t0 = 0, t1 = length;
    auto clipTo = [&](double p, double d, double lo, double hi) {
      if (d == 0) {
        if (p < lo || p > hi) t0 = t1 + 1;
        return;
      }
      double u0 = (lo - p) / d * length, u1 = (hi - p) / d * length;
      if (u0 > u1) std::swap(u0, u1);
      t0 = std::max(t0, u0), t1 = std::min(t1, u1);
    };
    clipTo(a.x, dx, -margin, width_ + margin);
    clipTo(a.y, dy, -margin, height_ + margin);
    if (t0 >= t1) {
      flush();
      advance(length);
      continue;
    }
    if (t0 > 0) flush(), advance(t0);
    auto at = [&](double t) { return DPoint{a.x + dx * t / length, a.y + dy * t / length}; };
    double t = t0;
    if (on && piece.empty()) piece.push_back(at(t));
    while (t1 - t > left) {
      t += left;
      piece.push_back(at(t));  // ends a dash, or starts one
      if (on) flush();
      index = (index + 1) % dashes.size();
      left = dashes[index];
      on = !on;
    }
    left -= t1 - t;
    if (on) piece.push_back(at(t1));
    if (t1 < length) flush(), advance(length - t1);
  }
  if (on) flush();
}

void StrokeRaster::AddArc(const DArc& arc, double width, const std::vector<double>& dashes) {
  if (!std::isfinite(arc.radius) || !std::isfinite(arc.start) || !std::isfinite(arc.sweep) || !Finite(arc.center))
    return;
  const double turn = std::min(std::fabs(arc.sweep), 2 * kPi);
  int steps = 2;
  if (arc.radius > kTolerance)
    steps = std::clamp(static_cast<int>(std::ceil(turn / (2 * std::acos(1 - kTolerance / arc.radius)))), 2, 4096);
  std::vector<DPoint> points;
  points.reserve(static_cast<std::size_t>(steps) + 1);
  const double sweep = std::copysign(turn, arc.sweep);
  for (int i = 0; i <= steps; ++i) {
    const double a = arc.start + sweep * i / steps;
    points.push_back({arc.center.x + arc.radius * std::cos(a), arc.center.y + arc.radius * std::sin(a)});
  }
  AddPolyline(points.data(), points.size(), false, width, dashes);
}

void StrokeRaster::FlushRows(PaintFn paint, void* closure) {
  for (int y = firstRow_; y <= lastRow_; ++y) {
    int& from = from_[static_cast<std::size_t>(y)];
    int& to = to_[static_cast<std::size_t>(y)];
    std::uint8_t* row = cover_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    for (int x = from; x <= to;) {
      if (!row[x]) {
        ++x;
        continue;
      }
      const int start = x;
      while (x <= to && row[x]) ++x;
      paint(closure, y, start, x, row + start);
      std::fill(row + start, row + x, 0);
    }
    from = width_, to = -1;
  }
  firstRow_ = height_, lastRow_ = -1;
}

}  // namespace qdw::host
