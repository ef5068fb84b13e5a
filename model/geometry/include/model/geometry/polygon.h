// A convex polygon in the plane of a sheet that bounds a geometry more tightly than its
// bounding rect. The operations build it counter-clockwise (y up), starting at the rightmost,
// then lowest vertex. The bounding rect and the indices of the extreme vertices are computed
// lazily and cached; the stale flag says the cache must be recomputed before use.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "orvexqdw/types.h"

namespace geometry {

class Polygon {
 public:
  // Vertices (x1, y0), (x1, y1), (x0, y1), (x0, y0); rect and indices set, flag cleared.
  void InitWithRect(const Rect& rect);
  // The convex hull of `points`; the flag is set.
  void InitWithPoints(std::span<const Vector2D> points);
  // Takes `points` as they stand, without building a hull; the flag is set. For vertex lists
  // read from another polygon.
  void SetPoints(std::vector<Vector2D> points);

  // Boundary contact counts where an extreme vertex of one lies on the other.
  bool DoesIntersect(const Polygon& other) const;
  bool DoesContain(const Polygon& other) const;
  // Boundary inclusive; logarithmic in the number of vertices.
  bool HasPoint(const Vector2D& point) const;
  // The cached rect, recomputed first when stale; all zeros for no vertices.
  Rect GetBoundingRect() const;
  // Signed: positive for counter-clockwise vertices.
  double GetArea() const;
  // Each vertex moved by `amount` along the bisector away from its neighbours (a rect is
  // grown by `amount` on every side); negative amounts move inward.
  Polygon GetExpanded(double amount) const;
  // The hull of both polygons, merged in linear time. When one is empty the result is a copy
  // of the other (the object model hands out the other object itself).
  Polygon GetUnion(const Polygon& other) const;

  int GetSize() const { return static_cast<int>(vertices_.size()); }
  // Nothing for an index outside 0 to size - 1.
  std::optional<Vector2D> GetPoint(int index) const;
  // The live vertex list.
  const std::vector<Vector2D>& GetPoints() const { return vertices_; }

  // Maps every vertex as (x, y, 0); sets the flag; the hull is not rebuilt.
  void Transform(const Matrix& transform);
  // Moves the vertices and the cached rect; the flag and the indices keep their values.
  void Translate(const Vector2D& direction);

  // Index of a vertex with minimum x, maximum x, maximum y, minimum y; -1 for no vertices.
  int GetLeftIndex() const;
  int GetRightIndex() const;
  int GetTopIndex() const;
  int GetBottomIndex() const;

  bool IsStale() const { return stale_; }

 private:
  std::vector<Vector2D> vertices_;
  // The cache below is refreshed by the const queries that need it.
  mutable Rect rect_{};
  mutable int left_ = -1;
  mutable int right_ = -1;
  mutable int top_ = -1;
  mutable int bottom_ = -1;
  // Vertex order, kept with the rect so that the tests stay right after a mirroring Transform.
  mutable bool clockwise_ = false;
  mutable bool stale_ = true;
};

}  // namespace geometry
