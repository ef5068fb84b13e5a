// Views: placement and the rects derived from it, sheets' union of view rects, the selection
// set, hyperlinks, model and visible bodies, records byte for byte, round trips, graphs that
// lead back to a view, and long chains of links.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "model/core/release_links.h"
#include "model/testing/failing_file.h"
#include "model/testing/model_testing.h"
#include "platform/com_runtime.h"

namespace model::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each call opens a new enumerator, so the walk starts at the beginning and shows the selection as
// it is at that moment.
std::vector<ComPtr<IGeometry>> Selections(IView* view) {
  ComPtr<IEnumGeometry> e;
  EXPECT_EQ(view->EnumSelections(e.Put()), S_OK);
  return All<IGeometry>(e.Get());
}

std::vector<ComPtr<IHyperLink>> HyperLinks(IView* view) {
  ComPtr<IEnumHyperLinks> e;
  EXPECT_EQ(view->EnumHyperLinks(e.Put()), S_OK);
  return All<IHyperLink>(e.Get());
}

// The line is the diagonal of its bounding box, so its end points give the corners that the rect
// tests expect before placement.
ComPtr<IGeometry> LineFrom(double x0, double y0, double x1, double y1) {
  auto line = Make<ILine>(CLSID_Line);
  EXPECT_EQ(line->Init({x0, y0}, {x1, y1}), S_OK);
  return line.As<IGeometry>();
}

// The scale sits in entry 15, not on the first three diagonal entries, because that is the entry
// view rects are scaled by.
Matrix Scaled(double s) {
  return Matrix{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, s}};
}

// Comparing corner by corner also checks normalisation: leftTopNear must hold the smaller values
// and rightBottomFar the larger ones.
void ExpectRect(const Rect& r, Vector3D low, Vector3D high) {
  EXPECT_DOUBLE_EQ(r.leftTopNear.x, low.x);
  EXPECT_DOUBLE_EQ(r.leftTopNear.y, low.y);
  EXPECT_DOUBLE_EQ(r.leftTopNear.z, low.z);
  EXPECT_DOUBLE_EQ(r.rightBottomFar.x, high.x);
  EXPECT_DOUBLE_EQ(r.rightBottomFar.y, high.y);
  EXPECT_DOUBLE_EQ(r.rightBottomFar.z, high.z);
}

class ViewTest : public ::testing::Test {
  ScopedModule module_;
};

TEST_F(ViewTest, PositionAndAdjustedPositionMoveApart) {
  auto view = Make<IView>(CLSID_View);
  // Setting the position moves the adjusted position along with it, as the first three checks
  // show. Setting the adjusted position later leaves the position alone.
  view->SetPosition({1, 2, 3});
  Vector3D p{};
  view->GetAdjustedPosition(&p);
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, 2);
  EXPECT_EQ(p.z, 3);
  view->SetAdjustedPosition({5, 5, 0});
  view->GetPosition(&p);
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, 2);
  EXPECT_EQ(p.z, 3);
  view->GetAdjustedPosition(&p);
  EXPECT_EQ(p.x, 5);
}

// Items rect (0, 0, 0)-(4, 2, 0) scaled by entry 15 of the transform and moved to the
// position (or the adjusted position), normalised.
TEST_F(ViewTest, ViewRectsArePlacedItemsRects) {
  // Scale 0.5 turns (4, 2) into (2, 1), and position (10, 20) moves that to (12, 21). Scale -2
  // gives (-8, -4), moved by (1, 1) to (-7, -3), which is now below the other corner at (1, 1), so
  // the two are swapped. With scale 0 both corners land on (3, 4), and the result is the zero rect
  // at the origin, not a point at (3, 4).
  const struct {
    double scale;
    Vector3D position;
    Vector3D low, high;
  } cases[] = {
      {0.5, {10, 20, 0}, {10, 20, 0}, {12, 21, 0}},
      {1.0, {0, 0, 0}, {0, 0, 0}, {4, 2, 0}},
      {-2.0, {1, 1, 7}, {-7, -3, 7}, {1, 1, 7}},  // a negative scale swaps the corners back
      {0.0, {3, 4, 0}, {0, 0, 0}, {0, 0, 0}},     // both corners equal: the empty rect
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    auto view = Make<IView>(CLSID_View);
    view->AddItem(LineFrom(0, 0, 4, 2).Get());
    view->SetTransform(Scaled(c.scale));
    view->SetScale(100);  // takes no part
    view->SetPosition(c.position);
    Rect r{};
    ASSERT_EQ(view->GetViewBoundingRect(&r), S_OK);
    ExpectRect(r, c.low, c.high);
    // Has to come after SetPosition, which would overwrite the adjusted position. Only x differs,
    // by 1, so a rect built from the wrong position shows up.
    view->SetAdjustedPosition({c.position.x + 1, c.position.y, c.position.z});
    ASSERT_EQ(view->GetAdjustedBoundingRect(&r), S_OK);
    // With scale 0 the rect is the zero rect wherever the view stands, so the shifted corners
    // would be the wrong expectation.
    if (c.scale != 0.0)
      ExpectRect(r, {c.low.x + 1, c.low.y, c.low.z}, {c.high.x + 1, c.high.y, c.high.z});
  }
  // A view without items has the empty rect wherever it stands.
  auto empty = Make<IView>(CLSID_View);
  empty->SetPosition({5, 6, 7});
  Rect r{};
  ASSERT_EQ(empty->GetViewBoundingRect(&r), S_OK);
  ExpectRect(r, {0, 0, 0}, {0, 0, 0});
}

