#include "model/geometry/polygon.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <utility>

#include "model/geometry/matrix.h"
#include "model/geometry/rect.h"

namespace geometry {
namespace {

Vector2D Sub(const Vector2D& a, const Vector2D& b) {
  return Vector2D{a.x - b.x, a.y - b.y};
}
Vector2D Add(const Vector2D& a, const Vector2D& b) {
  return Vector2D{a.x + b.x, a.y + b.y};
}
double Cross(const Vector2D& a, const Vector2D& b) {
  return a.x * b.y - a.y * b.x;
}
double LengthSquared(const Vector2D& a) {
  return a.x * a.x + a.y * a.y;
}
double Length(const Vector2D& a) {
  return std::sqrt(LengthSquared(a));
}
bool SamePoint(const Vector2D& a, const Vector2D& b) {
  return a.x == b.x && a.y == b.y;
}
bool IsFinite(const Vector2D& a) {
  return std::isfinite(a.x) && std::isfinite(a.y);
}

// The hull order of vectors around a pivot: counter-clockwise, the farthest first within one
// direction.
bool ComesBefore(const Vector2D& a, const Vector2D& b) {
  const double c = Cross(a, b);
  if (c > 0) return true;
  return c == 0 && LengthSquared(a) > LengthSquared(b);
}

// Merges two runs, read through `first(i)` and `second(j)`, into `out`; an element of the
// second run goes first only when it comes strictly before the next one of the first. Bounded
// by the run sizes, whatever the order answers.
template <class First, class Second>
void MergeRuns(std::size_t firstSize, First first, std::size_t secondSize, Second second,
               Vector2D* out) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < firstSize && j < secondSize) {
    *out++ = ComesBefore(second(j), first(i)) ? second(j++) : first(i++);
  }
  while (i < firstSize) *out++ = first(i++);
  while (j < secondSize) *out++ = second(j++);
}

void MergeRuns(std::span<const Vector2D> first, std::span<const Vector2D> second, Vector2D* out) {
  MergeRuns(
      first.size(), [&](std::size_t i) -> const Vector2D& { return first[i]; }, second.size(),
      [&](std::size_t j) -> const Vector2D& { return second[j]; }, out);
}

// A stable merge sort in hull order. Cross products of nearly parallel, huge or non-finite
// vectors need not form a strict weak order, on which std::sort may read out of bounds; this
// sort stays in bounds and only misorders such vectors.
void SortInHullOrder(std::vector<Vector2D>& v) {
  constexpr std::size_t kRun = 16;
  const std::size_t n = v.size();
  for (std::size_t start = 0; start < n; start += kRun) {
    const std::size_t end = std::min(n, start + kRun);
    for (std::size_t i = start + 1; i < end; ++i) {
      const Vector2D x = v[i];
      std::size_t j = i;
      for (; j > start && ComesBefore(x, v[j - 1]); --j) v[j] = v[j - 1];
      v[j] = x;
    }
  }
  if (n <= kRun) return;
  std::vector<Vector2D> buffer(n);
  for (std::size_t width = kRun; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(n, lo + width);
      const std::size_t hi = std::min(n, lo + 2 * width);
      MergeRuns({v.data() + lo, mid - lo}, {v.data() + mid, hi - mid}, buffer.data() + lo);
    }
    v.swap(buffer);
  }
}

// Sorts the vectors from a pivot to the vertices of a convex polygon that does not contain
// the pivot in its interior, in linear time: seen from the pivot the cyclic list rises from its
// first element in hull order to its last and falls back, so the rising run and the reversed
// falling run are merged.
std::vector<Vector2D> SortConvexRun(const std::vector<Vector2D>& b) {
  const std::size_t m = b.size();
  if (m < 2) return b;
  std::size_t first = 0;
  for (std::size_t i = 1; i < m; ++i) {
    if (ComesBefore(b[i], b[first])) first = i;
  }
  // The list rotated to start at `first`.
  const auto rotated = [&](std::size_t r) -> const Vector2D& {
    const std::size_t i = first + r;
    return b[i < m ? i : i - m];
  };
  std::size_t last = 0;  // the earliest on a tie, as `first`
  for (std::size_t r = 1; r < m; ++r) {
    if (ComesBefore(rotated(last), rotated(r))) last = r;
  }
  std::vector<Vector2D> sorted(m);
  MergeRuns(
      last, rotated, m - last, [&](std::size_t k) -> const Vector2D& { return rotated(m - 1 - k); },
      sorted.data());
  return sorted;
}

