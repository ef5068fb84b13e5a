// GeoBlock behaviour: the item list, the caches and their invalidation, the walks through the
// items, the attribute sets handed down, the curve attribute locations.
#include <gtest/gtest.h>

#include <functional>

#include "model/testing/block_testing.h"
#include "model/testing/model_testing.h"
#include "platform/com_runtime.h"

namespace model::testing {
namespace {

class GeoBlockTest : public ::testing::Test {
 protected:
  // Declared before block_ because members are built in order and destroyed in reverse: the
  // classes are registered before Make asks for one, and the block's reference is dropped before
  // the module is revoked.
  ScopedModule module_;
  ComPtr<IGeoBlock> block_ = Make<IGeoBlock>(CLSID_GeoBlock);
};

// Reads the type string and frees the copy that GetType hands out. A null string is read as empty,
// so callers cannot tell the two apart.
std::u16string TypeOf(IGeoBlock* block) {
  LPWSTR text = nullptr;
  EXPECT_EQ(block->GetType(&text), S_OK);
  std::u16string result = text ? text : u"";
  platform::CoTaskMemFree(text);
  return result;
}

TEST_F(GeoBlockTest, EmptyBlock) {
  int size = -1;
  EXPECT_EQ(block_->GetSize(&size), S_OK);
  EXPECT_EQ(size, 0);
  // The out values in this test start as something other than the expected answer, so a call that
  // returns S_OK without writing its result is caught.
  Rect rect{{1, 1, 1}, {2, 2, 2}};
  EXPECT_EQ(block_->GetBoundingRect(&rect), S_OK);
  ExpectRect(rect, 0, 0, 0, 0);
  ComPtr<IBoundingPolygon> polygon;
  ASSERT_EQ(block_->GetBoundingPolygon(polygon.Put()), S_OK);
  ASSERT_TRUE(polygon);
  EXPECT_TRUE(Vertices(polygon.Get()).empty());
  EXPECT_EQ(TypeOf(block_.Get()), u"");
  Vector2D point{5, 5};
  EXPECT_EQ(block_->GetCriticalPoint(&point), S_OK);
  EXPECT_EQ(point.x, 0.0);
  EXPECT_EQ(point.y, 0.0);
  LONG degenerate = 1;
  EXPECT_EQ(block_->IsDegenerate(&degenerate), S_OK);
  EXPECT_EQ(degenerate, 0);
}

TEST_F(GeoBlockTest, NullOutPointers) {
  EXPECT_EQ(block_->GetSize(nullptr), E_POINTER);
  EXPECT_EQ(block_->GetCachedBoundingRect(nullptr), E_POINTER);
  EXPECT_EQ(block_->GetBoundingRect(nullptr), E_POINTER);
  EXPECT_EQ(block_->GetBoundingPolygon(nullptr), E_POINTER);
  // The block is empty, so index 0 is also out of range; E_POINTER rather than E_INVALIDARG shows
  // that the pointer is checked before the index.
  EXPECT_EQ(block_->Item(0, nullptr), E_POINTER);
  // A null item is a legal thing to look for, as the next test shows, so the refusal here is due
  // to the null index pointer.
  EXPECT_EQ(block_->GetItemIndex(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(block_->EnumParts(nullptr), E_POINTER);
  EXPECT_EQ(block_->GetType(nullptr), E_POINTER);
  EXPECT_EQ(block_->GetCriticalPoint(nullptr), E_POINTER);
  EXPECT_EQ(block_->GetFaceAttributes(nullptr), E_POINTER);
  EXPECT_EQ(block_->GetCurveAttributes(nullptr), E_POINTER);
  EXPECT_EQ(block_->GetTextAttributes(nullptr), E_POINTER);
  EXPECT_EQ(block_->GetCurveAttributeLocation(eCurveLineStyle, nullptr), E_POINTER);
  EXPECT_EQ(block_->IsDegenerate(nullptr), E_POINTER);
}

TEST_F(GeoBlockTest, ItemsKeepOrderAndNullEntries) {
  ComPtr<IGeometry> a = FakeItem::Make(MakeRect(0, 0, 1, 1));
  ComPtr<IGeometry> b = FakeItem::Make(MakeRect(2, 2, 3, 3));
  EXPECT_EQ(block_->AddItem(a.Get()), S_OK);
  // AddItem stores null as an entry of its own, whereas AddItemIfNotNull drops it and still
  // reports success. Of the five calls, four therefore leave an entry.
  EXPECT_EQ(block_->AddItem(nullptr), S_OK);
  EXPECT_EQ(block_->AddItemIfNotNull(nullptr), S_OK);
  EXPECT_EQ(block_->AddItemIfNotNull(b.Get()), S_OK);
  EXPECT_EQ(block_->AddItem(a.Get()), S_OK);

  int size = 0;
  block_->GetSize(&size);
  EXPECT_EQ(size, 4);  // a, null, b, a
  ComPtr<IGeometry> item;
  EXPECT_EQ(block_->Item(1, item.Put()), S_OK);
  EXPECT_FALSE(item);
  EXPECT_EQ(block_->Item(2, item.Put()), S_OK);
  EXPECT_TRUE(platform::SameObject(item.Get(), b.Get()));

  struct IndexCase {
    IGeometry* item;
    int index;
  };
  ComPtr<IGeometry> absent = FakeItem::Make();
  // The first match counts: a stands at 0 and 3 and gives 0. Null is found like any other entry,
  // at 1. An item that is not in the list is no error: the call gives S_OK and index -1.
  for (auto [what, expected] : {IndexCase{a.Get(), 0}, IndexCase{nullptr, 1}, IndexCase{b.Get(), 2},
                                IndexCase{absent.Get(), -1}}) {
    int index = -2;
    EXPECT_EQ(block_->GetItemIndex(what, &index), S_OK);
    EXPECT_EQ(index, expected);
  }

  // Identity goes through IUnknown: the same object asked through another interface matches.
  ComPtr<IGeometry> aAgain = a.As<IUnknown>().As<IGeometry>();
  int index = -2;
  block_->GetItemIndex(aAgain.Get(), &index);
  EXPECT_EQ(index, 0);

  // The walks skip the null entry.
  Rect rect;
  EXPECT_EQ(block_->GetBoundingRect(&rect), S_OK);
  ExpectRect(rect, 0, 0, 3, 3);
  EXPECT_EQ(block_->Translate({1, 0}), S_OK);
  EXPECT_EQ(FakeItem::Of(a)->translateCalls, 2);  // listed twice
  EXPECT_EQ(block_->Select(1), S_OK);
  // Selecting and updating must also get past the null entry at index 1 to reach b, which stands
  // after it.
  EXPECT_EQ(block_->UpdateChildAttributes(), S_OK);
  EXPECT_EQ(FakeItem::Of(b)->updateCalls, 1);
}

TEST_F(GeoBlockTest, ItemIndexOutsideTheListIsRefused) {
  block_->AddItem(FakeItem::Make().Get());
  // The list has one item, so 1 is the first index past its end.
  for (int index : {-1, 1, 1000}) {
    ComPtr<IGeometry> item = FakeItem::Make();
    // A borrowed pointer that is not null beforehand, so the check below shows that a refused call
    // clears it. The ComPtr keeps the only reference this loop owns, so overwriting raw leaks
    // nothing.
    IGeometry* raw = item.Get();
    EXPECT_EQ(block_->Item(index, &raw), E_INVALIDARG) << index;
    EXPECT_EQ(raw, nullptr);
  }
}

// From a, b, a the first removal leaves b, a, so b moves to index 0 and the remaining a to index
// 1. Removing an item that is not listed succeeds and changes nothing.
TEST_F(GeoBlockTest, RemoveItemTakesTheFirstMatchOnly) {
  ComPtr<IGeometry> a = FakeItem::Make();
  ComPtr<IGeometry> b = FakeItem::Make();
  for (IGeometry* item : {a.Get(), b.Get(), a.Get()}) block_->AddItem(item);
  EXPECT_EQ(block_->RemoveItem(a.Get()), S_OK);
  ComPtr<IGeometry> absent = FakeItem::Make();
  EXPECT_EQ(block_->RemoveItem(absent.Get()), S_OK);
  int size = 0;
  block_->GetSize(&size);
  ASSERT_EQ(size, 2);
  int index = -1;
  block_->GetItemIndex(a.Get(), &index);
  EXPECT_EQ(index, 1);
  block_->GetItemIndex(b.Get(), &index);
  EXPECT_EQ(index, 0);
}

TEST_F(GeoBlockTest, AddAndRemoveThroughEnumerators) {
  ComPtr<IGeoBlock> source = Make<IGeoBlock>(CLSID_GeoBlock);
  ComPtr<IGeometry> a = FakeItem::Make();
  ComPtr<IGeometry> b = FakeItem::Make();
  source->AddItem(a.Get());
  // The null entry has to come through the enumerator as well, which is why the block ends up with
  // three items and not two.
  source->AddItem(nullptr);
  source->AddItem(b.Get());
  ComPtr<IEnumGeometry> parts;
  ASSERT_EQ(source->EnumParts(parts.Put()), S_OK);
  EXPECT_EQ(block_->AddItems(parts.Get()), S_OK);
  int size = 0;
  block_->GetSize(&size);
  EXPECT_EQ(size, 3);

  // An enumerator over the block's own items: fetched whole first, so adding ends, doubled.
  ASSERT_EQ(block_->EnumParts(parts.Put()), S_OK);
  EXPECT_EQ(block_->AddItems(parts.Get()), S_OK);
  block_->GetSize(&size);
  EXPECT_EQ(size, 6);

  // And removing through one removes every entry it yields.
  ASSERT_EQ(block_->EnumParts(parts.Put()), S_OK);
  // The six entries are a, null, b twice over. Since one removal takes one entry, each of them has
  // to be yielded and removed, nulls included, for the size to reach 0.
  EXPECT_EQ(block_->RemoveItems(parts.Get()), S_OK);
  block_->GetSize(&size);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(block_->AddItems(nullptr), E_POINTER);
}

// An enumerator reads the block's live list and not a copy made by EnumParts, so an item added
// after its creation is still fetched. This is why AddItems must fetch everything before it adds:
// reading and appending in turn on the same block would never reach the end.
TEST_F(GeoBlockTest, EnumeratorSeesLaterItems) {
  ComPtr<IEnumGeometry> parts;
  ASSERT_EQ(block_->EnumParts(parts.Put()), S_OK);
  ComPtr<IGeometry> a = FakeItem::Make();
  block_->AddItem(a.Get());
  IGeometry* fetched = nullptr;
  ULONG count = 0;
  EXPECT_EQ(parts->RemoteNext(1, &fetched, &count), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(fetched, a.Get());
  // RemoteNext hands over a reference with the item, and a raw pointer does not release it by
  // itself.
  fetched->Release();
}

TEST_F(GeoBlockTest, TypeString) {
  EXPECT_EQ(block_->SetType(u"Title block"), S_OK);
  EXPECT_EQ(TypeOf(block_.Get()), u"Title block");
  // Null is accepted as a way to clear the type, and reads back as empty.
  EXPECT_EQ(block_->SetType(nullptr), S_OK);
  EXPECT_EQ(TypeOf(block_.Get()), u"");
}

TEST_F(GeoBlockTest, RectIsTheUnionOfTheItems) {
  auto point = Make<IPoint>(CLSID_Point);
  auto line = Make<ILine>(CLSID_Line);
  ASSERT_TRUE(point && line);
  point->Init({1, 2});
  line->Init({0, 0}, {4, 0});
  block_->AddItem(point.Get());
  block_->AddItem(line.Get());
  Rect rect;
  ASSERT_EQ(block_->GetBoundingRect(&rect), S_OK);
  // The line spans x from 0 to 4 at y 0, and the point at (1, 2) lies within that span, so the
  // point decides only the far y edge. The expected edge lies 1e-10 beyond the point's own y.
  ExpectRect(rect, 0, 0, 4, 2 + 1e-10);
  Rect cached;
  // The cached variant must agree with the rect that was just computed.
  ASSERT_EQ(block_->GetCachedBoundingRect(&cached), S_OK);
  ExpectRect(cached, 0, 0, 4, 2 + 1e-10);
}

TEST_F(GeoBlockTest, FailingItemsAreSkipped) {
  ComPtr<IGeometry> failing = FakeItem::Make(MakeRect(-9, -9, 9, 9), {{-9, -9}, {9, 9}, {9, -9}});
  // The fake still carries a large rect. If the block used it in spite of the failure, the union
  // would be (-9, -9) to (9, 9) instead of the second item's unit square; the failure must not
  // become the block's own result either.
  FakeItem::Of(failing)->rectResult = E_FAIL;
  block_->AddItem(failing.Get());
  block_->AddItem(FakeItem::Make(MakeRect(0, 0, 1, 1)).Get());
  Rect rect;
  ASSERT_EQ(block_->GetBoundingRect(&rect), S_OK);
  ExpectRect(rect, 0, 0, 1, 1);
}

TEST_F(GeoBlockTest, RectIsCachedUntilTheItemsChange) {
  ComPtr<IGeometry> a = FakeItem::Make(MakeRect(0, 0, 1, 1));
  block_->AddItem(a.Get());
  Rect rect;
  block_->GetBoundingRect(&rect);
  block_->GetBoundingRect(&rect);
  block_->GetCachedBoundingRect(&rect);
  // Three requests cost one call to the item: the first fills the cache and the other two,
  // GetCachedBoundingRect among them, are answered from it.
  EXPECT_EQ(FakeItem::Of(a)->rectCalls, 1);

  // Every change empties the cache: the next request asks the items again.
  ComPtr<IGeometry> b = FakeItem::Make(MakeRect(5, 5, 6, 6));
  struct Change {
    const char* name;
    std::function<void()> apply;
    Rect expected;
  };
  // The steps run in order on one block and build on each other: b is added, removed, added again,
  // moved, and cleared away with a. In the Translate step b's rect is set by hand to reach 8 while
  // a still reports its unit square, so a stale cache would show as a far corner of 6. A new step
  // must give the rect that follows from all the steps before it.
  const Change changes[] = {
      {"AddItem", [&] { block_->AddItem(b.Get()); }, MakeRect(0, 0, 6, 6)},
      {"RemoveItem", [&] { block_->RemoveItem(b.Get()); }, MakeRect(0, 0, 1, 1)},
      {"AddItemIfNotNull", [&] { block_->AddItemIfNotNull(b.Get()); }, MakeRect(0, 0, 6, 6)},
      {"Translate", [&] { FakeItem::Of(b)->rect = MakeRect(7, 7, 8, 8), block_->Translate({2, 2}); },
       MakeRect(0, 0, 8, 8)},
      {"Clear", [&] { block_->Clear(); }, Rect{}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.apply();
    // A request after each step also refills the cache, so the next change has something to
    // invalidate.
    ASSERT_EQ(block_->GetBoundingRect(&rect), S_OK);
    ExpectRect(rect, change.expected.leftTopNear.x, change.expected.leftTopNear.y,
               change.expected.rightBottomFar.x, change.expected.rightBottomFar.y);
  }
}

// Items that only report empty rects (as faces and bodies do) leave the cache empty, so it is
// computed again at every request, with the same result.
TEST_F(GeoBlockTest, EmptyRectIsComputedAgain) {
  ComPtr<IGeometry> face = FakeItem::Make();
  block_->AddItem(face.Get());
  Rect rect;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(block_->GetBoundingRect(&rect), S_OK);
    ExpectRect(rect, 0, 0, 0, 0);
  }
  // One call for each of the three requests: an empty result is not taken as a filled cache.
  EXPECT_EQ(FakeItem::Of(face)->rectCalls, 3);
}

TEST_F(GeoBlockTest, PolygonIsTheHullOfTheItemsPolygonsAndIsCached) {
  ComPtr<IGeometry> a = FakeItem::Make({}, {{0, 0}, {2, 0}, {2, 1}});
  ComPtr<IGeometry> b = FakeItem::Make({}, {{0, 1}, {1, 0.5}, {0, 0.5}});
  block_->AddItem(a.Get());
  block_->AddItem(nullptr);
  block_->AddItem(b.Get());
  ComPtr<IBoundingPolygon> first;
  ASSERT_EQ(block_->GetBoundingPolygon(first.Put()), S_OK);
  using V = std::vector<std::pair<double, double>>;
  // Of the six points, (1, 0.5) lies inside the hull and (0, 0.5) on its left edge, so both are
  // dropped. The comparison depends on order: both lists expected in this test start at the
  // largest x, with the smaller y on a tie, and run counterclockwise when y points up.
  EXPECT_EQ(Vertices(first.Get()), (V{{2, 0}, {2, 1}, {0, 1}, {0, 0}}));

  // Each call hands out a new clone; changing it leaves the cache alone.
  first->Translate({10, 10});
  ComPtr<IBoundingPolygon> second;
  ASSERT_EQ(block_->GetBoundingPolygon(second.Put()), S_OK);
  EXPECT_NE(first.Get(), second.Get());
  EXPECT_EQ(Vertices(second.Get()), (V{{2, 0}, {2, 1}, {0, 1}, {0, 0}}));
  // The second request was served from the cache, so a was asked for its polygon just once.
  EXPECT_EQ(FakeItem::Of(a)->polygonCalls, 1);

  block_->RemoveItem(a.Get());
  ASSERT_EQ(block_->GetBoundingPolygon(second.Put()), S_OK);
  // The removal emptied the cache, but a is no longer in the list, so its count stays at 1 while
  // the hull is built anew from b alone.
  EXPECT_EQ(FakeItem::Of(a)->polygonCalls, 1);
  EXPECT_EQ(Vertices(second.Get()), (V{{1, 0.5}, {0, 1}, {0, 0.5}}));
}

// The critical point set here stays at (1, 2) after a move by (3, 4); it does not become (4, 6).
// The item receives the offset unchanged.
TEST_F(GeoBlockTest, TranslateMovesTheItemsNotTheCriticalPoint) {
  ComPtr<IGeometry> a = FakeItem::Make();
  block_->AddItem(a.Get());
  block_->SetCriticalPoint({1, 2});
  EXPECT_EQ(block_->Translate({3, 4}), S_OK);
  EXPECT_EQ(FakeItem::Of(a)->moved.x, 3.0);
  EXPECT_EQ(FakeItem::Of(a)->moved.y, 4.0);
  Vector2D point{};
  block_->GetCriticalPoint(&point);
  EXPECT_EQ(point.x, 1.0);
  EXPECT_EQ(point.y, 2.0);
}

TEST_F(GeoBlockTest, SelectIsPassedOn) {
  ComPtr<IGeoBlock> inner = Make<IGeoBlock>(CLSID_GeoBlock);
  ComPtr<IGeometry> leaf = FakeItem::Make();
  inner->AddItem(leaf.Get());
  block_->AddItem(inner.Get());
  // Selecting comes first so that the second pass has a selection to take back at each level.
  for (LONG select : {1, 0}) {
    EXPECT_EQ(block_->Select(select), S_OK);
    // The casts give the braced list a single element type; without them the loop could not deduce
    // one from the differing interface pointers.
    for (IGeometry* g : {static_cast<IGeometry*>(block_.Get()), static_cast<IGeometry*>(inner.Get()), leaf.Get()}) {
      LONG selected = -1;
      g->IsSelected(&selected);
      EXPECT_EQ(selected, select);
    }
  }
}

TEST_F(GeoBlockTest, CurveAttributeLocations) {
  struct Case {
    ECurveAttribute attribute;
    // Held as an int so that the table can list values outside the enumeration, such as 3 and -1;
    // the cast is made at the call.
    int location;
    HRESULT set;
    EAttributeLocation style, width;  // what the getters give afterwards
  };
  // The rows run in order on one block, so style and width are the state left by all the rows so
  // far. Row one sets the width to eBlock while the style keeps its initial eEntity; row two sets
  // the style to eLayer and the width stays eBlock. The last three rows are refused and must leave
  // eBlock and eLayer from row four. The first of them passes a valid location, so its refusal is
  // due to the attribute alone.
  const Case cases[] = {
      {eCurveLineWidth, eBlock, S_OK, eEntity, eBlock},
      {eCurveLineStyle, eLayer, S_OK, eLayer, eBlock},
      {eCurveLineWidth, eLayer, S_OK, eLayer, eLayer},
      {eCurveLineStyle, eBlock, S_OK, eBlock, eLayer},
      {static_cast<ECurveAttribute>(2), eEntity, E_FAIL, eBlock, eLayer},
      {eCurveLineStyle, 3, E_FAIL, eBlock, eLayer},
      {eCurveLineWidth, -1, E_FAIL, eBlock, eLayer},
  };
  EAttributeLocation location{};
  ASSERT_EQ(block_->GetCurveAttributeLocation(eCurveLineStyle, &location), S_OK);
  EXPECT_EQ(location, eEntity);
  ASSERT_EQ(block_->GetCurveAttributeLocation(eCurveLineWidth, &location), S_OK);
  EXPECT_EQ(location, eEntity);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.attribute << " " << c.location);
    EXPECT_EQ(block_->SetCurveAttributeLocation(c.attribute, static_cast<EAttributeLocation>(c.location)), c.set);
    ASSERT_EQ(block_->GetCurveAttributeLocation(eCurveLineStyle, &location), S_OK);
    EXPECT_EQ(location, c.style);
    ASSERT_EQ(block_->GetCurveAttributeLocation(eCurveLineWidth, &location), S_OK);
    EXPECT_EQ(location, c.width);
  }
  // Reading an unknown attribute is refused just as setting it is.
  EXPECT_EQ(block_->GetCurveAttributeLocation(static_cast<ECurveAttribute>(2), &location), E_FAIL);
}

// Attribute sets travel down the tree; a set of the block's own stays in place.
TEST_F(GeoBlockTest, UpdateChildAttributesHandsDownSetsAndLayer) {
  ComPtr<IFaceAttributes> face = Make<IFaceAttributes>(CLSID_FaceAttributes);
  ComPtr<ICurveAttributes> curve = Make<ICurveAttributes>(CLSID_CurveAttributes);
  ComPtr<ICurveAttributes> ownCurve = Make<ICurveAttributes>(CLSID_CurveAttributes);
  ComPtr<ITextAttributes> text = Make<ITextAttributes>(CLSID_TextAttributes);
  ComPtr<ILayer> layer = Make<ILayer>(CLSID_Layer);
  ASSERT_TRUE(face && curve && ownCurve && text && layer);
  block_->SetFaceAttributes(face.Get());
  block_->SetCurveAttributes(curve.Get());
  block_->SetTextAttributes(text.Get());
  block_->SetLayer(layer.Get());

  // The tree is block_, middle, inner, leaf. Only middle has a set of its own, the curve set, so
  // inner must get its face and text sets from block_ through middle, but its curve set from
  // middle.
  ComPtr<IGeoBlock> middle = Make<IGeoBlock>(CLSID_GeoBlock);
  ComPtr<IGeoBlock> inner = Make<IGeoBlock>(CLSID_GeoBlock);
  middle->SetCurveAttributes(ownCurve.Get());
  ComPtr<IGeometry> leaf = FakeItem::Make();
  inner->AddItem(leaf.Get());
  middle->AddItem(inner.Get());
  block_->AddItem(middle.Get());

  EXPECT_EQ(block_->UpdateChildAttributes(), S_OK);
  ComPtr<IFaceAttributes> gotFace;
  ComPtr<ICurveAttributes> gotCurve;
  ComPtr<ITextAttributes> gotText;
  ComPtr<ILayer> gotLayer;
  inner->GetFaceAttributes(gotFace.Put());
  inner->GetCurveAttributes(gotCurve.Put());
  inner->GetTextAttributes(gotText.Put());
  inner->GetLayer(gotLayer.Put());
  EXPECT_EQ(gotFace.Get(), face.Get());
  EXPECT_EQ(gotCurve.Get(), ownCurve.Get());  // from the middle block, which kept its own
  EXPECT_EQ(gotText.Get(), text.Get());
  EXPECT_EQ(gotLayer.Get(), layer.Get());
  // The leaf is reached once, through inner, its only parent.
  EXPECT_EQ(FakeItem::Of(leaf)->updateCalls, 1);
  // The layer goes all the way down, to an item that is not a block too.
  leaf->GetLayer(gotLayer.Put());
  EXPECT_EQ(gotLayer.Get(), layer.Get());

  // A parent that is not a block leaves the sets alone.
  ComPtr<IGeoBlock> orphan = Make<IGeoBlock>(CLSID_GeoBlock);
  // Neither a parent that is not a block nor a null parent is an error; both calls succeed and the
  // orphan stays without a face set.
  EXPECT_EQ(orphan->UpdateFromGeoBlock(leaf.Get()), S_OK);
  EXPECT_EQ(orphan->UpdateFromGeoBlock(nullptr), S_OK);
  orphan->GetFaceAttributes(gotFace.Put());
  EXPECT_FALSE(gotFace);
}

}  // namespace
}  // namespace model::testing
