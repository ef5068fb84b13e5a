// View: a geometry block whose items are a drawing view's 2-D geometry, placed on its sheet
// by a position, a transform and a scale, showing a model with some of its bodies visible,
// with hyperlinks, the model's bounding rect and a set of selected geometry.
#pragma once

#include <string>
#include <vector>

#include "blocks/geo_block_core.h"
#include "core/savable.h"
#include "document/models.h"
#include "document/support.h"
#include "model/core/release_links.h"
#include "orvexqdw/model.h"
#include "platform/com_object.h"

namespace model {

// One entry of a view's selection set: a pointer that holds no reference (the client removes
// a geometry from the selection before releasing it).
struct SelectedGeometry {
  IGeometry* geometry;
  IGeometry* Get() const { return geometry; }
};

class View final
    : public platform::ComObject<View, GeoBlockCore<View, IView>, Savable<View>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_View;
  static constexpr SHORT kClassVersion = 1;

  // The GeoBlock record, then the view's own fields. The adjusted position is not stored: a
  // read view has it equal to the position. The selection set is never stored.
  template <class Io>
  void Transfer(Io& io, SHORT) {
    TransferGeoBlock(io);
    TransferLowByte(io, "viewType", viewType_);
    io.WString("name", name_);
    io.Point3f("position", position_);
    io.MatrixValue("transform", transform_);
    io.Point3f("modelRectLeftTopNear", modelRect_.leftTopNear);
    io.Point3f("modelRectRightBottomFar", modelRect_.rightBottomFar);
    if constexpr (Io::kLoading) {
      adjustedPosition_ = position_;
      selections_.clear();
    }
    io.ObjectList("hyperLinks", hyperLinks_);
    io.Object("model", model_);
    io.ObjectList("visibleBodies", visibleBodies_);
  }

  HRESULT STDMETHODCALLTYPE GetViewName(LPWSTR* outViewName) override;
  HRESULT STDMETHODCALLTYPE SetViewName(LPCWSTR inViewName) override;
  HRESULT STDMETHODCALLTYPE GetViewType(EViewType* outViewType) override;
  HRESULT STDMETHODCALLTYPE SetViewType(EViewType inViewType) override;
  HRESULT STDMETHODCALLTYPE GetPosition(Vector3D* outPosition) override;
  HRESULT STDMETHODCALLTYPE SetPosition(Vector3D inPosition) override;
  HRESULT STDMETHODCALLTYPE GetAdjustedPosition(Vector3D* outAdjustedPosition) override;
  HRESULT STDMETHODCALLTYPE SetAdjustedPosition(Vector3D inAdjustedPosition) override;
  HRESULT STDMETHODCALLTYPE GetTransform(Matrix* outTransform) override;
  HRESULT STDMETHODCALLTYPE SetTransform(Matrix inTransform) override;
  HRESULT STDMETHODCALLTYPE GetScale(double* outScale) override;
  HRESULT STDMETHODCALLTYPE SetScale(double inScale) override;
  HRESULT STDMETHODCALLTYPE AddHyperLink(IHyperLink* inHyperLink) override;
  HRESULT STDMETHODCALLTYPE RemoveHyperLink(IHyperLink* inHyperLink) override;
  HRESULT STDMETHODCALLTYPE EnumHyperLinks(IEnumHyperLinks** outHyperLinks) override;
  HRESULT STDMETHODCALLTYPE GetModel(IModel** outModel) override;
  HRESULT STDMETHODCALLTYPE SetModel(IModel* inModel) override;
  HRESULT STDMETHODCALLTYPE ShowBody(IBody* inBody) override;
  HRESULT STDMETHODCALLTYPE EnumVisibleBodies(IEnumBodies** outVisibleBodies) override;
  HRESULT STDMETHODCALLTYPE GetViewBoundingRect(Rect* outViewBoundingRect) override;
  HRESULT STDMETHODCALLTYPE GetAdjustedBoundingRect(Rect* outAdjustedBoundingRect) override;
  HRESULT STDMETHODCALLTYPE GetModelBoundingRect(Rect* outModelBoundingRect) override;
  HRESULT STDMETHODCALLTYPE SetModelBoundingRect(Rect inModelBoundingRect) override;
  HRESULT STDMETHODCALLTYPE AddSelection(IGeometry* inGeometry) override;
  HRESULT STDMETHODCALLTYPE RemoveSelection(IGeometry* inGeometry) override;
  HRESULT STDMETHODCALLTYPE ClearSelections() override;
  HRESULT STDMETHODCALLTYPE EnumSelections(IEnumGeometry** outSelections) override;

  HRESULT STDMETHODCALLTYPE ReleaseLinks() override;

 private:
  // The items' rect scaled by entry 15 of the transform and moved to origin, normalised.
  HRESULT PlacedItemsRect(const Vector3D& origin, Rect* out);

  EViewType viewType_ = eUnknownView;
  std::u16string name_;
  Vector3D position_{};
  Vector3D adjustedPosition_{};
  Matrix transform_ = kIdentityMatrix;
  double scale_ = 1.0;
  Rect modelRect_{};
  std::vector<ComPtr<IHyperLink>> hyperLinks_;
  ComPtr<IModel> model_;
  std::vector<ComPtr<IBody>> visibleBodies_;
  // Ordered by pointer value: the set's own order, in which its enumerator walks it.
  std::vector<SelectedGeometry> selections_;
};

}  // namespace model
