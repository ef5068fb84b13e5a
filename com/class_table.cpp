/*
 * Holds the fixed table of creatable classes and hands out one class object per class on request.
 * GetClassObject matches a CLSID against the table, makes the class object for that row if there
 * is none yet, and returns the interface asked for; the client then calls CreateInstance, which
 * forwards to the row's create function. The table and the array of class objects share an index,
 * so row i of one belongs to slot i of the other. A mutex guards the array until
 * ReleaseClassObjects empties it, which must come after clients have finished with the class
 * objects.
 */
#include "com/class_table.h"

#include <memory>
#include <new>
#include <mutex>

#include "platform/com_object.h"

#include "format/compression.h"
#include "format/lodestar_file.h"
#include "format/lodestar_stream.h"
#include "model/blocks/annotation_blocks.h"
#include "model/blocks/geo_block.h"
#include "model/blocks/geo_ref.h"
#include "model/curves/arc.h"
#include "model/curves/circle.h"
#include "model/curves/line.h"
#include "model/curves/point.h"
#include "model/curves/polyline.h"
#include "model/curves/text.h"
#include "model/document/attributes.h"
#include "model/document/layer.h"
#include "model/document/line_style.h"
#include "model/document/models.h"
#include "model/document/quorvane.h"
#include "model/document/sheet.h"
#include "model/document/view.h"
#include "model/solids/bounding_polygon.h"
#include "model/solids/faceted.h"
#include "model/solids/filled_polygon.h"
#include "model/solids/strip.h"

