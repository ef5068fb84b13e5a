/*
 * Implements a view's placement, links to other objects and selection set. Both placed bounding
 * rects run through PlacedItemsRect and differ only in the origin passed, the position or the
 * adjusted position. Hyperlinks, model and visible bodies are held by counted references, whereas
 * selections are bare pointers kept sorted by address.
 */
#include "document/view.h"

#include <algorithm>
#include <functional>

#include "model/geometry/rect.h"

namespace model {
namespace {

// Gives the first entry not ordered before geometry, which may be the end or a different entry, so
// callers test for equality before using it. std::less is used because the built-in < gives no
// guaranteed order for pointers to unrelated objects.
auto SelectionPosition(std::vector<SelectedGeometry>& set, IGeometry* geometry) {
  return std::lower_bound(set.begin(), set.end(), geometry,
                          [](const SelectedGeometry& entry, IGeometry* g) {
                            return std::less<IGeometry*>()(entry.geometry, g);
                          });
}

}  // namespace

HRESULT View::GetViewName(LPWSTR* outViewName) {
  return CopyOut(name_, outViewName);
}
HRESULT View::SetViewName(LPCWSTR inViewName) {
  CopyIn(inViewName, name_);
  return S_OK;
}
HRESULT View::GetViewType(EViewType* outViewType) {
  return CopyOut(viewType_, outViewType);
}
HRESULT View::SetViewType(EViewType inViewType) {
  viewType_ = inViewType;
  return S_OK;
}

HRESULT View::GetPosition(Vector3D* outPosition) {
  return CopyOut(position_, outPosition);
}
// Also discards an earlier adjustment, so SetAdjustedPosition has to come after this call to have
// a lasting effect.
HRESULT View::SetPosition(Vector3D inPosition) {
  position_ = inPosition;
  adjustedPosition_ = inPosition;
  return S_OK;
}
HRESULT View::GetAdjustedPosition(Vector3D* outAdjustedPosition) {
  return CopyOut(adjustedPosition_, outAdjustedPosition);
}
HRESULT View::SetAdjustedPosition(Vector3D inAdjustedPosition) {
  adjustedPosition_ = inAdjustedPosition;
  return S_OK;
}
HRESULT View::GetTransform(Matrix* outTransform) {
  return CopyOut(transform_, outTransform);
}
HRESULT View::SetTransform(Matrix inTransform) {
  transform_ = inTransform;
  return S_OK;
}
HRESULT View::GetScale(double* outScale) {
  return CopyOut(scale_, outScale);
}
HRESULT View::SetScale(double inScale) {
  scale_ = inScale;
  return S_OK;
}

HRESULT View::AddHyperLink(IHyperLink* inHyperLink) {
  return Append(hyperLinks_, inHyperLink);
}
// Only the first match goes, so a link added twice is still listed once; a link that is not found
// also gives S_OK.
HRESULT View::RemoveHyperLink(IHyperLink* inHyperLink) {
  RemoveFirstSame(hyperLinks_, inHyperLink);
  return S_OK;
}
HRESULT View::EnumHyperLinks(IEnumHyperLinks** outHyperLinks) {
  return format::Enumerator<IEnumHyperLinks>::Make(&hyperLinks_, nullptr, outHyperLinks);
}

HRESULT View::GetModel(IModel** outModel) {
  return model_.CopyTo(outModel);
}
HRESULT View::SetModel(IModel* inModel) {
  model_ = inModel;
  return S_OK;
}

// Neither model_ nor the existing entries are consulted, so a body shown twice is enumerated
// twice.
HRESULT View::ShowBody(IBody* inBody) {
  return Append(visibleBodies_, inBody);
}
HRESULT View::EnumVisibleBodies(IEnumBodies** outVisibleBodies) {
  return format::Enumerator<IEnumBodies>::Make(&visibleBodies_, nullptr, outVisibleBodies);
}

HRESULT View::PlacedItemsRect(const Vector3D& origin, Rect* out) {
  if (!out) return E_POINTER;
  Rect items{};
  // A failure here returns before the caller's rect is written.
  HRESULT hr = GetCachedBoundingRect(&items);
  if (FAILED(hr)) return hr;
  const double s = transform_.entries[15];
  // With s = 2 and origin (10, 5, 0), the corner (3, 4, 0) lands on (16, 13, 0). A negative s
  // reverses the order of the corners, hence the Normalize below.
  auto place = [s, &origin](const Vector3D& p) {
    return Vector3D{s * p.x + origin.x, s * p.y + origin.y, s * p.z + origin.z};
  };
  *out = geometry::Normalize(Rect{place(items.leftTopNear), place(items.rightBottomFar)});
  return S_OK;
}

HRESULT View::GetViewBoundingRect(Rect* outViewBoundingRect) {
  return PlacedItemsRect(position_, outViewBoundingRect);
}
HRESULT View::GetAdjustedBoundingRect(Rect* outAdjustedBoundingRect) {
  return PlacedItemsRect(adjustedPosition_, outAdjustedBoundingRect);
}

// Returns the rect last set or loaded; it is not computed from model_.
HRESULT View::GetModelBoundingRect(Rect* outModelBoundingRect) {
  return CopyOut(modelRect_, outModelBoundingRect);
}
HRESULT View::SetModelBoundingRect(Rect inModelBoundingRect) {
  modelRect_ = inModelBoundingRect;
  return S_OK;
}

HRESULT View::AddSelection(IGeometry* inGeometry) {
  if (!inGeometry) return S_OK;
  auto at = SelectionPosition(selections_, inGeometry);
  // Selecting the same pointer again changes nothing. The end test must come first, as there is no
  // entry to read there.
  if (at != selections_.end() && at->geometry == inGeometry) return S_OK;
  try {
    // Inserting at the found position keeps the order the binary search relies on: 0x20 goes
    // between 0x10 and 0x30.
    selections_.insert(at, SelectedGeometry{inGeometry});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT View::RemoveSelection(IGeometry* inGeometry) {
  auto at = SelectionPosition(selections_, inGeometry);
  // Matches by pointer value, not by COM identity as RemoveHyperLink does. An unselected or null
  // geometry is ignored.
  if (inGeometry && at != selections_.end() && at->geometry == inGeometry) selections_.erase(at);
  return S_OK;
}

HRESULT View::ClearSelections() {
  selections_.clear();
  return S_OK;
}

HRESULT View::EnumSelections(IEnumGeometry** outSelections) {
  return format::Enumerator<IEnumGeometry, std::vector<SelectedGeometry>>::Make(
      &selections_, nullptr, outSelections);
}

HRESULT View::ReleaseLinks() {
  ReleaseBlockLinks();
  ReleaseField(hyperLinks_);
  ReleaseField(model_);
  ReleaseField(visibleBodies_);
  // Releases nothing, as the entries hold no references, but leaves no pointers to geometry that
  // the calls above may have freed.
  selections_.clear();
  return S_OK;
}

}  // namespace model