// Drops all but the first of each direction, keeps the left turns and moves the result back
// to sheet coordinates. `ordered` holds the vectors from `pivot`, in hull order.
std::vector<Vector2D> ScanFromPivot(const Vector2D& pivot, std::span<const Vector2D> ordered) {
  std::vector<Vector2D> hull;
  hull.reserve(ordered.size() + 1);
  hull.push_back(Vector2D{0.0, 0.0});  // the pivot; with three vertices or more it is never `a`
  const Vector2D* lastKept = nullptr;
  for (const Vector2D& v : ordered) {
    if (lastKept != nullptr && Cross(v, *lastKept) == 0) continue;
    lastKept = &v;
    while (hull.size() >= 3) {
      const Vector2D& a = hull[hull.size() - 2];
      const Vector2D& b = hull.back();
      if (Cross(Sub(b, a), Sub(v, a)) > 0) break;
      hull.pop_back();
    }
    hull.push_back(v);
  }
  hull[0] = pivot;
  for (std::size_t i = 1; i < hull.size(); ++i) hull[i] = Add(hull[i], pivot);
  return hull;
}

Rect BoxAroundTwo(const Vector2D& a, const Vector2D& b) {
  return Union(TinyBox(a), TinyBox(b));
}

}  // namespace

void Polygon::InitWithRect(const Rect& rect) {
  // Each axis is ordered first, so that a rect passed with swapped corners still gives a
  // counter-clockwise polygon whose extreme indices hold.
  const double x0 = std::min(rect.leftTopNear.x, rect.rightBottomFar.x);
  const double x1 = std::max(rect.leftTopNear.x, rect.rightBottomFar.x);
  const double y0 = std::min(rect.leftTopNear.y, rect.rightBottomFar.y);
  const double y1 = std::max(rect.leftTopNear.y, rect.rightBottomFar.y);
  vertices_ = {{x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  rect_ = RectFromCorners(vertices_[3], vertices_[1]);
  right_ = 0;
  top_ = 1;
  left_ = 2;
  bottom_ = 3;
  clockwise_ = false;
  stale_ = false;
}

void Polygon::InitWithPoints(std::span<const Vector2D> input) {
  // A point with a non-finite coordinate is no point of the plane; it is left out.
  std::vector<Vector2D> finiteOnly;
  std::span<const Vector2D> points = input;
  if (!std::all_of(input.begin(), input.end(), IsFinite)) {
    std::copy_if(input.begin(), input.end(), std::back_inserter(finiteOnly), IsFinite);
    points = finiteOnly;
  }

  vertices_.clear();
  const std::size_t n = points.size();
  if (n == 1) {
    InitWithRect(TinyBox(points[0]));
  } else if (n == 2) {
    InitWithRect(BoxAroundTwo(points[0], points[1]));
  } else if (n >= 3) {
    // Rightmost, then lowest point. The best x starts below every finite x rather than at a
    // fixed large negative value, so that points all lying far left still find theirs.
    Vector2D pivot = points[0];
    double bestX = -std::numeric_limits<double>::infinity();
    for (const Vector2D& p : points) {
      if (p.x > bestX || (p.x == bestX && p.y <= pivot.y)) {
        pivot = p;
        bestX = p.x;
      }
    }
    std::vector<Vector2D> vectors;
    vectors.reserve(n);
    for (const Vector2D& p : points) {
      if (!SamePoint(p, pivot)) vectors.push_back(Sub(p, pivot));
    }
    if (vectors.empty()) {
      InitWithRect(TinyBox(pivot));
    } else {
      SortInHullOrder(vectors);
      std::vector<Vector2D> hull = ScanFromPivot(pivot, vectors);
      if (hull.size() == 2) {
        InitWithRect(BoxAroundTwo(hull[0], hull[1]));
      } else {
        vertices_ = std::move(hull);
      }
    }
  }
  stale_ = true;
}

void Polygon::SetPoints(std::vector<Vector2D> points) {
  vertices_ = std::move(points);
  stale_ = true;
}

Rect Polygon::GetBoundingRect() const {
  if (!stale_) return rect_;
  const std::size_t n = vertices_.size();
  if (n == 0) {
    rect_ = Rect{};
    left_ = right_ = top_ = bottom_ = -1;
    clockwise_ = false;
    return rect_;
  }
  const std::vector<Vector2D>& p = vertices_;
  int left = -1;
  int right = -1;
  int top = -1;
  int bottom = -1;
  for (std::size_t i = 0; i < n; ++i) {
    const Vector2D dPrev = Sub(p[i], p[(i + n - 1) % n]);
    const Vector2D dNext = Sub(p[(i + 1) % n], p[i]);
    if (dPrev.x < 0 && dNext.x >= 0) {
      left = static_cast<int>(i);
    } else if (dPrev.x > 0 && dNext.x <= 0) {
      right = static_cast<int>(i);
    }
    if (dPrev.y < 0 && dNext.y >= 0) {
      bottom = static_cast<int>(i);
    } else if (dPrev.y > 0 && dNext.y <= 0) {
      top = static_cast<int>(i);
    }
  }
  // On a convex polygon the turning points above are the extremes. A side with no turning
  // point (all vertices share one x or y), or whose turning point is only a local extreme of a
  // list that is not convex, takes the first vertex that attains the extreme.
  int minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const int k = static_cast<int>(i);
    if (p[i].x < p[minX].x) minX = k;
    if (p[i].x > p[maxX].x) maxX = k;
    if (p[i].y < p[minY].y) minY = k;
    if (p[i].y > p[maxY].y) maxY = k;
  }
  left_ = left >= 0 && p[left].x == p[minX].x ? left : minX;
  right_ = right >= 0 && p[right].x == p[maxX].x ? right : maxX;
  bottom_ = bottom >= 0 && p[bottom].y == p[minY].y ? bottom : minY;
  top_ = top >= 0 && p[top].y == p[maxY].y ? top : maxY;
  rect_ = RectFromCorners(Vector2D{p[left_].x, p[bottom_].y}, Vector2D{p[right_].x, p[top_].y});
  // The orientation is taken from vectors relative to p[0]: the shoelace sum of absolute
  // coordinates loses the sign of a tiny box far from the origin to rounding.
  double turn = 0.0;
  for (std::size_t i = 1; i + 1 < n; ++i) turn += Cross(Sub(p[i], p[0]), Sub(p[i + 1], p[0]));
  clockwise_ = turn < 0;
  stale_ = false;
  return rect_;
}

int Polygon::GetLeftIndex() const {
  GetBoundingRect();
  return left_;
}
int Polygon::GetRightIndex() const {
  GetBoundingRect();
  return right_;
}
int Polygon::GetTopIndex() const {
  GetBoundingRect();
  return top_;
}
int Polygon::GetBottomIndex() const {
  GetBoundingRect();
  return bottom_;
}

std::optional<Vector2D> Polygon::GetPoint(int index) const {
  if (index < 0 || index >= GetSize()) return std::nullopt;
  return vertices_[static_cast<std::size_t>(index)];
}

double Polygon::GetArea() const {
  const std::size_t n = vertices_.size();
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Vector2D& a = vertices_[i];
    const Vector2D& b = vertices_[(i + 1) % n];
    sum += a.x * b.y - b.x * a.y;
  }
  return 0.5 * sum;
}

