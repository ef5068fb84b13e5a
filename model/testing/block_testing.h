// Test items for blocks: a plain geometry whose rect, polygon and answers a test sets, and that
// counts what a block asks of it. Not savable: blocks write it as a null entry.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "blocks/geo_block_core.h"
#include "core/geometry_core.h"
#include "platform/com_object.h"

namespace model::testing {

// Tests set the public fields to choose the answers and read the counters to see which calls were
// made. Each counter goes up before its call can fail, so failed requests are counted too.
class FakeItem final : public platform::ComObject<FakeItem, GeometryCore<FakeItem, IGeometry>> {
 public:
  static constexpr bool kIsCurve = false;

  static ComPtr<IGeometry> Make(Rect rect = {}, std::vector<Vector2D> points = {}) {
    ComPtr<IGeometry> item;
    Create(item.Put());
    // Create returns the object through its interface; the cast back is valid because this class
    // made it.
    auto* self = static_cast<FakeItem*>(item.Get());
    self->rect = rect;
    self->points = std::move(points);
    return item;
  }
  // Valid only for items created by Make: the cast is unchecked and would misread any other
  // geometry.
  static FakeItem* Of(const ComPtr<IGeometry>& item) { return static_cast<FakeItem*>(item.Get()); }

  HRESULT STDMETHODCALLTYPE GetBoundingRect(Rect* out) override {
    ++rectCalls;
    // Set rectResult to a failure code to see how a block handles an item without a rect; *out is
    // not written then.
    if (FAILED(rectResult)) return rectResult;
    *out = rect;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBoundingPolygon(IBoundingPolygon** out) override {
    ++polygonCalls;
    ComPtr<IBoundingPolygon> polygon;
    HRESULT hr = detail::NewPolygon(points, &polygon);
    *out = polygon.Detach();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Translate(Vector2D by) override {
    // Adds up the offsets and leaves rect and points where they are. Two calls with (1, 2) give
    // moved (2, 4) and translateCalls 2.
    moved.x += by.x;
    moved.y += by.y;
    ++translateCalls;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDegenerate(LONG* out) override {
    *out = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UpdateFromGeoBlock(IUnknown* block) override {
    ++updateCalls;
    return UpdateFromBlock(block);
  }

  Rect rect{};
  HRESULT rectResult = S_OK;
  std::vector<Vector2D> points;
  Vector2D moved{};
  int rectCalls = 0;
  int polygonCalls = 0;
  int translateCalls = 0;
  int updateCalls = 0;
};

inline Rect MakeRect(double x0, double y0, double x1, double y1) { return {{x0, y0, 0}, {x1, y1, 0}}; }

// x and y may differ by the few units in the last place that EXPECT_DOUBLE_EQ allows, while z must
// equal zero.
inline void ExpectRect(const Rect& r, double x0, double y0, double x1, double y1) {
  EXPECT_DOUBLE_EQ(r.leftTopNear.x, x0);
  EXPECT_DOUBLE_EQ(r.leftTopNear.y, y0);
  EXPECT_DOUBLE_EQ(r.rightBottomFar.x, x1);
  EXPECT_DOUBLE_EQ(r.rightBottomFar.y, y1);
  EXPECT_EQ(r.leftTopNear.z, 0.0);
  EXPECT_EQ(r.rightBottomFar.z, 0.0);
}

// The vertices of a polygon, in order.
inline std::vector<std::pair<double, double>> Vertices(IBoundingPolygon* polygon) {
  // Pairs are used because they compare with ==, so a test can match the whole list at once, order
  // included.
  std::vector<std::pair<double, double>> out;
  int size = 0;
  polygon->GetSize(&size);
  for (int i = 0; i < size; ++i) {
    Vector2D p{};
    polygon->GetPoint(i, &p);
    out.emplace_back(p.x, p.y);
  }
  return out;
}

}  // namespace model::testing
