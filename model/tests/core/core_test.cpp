// Draw-method chains and the shared geometry state, on a minimal geometry class.
#include <gtest/gtest.h>

#include <string>

#include "core/geometry_core.h"
#include "core/savable.h"
#include "model/core/release_links.h"
#include "model/testing/model_testing.h"
#include "platform/com_object.h"

namespace model {
namespace {

// A geometry with nothing of its own, stored under the point class's id.
class Probe final : public platform::ComObject<Probe, GeometryCore<Probe, IGeometry>, Savable<Probe>, IReleaseLinks> {
 public:
  static constexpr CLSID kClsid = CLSID_Point;
  static constexpr SHORT kClassVersion = 1;
  static constexpr bool kIsCurve = true;
  // One template serves both reading and writing, which keeps the field order the same in both.
  // The version goes unused because the base fields are all there is.
  template <class Io>
  void Transfer(Io& io, SHORT) {
    TransferGeometryBase(io);
  }
  // These overrides exist to make the class concrete; the tests below do not call them.
  HRESULT STDMETHODCALLTYPE GetBoundingRect(Rect*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBoundingPolygon(IBoundingPolygon**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Translate(Vector2D) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsDegenerate(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReleaseLinks() override { return S_OK; }
};

// A second class, to show that type tables are per class.
class OtherProbe final
    : public platform::ComObject<OtherProbe, GeometryCore<OtherProbe, IGeometry>, Savable<OtherProbe>> {
 public:
  static constexpr CLSID kClsid = CLSID_Line;
  static constexpr SHORT kClassVersion = 1;
  static constexpr bool kIsCurve = false;
  template <class Io>
  void Transfer(Io& io, SHORT) {
    TransferGeometryBase(io);
  }
  HRESULT STDMETHODCALLTYPE GetBoundingRect(Rect*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBoundingPolygon(IBoundingPolygon**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Translate(Vector2D) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsDegenerate(LONG*) override { return E_NOTIMPL; }
};

// Each draw method appends its letter before forwarding, so the string gives the order of calls.
// It is shared by all objects, hence the clear before each new expectation.
std::string g_trace;
// A made-up address used only as an identity: the methods here pass it on and must never
// dereference it.
IDrawObject* const kClient = reinterpret_cast<IDrawObject*>(0x1000);
// Does not call Draw again, so the chain ends here.
void QDW_STDCALL MethodA(IDrawableObject*, IDrawObject*) { g_trace += "A"; }
void QDW_STDCALL MethodB(IDrawableObject* o, IDrawObject* d) {
  g_trace += "B";
  o->Draw(d);  // asks for the behaviour it replaces
}
// Forwards like MethodB, which lets the type methods run after the object's own.
void QDW_STDCALL ObjectMethod(IDrawableObject* o, IDrawObject* d) {
  g_trace += "M";
  o->Draw(d);
}

ComPtr<IGeometry> NewProbe() {
  ComPtr<IGeometry> g;
  Probe::Create<IGeometry>(g.Put());
  return g;
}

TEST(DrawChains, TypeAndObjectMethods) {
  auto line = NewProbe(), other = NewProbe();
  g_trace.clear();
  EXPECT_EQ(line->Draw(kClient), S_OK);  // nothing registered: nothing happens
  EXPECT_EQ(g_trace, "");

  line->AddTypeDrawMethod(&MethodA, kClient);
  other->AddTypeDrawMethod(&MethodB, kClient);  // through any instance: the class's list
  line->AddObjectDrawMethod(&ObjectMethod);     // this object only
  line->Draw(kClient);
  other->Draw(kClient);
  // The object method runs first, then type methods from the newest to the oldest. Each nested
  // Draw moves one step on: line gives M, B, A, and other, having no object method, gives B, A.
  EXPECT_EQ(g_trace, "MBABA");
  int index = 0;
  line->GetCurrentDrawMethodIndex(&index);
  // Read after the chains have unwound: -1 means that no draw method is running.
  EXPECT_EQ(index, -1);

  // Another class keeps its own table.
  ComPtr<IGeometry> foreign;
  // Both Probe methods are still registered at this point, so an empty trace can only come from a
  // separate table.
  OtherProbe::Create<IGeometry>(foreign.Put());
  g_trace.clear();
  foreign->Draw(kClient);
  EXPECT_EQ(g_trace, "");

  // Method and client must both match. The failed call leaves MethodA in place, as the next
  // removal shows.
  EXPECT_EQ(line->RemoveTypeDrawMethod(&MethodA, reinterpret_cast<IDrawObject*>(0x2000)), E_FAIL);
  EXPECT_EQ(line->RemoveTypeDrawMethod(&MethodA, kClient), S_OK);
  EXPECT_EQ(line->RemoveTypeDrawMethod(&MethodB, kClient), S_OK);
  g_trace.clear();
  // Drawn through other because line still has its object method and would record an M.
  other->Draw(kClient);  // the entry went with its last method
  EXPECT_EQ(g_trace, "");
  EXPECT_EQ(line->RemoveTypeDrawMethod(&MethodB, kClient), E_FAIL);
}

TEST(GeometryCore, AttributeLocationAndBaseRecord) {
  auto g = NewProbe();
  EAttributeLocation location{};
  EXPECT_EQ(g->GetGeometryAttributeLocation(eGeometryColor, &location), S_OK);
  EXPECT_EQ(location, eEntity);
  // Plain ints let the table hold values outside the enumerations. Order matters: eBlock is the
  // last accepted value, and the refused rows after it must not disturb it.
  struct {
    int attribute, location;
    HRESULT expected;
  } cases[] = {{eGeometryColor, eLayer, S_OK}, {eGeometryColor, eBlock, S_OK}, {eGeometryColor, 3, E_FAIL},
               {eGeometryColor, -1, E_FAIL}, {1, eLayer, E_FAIL}};
  for (const auto& c : cases)
    EXPECT_EQ(g->SetGeometryAttributeLocation(static_cast<EGeometryAttribute>(c.attribute),
                                              static_cast<EAttributeLocation>(c.location)),
              c.expected)
        << c.attribute << "," << c.location;
  EXPECT_EQ(g->GetGeometryAttributeLocation(static_cast<EGeometryAttribute>(1), &location), E_FAIL);
  EXPECT_EQ(g->GetGeometryAttributeLocation(eGeometryColor, nullptr), E_POINTER);

  // Neither layer nor attributes: two null tags and the location byte.
  model::testing::ScopedModule module;
  std::vector<std::uint8_t> record = model::testing::RecordBytes(g.Get());
  // The final eBlock also proves that the refused calls above left the stored location unchanged.
  EXPECT_EQ(record, (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, eBlock}));
}

// The setter refuses unknown locations, but reading a record does not: the byte 5 is stored, the
// getter fails on it, and ColorLocation still returns it.
TEST(GeometryCore, AStoredLocationOutsideTheEnumerationIsKept) {
  auto g = NewProbe();
  auto* probe = static_cast<Probe*>(g.Get());
  std::vector<std::uint8_t> bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 5};
  // An in-memory stream with just enough behaviour to feed Read one record; data is filled in
  // directly by the test.
  struct Stream final : platform::ComObject<Stream, ILodestarStream> {
    HRESULT STDMETHODCALLTYPE Init(ILodestarFile*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetFile(ILodestarFile**) override { return E_NOTIMPL; }
    // Understands null references only: tag -1 succeeds with a null object, and another tag fails,
    // as this stream keeps no objects to refer back to.
    HRESULT STDMETHODCALLTYPE LoadObject(ILodestarSavableObject** out) override {
      std::int32_t tag;
      ULONG n;
      // Goes through RemoteRead so that tags and plain fields advance the same position.
      RemoteRead(reinterpret_cast<BYTE*>(&tag), 4, &n);
      *out = nullptr;
      return tag == -1 ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE SaveObject(ILodestarSavableObject*) override { return E_NOTIMPL; }
    // Running out of data still returns S_OK; a short read shows only in the count, which the
    // caller must compare with n.
    HRESULT STDMETHODCALLTYPE RemoteRead(BYTE* out, ULONG n, ULONG* got) override {
      for (*got = 0; *got < n && pos < data.size(); ++*got) out[*got] = data[pos++];
      return S_OK;
    }
    // Appends at the end and leaves the read position alone.
    HRESULT STDMETHODCALLTYPE RemoteWrite(const BYTE* in, ULONG n, ULONG* put) override {
      data.insert(data.end(), in, in + n);
      *put = n;
      return S_OK;
    }
    std::vector<std::uint8_t> data;
    std::size_t pos = 0;
  };
  ComPtr<ILodestarStream> s;
  Stream::Create(s.Put());
  static_cast<Stream*>(s.Get())->data = bytes;
  // Consumes all nine bytes: two 4-byte null tags, for which LoadObject is called, then the
  // location.
  ASSERT_EQ(probe->Read(s.Get(), 1), S_OK);
  EAttributeLocation location{};
  EXPECT_EQ(g->GetGeometryAttributeLocation(eGeometryColor, &location), E_FAIL);
  EXPECT_EQ(probe->ColorLocation(), 5);
}

}  // namespace
}  // namespace model