bool Polygon::HasPoint(const Vector2D& t) const {
  const std::size_t n = vertices_.size();
  if (n == 0) return false;
  const Rect r = GetBoundingRect();
  if (t.x < r.leftTopNear.x || t.x > r.rightBottomFar.x || t.y < r.leftTopNear.y ||
      t.y > r.rightBottomFar.y) {
    return false;
  }
  // Fewer than three vertices enclose nothing.
  if (n < 3) return false;
  // A clockwise list (after a mirroring Transform) is walked backwards from p[0], which makes
  // it counter-clockwise for the tests below.
  const auto at = [&](std::size_t i) -> const Vector2D& {
    return vertices_[clockwise_ ? (n - i) % n : i];
  };
  const Vector2D& p0 = vertices_[0];
  const Vector2D v = Sub(t, p0);
  if (Cross(v, Sub(at(1), p0)) > 0) return false;
  if (Cross(v, Sub(p0, at(n - 1))) > 0) return false;
  if (n == 3) return Cross(Sub(at(2), at(1)), Sub(t, at(1))) >= 0;
  // Bisection of the fan around p[0]; hi - lo shrinks on every round.
  std::size_t lo = 1;
  std::size_t hi = n - 1;
  for (;;) {
    const std::size_t mid = (lo + hi) / 2;
    if (Cross(v, Sub(at(mid), p0)) >= 0) {
      hi = mid;
    } else {
      lo = mid;
    }
    if (Cross(Sub(at(hi), at(lo)), Sub(t, at(lo))) >= 0) return true;
    if (hi - lo == 1) return false;
  }
}

