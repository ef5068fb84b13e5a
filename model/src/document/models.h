// The models a view shows: Part (a set of faceted bodies) and Assembly (a set of further
// models). Both are named, configured and placed by a transform, and share one record layout.
#pragma once

#include <string>
#include <vector>

#include "blocks/block_walk.h"
#include "core/drawable.h"
#include "core/savable.h"
#include "document/support.h"
#include "format/enumerator.h"
#include "model/core/release_links.h"
#include "orvexqdw/model.h"
#include "platform/com_object.h"

namespace model {

inline constexpr Matrix kIdentityMatrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// IModel for Impl on top of Interface (IPart or IAssembly), with the children of type Child
// (IBody or IModel) and the model record.
template <class Impl, class Interface, class Child, class ChildEnum>
class ModelCore : public Drawable<Impl, Interface> {
 public:
  // Assemblies may nest far deeper than the stack allows: releasing the children is queued,
  // so a long chain is freed in a loop rather than one nested destructor per level.
  ~ModelCore() {
    DeferredRelease later;
    for (ComPtr<Child>& child : children_) later.Add(child.Detach());
  }

  template <class Io>
  void Transfer(Io& io, SHORT) {
    io.WString("name", name_);
    io.WString("configName", configName_);
    io.MatrixValue("transform", transform_);
    io.ObjectList("children", children_);  // reading appends
  }

  HRESULT STDMETHODCALLTYPE GetModelName(LPWSTR* outModelName) override {
    return CopyOut(name_, outModelName);
  }
  HRESULT STDMETHODCALLTYPE SetModelName(LPCWSTR inModelName) override {
    CopyIn(inModelName, name_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConfigName(LPWSTR* outConfigName) override {
    return CopyOut(configName_, outConfigName);
  }
  HRESULT STDMETHODCALLTYPE SetConfigName(LPCWSTR inConfigName) override {
    CopyIn(inConfigName, configName_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTransform(Matrix* outTransform) override {
    return CopyOut(transform_, outTransform);
  }
  HRESULT STDMETHODCALLTYPE SetTransform(Matrix inTransform) override {
    transform_ = inTransform;
    return S_OK;
  }

 protected:
  HRESULT ReleaseChildren() {
    ReleaseField(children_);
    return S_OK;
  }
  HRESULT AddChild(Child* child) { return Append(children_, child); }
  HRESULT RemoveChild(Child* child) {
    RemoveFirstSame(children_, child);
    return S_OK;
  }
  HRESULT EnumChildren(ChildEnum** out) {
    return format::Enumerator<ChildEnum>::Make(&children_, nullptr, out);
  }

 private:
  std::u16string name_;
  std::u16string configName_;
  Matrix transform_ = kIdentityMatrix;
  std::vector<ComPtr<Child>> children_;
};

class Part final : public platform::ComObject<Part, ModelCore<Part, IPart, IBody, IEnumBodies>,
                                              Savable<Part>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_Part;
  static constexpr SHORT kClassVersion = 1;

  HRESULT STDMETHODCALLTYPE AddBody(IBody* inBody) override { return AddChild(inBody); }
  HRESULT STDMETHODCALLTYPE RemoveBody(IBody* inBody) override { return RemoveChild(inBody); }
  HRESULT STDMETHODCALLTYPE EnumBodies(IEnumBodies** outBodies) override {
    return EnumChildren(outBodies);
  }
  HRESULT STDMETHODCALLTYPE ReleaseLinks() override { return ReleaseChildren(); }
};

class Assembly final
    : public platform::ComObject<Assembly, ModelCore<Assembly, IAssembly, IModel, IEnumModels>,
                                 Savable<Assembly>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_Assembly;
  static constexpr SHORT kClassVersion = 1;

  HRESULT STDMETHODCALLTYPE AddModel(IModel* inModel) override { return AddChild(inModel); }
  HRESULT STDMETHODCALLTYPE RemoveModel(IModel* inModel) override { return RemoveChild(inModel); }
  HRESULT STDMETHODCALLTYPE EnumModels(IEnumModels** outModels) override {
    return EnumChildren(outModels);
  }
  HRESULT STDMETHODCALLTYPE ReleaseLinks() override { return ReleaseChildren(); }
};

}  // namespace model
