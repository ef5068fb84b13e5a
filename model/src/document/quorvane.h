// Quorvane: the document, root of every drawing. Holds the background colour, the table of
// text attribute sets the drawing's texts use, and the ordered sheets.
#pragma once

#include <vector>

#include "core/drawable.h"
#include "core/savable.h"
#include "model/core/release_links.h"
#include "orvexqdw/model.h"
#include "platform/com_object.h"

namespace model {

class Quorvane final : public platform::ComObject<Quorvane, Drawable<Quorvane, IQuorvane>,
                                                  Savable<Quorvane>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_Quorvane;
  static constexpr SHORT kClassVersion = 1;

  // The active sheet is not stored. Elements that are null or lack the interface are kept
  // as null entries, so the stored order survives.
  template <class Io>
  void Transfer(Io& io, SHORT) {
    io.Color("backgroundColor", backgroundColor_);
    io.ObjectList("textAttributes", textAttributes_);
    io.ObjectList("sheets", sheets_);
  }

  HRESULT STDMETHODCALLTYPE GetBackgroundColor(ULONG* outBackgroundColor) override;
  HRESULT STDMETHODCALLTYPE SetBackgroundColor(ULONG inBackgroundColor) override;
  HRESULT STDMETHODCALLTYPE AddTextAttributes(ITextAttributes* inTextAttributes) override;
  HRESULT STDMETHODCALLTYPE EnumTextAttributes(IEnumTextAttributes** outTextAttributes) override;
  HRESULT STDMETHODCALLTYPE AddSheet(ISheet* inSheet) override;
  HRESULT STDMETHODCALLTYPE GetSheetAtIndex(int inIndex, ISheet** outSheet) override;
  HRESULT STDMETHODCALLTYPE GetSheetIndex(ISheet* inSheet, int* outIndex) override;
  HRESULT STDMETHODCALLTYPE EnumSheets(IEnumSheets** outSheets) override;
  HRESULT STDMETHODCALLTYPE GetActiveSheet(ISheet** outSheet) override;
  HRESULT STDMETHODCALLTYPE SetActiveSheet(ISheet* inSheet) override;

  HRESULT STDMETHODCALLTYPE ReleaseLinks() override;

 private:
  ULONG backgroundColor_ = 0;
  std::vector<ComPtr<ITextAttributes>> textAttributes_;
  std::vector<ComPtr<ISheet>> sheets_;
  ComPtr<ISheet> activeSheet_;
};

}  // namespace model
