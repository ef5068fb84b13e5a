/*
 * Accessors and link teardown that the annotation blocks add to the shared block core. The setters
 * leave the cached rect and polygon alone, because those are computed from the items only.
 * References go in two ways: ReleaseLinks drops them while the object lives, which breaks cycles,
 * and destructors queue what is left.
 */
#include "blocks/annotation_blocks.h"

namespace model {

HRESULT Dimension::GetDimensionCriticalPoint(Vector2D* outCriticalPoint) {
  if (!outCriticalPoint) return E_POINTER;
  *outCriticalPoint = dimensionCriticalPoint_;
  return S_OK;
}

HRESULT Dimension::SetDimensionCriticalPoint(Vector2D inCriticalPoint) {
  dimensionCriticalPoint_ = inCriticalPoint;
  return S_OK;
}

HRESULT Dimension::GetValue(double* outValue) {
  if (!outValue) return E_POINTER;
  *outValue = value_;
  return S_OK;
}

HRESULT Dimension::SetValue(double inValue) {
  value_ = inValue;
  return S_OK;
}

HRESULT Dimension::ReleaseLinks() {
  ReleaseBlockLinks();
  return S_OK;
}

HRESULT CrossHatch::ReleaseLinks() {
  ReleaseBlockLinks();
  return S_OK;
}

Leader::~Leader() {
  // Runs before the base destructor queues the items; a chain of leaders attached to one another
  // is freed in a loop, not by nested destructors.
  DeferredRelease later;
  later.Add(attached_.Detach());
}

HRESULT Leader::ReleaseLinks() {
  // Left null, so the destructor has nothing more to queue.
  attached_ = nullptr;
  ReleaseBlockLinks();
  return S_OK;
}

HyperLink::~HyperLink() {
  DeferredRelease later;
  later.Add(linkedGeometry_.Detach());
  later.Add(linkedView_.Detach());
}

HRESULT HyperLink::GetLinkedGeometry(IGeometry** outLinkedGeometry) {
  return linkedGeometry_.CopyTo(outLinkedGeometry);
}

HRESULT HyperLink::SetLinkedGeometry(IGeometry* inLinkedGeometry) {
  linkedGeometry_ = inLinkedGeometry;
  return S_OK;
}

HRESULT HyperLink::GetLinkedView(IView** outLinkedView) { return linkedView_.CopyTo(outLinkedView); }

HRESULT HyperLink::SetLinkedView(IView* inLinkedView) {
  linkedView_ = inLinkedView;
  return S_OK;
}

HRESULT HyperLink::ReleaseLinks() {
  linkedGeometry_ = nullptr;
  linkedView_ = nullptr;
  ReleaseBlockLinks();
  return S_OK;
}

HRESULT GTol::GetDirection(double* outAngle) {
  if (!outAngle) return E_POINTER;
  *outAngle = direction_;
  return S_OK;
}

HRESULT GTol::SetDirection(double inAngle) {
  // Any value is accepted, with no range check or wrapping.
  direction_ = inAngle;
  return S_OK;
}

HRESULT GTol::ReleaseLinks() {
  ReleaseBlockLinks();
  return S_OK;
}

}  // namespace model
