/*
 * Answers IBoundingPolygon calls from one geometry::Polygon held by value and adds the COM side:
 * pointer checks, result codes and new objects for results. A polygon passed in is first asked for
 * IPolygonData; if it has that interface its plain polygon is used directly, otherwise its
 * vertices are read through the public interface. Results that need a new object go through
 * MakeBoundingPolygon. The helpers that grow vectors have no handler for a failed allocation, so
 * their callers run them inside Guarded.
 */
#include "solids/bounding_polygon.h"

#include <utility>
#include <vector>

#include "format/enumerator.h"
#include "solids/guarded.h"

namespace model {
namespace {

using solids::Guarded;

// One of ours, or null.
geometry::Polygon* OwnPolygon(IBoundingPolygon* polygon) {
  ComPtr<IPolygonData> data;
  // IPolygonData is private to the module, so success identifies one of our objects. A failure is
  // the normal answer of another implementation and is not passed on as an error.
  if (FAILED(polygon->QueryInterface(platform::IidOf<IPolygonData>(), data.PutVoid())) || !data)
    return nullptr;
  return &data->PolygonData();  // the object stays alive: the caller holds polygon
}

// Vertices of another implementation, read by index. The list grows only as points arrive.
HRESULT ReadByIndex(IBoundingPolygon* polygon, geometry::Polygon* out) {
  int size = 0;
  if (HRESULT hr = polygon->GetSize(&size); FAILED(hr)) return hr;
  std::vector<Vector2D> points;
  // A size of zero or less skips the loop, and out then receives an empty list.
  for (int i = 0; i < size; ++i) {
    Vector2D p{};
    if (HRESULT hr = polygon->GetPoint(i, &p); FAILED(hr)) return hr;
    points.push_back(p);
  }
  // Handed over only after every read has succeeded, so a failure halfway leaves out untouched.
  out->SetPoints(std::move(points));
  return S_OK;
}

// Points fetched one at a time until the enumerator yields none.
HRESULT FetchAll(IEnumVector2D* points, std::vector<Vector2D>* out) {
  for (;;) {
    Vector2D p{};
    ULONG fetched = 0;
    HRESULT hr = points->RemoteNext(1, &p, &fetched);
    if (FAILED(hr)) return hr;
    // S_FALSE is a success code too, so the end of the list must be told apart from S_OK. With
    // three points, three calls append one each and the fourth ends the loop. If a later call
    // fails, the points already fetched stay in out; the callers drop their local vector then.
    if (hr != S_OK || fetched != 1) return S_OK;
    out->push_back(p);
  }
}

// The polygon to test against: one of ours in place, another one copied into *scratch.
HRESULT Resolve(IBoundingPolygon* polygon, geometry::Polygon* scratch,
                const geometry::Polygon** out) {
  // The result points either into the other object or at scratch, so both must stay alive for as
  // long as *out is used. Our own polygon is not copied, and scratch stays unused for it.
  if (const geometry::Polygon* own = OwnPolygon(polygon)) {
    *out = own;
    return S_OK;
  }
  *out = scratch;
  return ReadByIndex(polygon, scratch);
}

}  // namespace

// The polygon comes by value: a copy is made at the call, where the caller's Guarded can catch a
// failed allocation, and is then moved on without another one.
HRESULT MakeBoundingPolygon(geometry::Polygon polygon, IBoundingPolygon** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IBoundingPolygon> made;
  if (HRESULT hr = BoundingPolygon::Create(made.Put()); FAILED(hr)) return hr;
  // The cast holds because BoundingPolygon::Create has just made this object. PolygonData returns
  // a reference, so the assignment replaces the new object's polygon as a whole.
  static_cast<BoundingPolygon*>(made.Get())->PolygonData() = std::move(polygon);
  *out = made.Detach();
  return S_OK;
}

HRESULT CopyPolygon(IBoundingPolygon* source, geometry::Polygon* out) {
  if (!source || !out) return E_POINTER;
  return Guarded([&] {
    if (const geometry::Polygon* own = OwnPolygon(source)) {
      *out = *own;
      return S_OK;
    }
    // A failing read leaves out as it was, since ReadByIndex stores the points last.
    return ReadByIndex(source, out);
  });
}

HRESULT BoundingPolygon::InitWithRect(Rect inRect) {
  return Guarded([&] {
    polygon_.InitWithRect(inRect);
    return S_OK;
  });
}

// A failing enumerator leaves the polygon as it was.
HRESULT BoundingPolygon::InitWithPoints(IEnumVector2D* inPoints) {
  if (!inPoints) return E_POINTER;
  return Guarded([&] {
    std::vector<Vector2D> points;
    // Collected in a local list first, so polygon_ is not touched until the enumerator has
    // delivered everything.
    if (HRESULT hr = FetchAll(inPoints, &points); FAILED(hr)) return hr;
    polygon_.InitWithPoints(points);
    return S_OK;
  });
}

HRESULT BoundingPolygon::Clone(IBoundingPolygon** outClonedBoundingPolygon) {
  if (!outClonedBoundingPolygon) return E_POINTER;
  *outClonedBoundingPolygon = nullptr;
  // Passing polygon_ copies it, so later changes to the clone do not reach this object. The copy
  // happens inside the lambda to be covered by Guarded.
  return Guarded([&] { return MakeBoundingPolygon(polygon_, outClonedBoundingPolygon); });
}

HRESULT BoundingPolygon::DoesIntersect(IBoundingPolygon* inBoundingPolygon, LONG* outIntersects) {
  if (!inBoundingPolygon || !outIntersects) return E_POINTER;
  return Guarded([&] {
    // Declared outside Resolve because other may point at it until the test is done.
    geometry::Polygon scratch;
    const geometry::Polygon* other = nullptr;
    // When the other polygon cannot be read, its error is returned and *outIntersects is not
    // written.
    if (HRESULT hr = Resolve(inBoundingPolygon, &scratch, &other); FAILED(hr)) return hr;
    *outIntersects = polygon_.DoesIntersect(*other) ? 1 : 0;
    return S_OK;
  });
}

HRESULT BoundingPolygon::DoesContain(IBoundingPolygon* inBoundingPolygon, LONG* outContains) {
  if (!inBoundingPolygon || !outContains) return E_POINTER;
  return Guarded([&] {
    geometry::Polygon scratch;
    const geometry::Polygon* other = nullptr;
    // The test is not symmetric: this polygon is asked about the other one, so the two must not be
    // swapped. A failed read leaves *outContains unwritten.
    if (HRESULT hr = Resolve(inBoundingPolygon, &scratch, &other); FAILED(hr)) return hr;
    *outContains = polygon_.DoesContain(*other) ? 1 : 0;
    return S_OK;
  });
}

HRESULT BoundingPolygon::HasPoint(Vector2D inPoint, LONG* outHasPoint) {
  if (!outHasPoint) return E_POINTER;
  *outHasPoint = polygon_.HasPoint(inPoint) ? 1 : 0;
  return S_OK;
}

HRESULT BoundingPolygon::GetBoundingRect(Rect* outBoundingRect) {
  if (!outBoundingRect) return E_POINTER;
  *outBoundingRect = polygon_.GetBoundingRect();
  return S_OK;
}

HRESULT BoundingPolygon::GetArea(double* outArea) {
  if (!outArea) return E_POINTER;
  *outArea = polygon_.GetArea();
  return S_OK;
}

HRESULT BoundingPolygon::GetExpanded(double inAmountToExpand,
                                     IBoundingPolygon** outExpandedBoundingPolygon) {
  if (!outExpandedBoundingPolygon) return E_POINTER;
  *outExpandedBoundingPolygon = nullptr;
  return Guarded([&] {
    return MakeBoundingPolygon(polygon_.GetExpanded(inAmountToExpand), outExpandedBoundingPolygon);
  });
}

HRESULT BoundingPolygon::GetUnion(IBoundingPolygon* inBoundingRect,
                                  IBoundingPolygon** outUnionBoundingPolygon) {
  if (!inBoundingRect || !outUnionBoundingPolygon) return E_POINTER;
  *outUnionBoundingPolygon = nullptr;
  // With one side empty the result is the other object itself, not a copy.
  if (polygon_.GetSize() == 0)
    return ComPtr<IBoundingPolygon>(inBoundingRect).CopyTo(outUnionBoundingPolygon);
  int otherSize = 0;
  if (HRESULT hr = inBoundingRect->GetSize(&otherSize); FAILED(hr)) return hr;
  // Reached only when this polygon has vertices. The caller gets a new reference to this same
  // object, so a later Translate on the result moves this polygon too.
  if (otherSize == 0) return ComPtr<IBoundingPolygon>(this).CopyTo(outUnionBoundingPolygon);
  return Guarded([&] {
    if (const geometry::Polygon* own = OwnPolygon(inBoundingRect))
      return MakeBoundingPolygon(polygon_.GetUnion(*own), outUnionBoundingPolygon);
    // Another implementation's vertices, through its enumerator.
    ComPtr<IEnumVector2D> points;
    if (HRESULT hr = inBoundingRect->EnumPoints(points.Put()); FAILED(hr)) return hr;
    // An enumerator call may report success and still give no object, so the pointer is checked
    // before FetchAll uses it.
    if (!points) return E_POINTER;
    std::vector<Vector2D> vertices;
    if (HRESULT hr = FetchAll(points.Get(), &vertices); FAILED(hr)) return hr;
    geometry::Polygon other;
    other.SetPoints(std::move(vertices));
    return MakeBoundingPolygon(polygon_.GetUnion(other), outUnionBoundingPolygon);
  });
}

HRESULT BoundingPolygon::GetSize(int* outSize) {
  if (!outSize) return E_POINTER;
  *outSize = polygon_.GetSize();
  return S_OK;
}

// An index outside 0 to size - 1 is refused with E_INVALIDARG and leaves *outPoint alone.
HRESULT BoundingPolygon::GetPoint(int inIndex, Vector2D* outPoint) {
  if (!outPoint) return E_POINTER;
  // The polygon answers an index it does not have with an empty optional. With four vertices, 3 is
  // the last index that yields a point.
  std::optional<Vector2D> p = polygon_.GetPoint(inIndex);
  if (!p) return E_INVALIDARG;
  *outPoint = *p;
  return S_OK;
}

HRESULT BoundingPolygon::EnumPoints(IEnumVector2D** outPoints) {
  return format::Enumerator<IEnumVector2D>::Make(&polygon_.GetPoints(), nullptr, outPoints);
}

HRESULT BoundingPolygon::Transform(Matrix inTransform) {
  polygon_.Transform(inTransform);
  return S_OK;
}

HRESULT BoundingPolygon::GetLeftIndex(int* outLeftIndex) {
  if (!outLeftIndex) return E_POINTER;
  *outLeftIndex = polygon_.GetLeftIndex();
  return S_OK;
}

HRESULT BoundingPolygon::GetRightIndex(int* outRightIndex) {
  if (!outRightIndex) return E_POINTER;
  *outRightIndex = polygon_.GetRightIndex();
  return S_OK;
}

HRESULT BoundingPolygon::GetTopIndex(int* outTopIndex) {
  if (!outTopIndex) return E_POINTER;
  *outTopIndex = polygon_.GetTopIndex();
  return S_OK;
}

HRESULT BoundingPolygon::GetBottomIndex(int* outBottomIndex) {
  if (!outBottomIndex) return E_POINTER;
  *outBottomIndex = polygon_.GetBottomIndex();
  return S_OK;
}

HRESULT BoundingPolygon::Translate(Vector2D inDirection) {
  polygon_.Translate(inDirection);
  return S_OK;
}

}  // namespace model