namespace com {
namespace {

using platform::Guid;

// Gives each class's static Instantiate the plain CreateInstanceFn signature, so that the table
// can hold unrelated classes as ordinary function pointers.
template <class T>
HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) {
  return T::Instantiate(outer, riid, ppv);
}

// In registration order.
const ClassEntry kClasses[] = {
    {102, "OrvexQDW.QDWCompression", "QDWCompression Class", Guid("{B92D8C07-89B8-4854-BB27-785CD7BF8D63}"),
     &Create<format::QDWCompression>},
    {103, "OrvexQDW.Text", "Text Class", Guid("{43C748C8-6CED-4168-91D2-FD10BD473C57}"), &Create<model::Text>},
    {104, "OrvexQDW.FilledPolygon", "FilledPolygon Class", Guid("{B8A39988-7A24-4A32-B5E5-ECC11C6BF642}"),
     &Create<model::FilledPolygon>},
    {105, "OrvexQDW.Line", "Line Class", Guid("{3E10F659-F634-4F94-9B22-4BA7A1AFFE3F}"), &Create<model::Line>},
    {106, "OrvexQDW.Arc", "Arc Class", Guid("{93D67F08-B764-4BF7-9F68-93D683432588}"), &Create<model::LDArc>},
    {107, "OrvexQDW.Circle", "Circle Class", Guid("{D892A4D0-9A45-4491-BFBC-6CE25A41D154}"), &Create<model::Circle>},
    {108, "OrvexQDW.PolyLine", "PolyLine Class", Guid("{C1E5BB81-0E33-48E1-B3A4-229E798614E9}"),
     &Create<model::LDPolyline>},
    {109, "OrvexQDW.Point", "Point Class", Guid("{4160AC68-909B-444F-8C92-EB12F87CE917}"), &Create<model::Point>},
    {110, "OrvexQDW.CurveAttributes", "CurveAttributes Class", Guid("{B880671C-64ED-4DDA-AE08-5ACE796A0E8B}"),
     &Create<model::CurveAttributes>},
    {111, "OrvexQDW.TextAttributes", "TextAttributes Class", Guid("{6F6BD1C0-3254-4CA7-AA97-8F62A3934A35}"),
     &Create<model::TextAttributes>},
    {112, "OrvexQDW.FaceAttributes", "FaceAttributes Class", Guid("{364C6C0C-DE62-4AC2-969F-09B99EB18E79}"),
     &Create<model::FaceAttributes>},
    {113, "OrvexQDW.Layer", "Layer Class", Guid("{86E3157D-9D46-4B4A-A421-9BB614AD0F08}"), &Create<model::Layer>},
    {114, "OrvexQDW.Strip", "Strip Class", Guid("{2DAE4E3B-19DF-4B6D-A28B-3EC29F014FA2}"), &Create<model::Strip>},
    {115, "OrvexQDW.Face", "Face Class", Guid("{35470A03-76CC-4AC3-B65C-193E1478D93A}"), &Create<model::Face>},
    {116, "OrvexQDW.Body", "Body Class", Guid("{541758C1-0939-4FB0-91D3-93262B23F6BD}"), &Create<model::Body>},
    {117, "OrvexQDW.GeoBlock", "GeoBlock Class", Guid("{AB21F718-EC4E-42D4-A218-40C13756639E}"),
     &Create<model::GeoBlock>},
    {118, "OrvexQDW.View", "View Class", Guid("{040C4677-8442-4CA9-A5D1-CFB743E858AA}"),
     &Create<model::View>},
    {119, "OrvexQDW.BoundingPolygon", "BoundingPolygon Class", Guid("{9932497D-C63A-491C-979A-8B5379F63A6F}"),
     &Create<model::BoundingPolygon>},
    {120, "OrvexQDW.Quorvane", "Quorvane Class", Guid("{49A5CE5E-C2FE-4E1F-AFBA-0F5ECCFBEDB8}"),
     &Create<model::Quorvane>},
    {121, "OrvexQDW.Part", "Part Class", Guid("{577CB05E-C80E-4990-ADDC-96F1543D04A4}"),
     &Create<model::Part>},
    {122, "OrvexQDW.Assembly", "Assembly Class", Guid("{8C0D5A2D-B629-4DCB-B6D2-C2F8323CC7CC}"),
     &Create<model::Assembly>},
    {123, "OrvexQDW.Dimension", "Dimension Class", Guid("{F720C8BB-EE6B-40D3-80E8-7766BD3BA820}"),
     &Create<model::Dimension>},
    {124, "OrvexQDW.CrossHatch", "CrossHatch Class", Guid("{A1EB448F-193D-4D4A-A5F1-34364FF1D519}"),
     &Create<model::CrossHatch>},
    {125, "OrvexQDW.Leader", "Leader Class", Guid("{6B1C5789-F5FA-49EE-AA84-33197FF45F99}"), &Create<model::Leader>},
    {126, "OrvexQDW.HyperLink", "HyperLink Class", Guid("{FE093208-749D-4EA3-8D6E-F27CA15B3041}"),
     &Create<model::HyperLink>},
    {127, "OrvexQDW.LodestarFile", "LodestarFile Class", Guid("{168E5E85-1F89-4CC6-A55D-12FA8F30641A}"),
     &Create<format::LodestarFile>},
    {128, "OrvexQDW.LodestarStream", "LodestarStream Class", Guid("{47FA7B53-21CB-4B6F-8E6B-6A4BBCB29F75}"),
     &Create<format::LodestarStream>},
    {129, "OrvexQDW.GTol", "GTol Class", Guid("{635347C4-FC39-4EFA-92F8-C5CC8D4BFD21}"), &Create<model::GTol>},
    {130, "OrvexQDW.Sheet", "Sheet Class", Guid("{072734C5-C68C-47F6-8150-2D3BD2EA7F8E}"),
     &Create<model::Sheet>},
    {131, "OrvexQDW.GeoRef", "GeoRef Class", Guid("{D6749B79-CFFC-4FD1-8722-CC8DC0D8C272}"), &Create<model::GeoRef>},
    {132, "OrvexQDW.Attributes", "Attributes Class", Guid("{C8A37370-723F-4052-9987-6C0A0B2563F8}"),
     &Create<model::Attributes>},
    {133, "OrvexQDW.LineStyle", "LineStyle Class", Guid("{F777C179-263B-44C1-86D6-C5131268C304}"),
     &Create<model::LineStyle>},
};

// A class object: lives as long as the module, so its references are not counted.
class ClassObject final : public IClassFactory {
 public:
  // The create function must not be null, because CreateInstance calls it unchecked;
  // GetClassObject tests the table entry before it constructs one of these.
  explicit ClassObject(CreateInstanceFn create) : create_(create) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Both interface ids yield the same pointer, as COM identity requires. No AddRef is needed on
    // the way out because the count is fixed.
    if (riid == platform::IidOf<IUnknown>() || riid == platform::IidOf<IClassFactory>()) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // AddRef and Release return constants and touch no state, so neither an extra nor a missing
  // Release by a client can delete the object.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    // The out pointer is cleared before the create function runs, so a failure there that leaves
    // it untouched still gives the client null. The outer object is passed on as it came:
    // accepting or refusing aggregation is up to the class.
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return create_(outer, riid, ppv);
  }
  // Holding a class object does not keep the module loaded, so a client that wants to create
  // objects later takes a lock here. Each TRUE needs a matching FALSE, or the module's count never
  // returns to zero.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    lock ? platform::ModuleLock() : platform::ModuleUnlock();
    return S_OK;
  }

 private:
  CreateInstanceFn create_;
};

