#include "coverage.h"

#include <algorithm>
#include <cmath>

namespace qdw::host {
namespace {

// Sub-rows sampled per pixel row when antialiased, and sample positions per pixel across a
// row counted densely.
constexpr int kSubRows = 4;
constexpr int kDenseSamples = 8;
// Crossings of a sub-row from which the row is sampled once.
constexpr std::size_t kBusyRow = 2048;

bool Finite(DPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Points closer than this to the last one kept are passed over: small outlines (the glyphs of
// small texts) come with many, and leaving them out moves no edge visibly.
constexpr double kNearPoint = 0.2;

bool Near(DPoint a, DPoint b) { return std::fabs(a.x - b.x) < kNearPoint && std::fabs(a.y - b.y) < kNearPoint; }

}  // namespace


Coverage::Coverage(int width, int height, bool antialias)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), antialias_(antialias),
      subRows_(antialias ? kSubRows : 1) {}

void Coverage::AddEdge(DPoint a, DPoint b) {
  if (a.y == b.y || !Finite(a) || !Finite(b)) return;
  const bool down = a.y < b.y;
  const DPoint top = down ? a : b, bottom = down ? b : a;
  if (bottom.y <= 0 || top.y >= height_) return;
  edges_.push_back({top.y, bottom.y, top.x, (bottom.x - top.x) / (bottom.y - top.y), down ? 1 : -1});
}


void Coverage::AddContour(const DPoint* points, std::size_t count) {
  if (count < 3) return;
  DPoint kept = points[0];
  for (std::size_t i = 1; i < count; ++i) {
    if (Near(points[i], kept)) continue;
    AddEdge(kept, points[i]);
    kept = points[i];
  }
  AddEdge(kept, points[0]);
}

void Coverage::CoverSpan(double x0, double x1, float weight) {
  if (!antialias_) {
    // Pixels whose centres lie within.
    x0 = std::ceil(std::clamp(x0, 0.0, static_cast<double>(width_)) - 0.5);
    x1 = std::ceil(std::clamp(x1, 0.0, static_cast<double>(width_)) - 0.5);
    const int a = std::max(0, static_cast<int>(x0)), b = std::min(width_, static_cast<int>(x1));
    if (a >= b) return;
    for (int i = a; i < b; ++i) cover_[static_cast<std::size_t>(i)] = 1;
    touchedFrom_ = std::min(touchedFrom_, a), touchedTo_ = std::max(touchedTo_, b - 1);
    return;
  }
  x0 = std::max(x0, 0.0), x1 = std::min(x1, static_cast<double>(width_));
  if (!(x1 > x0)) return;
  const int a = static_cast<int>(x0), b = std::min(static_cast<int>(x1), width_ - 1);
  if (a == b) {
    cover_[static_cast<std::size_t>(a)] += static_cast<float>(x1 - x0) * weight;
  } else {
    cover_[static_cast<std::size_t>(a)] += static_cast<float>(a + 1 - x0) * weight;
    for (int i = a + 1; i < b; ++i) cover_[static_cast<std::size_t>(i)] += weight;
    cover_[static_cast<std::size_t>(b)] += static_cast<float>(std::min(x1 - b, 1.0)) * weight;
  }
  touchedFrom_ = std::min(touchedFrom_, a), touchedTo_ = std::max(touchedTo_, b);
}

// Insertion sort of the active crossings, given up (false) once it has moved more than a few
// times their number: then they were far out of order.
bool Coverage::Order() {
  if (!ordered_) return false;
  std::size_t moves = 0, budget = 4 * active_.size() + 16;
  for (std::size_t i = 1; i < active_.size(); ++i) {
    const Active item = active_[i];
    std::size_t j = i;
    for (; j > 0 && active_[j - 1].x > item.x; --j) active_[j] = active_[j - 1];
    active_[j] = item;
    moves += i - j;
    if (moves > budget) return false;
  }
  return true;
}

// A crossing changes the winding of the samples to its right.
void Coverage::CountDensely(std::size_t samples, float weight) {
  if (counts_.size() != samples + 1) counts_.assign(samples + 1, 0);
  std::size_t first = samples, last = 0;
  for (const Active& c : active_) {
    const double at = std::ceil(static_cast<double>(c.x) * kDenseSamples - 0.5);
    const std::size_t k = static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(samples)));
    counts_[k] += c.winding;
    first = std::min(first, k), last = std::max(last, k);
  }
  int winding = 0;
  std::size_t start = 0;
  for (std::size_t k = first; k <= last; ++k) {
    const int before = winding;
    winding += counts_[k];
    counts_[k] = 0;
    if (before == 0 && winding != 0) start = k;
    else if (before != 0 && winding == 0)
      CoverSpan(static_cast<double>(start) / kDenseSamples, static_cast<double>(k) / kDenseSamples, weight);
  }
}

