// The records of the seven block classes: byte-exact forms, round trips, version and failure
// handling.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "format/lodestar_file.h"
#include "format/lodestar_stream.h"
#include "model/geometry/matrix.h"
#include "model/testing/block_testing.h"
#include "model/testing/failing_file.h"
#include "model/testing/model_testing.h"

namespace model::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct BlockClass {
  const char* name;
  CLSID clsid;
};
const BlockClass kBlockClasses[] = {
    {"GeoBlock", CLSID_GeoBlock},   {"GeoRef", CLSID_GeoRef},       {"Dimension", CLSID_Dimension},
    {"CrossHatch", CLSID_CrossHatch}, {"Leader", CLSID_Leader},     {"HyperLink", CLSID_HyperLink},
    {"GTol", CLSID_GTol},
};

std::uint32_t ClassTableOffset(const Bytes& file) {
  std::uint32_t offset;
  std::memcpy(&offset, file.data() + 12, 4);
  return offset;
}

// The CLSID of each item, or a zero GUID for a null entry.
std::vector<CLSID> ItemClasses(IGeoBlock* block) {
  std::vector<CLSID> out;
  int size = 0;
  block->GetSize(&size);
  for (int i = 0; i < size; ++i) {
    ComPtr<IGeometry> item;
    block->Item(i, item.Put());
    CLSID id{};
    if (auto savable = item.As<ILodestarSavableObject>()) savable->GetCLSID(&id);
    out.push_back(id);
  }
  return out;
}

class RecordsTest : public ::testing::Test {
 protected:
  // The stored fields a GeoBlock record holds, all away from their defaults; with nested
  // blocks as items when asked (their classes take short ids in the record).
  static void FillBlock(IGeoBlock* block, bool nested = true) {
    block->SetLayer(Make<ILayer>(CLSID_Layer).Get());
    block->SetAttributes(Make<IAttributes>(CLSID_Attributes).Get());
    block->SetGeometryAttributeLocation(eGeometryColor, eBlock);
    if (nested) block->AddItem(Make<IGeometry>(CLSID_CrossHatch).Get());
    block->AddItem(nullptr);
    block->AddItem(FakeItem::Make().Get());  // not savable: stored as a null entry
    if (nested) block->AddItem(Make<IGeometry>(CLSID_GeoBlock).Get());
    block->SetCurveAttributeLocation(eCurveLineStyle, eLayer);
    block->SetCurveAttributeLocation(eCurveLineWidth, eBlock);
  }

  ScopedModule module_;
};

TEST_F(RecordsTest, EmptyGeoBlockRecordIs14Bytes) {
  auto block = Make<IGeoBlock>(CLSID_GeoBlock);
  const Bytes expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x11};
  EXPECT_EQ(RecordBytes(block.Get()), expected);
}

TEST_F(RecordsTest, CrossHatchRecordIsAGeoBlockRecord) {
  auto block = Make<IGeoBlock>(CLSID_GeoBlock);
  auto hatch = Make<IGeoBlock>(CLSID_CrossHatch);
  FillBlock(block.Get(), false);
  FillBlock(hatch.Get(), false);
  Bytes record = RecordBytes(hatch.Get());
  EXPECT_GT(record.size(), 14u);
  EXPECT_EQ(record, RecordBytes(block.Get()));
}

// Every class reads back what it wrote: the same record again, and the GeoBlock fields through
// the interface (null entries in place, the client's own geometry as a null entry).
TEST_F(RecordsTest, EveryClassRoundTrips) {
  for (const BlockClass& c : kBlockClasses) {
    SCOPED_TRACE(c.name);
    auto block = Make<IGeoBlock>(c.clsid);
    FillBlock(block.Get());
    Bytes written = SaveBytes(block.Get());
    auto loaded = RoundTrip<IGeoBlock>(block.Get());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(SaveBytes(loaded.Get()), written);

    EXPECT_EQ(ItemClasses(loaded.Get()), (std::vector<CLSID>{CLSID_CrossHatch, {}, {}, CLSID_GeoBlock}));
    EAttributeLocation color{}, style{}, width{};
    loaded->GetGeometryAttributeLocation(eGeometryColor, &color);
    EXPECT_EQ(color, eBlock);
    loaded->GetCurveAttributeLocation(eCurveLineStyle, &style);
    loaded->GetCurveAttributeLocation(eCurveLineWidth, &width);
    EXPECT_EQ(style, eLayer);
    EXPECT_EQ(width, eBlock);
    ComPtr<ILayer> layer;
    ComPtr<IAttributes> attributes;
    loaded->GetLayer(layer.Put());
    loaded->GetAttributes(attributes.Put());
    EXPECT_TRUE(layer && attributes);
  }
}