TEST_F(ViewTest, SheetRectIsTheCachedUnionOfItsViews) {
  auto sheet = Make<ISheet>(CLSID_Sheet);
  auto left = Make<IView>(CLSID_View);
  left->AddItem(LineFrom(0, 0, 1, 1).Get());
  auto right = Make<IView>(CLSID_View);
  right->AddItem(LineFrom(0, 0, 2, 1).Get());
  right->SetPosition({10, -5, 0});
  Rect r{};
  // A sheet without views succeeds with the zero rect and does not report an error.
  ASSERT_EQ(sheet->GetBoundingRect(&r), S_OK);
  ExpectRect(r, {0, 0, 0}, {0, 0, 0});
  sheet->AddView(Make<IView>(CLSID_View).Get());  // an empty view adds nothing
  sheet->AddView(nullptr);
  sheet->AddView(left.Get());
  ASSERT_EQ(sheet->GetBoundingRect(&r), S_OK);
  ExpectRect(r, {0, 0, 0}, {1, 1, 0});
  // The call above has filled the cache, so a stale rect would show here. The right view covers
  // (10, -5) to (12, -4), and its union with (0, 0) to (1, 1) is (0, -5) to (12, 1).
  sheet->AddView(right.Get());  // adding empties the cache
  ASSERT_EQ(sheet->GetBoundingRect(&r), S_OK);
  ExpectRect(r, {0, -5, 0}, {12, 1, 0});
  // Changes inside a view already added do not reach the cache.
  left->AddItem(LineFrom(0, 0, 50, 50).Get());
  ASSERT_EQ(sheet->GetBoundingRect(&r), S_OK);
  ExpectRect(r, {0, -5, 0}, {12, 1, 0});
}

TEST_F(ViewTest, SelectionIsASetOfPointersNeverStored) {
  auto view = Make<IView>(CLSID_View);
  auto a = LineFrom(0, 0, 1, 0);
  auto b = LineFrom(0, 0, 0, 1);
  // Null is accepted without an error but not added: after null, a and a again the set has one
  // element.
  EXPECT_EQ(view->AddSelection(nullptr), S_OK);
  EXPECT_EQ(view->AddSelection(a.Get()), S_OK);
  EXPECT_EQ(view->AddSelection(a.Get()), S_OK);
  EXPECT_EQ(Selections(view.Get()).size(), 1u);
  EXPECT_EQ(view->RemoveSelection(a.Get()), S_OK);
  EXPECT_TRUE(Selections(view.Get()).empty());
  // Removing something that is not selected, or null, also returns S_OK, so callers need not check
  // first.
  EXPECT_EQ(view->RemoveSelection(a.Get()), S_OK);
  EXPECT_EQ(view->RemoveSelection(nullptr), S_OK);

  view->AddSelection(b.Get());
  view->AddSelection(a.Get());
  ComPtr<IEnumGeometry> walk;
  view->EnumSelections(walk.Put());
  auto selected = All<IGeometry>(walk.Get());
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_NE(selected[0].Get(), selected[1].Get());
  // The test does not fix which of the two comes first. Two different pointers that are each a or
  // b still prove that both are there.
  for (const auto& g : selected) EXPECT_TRUE(g.Get() == a.Get() || g.Get() == b.Get());
  walk->Reset();
  IGeometry* first = nullptr;
  ULONG n = 0;
  EXPECT_EQ(walk->RemoteNext(1, &first, &n), S_OK);
  EXPECT_EQ(first, selected[0].Get());  // the set keeps its order
  // The reference handed out by RemoteNext is held in a raw pointer here, so it has to be released
  // by hand.
  first->Release();

  // Both lines are still selected when the view is saved, so the empty set after reading shows
  // that the record leaves the selection out.
  auto read = RoundTrip<IView>(view.Get());
  ASSERT_TRUE(read);
  EXPECT_TRUE(Selections(read.Get()).empty());
  view->ClearSelections();
  EXPECT_TRUE(Selections(view.Get()).empty());
}

