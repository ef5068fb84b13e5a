/*
 * Checks filled polygons, strips, faces and bodies, both as live COM objects and in their saved
 * form. A body lists faces and a face lists strips, so the save tests also cover nested, shared,
 * null and foreign entries. Small helpers drain enumerators into vectors and build records byte by
 * byte; the tests compare these with what the objects write, and patch saved files to see how
 * loading reacts to old, newer, cut or forged data. The closing test runs filled polygons from a
 * set of stored drawings through the same reading and writing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "format/lodestar_file.h"
#include "model/core/classes.h"
#include "model/core/release_links.h"
#include "model/testing/failing_file.h"
#include "model/testing/model_testing.h"
#include "platform/com_object.h"

namespace model::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- small helpers ----

template <class IEnum, class T>
std::vector<T> Drain(IEnum* e) {
  // For plain values such as points and doubles; interface items carry a reference and go through
  // ItemsOf instead. The walk starts wherever the enumerator stands and leaves it at its end. T
  // cannot be deduced from the argument, so callers name both types.
  std::vector<T> out;
  T item{};
  while (e->RemoteNext(1, &item, nullptr) == S_OK) out.push_back(item);
  return out;
}

std::vector<Vector2D> PointsOf(IFilledPolygon* polygon) {
  ComPtr<IEnumVector2D> e;
  EXPECT_EQ(polygon->EnumPoints(e.Put()), S_OK);
  return Drain<IEnumVector2D, Vector2D>(e.Get());
}

// The counts come out as doubles, since that is how the polygon enumerates them, although they are
// added as integers.
std::vector<double> CountsOf(IFilledPolygon* polygon) {
  ComPtr<IEnumDouble> e;
  EXPECT_EQ(polygon->EnumNumPointsInBoundaries(e.Put()), S_OK);
  return Drain<IEnumDouble, double>(e.Get());
}

std::vector<Vertex> VerticesOf(IStrip* strip) {
  ComPtr<IEnumVertex> e;
  EXPECT_EQ(strip->EnumVertices(e.Put()), S_OK);
  return Drain<IEnumVertex, Vertex>(e.Get());
}

// Interface elements come out with a reference each; the result holds them.
template <class IEnum, class I>
std::vector<ComPtr<I>> ItemsOf(IEnum* e) {
  // Attach takes over the reference that came with the item without adding another. Null items are
  // kept as empty pointers, so positions in the result match positions in the list.
  std::vector<ComPtr<I>> out;
  I* item = nullptr;
  while (e->RemoteNext(1, &item, nullptr) == S_OK) out.push_back(ComPtr<I>::Attach(item));
  return out;
}
std::vector<ComPtr<IStrip>> StripsOf(IFace* face) {
  ComPtr<IEnumStrips> e;
  EXPECT_EQ(face->EnumStrips(e.Put()), S_OK);
  return ItemsOf<IEnumStrips, IStrip>(e.Get());
}
std::vector<ComPtr<IFace>> FacesOf(IBody* body) {
  ComPtr<IEnumFaces> e;
  EXPECT_EQ(body->EnumFaces(e.Put()), S_OK);
  return ItemsOf<IEnumFaces, IFace>(e.Get());
}

// Writes the low byte first. The value is made unsigned before the shift, so negative numbers work
// too: -1 gives FF FF FF FF, and 1 gives 01 00 00 00.
void AppendInt32(Bytes& b, std::int32_t v) {
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}
// Copies the bit pattern; a cast would convert the value instead. 1.0f has the bits 3F800000 and
// is written 00 00 80 3F.
void AppendFloat32(Bytes& b, float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  AppendInt32(b, static_cast<std::int32_t>(u));
}
void AppendFloat64(Bytes& b, double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}
// Reads the table's position from bytes 12 to 15 of the header, low byte first. The top byte is
// widened before its shift, because a value of 128 or more moved up by 24 bits does not fit an
// int.
std::uint32_t TableOffset(const Bytes& file) {
  return file[12] | file[13] << 8 | file[14] << 16 | std::uint32_t(file[15]) << 24;
}

// The file of a single top object with its class version and record replaced.
Bytes Rewrapped(const Bytes& file, std::int16_t version, const Bytes& record) {
  // The first 22 bytes are kept, the version goes into bytes 22 and 23, and the new record starts
  // at 24. The old table is read from its old position and appended after the record.
  std::uint32_t table = TableOffset(file);
  Bytes out(file.begin(), file.begin() + 22);
  out.push_back(static_cast<std::uint8_t>(version));
  out.push_back(static_cast<std::uint8_t>(version >> 8));
  out.insert(out.end(), record.begin(), record.end());
  // Has to be taken before the table is appended, since the size at this point is where the table
  // will start. A record of 29 bytes puts it at 24 + 29 = 53, and that number is then written into
  // the header.
  std::uint32_t newTable = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), file.begin() + table, file.end());
  for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<std::uint8_t>(newTable >> (8 * i));
  return out;
}

// The geometry base record of a geometry with neither layer nor attribute set.
Bytes BareGeometryBase() {
  // Two null references, each stored as -1 in four bytes, and one further byte: nine in all.
  // Offsets into face records below count on this length.
  return {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
}

// Compares bits, so it is stricter than == on the members: a negative zero does not pass.
bool IsAllZero(const Rect& r) {
  const Rect zero{};
  return std::memcmp(&r, &zero, sizeof r) == 0;
}

Vertex MakeVertex(double x, double y, double z, double nx, double ny, double nz) {
  return Vertex{{x, y, z}, {nx, ny, nz}};
}

// A strip of another implementation: reports a vertex count and is not savable.
class ForeignStrip final : public platform::ComObject<ForeignStrip, IStrip> {
 public:
  // A plain number with no vertices behind it, so a strip can claim INT_MAX of them at no cost.
  int count = 0;
  HRESULT STDMETHODCALLTYPE AddVertex(Vertex) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNumVertices(int* out) override {
    *out = count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumVertices(IEnumVertex**) override { return E_NOTIMPL; }
};
// The cast is valid because ForeignStrip::Create has just made the object.
ComPtr<IStrip> Foreign(int count) {
  ComPtr<IStrip> s;
  ForeignStrip::Create(s.Put());
  static_cast<ForeignStrip*>(s.Get())->count = count;
  return s;
}

class SolidsTest : public ::testing::Test {
 protected:
  // Vertex i sits at (i, 2i, 0.1), so a single vertex can be told from its neighbours, as the
  // Translate check does with vertex 1.
  ComPtr<IStrip> MakeStrip(int vertices) {
    auto strip = Make<IStrip>(CLSID_Strip);
    for (int i = 0; i < vertices; ++i) strip->AddVertex(MakeVertex(i, 2 * i, 0.1, 0, 0, 1));
    return strip;
  }
  // Only classes the module provides may be asked for: asking COM for one it lacks goes
  // looking for another server.
  static bool Provided(REFCLSID clsid) { return model::ServesClass(clsid); }

  ScopedModule module_;
};

// ---- FilledPolygon ----

TEST_F(SolidsTest, NewFilledPolygonIsFilledAndEmpty) {
  auto polygon = Make<IFilledPolygon>(CLSID_FilledPolygon);
  // The two flags start at values that differ from the expected answers, so both have to be
  // written.
  LONG filled = 0, degenerate = 7;
  EXPECT_EQ(polygon->IsFilled(&filled), S_OK);
  EXPECT_EQ(filled, 1);
  EXPECT_TRUE(PointsOf(polygon.Get()).empty());
  EXPECT_TRUE(CountsOf(polygon.Get()).empty());
  Rect r{{1, 1, 1}, {2, 2, 2}};
  EXPECT_EQ(polygon->GetBoundingRect(&r), S_OK);
  EXPECT_TRUE(IsAllZero(r));
  ComPtr<IBoundingPolygon> hull;
  // A polygon without points still succeeds and returns a hull object, one with no vertices,
  // rather than a null pointer.
  ASSERT_EQ(polygon->GetBoundingPolygon(hull.Put()), S_OK);
  int size = -1;
  hull->GetSize(&size);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(polygon->IsDegenerate(&degenerate), S_OK);
  EXPECT_EQ(degenerate, 0);
  // The flag is kept as given, without any test.
  polygon->SetFilled(5);
  polygon->IsFilled(&filled);
  EXPECT_EQ(filled, 5);
}

TEST_F(SolidsTest, FilledPolygonBoundsMoveWithItsPoints) {
  auto polygon = Make<IFilledPolygon>(CLSID_FilledPolygon);
  for (Vector2D p : {Vector2D{0, 0}, Vector2D{2, 0}, Vector2D{2, 1}}) polygon->AddPoint(p);
  Rect r{};
  polygon->GetBoundingRect(&r);
  // The rectangle is widened by 1e-10 on each side in x and y, while z stays exactly 0. The values
  // are compared exactly, so the margin is part of the contract.
  EXPECT_EQ(r.leftTopNear.x, -1e-10);
  EXPECT_EQ(r.leftTopNear.y, -1e-10);
  EXPECT_EQ(r.rightBottomFar.x, 2 + 1e-10);
  EXPECT_EQ(r.rightBottomFar.y, 1 + 1e-10);
  EXPECT_EQ(r.leftTopNear.z, 0.0);
  EXPECT_EQ(r.rightBottomFar.z, 0.0);

  ComPtr<IBoundingPolygon> hull;
  ASSERT_EQ(polygon->GetBoundingPolygon(hull.Put()), S_OK);
  ComPtr<IBoundingPolygon> again;
  polygon->GetBoundingPolygon(again.Put());
  EXPECT_NE(hull.Get(), again.Get()) << "a new polygon per call";
  // The hull uses the bare points without the margin of the rectangle. It starts at (2,0), the
  // lower of the two points with the greatest x, not at the first point added.
  std::vector<Vector2D> expected = {{2, 0}, {2, 1}, {0, 0}};
  int size = 0;
  hull->GetSize(&size);
  ASSERT_EQ(size, 3);
  for (int i = 0; i < size; ++i) {
    Vector2D v{};
    hull->GetPoint(i, &v);
    EXPECT_EQ(v.x, expected[i].x);
    EXPECT_EQ(v.y, expected[i].y);
  }

  // Both the points and the rectangle follow the move: (2,1) becomes (12,0), and the left side
  // goes from -1e-10 to 10 - 1e-10.
  EXPECT_EQ(polygon->Translate({10, -1}), S_OK);
  std::vector<Vector2D> moved = PointsOf(polygon.Get());
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved[2].x, 12.0);
  EXPECT_EQ(moved[2].y, 0.0);
  polygon->GetBoundingRect(&r);
  EXPECT_EQ(r.leftTopNear.x, 10 - 1e-10);
}

TEST_F(SolidsTest, BoundaryCountsAreHeldAsDoublesAndEnumeratorsSeeLaterAdditions) {
  auto polygon = Make<IFilledPolygon>(CLSID_FilledPolygon);
  ComPtr<IEnumDouble> counts;
  // Taken before any count exists, yet it delivers both that are added next. The -3 shows that
  // counts are not checked for range.
  polygon->EnumNumPointsInBoundaries(counts.Put());
  polygon->AddNumPointsInBoundaries(4);
  polygon->AddNumPointsInBoundaries(-3);
  EXPECT_EQ((Drain<IEnumDouble, double>(counts.Get())), (std::vector<double>{4.0, -3.0}));
}

TEST_F(SolidsTest, FilledPolygonRoundTripsInTheCurrentForm) {
  auto polygon = Make<IFilledPolygon>(CLSID_FilledPolygon);
  polygon->AddPoint({0.1, -2});
  polygon->AddPoint({3, 4.5});
  polygon->AddNumPointsInBoundaries(2);
  // A new polygon is filled, so 0 is the value that proves the flag was stored and not just
  // defaulted on loading.
  polygon->SetFilled(0);
  auto layer = Make<ILayer>(CLSID_Layer);
  polygon->SetLayer(layer.Get());
  polygon->SetGeometryAttributeLocation(eGeometryColor, eLayer);

  // Record: geometry base (layer record nested), 2 points, 1 count, the flag.
  auto bare = Make<IFilledPolygon>(CLSID_FilledPolygon);
  bare->AddPoint({1, 2});
  bare->AddNumPointsInBoundaries(1);
  // Adds up to 37 bytes: 9 for the base, 4 + 8 for one point in single precision, 4 + 8 for one
  // count as a double, and 4 for the flag. Points and counts differ in width.
  Bytes expected = BareGeometryBase();
  AppendInt32(expected, 1);
  AppendFloat32(expected, 1);
  AppendFloat32(expected, 2);
  AppendInt32(expected, 1);
  AppendFloat64(expected, 1.0);
  AppendInt32(expected, 1);
  EXPECT_EQ(RecordBytes(bare.Get()), expected);

  auto loaded = RoundTrip<IFilledPolygon>(polygon.Get());
  ASSERT_TRUE(loaded);
  std::vector<Vector2D> points = PointsOf(loaded.Get());
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].x, static_cast<double>(0.1f));  // single precision
  EXPECT_EQ(points[0].y, -2.0);
  EXPECT_EQ(points[1].x, 3.0);
  EXPECT_EQ(points[1].y, 4.5);
  EXPECT_EQ(CountsOf(loaded.Get()), std::vector<double>{2.0});
  LONG filled = 1;
  loaded->IsFilled(&filled);
  EXPECT_EQ(filled, 0);
  ComPtr<ILayer> loadedLayer;
  loaded->GetLayer(loadedLayer.Put());
  EXPECT_TRUE(loadedLayer);
  EXPECT_NE(loadedLayer.Get(), layer.Get());
  // Starts at a location other than the one stored, so eLayer must come from the loaded object.
  EAttributeLocation location = eEntity;
  loaded->GetGeometryAttributeLocation(eGeometryColor, &location);
  EXPECT_EQ(location, eLayer);
  // Rounding to single precision happens on the first save. The loaded values are exact in that
  // format, so a second save gives the same bytes.
  EXPECT_EQ(SaveBytes(loaded.Get()), SaveBytes(polygon.Get()));
}

TEST_F(SolidsTest, FirstFormOfFilledPolygonIsFilledWithoutCounts) {
  auto polygon = Make<IFilledPolygon>(CLSID_FilledPolygon);
  // The version 1 record stops after the points: 9 + 4 + 2 * 8 = 29 bytes. A loader that went on
  // to read counts or a flag here would run into the table.
  Bytes record = BareGeometryBase();
  AppendInt32(record, 2);
  for (float f : {1.0f, 2.0f, 3.0f, 4.0f}) AppendFloat32(record, f);
  Bytes file = Rewrapped(SaveBytes(polygon.Get()), 1, record);
  HRESULT hr = E_FAIL;
  auto loaded = LoadBytes(file, &hr).As<IFilledPolygon>();
  ASSERT_EQ(hr, S_OK);
  ASSERT_TRUE(loaded);
  std::vector<Vector2D> points = PointsOf(loaded.Get());
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].x, 3.0);
  EXPECT_EQ(points[1].y, 4.0);
  EXPECT_TRUE(CountsOf(loaded.Get()).empty());
  LONG filled = 0;
  loaded->IsFilled(&filled);
  EXPECT_EQ(filled, 1);
  // Written back in the current form: the empty count list and the flag follow.
  Bytes current = record;
  // The old bytes stay as they were and eight more follow, so a version 1 record grows from 29 to
  // 37 bytes when it is saved again.
  AppendInt32(current, 0);
  AppendInt32(current, 1);
  EXPECT_EQ(RecordBytes(loaded.Get()), current);
}

// ---- Strip ----

TEST_F(SolidsTest, TwoVertexStripRecordIs52Bytes) {
  auto strip = Make<IStrip>(CLSID_Strip);
  strip->AddVertex(MakeVertex(1, 2, 3, 0, 0, 1));
  strip->AddVertex(MakeVertex(-4, 0.5, 6, 0, 1, 0));
  // A strip record has no geometry base and starts with its count: 4 + 2 * 6 * 4 = 52 bytes, with
  // position and then normal for each vertex.
  Bytes expected;
  AppendInt32(expected, 2);
  for (float f : {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 1.0f, -4.0f, 0.5f, 6.0f, 0.0f, 1.0f, 0.0f})
    AppendFloat32(expected, f);
  ASSERT_EQ(expected.size(), 52u);
  EXPECT_EQ(RecordBytes(strip.Get()), expected);
}

TEST_F(SolidsTest, StripRoundTripsInSinglePrecision) {
  auto strip = Make<IStrip>(CLSID_Strip);
  ComPtr<IEnumVertex> live;
  strip->EnumVertices(live.Put());
  strip->AddVertex(MakeVertex(0.1, 0.2, 0.3, 0.6, 0.8, 0));
  EXPECT_EQ((Drain<IEnumVertex, Vertex>(live.Get())).size(), 1u)
      << "the enumerator walks the live list";
  auto loaded = RoundTrip<IStrip>(strip.Get());
  ASSERT_TRUE(loaded);
  int n = 0;
  EXPECT_EQ(loaded->GetNumVertices(&n), S_OK);
  EXPECT_EQ(n, 1);
  // at() throws when the list is empty, so a lost vertex fails the test instead of reading past
  // the end.
  Vertex v = VerticesOf(loaded.Get()).at(0);
  EXPECT_EQ(v.vector.x, static_cast<double>(0.1f));  // 0.100000001490116...
  EXPECT_EQ(v.vector.z, static_cast<double>(0.3f));
  EXPECT_EQ(v.normal.x, static_cast<double>(0.6f));
  EXPECT_EQ(v.normal.y, static_cast<double>(0.8f));
}

// ---- Face and Body ----

TEST_F(SolidsTest, FaceCountsEntriesAndVerticesOfItsStrips) {
  auto face = Make<IFace>(CLSID_Face);
  // The face must take its own reference, as the temporary strip lets go of its reference at the
  // end of this line.
  face->AddStrip(MakeStrip(3).Get());
  face->AddStrip(nullptr);
  face->AddStrip(MakeStrip(5).Get());
  int strips = 0, vertices = 0;
  EXPECT_EQ(face->GetNumStrips(&strips), S_OK);
  EXPECT_EQ(face->GetNumVerticesAllStrips(&vertices), S_OK);
  EXPECT_EQ(strips, 3);
  // The null entry counts as a strip but adds no vertices: 3 + 0 + 5 = 8.
  EXPECT_EQ(vertices, 8);
  std::vector<ComPtr<IStrip>> listed = StripsOf(face.Get());
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_FALSE(listed[1]);

  // A total beyond int (one file may name one large strip many times) is refused.
  auto big = Make<IFace>(CLSID_Face);
  // INT_MAX itself is still a valid total; one more vertex is refused. The refusal leaves the
  // output at 7, so a caller never sees a wrapped sum.
  big->AddStrip(Foreign(INT_MAX).Get());
  EXPECT_EQ(big->GetNumVerticesAllStrips(&vertices), S_OK);
  EXPECT_EQ(vertices, INT_MAX);
  big->AddStrip(Foreign(1).Get());
  vertices = 7;
  EXPECT_EQ(big->GetNumVerticesAllStrips(&vertices), MakeHResult(0x80070216u));
  EXPECT_EQ(vertices, 7);
}

TEST_F(SolidsTest, FacesAndBodiesHaveNoPlaneExtent) {
  auto face = Make<IFace>(CLSID_Face);
  face->AddStrip(MakeStrip(4).Get());
  auto body = Make<IBody>(CLSID_Body);
  body->AddFace(face.Get());
  // Both types give the same answers: an all-zero rectangle and a polygon of four corners, each at
  // the origin. That differs from a filled polygon without points, whose hull has no vertices at
  // all.
  for (IGeometry* g : {static_cast<IGeometry*>(face.Get()), static_cast<IGeometry*>(body.Get())}) {
    Rect r{{1, 1, 1}, {2, 2, 2}};
    EXPECT_EQ(g->GetBoundingRect(&r), S_OK);
    EXPECT_TRUE(IsAllZero(r));
    ComPtr<IBoundingPolygon> polygon;
    ASSERT_EQ(g->GetBoundingPolygon(polygon.Put()), S_OK);
    int size = 0;
    polygon->GetSize(&size);
    EXPECT_EQ(size, 4);
    for (int i = 0; i < size; ++i) {
      Vector2D v{1, 1};
      polygon->GetPoint(i, &v);
      EXPECT_EQ(v.x, 0.0);
      EXPECT_EQ(v.y, 0.0);
    }
    // Moving in the plane is refused outright, not quietly ignored, so a caller has to expect
    // E_NOTIMPL from these two types.
    EXPECT_EQ(g->Translate({1, 1}), E_NOTIMPL);
    LONG degenerate = 1;
    EXPECT_EQ(g->IsDegenerate(&degenerate), S_OK);
    EXPECT_EQ(degenerate, 0);
  }
  // Translate moved nothing inside either.
  Vertex v = VerticesOf(StripsOf(face.Get()).at(0).Get()).at(1);
  EXPECT_EQ(v.vector.x, 1.0);
}

// Null entries, shared entries and attribute sets survive; an entry that is not savable is
// stored as a null reference.
TEST_F(SolidsTest, BodyOfFacesRoundTrips) {
  // Added to the first face twice, to check that loading gives one object in two places and not
  // two equal ones.
  auto strip = MakeStrip(2);
  auto first = Make<IFace>(CLSID_Face);
  first->AddStrip(strip.Get());
  first->AddStrip(nullptr);
  first->AddStrip(strip.Get());
  // Cannot be saved, so its slot is written as a null reference. The slot itself remains, and the
  // loaded face still has four entries.
  first->AddStrip(Foreign(9).Get());
  auto second = Make<IFace>(CLSID_Face);
  second->AddStrip(MakeStrip(1).Get());
  ComPtr<IFaceAttributes> material;
  // The attribute part is optional. Without the class, material stays empty and the matching
  // checks after loading are skipped as well.
  if (Provided(CLSID_FaceAttributes)) {
    material = Make<IFaceAttributes>(CLSID_FaceAttributes);
    material->Init(0.25f, 0.5f, 0.75f, 1, 0, 0);
    material->SetColor(0x00FF8000u);
    first->SetAttributes(material.Get());
    second->SetAttributes(material.Get());
  }
  auto body = Make<IBody>(CLSID_Body);
  body->AddFace(first.Get());
  body->AddFace(nullptr);
  body->AddFace(second.Get());

  auto loaded = RoundTrip<IBody>(body.Get());
  ASSERT_TRUE(loaded);
  std::vector<ComPtr<IFace>> faces = FacesOf(loaded.Get());
  ASSERT_EQ(faces.size(), 3u);
  ASSERT_TRUE(faces[0]);
  EXPECT_FALSE(faces[1]);
  ASSERT_TRUE(faces[2]);
  std::vector<ComPtr<IStrip>> strips = StripsOf(faces[0].Get());
  ASSERT_EQ(strips.size(), 4u);
  ASSERT_TRUE(strips[0]);
  EXPECT_FALSE(strips[1]);
  EXPECT_EQ(strips[2].Get(), strips[0].Get()) << "one strip named twice is read as one object";
  EXPECT_FALSE(strips[3]);
  int vertices = 0;
  faces[0]->GetNumVerticesAllStrips(&vertices);
  // The shared strip counts once per entry, 2 + 2 = 4. The 9 vertices claimed by the foreign strip
  // are gone with it.
  EXPECT_EQ(vertices, 4);
  faces[2]->GetNumVerticesAllStrips(&vertices);
  EXPECT_EQ(vertices, 1);

  if (material) {
    ComPtr<IAttributes> a0, a2;
    faces[0]->GetAttributes(a0.Put());
    faces[2]->GetAttributes(a2.Put());
    ASSERT_TRUE(a0);
    EXPECT_EQ(a0.Get(), a2.Get()) << "a shared attribute set stays shared";
    auto faceAttributes = a0.As<IFaceAttributes>();
    ASSERT_TRUE(faceAttributes);
    float diffuse = 0;
    faceAttributes->GetDiffuse(&diffuse);
    EXPECT_EQ(diffuse, 0.5f);
    ULONG color = 0;
    a0->GetColor(&color);
    EXPECT_EQ(color, 0x00FF8000u);
  }
  // Holds even with the foreign strip, because the original wrote null in its place and the loaded
  // face has null there.
  EXPECT_EQ(SaveBytes(loaded.Get()), SaveBytes(body.Get()));
}

TEST_F(SolidsTest, FaceRecordWithANullStripReadsBackANullEntry) {
  auto face = Make<IFace>(CLSID_Face);
  face->AddStrip(nullptr);
  // 17 bytes: the base of 9, a count of 1, and -1 for the null strip. The count includes null
  // entries, so positions survive loading.
  Bytes expected = BareGeometryBase();
  AppendInt32(expected, 1);
  AppendInt32(expected, -1);
  EXPECT_EQ(RecordBytes(face.Get()), expected);
  auto loaded = RoundTrip<IFace>(face.Get());
  ASSERT_TRUE(loaded);
  int strips = 0;
  loaded->GetNumStrips(&strips);
  EXPECT_EQ(strips, 1);
  EXPECT_FALSE(StripsOf(loaded.Get()).at(0));
}

// A reference that resolves to an object of another class is kept as a null entry.
TEST_F(SolidsTest, EntriesOfTheWrongClassBecomeNull) {
  auto face = Make<IFace>(CLSID_Face);
  face->AddStrip(MakeStrip(1).Get());
  auto body = Make<IBody>(CLSID_Body);
  body->AddFace(face.Get());
  // Make the body's one face reference point back at the body itself (object number 1).
  Bytes file = SaveBytes(body.Get());
  // The record holds the base, a face count of 1 and a reference to object 1. A positive number
  // names an object of the same file, and here that is the body being read. It is not a face, so
  // the entry turns null while the load itself still succeeds.
  Bytes record = BareGeometryBase();
  AppendInt32(record, 1);
  AppendInt32(record, 1);
  HRESULT hr = E_FAIL;
  auto loaded = LoadBytes(Rewrapped(file, 1, record), &hr).As<IBody>();
  ASSERT_EQ(hr, S_OK);
  ASSERT_TRUE(loaded);
  std::vector<ComPtr<IFace>> faces = FacesOf(loaded.Get());
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_FALSE(faces[0]);
}

// ---- shared behaviour ----

TEST_F(SolidsTest, NullOutPointersAreRefused) {
  auto polygon = Make<IFilledPolygon>(CLSID_FilledPolygon);
  auto strip = Make<IStrip>(CLSID_Strip);
  auto face = Make<IFace>(CLSID_Face);
  auto body = Make<IBody>(CLSID_Body);
  // The calls run as the array is filled and are checked afterwards, so a failure is reported by
  // its position, counted from 0.
  const HRESULT results[] = {
      polygon->EnumPoints(nullptr),
      polygon->IsFilled(nullptr),
      polygon->EnumNumPointsInBoundaries(nullptr),
      polygon->GetBoundingRect(nullptr),
      polygon->GetBoundingPolygon(nullptr),
      polygon->IsDegenerate(nullptr),
      strip->GetNumVertices(nullptr),
      strip->EnumVertices(nullptr),
      face->GetNumStrips(nullptr),
      face->GetNumVerticesAllStrips(nullptr),
      face->EnumStrips(nullptr),
      face->GetBoundingRect(nullptr),
      face->GetBoundingPolygon(nullptr),
      face->IsDegenerate(nullptr),
      body->EnumFaces(nullptr),
      body->GetBoundingRect(nullptr),
      body->GetBoundingPolygon(nullptr),
      body->IsDegenerate(nullptr),
  };
  for (std::size_t i = 0; i < std::size(results); ++i)
    EXPECT_EQ(results[i], E_POINTER) << "call " << i;
}

TEST_F(SolidsTest, ClassIdsAndVersions) {
  struct Case {
    REFCLSID clsid;
    SHORT version;
  };
  const Case cases[] = {
      {CLSID_FilledPolygon, 2}, {CLSID_Strip, 1}, {CLSID_Face, 1}, {CLSID_Body, 1}};
  for (const Case& c : cases) {
    auto object = Make<ILodestarSavableObject>(c.clsid);
    ASSERT_TRUE(object);
    CLSID clsid{};
    SHORT version = 0;
    object->GetCLSID(&clsid);
    object->GetClassVersion(&version);
    EXPECT_EQ(clsid, c.clsid);
    EXPECT_EQ(version, c.version);
    // A stored version above the class's own is refused before anything is read.
    Bytes file = SaveBytes(object.Get());
    // Raises the low byte of the stored version by one, for example from 2 to 3 for the filled
    // polygon. As this is the top object, its own error code reaches the caller; a nested object
    // gives a different result, tested further down.
    file[22] = static_cast<std::uint8_t>(c.version + 1);
    HRESULT hr = S_OK;
    EXPECT_FALSE(LoadBytes(file, &hr));
    EXPECT_EQ(hr, ILodestarSavableObject_E_NEWERVERSION) << platform::FormatGuid(c.clsid);
  }
}

TEST_F(SolidsTest, EveryTruncatedRecordFailsCleanly) {
  auto polygon = Make<IFilledPolygon>(CLSID_FilledPolygon);
  polygon->AddPoint({1, 2});
  polygon->AddNumPointsInBoundaries(1);
  auto face = Make<IFace>(CLSID_Face);
  face->AddStrip(MakeStrip(2).Get());
  face->AddStrip(nullptr);
  auto body = Make<IBody>(CLSID_Body);
  // The body carries a face with a strip and a null entry, and a layer as well, so cuts also fall
  // inside nested records and references.
  body->AddFace(face.Get());
  body->SetLayer(Make<ILayer>(CLSID_Layer).Get());
  auto strip = MakeStrip(2);
  for (IUnknown* object :
       std::initializer_list<IUnknown*>{polygon.Get(), strip.Get(), body.Get()}) {
    SCOPED_TRACE(::testing::Message() << "object " << object);
    ExpectEveryTruncationFails(object);
  }
}

// A nested strip of a newer version abandons the face (not a read failure of its own), and the
// file then fails to open.
TEST_F(SolidsTest, NestedFailureOtherThanReadingIsUnexpected) {
  auto face = Make<IFace>(CLSID_Face);
  face->AddStrip(MakeStrip(1).Get());
  Bytes file = SaveBytes(face.Get());
  // Face record: geometry base (9), count (4), then the strip's tag 0, short id, version.
  const std::size_t stripVersion = 24 + 9 + 4 + 4 + 2;
  // Guards the offset: if the layout shifts, the test stops here instead of changing some
  // unrelated byte.
  ASSERT_EQ(file[stripVersion], 1);
  file[stripVersion] = 2;
  HRESULT hr = S_OK;
  EXPECT_FALSE(LoadBytes(file, &hr));
  EXPECT_EQ(hr, ILodestarFile_E_OPENFAILED);
  // The same bytes give E_UNEXPECTED through the budgeted load, which shows the code behind the
  // general open failure above.
  EXPECT_EQ(LoadWithBudget(file, file.size()), E_UNEXPECTED);
}

// A forged count costs only what the file holds.
TEST_F(SolidsTest, ForgedCountsFailAtTheEndOfTheFile) {
  auto strip = MakeStrip(1);
  Bytes file = SaveBytes(strip.Get());
  // Overwrites the vertex count with 0x7FFFFFFF, low byte first. At 24 bytes per vertex that would
  // be about 51 GB, so the loader must not reserve room from the count but fail when the data runs
  // out.
  file[24] = 0xFF, file[25] = 0xFF, file[26] = 0xFF, file[27] = 0x7F;
  HRESULT hr = S_OK;
  EXPECT_FALSE(LoadBytes(file, &hr));
  EXPECT_EQ(hr, ILodestarFile_E_OPENFAILED);
}

TEST_F(SolidsTest, ReleaseLinksDropsEveryHeldReference) {
  auto strip = MakeStrip(1);
  auto face = Make<IFace>(CLSID_Face);
  face->AddStrip(strip.Get());
  face->SetLayer(Make<ILayer>(CLSID_Layer).Get());
  auto body = Make<IBody>(CLSID_Body);
  body->AddFace(face.Get());
  // The face is released first, then the body that still lists it. The test holds its own pointers
  // to both, so they stay alive for the checks that follow.
  for (IUnknown* object : std::initializer_list<IUnknown*>{face.Get(), body.Get()}) {
    auto links = ComPtr<IUnknown>(object).As<IReleaseLinks>();
    ASSERT_TRUE(links);
    EXPECT_EQ(links->ReleaseLinks(), S_OK);
  }
  int strips = 1;
  face->GetNumStrips(&strips);
  EXPECT_EQ(strips, 0);
  ComPtr<ILayer> layer;
  face->GetLayer(layer.Put());
  EXPECT_FALSE(layer);
  EXPECT_TRUE(FacesOf(body.Get()).empty());
  // The strip is down to the test's own reference.
  strip->AddRef();
  EXPECT_EQ(strip->Release(), 1u);
}

// Faces and bodies are not curves: a block hands them its layer but not its attribute set.
TEST_F(SolidsTest, UpdateFromGeoBlockTakesTheLayerOnly) {
  if (!Provided(CLSID_GeoBlock)) GTEST_SKIP() << "no geometry block class";
  auto block = Make<IGeoBlock>(CLSID_GeoBlock);
  auto layer = Make<ILayer>(CLSID_Layer);
  auto attributes = Make<IAttributes>(CLSID_Attributes);
  block->SetLayer(layer.Get());
  // Set on the block so that its absence below is a real result: without it the geometries would
  // have no attributes to take in the first place.
  block->SetAttributes(attributes.Get());
  auto face = Make<IFace>(CLSID_Face);
  auto polygon = Make<IFilledPolygon>(CLSID_FilledPolygon);
  for (IGeometry* g :
       {static_cast<IGeometry*>(face.Get()), static_cast<IGeometry*>(polygon.Get())}) {
    EXPECT_EQ(g->UpdateFromGeoBlock(block.Get()), S_OK);
    ComPtr<ILayer> taken;
    ComPtr<IAttributes> none;
    g->GetLayer(taken.Put());
    g->GetAttributes(none.Put());
    EXPECT_EQ(taken.Get(), layer.Get());
    EXPECT_FALSE(none);
  }
}

}  // namespace
}  // namespace model::testing

namespace model::testing {
namespace {

// Drawings of another writer: every filled polygon in them reads and writes back its points,
// counts and flag unchanged (the part of its record after the geometry base, which holds no
// object references and so does not depend on where the record sits in a file).
TEST_F(SolidsTest, CorpusFilledPolygonsWriteBackTheirStoredFields) {
  std::vector<std::filesystem::path> files = CorpusFiles();
  // Without stored drawings, or without the classes needed to open them, the test is skipped and
  // not passed.
  if (files.empty()) GTEST_SKIP() << "no corpus";
  if (!Provided(CLSID_Quorvane) || !Provided(CLSID_Sheet) || !Provided(CLSID_View))
    GTEST_SKIP() << "the document classes are not there yet";
  int seen = 0;
  for (const std::filesystem::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    std::ifstream in(path, std::ios::binary);
    const Bytes stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ComPtr<ILodestarFile> file;
    format::LodestarFile::Create(file.Put());
    ComPtr<ILodestarSavableObject> document;
    ASSERT_EQ(file->OpenQuorvane(platform::Widen(path.string()).c_str(), document.Put()), S_OK);
    LONG count = 0;
    file->GetNumObjectsProcessed(&count);
    // Loaded objects are numbered from 1, so the loop includes count itself.
    for (LONG i = 1; i <= count; ++i) {
      ComPtr<ILodestarSavableObject> object;
      file->GetObjectLoaded(i, object.Put());
      auto polygon = object.As<IFilledPolygon>();
      if (!polygon) continue;
      ++seen;
      // The length of the fields after the base: a count and 8 bytes per point, a count and 8
      // bytes per boundary, then the flag. Four points and one boundary give 4 + 32 + 4 + 8 + 4 =
      // 52.
      const std::size_t tail =
          4 + 8 * PointsOf(polygon.Get()).size() + 4 + 8 * CountsOf(polygon.Get()).size() + 4;
      Bytes record = RecordBytes(polygon.Get());
      ASSERT_GE(record.size(), tail);
      // Cut from the end, because the base in front varies in length with the layer and attributes
      // it refers to.
      Bytes fields(record.end() - static_cast<std::ptrdiff_t>(tail), record.end());
      // The bytes are looked for anywhere in the stored file. A match shows that they occur there,
      // not that they came from this object's place.
      EXPECT_NE(std::search(stored.begin(), stored.end(), fields.begin(), fields.end()),
                stored.end())
          << "object " << i;
    }
    ReleaseGraph(file.Get());
    file->Close();
  }
  // Makes sure the loop tested something: a set of drawings without a single filled polygon fails
  // here instead of passing unnoticed.
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace model::testing