TEST_F(RecordsTest, ClassFieldsRoundTrip) {
  auto geoRef = Make<IGeoRef>(CLSID_GeoRef);
  Matrix m = geometry::TranslationMatrix({1.25, 2.5, 5});
  m.entries[0] = 0.1;
  geoRef->SetTransform(m);
  geoRef->SetReferencedGeometry(Make<IGeometry>(CLSID_GeoBlock).Get());
  auto loadedRef = RoundTrip<IGeoRef>(geoRef.Get());
  ASSERT_TRUE(loadedRef);
  Matrix got{};
  loadedRef->GetTransform(&got);
  EXPECT_EQ(std::memcmp(got.entries, m.entries, sizeof m.entries), 0);  // e14 kept, full precision
  ComPtr<IGeometry> referenced;
  loadedRef->GetReferencedGeometry(referenced.Put());
  EXPECT_TRUE(referenced.As<IGeoBlock>());

  auto dimension = Make<IDimension>(CLSID_Dimension);
  dimension->SetCriticalPoint({1, 0.1});
  dimension->SetDimensionCriticalPoint({0.1, 3});
  dimension->SetValue(0.1);
  auto loadedDimension = RoundTrip<IDimension>(dimension.Get());
  ASSERT_TRUE(loadedDimension);
  Vector2D block{}, dim{};
  double value = 0;
  loadedDimension->GetCriticalPoint(&block);
  loadedDimension->GetDimensionCriticalPoint(&dim);
  loadedDimension->GetValue(&value);
  EXPECT_EQ(block.x, 1.0);
  EXPECT_EQ(block.y, static_cast<double>(0.1f));  // single precision
  EXPECT_EQ(dim.x, static_cast<double>(0.1f));
  EXPECT_EQ(dim.y, 3.0);
  EXPECT_EQ(value, 0.1);  // double precision

  // A plain block does not store its critical point.
  auto plain = Make<IGeoBlock>(CLSID_GeoBlock);
  plain->SetCriticalPoint({1, 2});
  auto loadedPlain = RoundTrip<IGeoBlock>(plain.Get());
  ASSERT_TRUE(loadedPlain);
  loadedPlain->GetCriticalPoint(&block);
  EXPECT_EQ(block.x, 0.0);
  EXPECT_EQ(block.y, 0.0);

  auto tolerance = Make<IGTol>(CLSID_GTol);
  tolerance->SetDirection(0.1);
  auto loadedTolerance = RoundTrip<IGTol>(tolerance.Get());
  ASSERT_TRUE(loadedTolerance);
  double direction = 0;
  loadedTolerance->GetDirection(&direction);
  EXPECT_EQ(direction, 0.1);
}

TEST_F(RecordsTest, DimensionPointsAreSeparate) {
  auto dimension = Make<IDimension>(CLSID_Dimension);
  dimension->SetCriticalPoint({1, 2});
  Vector2D point{9, 9};
  dimension->GetDimensionCriticalPoint(&point);
  EXPECT_EQ(point.x, 0.0);
  dimension->SetDimensionCriticalPoint({3, 4});
  dimension->GetCriticalPoint(&point);
  EXPECT_EQ(point.x, 1.0);
  EXPECT_EQ(point.y, 2.0);
  // The record: GeoBlock record, dimension point, block point, value.
  Bytes record = RecordBytes(dimension.Get());
  ASSERT_EQ(record.size(), 14u + 8 + 8 + 8);
  float floats[4];
  std::memcpy(floats, record.data() + 14, sizeof floats);
  EXPECT_EQ(floats[0], 3.0f);
  EXPECT_EQ(floats[1], 4.0f);
  EXPECT_EQ(floats[2], 1.0f);
  EXPECT_EQ(floats[3], 2.0f);
}

