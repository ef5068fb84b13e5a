#include "blocks/geo_block_core.h"

#include "format/record.h"
#include "solids/bounding_polygon.h"

namespace model::detail {

std::vector<ComPtr<IGeometry>> FetchAll(IEnumGeometry* items) {
  std::vector<ComPtr<IGeometry>> fetched;
  for (;;) {
    IGeometry* item = nullptr;
    ULONG count = 0;
    if (items->RemoteNext(1, &item, &count) != S_OK || count != 1) {
      if (item) item->Release();
      break;
    }
    fetched.push_back(ComPtr<IGeometry>::Attach(item));  // the enumerator's reference is kept
  }
  return fetched;
}

HRESULT NewPolygon(const std::vector<Vector2D>& points, ComPtr<IBoundingPolygon>* out) {
  geometry::Polygon hull;
  hull.InitWithPoints(points);
  return MakeBoundingPolygon(std::move(hull), out->Put());
}

// The vertices of each item's polygon, in item order, joined into one hull. One of our own
// polygons is read directly, another one through EnumPoints.
HRESULT ItemsPolygon(const std::vector<ComPtr<IGeometry>>& items, ComPtr<IBoundingPolygon>* out) {
  try {
    std::vector<Vector2D> points;
    points.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      ComPtr<IGeometry> item = items[i];
      ComPtr<IBoundingPolygon> polygon;
      if (!item || FAILED(item->GetBoundingPolygon(polygon.Put())) || !polygon) continue;
      if (auto data = polygon.As<IPolygonData>()) {
        const std::vector<Vector2D>& vertices = data->PolygonData().GetPoints();
        points.insert(points.end(), vertices.begin(), vertices.end());
        continue;
      }
      ComPtr<IEnumVector2D> vertices;
      if (FAILED(polygon->EnumPoints(vertices.Put())) || !vertices) continue;
      Vector2D point;
      ULONG count = 0;
      while (vertices->RemoteNext(1, &point, &count) == S_OK && count == 1) points.push_back(point);
    }
    return NewPolygon(points, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

void ReadItems(format::StreamIO& io, std::vector<ComPtr<IGeometry>>& items) {
  const std::int32_t n = io.ReadCount();
  format::RecordReader::ReserveFor(items, n);
  for (std::int32_t i = 0; i < n; ++i) {
    ComPtr<ILodestarSavableObject> object = io.ReadObject();
    // The null tag is how a null entry is written (WriteItems): it reads back as one.
    if (!object) {
      items.emplace_back();
      continue;
    }
    ComPtr<IGeometry> item;
    if (FAILED(object->QueryInterface(platform::IidOf<IGeometry>(), item.PutVoid())) || !item)
      format::Abandon(E_UNEXPECTED);
    // Only an item that says it is degenerate is dropped; one that cannot say is kept.
    LONG degenerate = 0;
    if (SUCCEEDED(item->IsDegenerate(&degenerate)) && degenerate) continue;
    items.push_back(std::move(item));
  }
}

ComPtr<ILodestarSavableObject> Stored(const ComPtr<IGeometry>& item) {
  ComPtr<ILodestarSavableObject> savable;
  if (item) {
    HRESULT hr = item->QueryInterface(platform::IidOf<ILodestarSavableObject>(), savable.PutVoid());
    if (FAILED(hr) && hr != E_NOINTERFACE) format::Abandon(E_UNEXPECTED);
  }
  return savable;
}

}  // namespace model::detail
