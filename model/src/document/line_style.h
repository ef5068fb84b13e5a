// LineStyle: a dash pattern as a list of segment lengths.
#pragma once

#include <vector>

#include "core/savable.h"
#include "model/core/release_links.h"
#include "orvexqdw/model.h"
#include "platform/com_object.h"

namespace model {

class LineStyle final
    : public platform::ComObject<LineStyle, ILineStyle, Savable<LineStyle>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_LineStyle;
  static constexpr SHORT kClassVersion = 1;

  // Reading appends to the lengths already held.
  template <class Io>
  void Transfer(Io& io, SHORT) {
    io.List("lengths", lengths_,
            [](auto& element, double& length) { element.Float64("", length); });
  }

  HRESULT STDMETHODCALLTYPE SetSegmentLengths(IEnumDouble* inSegmentLengths) override;
  HRESULT STDMETHODCALLTYPE EnumSegmentLengths(IEnumDouble** outSegmentLengths) override;
  HRESULT STDMETHODCALLTYPE GetNumSegments(int* outNumSegments) override;

  HRESULT STDMETHODCALLTYPE ReleaseLinks() override { return S_OK; }

 private:
  std::vector<double> lengths_;
};

}  // namespace model