// No operation reports a leader's attached geometry, so the record is the proof it is kept: the
// attached tag of a leader with one item is made a back reference to that item (object 2), and
// the leader read from it writes the same file again.
TEST_F(RecordsTest, LeaderKeepsItsAttachedGeometry) {
  auto leader = Make<IGeoBlock>(CLSID_Leader);
  leader->AddItem(Make<IGeometry>(CLSID_GeoBlock).Get());
  Bytes file = SaveBytes(leader.Get());
  std::uint32_t table = ClassTableOffset(file);
  const Bytes nullTag = {0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(Bytes(file.begin() + table - 4, file.begin() + table), nullTag);
  const Bytes backToTwo = {2, 0, 0, 0};
  std::copy(backToTwo.begin(), backToTwo.end(), file.begin() + table - 4);
  HRESULT hr = E_FAIL;
  auto loaded = LoadBytes(file, &hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(SaveBytes(loaded.Get()), file);
}

TEST_F(RecordsTest, HyperLinkReferences) {
  auto link = Make<IHyperLink>(CLSID_HyperLink);
  Bytes record = RecordBytes(link.Get());
  const Bytes twoNullTags = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(record.size(), 14u + 8);
  EXPECT_EQ(Bytes(record.begin() + 14, record.end()), twoNullTags);
  auto loaded = RoundTrip<IHyperLink>(link.Get());
  ASSERT_TRUE(loaded);
  ComPtr<IGeometry> geometry;
  ComPtr<IView> view;
  loaded->GetLinkedGeometry(geometry.Put());
  loaded->GetLinkedView(view.Put());
  EXPECT_FALSE(geometry);
  EXPECT_FALSE(view);

  // A linked view that is a geometry but not a view reads back as null: the view's tag is made a
  // back reference to the linked geometry (object 2).
  link->SetLinkedGeometry(Make<IGeometry>(CLSID_GeoBlock).Get());
  Bytes file = SaveBytes(link.Get());
  std::uint32_t table = ClassTableOffset(file);
  const Bytes backToTwo = {2, 0, 0, 0};
  std::copy(backToTwo.begin(), backToTwo.end(), file.begin() + table - 4);
  HRESULT hr = E_FAIL;
  auto reread = LoadBytes(file, &hr);
  ASSERT_EQ(hr, S_OK);
  auto relinked = reread.As<IHyperLink>();
  ASSERT_TRUE(relinked);
  relinked->GetLinkedGeometry(geometry.Put());
  relinked->GetLinkedView(view.Put());
  EXPECT_TRUE(geometry);
  EXPECT_FALSE(view);
}

// A stored version above 1 is refused before any byte is read: the stream here fails every read.
TEST_F(RecordsTest, NewerVersionIsRefusedWithoutReading) {
  TempFolder dir;
  std::filesystem::path path = dir.path / "empty.qdw";
  {
    Bytes file = SaveBytes(Make<IGeoBlock>(CLSID_GeoBlock).Get());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  ComPtr<ILodestarFile> real;
  format::LodestarFile::Create(real.Put());
  ASSERT_EQ(real->Open(platform::Widen(path.string()).c_str(), eRead), S_OK);
  ComPtr<ILodestarFile> failing;
  FailingFile::Create(failing.Put());
  static_cast<FailingFile*>(failing.Get())->Init(real.Get(), 0);
  ComPtr<ILodestarStream> stream;
  format::LodestarStream::Create(stream.Put());
  stream->Init(failing.Get());
  for (const BlockClass& c : kBlockClasses) {
    SCOPED_TRACE(c.name);
    auto savable = Make<ILodestarSavableObject>(c.clsid);
    EXPECT_EQ(savable->Read(stream.Get(), 2), ILodestarSavableObject_E_NEWERVERSION);
    EXPECT_EQ(savable->Read(stream.Get(), 1), ILodestarSavableObject_E_READFAILED);
    SHORT version = 0;
    savable->GetClassVersion(&version);
    EXPECT_EQ(version, 1);
    CLSID id{};
    savable->GetCLSID(&id);
    EXPECT_EQ(id, c.clsid);
  }
  real->Close();
}

TEST_F(RecordsTest, EveryTruncationFails) {
  for (const BlockClass& c : kBlockClasses) {
    SCOPED_TRACE(c.name);
    auto block = Make<IGeoBlock>(c.clsid);
    block->AddItem(Make<IGeometry>(CLSID_GeoBlock).Get());
    block->AddItem(nullptr);
    ExpectEveryTruncationFails(block.Get());
  }
}

// An item reference to an object without IGeometry fails the record: the null item of a block
// with a layer is made a back reference to that layer (object 2).
TEST_F(RecordsTest, ItemThatIsNotAGeometryFailsTheRead) {
  auto block = Make<IGeoBlock>(CLSID_GeoBlock);
  block->SetLayer(Make<ILayer>(CLSID_Layer).Get());
  block->AddItem(nullptr);
  Bytes file = SaveBytes(block.Get());
  std::uint32_t table = ClassTableOffset(file);
  const Bytes backToTwo = {2, 0, 0, 0};
  std::copy(backToTwo.begin(), backToTwo.end(), file.begin() + table - 5);
  EXPECT_EQ(LoadWithBudget(file, file.size()), E_UNEXPECTED);
  HRESULT hr = S_OK;
  EXPECT_FALSE(LoadBytes(file, &hr));
  EXPECT_EQ(hr, ILodestarFile_E_OPENFAILED);
}

// A geometry that says it is degenerate, placed among a file's processed objects so that a
// record can refer to it by number (no class of the model says so of itself).
class DegenerateItem final
    : public platform::ComObject<DegenerateItem, GeometryCore<DegenerateItem, IGeometry>, ILodestarSavableObject> {
 public:
  static constexpr bool kIsCurve = false;
  HRESULT STDMETHODCALLTYPE GetBoundingRect(Rect*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBoundingPolygon(IBoundingPolygon**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Translate(Vector2D) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsDegenerate(LONG* out) override {
    *out = degenerate;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCLSID(CLSID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetClassVersion(SHORT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Read(ILodestarStream*, SHORT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Write(ILodestarStream*) override { return E_NOTIMPL; }
  LONG degenerate = 1;
};

TEST_F(RecordsTest, DegenerateItemsAreDroppedWhenRead) {
  // Header, then a GeoBlock record whose three items are back references to objects 1, 2, 1,
  // then an empty class table.
  const Bytes record = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x03, 0, 0, 0,
                        0x01, 0,    0,    0,    0x02, 0,    0,    0,    0x01, 0,    0, 0, 0x11};
  Bytes file = {'q', 'u', 'o', 'r', 'v', 'a', 'n', 'e', 0, 0, 0, 0};
  std::uint32_t table = static_cast<std::uint32_t>(16 + record.size());
  file.insert(file.end(), reinterpret_cast<std::uint8_t*>(&table), reinterpret_cast<std::uint8_t*>(&table) + 4);
  file.insert(file.end(), record.begin(), record.end());
  file.insert(file.end(), {0, 0, 0, 0});
  TempFolder dir;
  std::filesystem::path path = dir.path / "degenerate.qdw";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                               static_cast<std::streamsize>(file.size()));

  ComPtr<ILodestarFile> reader;
  format::LodestarFile::Create(reader.Put());
  ASSERT_EQ(reader->Open(platform::Widen(path.string()).c_str(), eRead), S_OK);
  ComPtr<ILodestarSavableObject> degenerate, sound;
  DegenerateItem::Create(degenerate.Put());
  DegenerateItem::Create(sound.Put());
  static_cast<DegenerateItem*>(sound.Get())->degenerate = 0;
  reader->SetObjectLoaded(degenerate.Get());
  reader->SetObjectLoaded(sound.Get());
  ComPtr<ILodestarStream> stream;
  reader->GetStream(stream.Put());

  auto block = Make<IGeoBlock>(CLSID_GeoBlock);
  ASSERT_EQ(block.As<ILodestarSavableObject>()->Read(stream.Get(), 1), S_OK);
  int size = 0;
  block->GetSize(&size);
  ASSERT_EQ(size, 1);
  ComPtr<IGeometry> item;
  block->Item(0, item.Put());
  EXPECT_TRUE(platform::SameObject(item.Get(), sound.Get()));
  reader->Close();
}

}  // namespace
}  // namespace model::testing