// Taken both to create a class object and to delete them all, so that the slots are not read while
// they are being emptied.
std::mutex g_factoryLock;
// One per class, created on first request and deleted only by ReleaseClassObjects. Plain
// pointers: a destructor of this array would run at exit beside the module's own unload step
// and free them twice.
ClassObject* g_factories[kClassCount] = {};

}  // namespace

// The span has a fixed extent, so this conversion compiles only while the table has exactly
// kClassCount rows: resources 102 to 133 make 32. A new class needs both a row and a higher count.
std::span<const ClassEntry, kClassCount> Classes() { return kClasses; }

// Returns a pointer into the static table, which the caller must not free, or null when no row has
// this CLSID.
const ClassEntry* FindClass(REFCLSID clsid) {
  for (const ClassEntry& c : kClasses)
    if (c.clsid == clsid) return &c;
  return nullptr;
}

}  // namespace com

namespace com {

// On failure *ppv is null, unless ppv itself was null, which gives E_POINTER.
HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Walks by index instead of calling FindClass because the position also selects the slot in
  // g_factories. The Line CLSID, for example, matches the fourth row, so its class object lives in
  // slot 3.
  for (std::size_t i = 0; i < kClassCount; ++i) {
    const ClassEntry& entry = kClasses[i];
    if (entry.clsid != clsid) continue;
    // A row may exist without a create function; the client then gets the same answer as for an
    // unknown CLSID.
    if (!entry.create) return CLASS_E_CLASSNOTAVAILABLE;
    ClassObject* factory;
    {
      // The test and the store happen under one lock, so two threads asking for the same class at
      // once get the same object. The lock ends before QueryInterface, which needs only the local
      // pointer.
      std::lock_guard lock(g_factoryLock);
      // The nothrow form turns a failed allocation into a null slot and E_OUTOFMEMORY, so no
      // exception crosses the COM boundary. The slot stays null, and the next request tries again.
      if (!g_factories[i]) g_factories[i] = new (std::nothrow) ClassObject(entry.create);
      factory = g_factories[i];
      if (!factory) return E_OUTOFMEMORY;
    }
    // An unsupported riid fails here with E_NOINTERFACE, but the class object stays in its slot
    // for later requests.
    return factory->QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Deletes the class objects whatever references clients still hold, since those are not counted; a
// pointer kept past this call dangles.
void ReleaseClassObjects() {
  std::lock_guard lock(g_factoryLock);
  for (ClassObject*& factory : g_factories) {
    delete factory;
    // Clearing the slot makes a second call harmless and lets a later GetClassObject build a fresh
    // object instead of returning a deleted one.
    factory = nullptr;
  }
}

}  // namespace com
