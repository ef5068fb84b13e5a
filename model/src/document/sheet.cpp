#include "document/sheet.h"

#include "document/support.h"
#include "format/enumerator.h"
#include "model/geometry/rect.h"

namespace model {

HRESULT Sheet::GetSheetName(LPWSTR* outSheetName) {
  return CopyOut(name_, outSheetName);
}

HRESULT Sheet::SetSheetName(LPCWSTR inSheetName) {
  CopyIn(inSheetName, name_);
  return S_OK;
}

HRESULT Sheet::AddView(IView* inView) {
  HRESULT hr = Append(views_, inView);
  if (SUCCEEDED(hr)) cachedRect_ = Rect{};
  return hr;
}

HRESULT Sheet::EnumViews(IEnumViews** outViews) {
  return format::Enumerator<IEnumViews>::Make(&views_, nullptr, outViews);
}

// The union of the views' rects, cached until the next AddView. An empty result is not
// kept, so it is computed again at every request. Null views and views whose rect cannot be
// computed contribute nothing.
HRESULT Sheet::GetBoundingRect(Rect* outBoundingRect) {
  if (!outBoundingRect) return E_POINTER;
  if (geometry::IsEmpty(cachedRect_)) {
    Rect total{};
    for (const ComPtr<IView>& view : views_) {
      Rect rect{};
      if (view && SUCCEEDED(view->GetViewBoundingRect(&rect))) total = geometry::Union(total, rect);
    }
    cachedRect_ = total;
  }
  *outBoundingRect = cachedRect_;
  return S_OK;
}

HRESULT Sheet::ReleaseLinks() {
  ReleaseField(views_);
  return S_OK;
}

}  // namespace model
