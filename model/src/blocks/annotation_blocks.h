// The annotation blocks: geometry blocks whose items draw a dimension, a cross-hatch, a
// leader, a hyperlink or a geometric tolerance, each with at most a few fields of its own
// stored after the GeoBlock record.
#pragma once

#include "blocks/geo_block_core.h"
#include "core/savable.h"
#include "model/core/release_links.h"
#include "platform/com_object.h"

namespace model {

class Dimension final
    : public platform::ComObject<Dimension, GeoBlockCore<Dimension, IDimension>, Savable<Dimension>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_Dimension;
  static constexpr SHORT kClassVersion = 1;

  // Unlike a plain block, a dimension stores the block critical point too.
  template <class Io>
  void Transfer(Io& io, SHORT) {
    TransferGeoBlock(io);
    io.Point2f("dimensionCriticalPoint", dimensionCriticalPoint_);
    io.Point2f("criticalPoint", CriticalPoint());
    io.Float64("value", value_);
  }

  HRESULT STDMETHODCALLTYPE GetDimensionCriticalPoint(Vector2D* outCriticalPoint) override;
  HRESULT STDMETHODCALLTYPE SetDimensionCriticalPoint(Vector2D inCriticalPoint) override;
  HRESULT STDMETHODCALLTYPE GetValue(double* outValue) override;
  HRESULT STDMETHODCALLTYPE SetValue(double inValue) override;
  HRESULT STDMETHODCALLTYPE ReleaseLinks() override;

 private:
  Vector2D dimensionCriticalPoint_{};
  double value_ = 0.0;  // until set or read
};

class CrossHatch final
    : public platform::ComObject<CrossHatch, GeoBlockCore<CrossHatch, ICrossHatch>, Savable<CrossHatch>,
                                 IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_CrossHatch;
  static constexpr SHORT kClassVersion = 1;

  template <class Io>
  void Transfer(Io& io, SHORT) {
    TransferGeoBlock(io);
  }

  HRESULT STDMETHODCALLTYPE ReleaseLinks() override;
};

// The attached geometry has no operation: it is only stored and released with the leader.
class Leader final
    : public platform::ComObject<Leader, GeoBlockCore<Leader, ILeader>, Savable<Leader>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_Leader;
  static constexpr SHORT kClassVersion = 1;

  ~Leader();

  template <class Io>
  void Transfer(Io& io, SHORT) {
    TransferGeoBlock(io);
    io.Object("attached", attached_);
  }

  HRESULT STDMETHODCALLTYPE ReleaseLinks() override;

 private:
  ComPtr<IGeometry> attached_;
};

// The linked geometry and view are the link's targets; neither takes part in the bounding
// rect, polygon or translation of the hyperlink.
class HyperLink final
    : public platform::ComObject<HyperLink, GeoBlockCore<HyperLink, IHyperLink>, Savable<HyperLink>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_HyperLink;
  static constexpr SHORT kClassVersion = 1;

  ~HyperLink();

  template <class Io>
  void Transfer(Io& io, SHORT) {
    TransferGeoBlock(io);
    if constexpr (Io::kLoading) {
      // Both references are read before either is asked for its interface.
      ComPtr<ILodestarSavableObject> geometry = io.Io().ReadObject();
      ComPtr<ILodestarSavableObject> view = io.Io().ReadObject();
      linkedGeometry_ = Ask<IGeometry>(geometry);
      linkedView_ = Ask<IView>(view);
    } else {
      io.Object("linkedGeometry", linkedGeometry_);
      io.Object("linkedView", linkedView_);
    }
  }

  HRESULT STDMETHODCALLTYPE GetLinkedGeometry(IGeometry** outLinkedGeometry) override;
  HRESULT STDMETHODCALLTYPE SetLinkedGeometry(IGeometry* inLinkedGeometry) override;
  HRESULT STDMETHODCALLTYPE GetLinkedView(IView** outLinkedView) override;
  HRESULT STDMETHODCALLTYPE SetLinkedView(IView* inLinkedView) override;
  HRESULT STDMETHODCALLTYPE ReleaseLinks() override;

 private:
  // Null for a null reference or an object without I; another failure abandons the record.
  template <class I>
  static ComPtr<I> Ask(const ComPtr<ILodestarSavableObject>& object) {
    ComPtr<I> result;
    if (!object) return result;
    HRESULT hr = object->QueryInterface(platform::IidOf<I>(), result.PutVoid());
    if (FAILED(hr) && hr != E_NOINTERFACE) format::Abandon(hr);
    return result;
  }

  ComPtr<IGeometry> linkedGeometry_;
  ComPtr<IView> linkedView_;
};

class GTol final : public platform::ComObject<GTol, GeoBlockCore<GTol, IGTol>, Savable<GTol>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_GTol;
  static constexpr SHORT kClassVersion = 1;

  template <class Io>
  void Transfer(Io& io, SHORT) {
    TransferGeoBlock(io);
    io.Float64("direction", direction_);
  }

  HRESULT STDMETHODCALLTYPE GetDirection(double* outAngle) override;
  HRESULT STDMETHODCALLTYPE SetDirection(double inAngle) override;
  HRESULT STDMETHODCALLTYPE ReleaseLinks() override;

 private:
  double direction_ = 0.0;  // until set or read; stored and handed out, never interpreted
};

}  // namespace model