TEST_F(ViewTest, HyperLinksAndBodiesAreListsInInsertionOrder) {
  auto view = Make<IView>(CLSID_View);
  auto a = Make<IHyperLink>(CLSID_HyperLink);
  auto b = Make<IHyperLink>(CLSID_HyperLink);
  // Unlike the selection, this list keeps nulls and repeats: a, null, b, a. Removing a link that
  // was never added leaves all four.
  view->AddHyperLink(a.Get());
  view->AddHyperLink(nullptr);
  view->AddHyperLink(b.Get());
  view->AddHyperLink(a.Get());
  EXPECT_EQ(view->RemoveHyperLink(Make<IHyperLink>(CLSID_HyperLink).Get()), S_OK);
  EXPECT_EQ(HyperLinks(view.Get()).size(), 4u);
  auto savable = a.As<ILodestarSavableObject>();  // the same link through another interface
  // Only the first a goes, which leaves null, b, a with their order unchanged.
  EXPECT_EQ(view->RemoveHyperLink(reinterpret_cast<IHyperLink*>(savable.Get())), S_OK);
  auto links = HyperLinks(view.Get());
  ASSERT_EQ(links.size(), 3u);
  EXPECT_FALSE(links[0]);
  EXPECT_EQ(links[1].Get(), b.Get());
  EXPECT_EQ(links[2].Get(), a.Get());

  auto body = Make<IBody>(CLSID_Body);
  view->ShowBody(body.Get());
  view->ShowBody(body.Get());  // shown twice, listed twice
  ComPtr<IEnumBodies> bodies;
  view->EnumVisibleBodies(bodies.Put());
  EXPECT_EQ((All<IBody>(bodies.Get()).size()), 2u);

  ComPtr<IModel> model;
  // A view without a model returns S_OK with a null pointer, so callers must test the pointer and
  // not just the result.
  EXPECT_EQ(view->GetModel(model.Put()), S_OK);
  EXPECT_FALSE(model);
  auto part = Make<IModel>(CLSID_Part);
  view->SetModel(part.Get());
  view->GetModel(model.Put());
  EXPECT_EQ(model.Get(), part.Get());
}

TEST_F(ViewTest, NullOutPointersAreRefused) {
  auto view = Make<IView>(CLSID_View);
  // The lambdas borrow view by reference, so it must outlive the table. The name is printed on a
  // mismatch and tells which call did not return E_POINTER.
  const std::vector<std::pair<const char*, std::function<HRESULT()>>> cases = {
      {"GetViewName", [&] { return view->GetViewName(nullptr); }},
      {"GetViewType", [&] { return view->GetViewType(nullptr); }},
      {"GetPosition", [&] { return view->GetPosition(nullptr); }},
      {"GetAdjustedPosition", [&] { return view->GetAdjustedPosition(nullptr); }},
      {"GetTransform", [&] { return view->GetTransform(nullptr); }},
      {"GetScale", [&] { return view->GetScale(nullptr); }},
      {"EnumHyperLinks", [&] { return view->EnumHyperLinks(nullptr); }},
      {"GetModel", [&] { return view->GetModel(nullptr); }},
      {"EnumVisibleBodies", [&] { return view->EnumVisibleBodies(nullptr); }},
      {"GetViewBoundingRect", [&] { return view->GetViewBoundingRect(nullptr); }},
      {"GetAdjustedBoundingRect", [&] { return view->GetAdjustedBoundingRect(nullptr); }},
      {"GetModelBoundingRect", [&] { return view->GetModelBoundingRect(nullptr); }},
      {"EnumSelections", [&] { return view->EnumSelections(nullptr); }},
  };
  for (const auto& [name, call] : cases) EXPECT_EQ(call(), E_POINTER) << name;
}