namespace {

// True when no vertex of `others` lies strictly on the inner side of some edge of `edges`
// (left of it for a counter-clockwise list, right for a clockwise one).
bool SeparatedByAnEdgeOf(const std::vector<Vector2D>& edges, bool clockwise,
                         const std::vector<Vector2D>& others) {
  const std::size_t n = edges.size();
  const double inner = clockwise ? -1.0 : 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Vector2D& from = edges[i];
    const Vector2D along = Sub(edges[(i + 1) % n], from);
    const bool anyInside = std::any_of(others.begin(), others.end(), [&](const Vector2D& q) {
      return inner * Cross(along, Sub(q, from)) > 0;
    });
    if (!anyInside) return true;
  }
  return false;
}

}  // namespace

bool Polygon::DoesIntersect(const Polygon& other) const {
  // An empty polygon has no extreme vertex to test and meets nothing.
  if (vertices_.empty() || other.vertices_.empty()) return false;
  const Rect a = GetBoundingRect();
  const Rect b = other.GetBoundingRect();
  const double ax0 = a.leftTopNear.x, ay0 = a.leftTopNear.y;
  const double ax1 = a.rightBottomFar.x, ay1 = a.rightBottomFar.y;
  const double bx0 = b.leftTopNear.x, by0 = b.leftTopNear.y;
  const double bx1 = b.rightBottomFar.x, by1 = b.rightBottomFar.y;
  if (bx0 > ax1 || bx1 < ax0 || by0 > ay1 || by1 < ay0) return false;
  // Rects that cross like a plus sign: each polygon runs from one side of the other's rect
  // to the opposite side, so their paths must cross.
  if ((ay0 < by0 && by1 < ay1 && bx0 < ax0 && ax1 < bx1) ||
      (by0 < ay0 && ay1 < by1 && ax0 < bx0 && bx1 < ax1)) {
    return true;
  }
  const auto vertexOf = [](const Polygon& p, int index) {
    return p.vertices_[static_cast<std::size_t>(index)];
  };
  if (other.HasPoint(vertexOf(*this, left_))) return true;
  if (HasPoint(vertexOf(other, other.GetLeftIndex()))) return true;
  if (other.HasPoint(vertexOf(*this, right_))) return true;
  if (HasPoint(vertexOf(other, other.GetRightIndex()))) return true;
  if (top_ != left_ && top_ != right_ && other.HasPoint(vertexOf(*this, top_))) return true;
  if (bottom_ != left_ && bottom_ != right_ && other.HasPoint(vertexOf(*this, bottom_))) {
    return true;
  }
  if (SeparatedByAnEdgeOf(vertices_, clockwise_, other.vertices_)) return false;
  if (SeparatedByAnEdgeOf(other.vertices_, other.clockwise_, vertices_)) return false;
  return true;
}

bool Polygon::DoesContain(const Polygon& other) const {
  const Rect a = GetBoundingRect();
  const Rect b = other.GetBoundingRect();
  if (!SameRect(Union(a, b), a)) return false;
  const double bx0 = b.leftTopNear.x, by0 = b.leftTopNear.y;
  const double bx1 = b.rightBottomFar.x, by1 = b.rightBottomFar.y;
  if (HasPoint({bx0, by0}) && HasPoint({bx1, by1}) && HasPoint({bx0, by1}) &&
      HasPoint({bx1, by0})) {
    return true;
  }
  return std::all_of(other.vertices_.begin(), other.vertices_.end(),
                     [&](const Vector2D& q) { return HasPoint(q); });
}