void Coverage::SweepRows(PaintFn paint, void* closure) {
  if (edges_.empty() || width_ == 0) {
    edges_.clear();
    return;
  }
  // Edges in order of the row they start in (a counting sort); within a row, each sub-row
  // takes those that have begun.
  // Counted over the rows the edges start in only: a small shape on a large page costs no
  // more than its own rows.
  {
    std::size_t first = StartRow(edges_.front()), last = first;
    for (const Edge& e : edges_) first = std::min(first, StartRow(e)), last = std::max(last, StartRow(e));
    rowStarts_.assign(last - first + 2, 0);
    for (const Edge& e : edges_) ++rowStarts_[StartRow(e) - first];
    std::uint32_t total = 0;
    for (std::uint32_t& count : rowStarts_) {
      const std::uint32_t c = count;
      count = total;
      total += c;
    }
    sorted_.resize(edges_.size());
    for (const Edge& e : edges_) sorted_[rowStarts_[StartRow(e) - first]++] = e;
    edges_.swap(sorted_);
  }
  // Left all zero by every sweep (each row's coverage is cleared as it is handed on).
  if (cover_.size() != static_cast<std::size_t>(width_)) cover_.assign(static_cast<std::size_t>(width_), 0.0f);
  touchedFrom_ = width_, touchedTo_ = -1;
  alpha_.resize(static_cast<std::size_t>(width_));
  const std::size_t samples = static_cast<std::size_t>(width_) * kDenseSamples;
  active_.clear();
  pending_.clear();
  ordered_ = true;
  std::size_t next = 0;
  int row = static_cast<int>(StartRow(edges_.front()));
  for (; row < height_; ++row) {
    if (active_.empty() && pending_.empty()) {
      if (next == edges_.size()) break;
      row = std::max(row, static_cast<int>(StartRow(edges_[next])));
      if (row >= height_) break;
    }
    // A row crossed by thousands of edges (a polygon of many self-crossing points) is sampled
    // once, at its middle: its edges blur into one another anyway, and each sample costs
    // all its crossings.
    const int subRows = active_.size() > kBusyRow ? 1 : subRows_;
    const float weight = 1.0f / static_cast<float>(subRows);
    for (int s = 0; s < subRows; ++s) {
      const double y = row + (s + 0.5) / subRows;
      // Edges of this row not yet begun wait in the pending list.
      for (; next < edges_.size() && StartRow(edges_[next]) <= static_cast<std::size_t>(row); ++next)
        pending_.push_back(static_cast<std::uint32_t>(next));
      for (std::size_t i = 0; i < pending_.size();) {
        const Edge& e = edges_[pending_[i]];
        if (e.yTop > y) {
          ++i;
          continue;
        }
        if (e.yBottom > y) active_.push_back({e.xTop - e.yTop * e.slope, e.slope, e.yBottom, 0, e.winding});
        pending_[i] = pending_.back();
        pending_.pop_back();
      }
      // The crossings of this sub-row, in the order of the last one's; edges that ended leave.
      std::size_t kept = 0;
      float lo = 0, hi = 0;
      for (std::size_t i = 0; i < active_.size(); ++i) {
        const Active& e = active_[i];
        if (e.yBottom <= y) continue;
        const float x = static_cast<float>(std::clamp(e.base + y * e.slope, -1.0, width_ + 1.0));
        lo = kept ? std::min(lo, x) : x, hi = kept ? std::max(hi, x) : x;
        active_[kept] = e;
        active_[kept++].x = x;
      }
      active_.resize(kept);
      if (kept == 0) continue;
      // Crossings keep their order from one sub-row to the next but where edges cross, so
      // putting them in order again moves few. Many crossings over a narrow span are counted
      // at fixed sample positions instead, needing no order.
      const double n = static_cast<double>(kept);
      if (n * 4 > (hi - lo) * kDenseSamples + 64) {
        ordered_ = false;
        CountDensely(samples, weight);
        continue;
      }
      if (!Order()) {
        std::sort(active_.begin(), active_.end(), [](const Active& a, const Active& b) { return a.x < b.x; });
      }
      ordered_ = true;
      int winding = 0;
      float start = 0;
      for (const Active& c : active_) {
        const int before = winding;
        winding += c.winding;
        if (before == 0 && winding != 0) start = c.x;
        else if (before != 0 && winding == 0) CoverSpan(start, c.x, weight);
      }
    }
    if (touchedFrom_ > touchedTo_) continue;
    // The covered runs between the first and last pixel touched.
    for (int x = touchedFrom_; x <= touchedTo_;) {
      if (cover_[static_cast<std::size_t>(x)] == 0) {
        ++x;
        continue;
      }
      const int a = x;
      for (; x <= touchedTo_ && cover_[static_cast<std::size_t>(x)] != 0; ++x) {
        float& c = cover_[static_cast<std::size_t>(x)];
        alpha_[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(std::min(c, 1.0f) * 255 + 0.5f);
        c = 0;
      }
      paint(closure, row, a, x, alpha_.data() + a);
    }
    touchedFrom_ = width_, touchedTo_ = -1;
  }
  edges_.clear();
}

}  // namespace qdw::host
