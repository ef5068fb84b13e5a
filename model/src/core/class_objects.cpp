/*
 * Maps class ids to creation functions and hands out the module's class objects. GetClassObject
 * finds the id in kClasses, makes that row's ClassObject on first use and asks it for the wanted
 * interface; CreateInstance then calls the row's function. kClasses and g_factories share one
 * index, and g_factoryLock guards the second. ReleaseClassObjects deletes the class objects, so no
 * caller may still be using one when it runs.
 */
#include <iterator>
#include <mutex>
#include <new>

#include "blocks/annotation_blocks.h"
#include "blocks/geo_block.h"
#include "blocks/geo_ref.h"
#include "curves/arc.h"
#include "curves/circle.h"
#include "curves/line.h"
#include "curves/point.h"
#include "curves/polyline.h"
#include "curves/text.h"
#include "document/attributes.h"
#include "document/layer.h"
#include "document/line_style.h"
#include "document/models.h"
#include "document/quorvane.h"
#include "document/sheet.h"
#include "document/view.h"
#include "format/compression.h"
#include "format/lodestar_file.h"
#include "format/lodestar_stream.h"
#include "model/core/classes.h"
#include "platform/com_object.h"
#include "solids/bounding_polygon.h"
#include "solids/faceted.h"
#include "solids/filled_polygon.h"
#include "solids/strip.h"

namespace model {
namespace {

using CreateInstanceFn = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

template <class T>
HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) {
  return T::Instantiate(outer, riid, ppv);
}

struct Served {
  CLSID clsid;
  CreateInstanceFn create;
};

// Each macro use in classes.def becomes one row, so a class listed there is served once its header
// is included above; stored and resource are ignored.
const Served kClasses[] = {
#define QDW_FORMAT_CLASS(name, progIdName, clsid, stored, resource) \
  {CLSID_##name, &Create<format::name>},
#define QDW_MODEL_CLASS(name, progIdName, clsid, stored, resource) \
  {CLSID_##name, &Create<model::name>},
#include "orvexqdw/classes.def"
};
constexpr std::size_t kClassCount = std::size(kClasses);

// A class object: lives as long as the module, so its references are not counted.
class ClassObject final : public IClassFactory {
 public:
  explicit ClassObject(CreateInstanceFn create) : create_(create) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == platform::IidOf<IUnknown>() || riid == platform::IidOf<IClassFactory>()) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts: Release reports 1 however often it is called, so no caller can destroy the
  // object through it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return create_(outer, riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    // The lock counts on the module, not on this object, so each TRUE needs its own FALSE.
    lock ? platform::ModuleLock() : platform::ModuleUnlock();
    return S_OK;
  }

 private:
  CreateInstanceFn create_;
};

std::mutex g_factoryLock;
// One per class, created on first request and deleted only by ReleaseClassObjects. Plain
// pointers: a destructor of this array would run at exit beside the module's own unload step
// and free them twice.
ClassObject* g_factories[kClassCount] = {};

}  // namespace

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (std::size_t i = 0; i < kClassCount; ++i) {
    const Served& entry = kClasses[i];
    if (entry.clsid != clsid) continue;
    ClassObject* factory;
    {
      // Test and creation share one lock, so two threads asking first for the same class get the
      // same object.
      std::lock_guard lock(g_factoryLock);
      // A failed allocation becomes E_OUTOFMEMORY instead of an exception; the slot stays null, so
      // the next request tries again.
      if (!g_factories[i]) g_factories[i] = new (std::nothrow) ClassObject(entry.create);
      factory = g_factories[i];
      if (!factory) return E_OUTOFMEMORY;
    }
    return factory->QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

void ReleaseClassObjects() {
  std::lock_guard lock(g_factoryLock);
  for (ClassObject*& factory : g_factories) {
    delete factory;
    // A cleared slot lets a later GetClassObject build a new object instead of returning a deleted
    // one.
    factory = nullptr;
  }
}

// Reads only the constant table, so it takes no lock and creates no class object.
bool ServesClass(REFCLSID clsid) {
  for (const Served& c : kClasses)
    if (c.clsid == clsid) return true;
  return false;
}

}  // namespace model