Polygon Polygon::GetExpanded(double amount) const {
  Polygon result;
  const std::vector<Vector2D>& p = vertices_;
  const std::size_t n = p.size();
  if (n == 4 && p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y) {
    // Grown from the vertices rather than the cached rect: the rect of a box whose corners
    // coincide is all zeros and would move the box to the origin.
    const double x0 = std::min(p[0].x, p[2].x);
    const double x1 = std::max(p[0].x, p[2].x);
    const double y0 = std::min(p[0].y, p[1].y);
    const double y1 = std::max(p[0].y, p[1].y);
    result.InitWithRect(Rect{{x0 - amount, y0 - amount, 0.0}, {x1 + amount, y1 + amount, 0.0}});
    return result;
  }
  result.vertices_ = p;
  if (n < 2) return result;
  GetBoundingRect();  // for the vertex order

  // Runs of coincident consecutive vertices move together: their neighbours are the nearest
  // vertices at a nonzero distance on either side. With no such vertex, nothing moves.
  std::size_t start = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (Length(Sub(p[i], p[(i + n - 1) % n])) > 0) {
      start = i;
      break;
    }
  }
  if (start == n) return result;
  std::vector<std::size_t> groupStart;  // first vertex of each run, in cyclic order from `start`
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (start + k) % n;
    if (k == 0 || Length(Sub(p[i], p[groupStart.back()])) > 0) groupStart.push_back(i);
  }
  const std::size_t groups = groupStart.size();
  if (groups < 2) return result;
  const double outward = clockwise_ ? -1.0 : 1.0;
  for (std::size_t g = 0; g < groups; ++g) {
    const Vector2D& prev = p[groupStart[(g + groups - 1) % groups]];
    const Vector2D& next = p[groupStart[(g + 1) % groups]];
    const std::size_t runEnd = g + 1 < groups ? groupStart[g + 1] : start;
    for (std::size_t i = groupStart[g]; i != runEnd; i = (i + 1) % n) {
      const Vector2D toPrev = Sub(p[i], prev);
      const Vector2D toNext = Sub(p[i], next);
      const double lenPrev = Length(toPrev);
      const double lenNext = Length(toNext);
      if (!(lenPrev > 0) || !(lenNext > 0)) continue;
      const Vector2D a{toPrev.x / lenPrev, toPrev.y / lenPrev};
      const Vector2D b{toNext.x / lenNext, toNext.y / lenNext};
      Vector2D c = Add(a, b);
      double lenC = Length(c);
      // At a straight angle (or one too close to it for c to have a direction) the vertex
      // moves along the outward normal of its edges instead.
      if (lenC < 1e-9) {
        c = Vector2D{-b.y * outward, b.x * outward};
        lenC = 1.0;
      }
      result.vertices_[i] = Vector2D{p[i].x + c.x * amount / lenC, p[i].y + c.y * amount / lenC};
    }
  }
  return result;
}

Polygon Polygon::GetUnion(const Polygon& other) const {
  if (vertices_.empty()) return other;
  if (other.vertices_.empty()) return *this;

  // Each vertex list is read counter-clockwise from its rightmost, then lowest vertex. For
  // the counter-clockwise lists the operations build, that is the vertex at the right index; a
  // clockwise list (after a mirroring Transform) is read backwards, so the merge below gets
  // both lists in hull order.
  struct Walk {
    const std::vector<Vector2D>* list;
    std::size_t start;
    bool backwards;
    std::size_t size() const { return list->size(); }
    const Vector2D& at(std::size_t k) const {
      const std::size_t n = list->size();
      if (backwards) return (*list)[start >= k ? start - k : start + n - k];
      return (*list)[start + k < n ? start + k : start + k - n];
    }
  };
  const auto walkOf = [](const Polygon& polygon) {
    polygon.GetBoundingRect();
    const std::vector<Vector2D>& list = polygon.vertices_;
    std::size_t first = 0;
    for (std::size_t i = 1; i < list.size(); ++i) {
      if (list[i].x > list[first].x || (list[i].x == list[first].x && list[i].y < list[first].y)) {
        first = i;
      }
    }
    return Walk{&list, first, polygon.clockwise_};
  };
  Walk a = walkOf(*this);
  Walk b = walkOf(other);
  // The pivot is the rightmost, then lowest of the two starts, as for a hull: all other
  // vertices then lie within half a turn counter-clockwise from straight up.
  const Vector2D& a0 = a.at(0);
  const Vector2D& b0 = b.at(0);
  if (!(a0.x > b0.x || (a0.x == b0.x && a0.y < b0.y))) std::swap(a, b);
  const Vector2D pivot = a.at(0);

  // Copies of the pivot are dropped from both lists: a zero vector has no direction.
  std::vector<Vector2D> fromA;
  fromA.reserve(a.size());
  for (std::size_t k = 1; k < a.size(); ++k) {
    if (!SamePoint(a.at(k), pivot)) fromA.push_back(Sub(a.at(k), pivot));
  }
  std::vector<Vector2D> fromB;
  fromB.reserve(b.size());
  for (std::size_t k = 0; k < b.size(); ++k) {
    if (!SamePoint(b.at(k), pivot)) fromB.push_back(Sub(b.at(k), pivot));
  }
  fromB = SortConvexRun(fromB);
  std::vector<Vector2D> merged(fromA.size() + fromB.size());
  MergeRuns(fromA, fromB, merged.data());

  Polygon result;
  result.vertices_ = ScanFromPivot(pivot, merged);
  return result;
}

void Polygon::Transform(const Matrix& transform) {
  for (Vector2D& v : vertices_) v = Apply(transform, v);
  stale_ = true;
}

void Polygon::Translate(const Vector2D& direction) {
  for (Vector2D& v : vertices_) v = Add(v, direction);
  rect_ = geometry::Translate(rect_, Vector3D{direction.x, direction.y, 0.0});
}

}  // namespace geometry