TEST_F(ViewTest, RecordHasTheStoredLayout) {
  auto view = Make<IView>(CLSID_View);
  view->SetViewType(eCroppedView);
  view->SetScale(3);                     // not stored
  view->SetAdjustedPosition({9, 9, 9});  // not stored
  Bytes record = RecordBytes(view.Get());
  // A leading block of 14 bytes, the type in 1, the empty name in 6, the position as three floats
  // in 12, the transform as 16 doubles in 128, the model rect as six floats in 24, then the link
  // count, the model's tag and the body count in 4 each: 197 bytes.
  ASSERT_EQ(record.size(), 14u + 1 + 6 + 12 + 128 + 24 + 4 + 4 + 4);
  // These bytes come before the view type, so a change in their number would move every offset
  // checked below.
  const Bytes block = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0x11};
  EXPECT_EQ(Bytes(record.begin(), record.begin() + 14), block);
  EXPECT_EQ(record[14], 14);  // view type, one byte
  EXPECT_EQ(Bytes(record.begin() + 15, record.begin() + 21), (Bytes{1, 0, 0, 0, 0, 0}));
  // The transform starts at 14 + 1 + 6 + 12 = 33, and its first entry is 1.0 as a double, low byte
  // first.
  EXPECT_EQ(Bytes(record.begin() + 33, record.begin() + 41),
            (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));  // identity
  EXPECT_EQ(
      Bytes(record.end() - 12, record.end()),
      (Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));  // no links, no model, no bodies
}

TEST_F(ViewTest, ViewRoundTripsFieldForField) {
  auto view = Make<IView>(CLSID_View);
  view->SetViewName(u"Front");
  view->SetViewType(eCroppedView);
  view->SetPosition({0.1, 2, -3});
  Matrix m = Scaled(0.25);
  // 0.1 is used both here and in the position because it is not exact in binary, which makes the
  // different precision of the two fields visible after reading.
  m.entries[12] = 0.1;
  view->SetTransform(m);
  view->SetModelBoundingRect({{5, 5, 5}, {1, 1, 0.1}});  // kept as given, not normalised
  view->SetScale(7);
  view->AddItem(LineFrom(0, 0, 4, 2).Get());
  auto link = Make<IHyperLink>(CLSID_HyperLink);
  // The view holds the link and the link holds the view, so neither would be freed by dropping the
  // local pointers alone.
  link->SetLinkedView(view.Get());  // a link back to its own view
  view->AddHyperLink(link.Get());
  auto part = Make<IPart>(CLSID_Part);
  auto body = Make<IBody>(CLSID_Body);
  part->AddBody(body.Get());
  view->SetModel(part.As<IModel>().Get());
  // The same body belongs to the part and is shown by the view. The model comes before the visible
  // bodies in the record, so the view's list can refer back to it.
  view->ShowBody(body.Get());

  auto read = RoundTrip<IView>(view.Get());
  ASSERT_TRUE(read);
  LPWSTR name = nullptr;
  read->GetViewName(&name);
  EXPECT_EQ(TakeString(name), u"Front");
  EViewType type = eUnknownView;
  read->GetViewType(&type);
  EXPECT_EQ(type, eCroppedView);
  Vector3D p{}, adjusted{};
  read->GetPosition(&p);
  read->GetAdjustedPosition(&adjusted);
  // 0.1f widened to double is not equal to 0.1, so the expected value has to take the same way
  // through single precision.
  EXPECT_EQ(p.x, static_cast<double>(0.1f));  // single precision
  EXPECT_EQ(p.y, 2);
  EXPECT_EQ(p.z, -3);
  // The adjusted position is not in the record; after reading it starts out equal to the position.
  EXPECT_EQ(adjusted.x, p.x);
  EXPECT_EQ(adjusted.z, p.z);
  Matrix readM{};
  read->GetTransform(&readM);
  EXPECT_EQ(readM.entries[12], 0.1);  // double precision
  EXPECT_EQ(readM.entries[15], 0.25);
  Rect modelRect{};
  read->GetModelBoundingRect(&modelRect);
  EXPECT_EQ(modelRect.leftTopNear.x, 5);
  EXPECT_EQ(modelRect.rightBottomFar.z, static_cast<double>(0.1f));
  double scale = 0;
  read->GetScale(&scale);
  // The 7 set before saving is lost, and the view read back has scale 1.0.
  EXPECT_EQ(scale, 1.0);  // not stored
  int size = 0;
  read->GetSize(&size);
  EXPECT_EQ(size, 1);
  auto links = HyperLinks(read.Get());
  ASSERT_EQ(links.size(), 1u);
  ComPtr<IView> linked;
  links[0]->GetLinkedView(linked.Put());
  // The link must lead to the very view that was read and not to a second copy of it.
  EXPECT_EQ(linked.Get(), read.Get());
  ComPtr<IModel> model;
  read->GetModel(model.Put());
  auto readPart = model.As<IPart>();
  ASSERT_TRUE(readPart);
  ComPtr<IEnumBodies> bodies;
  read->EnumVisibleBodies(bodies.Put());
  auto shown = All<IBody>(bodies.Get());
  readPart->EnumBodies(bodies.Put());
  auto owned = All<IBody>(bodies.Get());
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_EQ(owned.size(), 1u);
  EXPECT_EQ(shown[0].Get(), owned[0].Get());  // one body, stored once

  // The link cycles are broken by releasing the links, as a whole graph's owner does.
  read.As<IReleaseLinks>()->ReleaseLinks();
  view.As<IReleaseLinks>()->ReleaseLinks();
}

