// Sheet: one named drawing sheet holding its views, with a cached bounding rect.
#pragma once

#include <string>
#include <vector>

#include "core/drawable.h"
#include "core/savable.h"
#include "model/core/release_links.h"
#include "orvexqdw/model.h"
#include "platform/com_object.h"

namespace model {

class Sheet final
    : public platform::ComObject<Sheet, Drawable<Sheet, ISheet>, Savable<Sheet>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_Sheet;
  static constexpr SHORT kClassVersion = 1;

  // Reading appends the views; the cached rect is not stored.
  template <class Io>
  void Transfer(Io& io, SHORT) {
    io.WString("name", name_);
    io.ObjectList("views", views_);
    if constexpr (Io::kLoading) cachedRect_ = Rect{};
  }

  HRESULT STDMETHODCALLTYPE GetSheetName(LPWSTR* outSheetName) override;
  HRESULT STDMETHODCALLTYPE SetSheetName(LPCWSTR inSheetName) override;
  HRESULT STDMETHODCALLTYPE AddView(IView* inView) override;
  HRESULT STDMETHODCALLTYPE EnumViews(IEnumViews** outViews) override;
  HRESULT STDMETHODCALLTYPE GetBoundingRect(Rect* outBoundingRect) override;

  HRESULT STDMETHODCALLTYPE ReleaseLinks() override;

 private:
  std::u16string name_;
  std::vector<ComPtr<IView>> views_;
  Rect cachedRect_{};  // all zero: empty, computed at the next request
};

}  // namespace model
