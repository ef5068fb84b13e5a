// Graphs that lead back to a block, and chains of blocks nested deeper than a walk may go:
// every recursive walk ends, visits each block once, and a too deep chain fails cleanly.
#include <gtest/gtest.h>

#include <functional>

#include "blocks/block_walk.h"
#include "model/core/release_links.h"
#include "model/geometry/matrix.h"
#include "model/testing/block_testing.h"
#include "model/testing/model_testing.h"

namespace model::testing {
namespace {

void ReleaseLinksOf(IUnknown* object) {
  ComPtr<IUnknown> held = object;
  if (auto links = held.As<IReleaseLinks>()) links->ReleaseLinks();
}

// What the five walks do on a block.
struct Walks {
  HRESULT rect, polygon, translate, select, update;
};

Walks RunWalks(IGeometry* top, Rect* rect = nullptr) {
  Walks w{};
  Rect r{};
  w.rect = top->GetBoundingRect(&r);
  if (rect) *rect = r;
  ComPtr<IBoundingPolygon> polygon;
  w.polygon = top->GetBoundingPolygon(polygon.Put());
  w.translate = top->Translate({1, 0});
  w.select = top->Select(1);
  auto block = ComPtr<IGeometry>(top).As<IGeoBlock>();
  w.update = block ? block->UpdateChildAttributes() : S_OK;
  return w;
}

class CyclesTest : public ::testing::Test {
 protected:
  ScopedModule module_;
};

using Blocks = std::vector<ComPtr<IGeometry>>;

// Each graph holds two leaves, one at (0, 0)-(1, 1) and one at (2, 2)-(3, 3), reachable from
// `top` along a path that leads back to a block already on it.
struct CycleCase {
  const char* name;
  // Builds the graph; gives the top block and every block to unlink afterwards.
  std::function<ComPtr<IGeometry>(IGeometry* leafA, IGeometry* leafB, Blocks& all)> build;
};

ComPtr<IGeometry> NewBlock(Blocks& all, const CLSID& clsid = CLSID_GeoBlock) {
  all.push_back(Make<IGeometry>(clsid));
  return all.back();
}

const CycleCase kCycles[] = {
    {"block in itself",
     [](IGeometry* a, IGeometry* b, Blocks& all) {
       auto top = NewBlock(all).As<IGeoBlock>();
       top->AddItem(a);
       top->AddItem(top.Get());
       top->AddItem(b);
       return ComPtr<IGeometry>(top.Get());
     }},
    {"block in its child",
     [](IGeometry* a, IGeometry* b, Blocks& all) {
       auto top = NewBlock(all).As<IGeoBlock>();
       auto child = NewBlock(all, CLSID_Dimension).As<IGeoBlock>();
       top->AddItem(a);
       top->AddItem(child.Get());
       child->AddItem(top.Get());
       child->AddItem(b);
       return ComPtr<IGeometry>(top.Get());
     }},
    {"reference to a block that holds the reference",
     [](IGeometry* a, IGeometry* b, Blocks& all) {
       auto top = NewBlock(all).As<IGeoBlock>();
       auto ref = NewBlock(all, CLSID_GeoRef).As<IGeoRef>();
       ref->Init(top.Get(), geometry::IdentityMatrix());
       top->AddItem(a);
       top->AddItem(ref.Get());
       ref->AddItem(b);
       return ComPtr<IGeometry>(top.Get());
     }},
};

TEST_F(CyclesTest, EveryWalkVisitsEachBlockOnce) {
  for (const CycleCase& c : kCycles) {
    SCOPED_TRACE(c.name);
    ComPtr<IGeometry> a = FakeItem::Make(MakeRect(0, 0, 1, 1), {{0, 0}, {1, 0}, {1, 1}});
    ComPtr<IGeometry> b = FakeItem::Make(MakeRect(2, 2, 3, 3), {{2, 2}, {3, 2}, {3, 3}});
    std::vector<ComPtr<IGeometry>> all;
    ComPtr<IGeometry> top = c.build(a.Get(), b.Get(), all);

    Rect rect{};
    Walks w = RunWalks(top.Get(), &rect);
    EXPECT_EQ(w.rect, S_OK);
    ExpectRect(rect, 0, 0, 3, 3);
    EXPECT_EQ(w.polygon, S_OK);
    EXPECT_EQ(w.translate, S_OK);
    EXPECT_EQ(w.select, S_OK);
    EXPECT_EQ(w.update, S_OK);
    for (const ComPtr<IGeometry>& leaf : {a, b}) {
      EXPECT_EQ(FakeItem::Of(leaf)->translateCalls, 1);
      EXPECT_EQ(FakeItem::Of(leaf)->updateCalls, 1);
      LONG selected = 0;
      leaf->IsSelected(&selected);
      EXPECT_EQ(selected, 1);
    }
    for (const ComPtr<IGeometry>& block : all) ReleaseLinksOf(block.Get());
  }
}

// A reference to itself: the referenced geometry is the repeated visit and adds nothing.
TEST_F(CyclesTest, ReferenceToItselfIsItsItemsAlone) {
  auto ref = Make<IGeoRef>(CLSID_GeoRef);
  ref->Init(ref.Get(), geometry::TranslationMatrix({5, 5, 0}));
  Rect rect{{1, 1, 1}, {2, 2, 2}};
  EXPECT_EQ(ref->GetBoundingRect(&rect), S_OK);
  ExpectRect(rect, 0, 0, 0, 0);
  ComPtr<IBoundingPolygon> polygon;
  ASSERT_EQ(ref->GetBoundingPolygon(polygon.Put()), S_OK);
  EXPECT_TRUE(Vertices(polygon.Get()).empty());

  ref->AddItem(FakeItem::Make(MakeRect(0, 0, 1, 1), {{0, 0}, {1, 0}, {1, 1}}).Get());
  EXPECT_EQ(ref->GetBoundingRect(&rect), S_OK);
  ExpectRect(rect, 0, 0, 1, 1);
  ASSERT_EQ(ref->GetBoundingPolygon(polygon.Put()), S_OK);
  EXPECT_EQ(Vertices(polygon.Get()).size(), 3u);
  Vector2D centre{};
  EXPECT_EQ(ref->GetCriticalPoint(&centre), S_OK);
  EXPECT_EQ(centre.x, 0.5);
  EXPECT_EQ(centre.y, 0.5);
  ReleaseLinksOf(ref.Get());
}

// The format lets a block's record refer to the block itself: stored once with tag 0, then by
// its number among its own items. Read back, it contains itself and its walks still end.
TEST_F(CyclesTest, BlockThatContainsItselfThroughAFile) {
  auto block = Make<IGeoBlock>(CLSID_GeoBlock);
  block->AddItem(block.Get());
  std::vector<std::uint8_t> record = RecordBytes(block.Get());
  const std::vector<std::uint8_t> expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01,
                                              0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x11};
  EXPECT_EQ(record, expected);
  auto loaded = RoundTrip<IGeoBlock>(block.Get());
  ReleaseLinksOf(block.Get());
  ASSERT_TRUE(loaded);
  ComPtr<IGeometry> item;
  loaded->Item(0, item.Put());
  EXPECT_TRUE(platform::SameObject(item.Get(), loaded.Get()));
  item = nullptr;
  Walks w = RunWalks(loaded.Get());
  EXPECT_EQ(w.rect, S_OK);
  EXPECT_EQ(w.translate, S_OK);
  ReleaseLinksOf(loaded.Get());
}

// A chain of `depth` blocks (or references), each holding the next, with a leaf at the bottom.
ComPtr<IGeometry> Chain(int depth, const CLSID& clsid, IGeometry* leaf) {
  ComPtr<IGeometry> next = leaf;
  for (int i = 0; i < depth; ++i) {
    ComPtr<IGeometry> block = Make<IGeometry>(clsid);
    if (clsid == CLSID_GeoRef) {
      block.As<IGeoRef>()->Init(next.Get(), geometry::IdentityMatrix());
    } else {
      block.As<IGeoBlock>()->AddItem(next.Get());
    }
    next = std::move(block);
  }
  return next;
}

TEST_F(CyclesTest, ChainsAsDeepAsTheLimitWork) {
  for (const CLSID& clsid : {CLSID_GeoBlock, CLSID_GeoRef}) {
    ComPtr<IGeometry> leaf = FakeItem::Make(MakeRect(0, 0, 1, 1), {{0, 0}, {1, 0}, {1, 1}});
    ComPtr<IGeometry> top = Chain(kMaxBlockDepth, clsid, leaf.Get());
    Rect rect{};
    Walks w = RunWalks(top.Get(), &rect);
    EXPECT_EQ(w.rect, S_OK);
    ExpectRect(rect, 0, 0, 1, 1);
    EXPECT_EQ(w.polygon, S_OK);
    EXPECT_EQ(w.translate, S_OK);
    EXPECT_EQ(w.select, S_OK);
    EXPECT_EQ(w.update, S_OK);
  }
}

// Deeper chains fail at every level up to the start, fill no cache on the way, leave the next
// walk unaffected, and are released without one stack frame per level.
TEST_F(CyclesTest, DeeperChainsFailCleanly) {
  for (int depth : {kMaxBlockDepth + 1, 200000}) {
    for (const CLSID& clsid : {CLSID_GeoBlock, CLSID_GeoRef}) {
      SCOPED_TRACE(::testing::Message() << depth << (clsid == CLSID_GeoRef ? " references" : " blocks"));
      ComPtr<IGeometry> leaf = FakeItem::Make(MakeRect(0, 0, 1, 1), {{0, 0}, {1, 0}, {1, 1}});
      ComPtr<IGeometry> top = Chain(depth, clsid, leaf.Get());
      Walks w = RunWalks(top.Get());
      EXPECT_EQ(w.rect, kBlockTooDeep);
      EXPECT_EQ(w.polygon, kBlockTooDeep);
      // Translation, selection and inheritance go through items, not referenced geometry.
      if (clsid == CLSID_GeoBlock) {
        EXPECT_EQ(w.translate, kBlockTooDeep);
        EXPECT_EQ(w.select, kBlockTooDeep);
        EXPECT_EQ(w.update, kBlockTooDeep);
        Rect cached;
        EXPECT_EQ(top.As<IGeoBlock>()->GetCachedBoundingRect(&cached), kBlockTooDeep);
      }

      ComPtr<IGeoBlock> shallow = Make<IGeoBlock>(CLSID_GeoBlock);
      shallow->AddItem(leaf.Get());
      Rect rect{};
      EXPECT_EQ(shallow->GetBoundingRect(&rect), S_OK);
      ExpectRect(rect, 0, 0, 1, 1);
    }
  }
}

}  // namespace
}  // namespace model::testing