TEST_F(ViewTest, RefusedAndTruncatedRecordsFail) {
  auto view = Make<IView>(CLSID_View);
  view->SetViewName(u"V");
  view->AddItem(LineFrom(0, 0, 1, 1).Get());
  view->AddHyperLink(Make<IHyperLink>(CLSID_HyperLink).Get());
  view->SetModel(Make<IModel>(CLSID_Part).Get());
  // This body is not one of the part's, so it is stored with a full record and not as a back
  // reference, which gives the truncations more places to fall.
  view->ShowBody(Make<IBody>(CLSID_Body).Get());
  Bytes file = SaveBytes(view.Get());
  // Low byte of the view's version, after 16 header bytes, 4 of tag and 2 of short id. Only the
  // saved bytes are changed, so the truncation check below still works on an unaltered view.
  file[22] = 2;
  HRESULT hr = S_OK;
  EXPECT_FALSE(LoadBytes(file, &hr));
  EXPECT_EQ(hr, ILodestarSavableObject_E_NEWERVERSION);
  ExpectEveryTruncationFails(view.Get());
}

// A view that lies among its own items, directly or through a block, still has a rect, and so
// does the sheet that shows it.
TEST_F(ViewTest, ViewsAmongTheirOwnItemsHaveFiniteRects) {
  auto view = Make<IView>(CLSID_View);
  auto block = Make<IGeoBlock>(CLSID_GeoBlock);
  block->AddItem(LineFrom(0, 0, 3, 3).Get());
  // Two cycles arise here: the view contains the block that contains it, and two lines down the
  // view also contains itself.
  block->AddItem(view.Get());
  view->AddItem(block.Get());
  view->AddItem(view.Get());
  view->SetPosition({1, 0, 0});
  Rect r{};
  EXPECT_EQ(view->GetViewBoundingRect(&r), S_OK);
  // Only the line counts: (0, 0) to (3, 3) moved by 1 in x gives (1, 0) to (4, 3). If the view's
  // own rect went in again, its offset would be added a second time and x would reach 5.
  ExpectRect(r, {1, 0, 0}, {4, 3, 0});
  auto sheet = Make<ISheet>(CLSID_Sheet);
  sheet->AddView(view.Get());
  EXPECT_EQ(sheet->GetBoundingRect(&r), S_OK);
  ExpectRect(r, {1, 0, 0}, {4, 3, 0});

  auto read = RoundTrip<IView>(view.Get());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->GetViewBoundingRect(&r), S_OK);
  ExpectRect(r, {1, 0, 0}, {4, 3, 0});
  read.As<IReleaseLinks>()->ReleaseLinks();
  // Both cycles pass through the view, so releasing its links cuts them. The copy that was read
  // has cycles of its own and is released separately.
  view.As<IReleaseLinks>()->ReleaseLinks();
  block.As<IReleaseLinks>()->ReleaseLinks();
}

// Assemblies nested far deeper than any stack allows, shown by a view, are freed in a loop.
TEST_F(ViewTest, LongChainsOfNestedModelsAreReleased) {
  auto view = Make<IView>(CLSID_View);
  ComPtr<IAssembly> tail = Make<IAssembly>(CLSID_Assembly);
  view->SetModel(tail.As<IModel>().Get());
  for (int i = 0; i < 100000; ++i) {
    auto next = Make<IAssembly>(CLSID_Assembly);
    // The chain now holds the new assembly, and the next line drops the local reference to its
    // parent. That leaves each assembly but the last with a single owner, the one before it or,
    // for the first, the view.
    tail->AddModel(next.As<IModel>().Get());
    tail = next;
  }
  // Gives up the last local reference into the chain, so all 100001 assemblies now depend on the
  // view alone.
  tail = nullptr;
  view = nullptr;  // would overflow the stack if each release nested the next
  // Getting here is the result: a stack overflow would have ended the whole test process.
  SUCCEED();
}

}  // namespace
}  // namespace model::testing
