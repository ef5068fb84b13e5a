// The work of a build: what the estimate foresees is what the build makes; a drawing that
// references much with little is refused before anything is drawn; what the estimate cannot
// foresee is still bounded while drawing.
#include "scene/scene_budget.h"

#include <gtest/gtest.h>

#include "format/results.h"
#include "format/settings.h"
#include "scene/scene_builder.h"
#include "scene/testing/recording_graphics.h"
#include "scene/text.h"
#include "tools/qdwgen/drawings.h"
#include "tools/qdwgen/fixtures.h"

namespace scene {
namespace {

class BudgetTest : public ::testing::Test {
 protected:
  // Builds into the recorder with limit; gives the result code (S_OK when built).
  HRESULT Build(std::uint64_t limit, std::uint64_t* made = nullptr) {
    SceneBuilder builder(g, &engine, limit);
    const BuildResult found = builder.Build(drawing.Document());
    if (FAILED(found.result)) return found.result;
    if (made) *made = builder.ElementsMade();
    return S_OK;
  }
  std::uint64_t Estimate(std::uint64_t limit = SceneBudget::kUnlimited) {
    return SceneBudget(limit).Estimate(drawing.Document());
  }

  qdwgen::ModuleRegistration module;
  qdwgen::DrawingBuilder drawing;
  testing::RecordingGraphics g;
  TextEngine engine;
};

TEST_F(BudgetTest, TheEstimateIsWhatTheBuildMakes) {
  qdwgen::SyntheticOptions options;
  options.lines = 2000;
  options.solids = true;
  qdwgen::BuildSynthetic(drawing, options);
  // A block referenced three times, one of them from inside a block that is itself shared.
  auto sheet = drawing.AddSheet(u"Shared");
  auto view = drawing.AddView(sheet.Get(), {u"V", eFrontView});
  auto shared = drawing.AddBlock(view.Get(), {});
  drawing.AddLine(shared.Get(), {}, {0, 0}, {1, 1});
  const Vector2D points[] = {{0, 0}, {1, 0}, {1, 1}};
  drawing.AddPolyline(shared.Get(), {}, points);
  drawing.AddText(shared.Get(), {}, {{0, 0}, u"shared"});
  auto outer = drawing.AddBlock(view.Get(), {});
  drawing.AddReference(outer.Get(), shared.Get(), qdwgen::Translation(5, 0));
  drawing.AddReference(view.Get(), outer.Get(), qdwgen::Translation(0, 5));
  drawing.AddReference(view.Get(), shared.Get(), qdwgen::Translation(5, 5));

  std::uint64_t made = 0;
  ASSERT_EQ(Build(SceneBudget::kUnlimited, &made), S_OK);
  EXPECT_EQ(Estimate(), made);
  // The default limit takes a synthetic drawing of a million lines several times over.
  EXPECT_LT(made * (1'000'000 / options.lines) * 4, format::kLimits[static_cast<int>(format::Limit::kMaxSceneElements)].defaultValue);
}

TEST_F(BudgetTest, DrawingsThatReferenceMuchWithLittleAreRefusedBeforeAnythingIsMade) {
  struct Case {
    const char* what;
    void (*build)(qdwgen::DrawingBuilder&, int);
    int count;
    std::uint64_t elements;  // at least
  } cases[] = {
      {"nested references", qdwgen::BuildNestedReferences, 400, 400ull * 400 * 400},
      {"repeated sheets", qdwgen::BuildRepeatedSheets, 8000, 8000ull * 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drawing = qdwgen::DrawingBuilder();
    c.build(drawing, c.count);
    EXPECT_GE(Estimate(), c.elements);
    const std::uint64_t limit = c.elements / 2;
    g.calls.clear();
    EXPECT_EQ(Build(limit), format::kSceneLimitExceeded);
    EXPECT_TRUE(g.With("KOpenSegment Sheet").empty());
    EXPECT_TRUE(g.With("Insert").empty());
  }
}

// The nesting cut-off hides what lies below a block met deep down first; met again higher up,
// the block is drawn whole. The count made while drawing still holds the build to its limit.
TEST_F(BudgetTest, WhatTheEstimateCannotForeseeIsBoundedWhileDrawing) {
  auto sheet = drawing.AddSheet(u"A");
  auto view = drawing.AddView(sheet.Get(), {});
  ComPtr<IGeoBlock> parent(view.Get());
  for (std::size_t depth = 1; depth < kMaxNesting; ++depth) parent = drawing.AddBlock(parent.Get(), {});
  auto below = drawing.AddBlock(parent.Get(), {});
  for (int i = 0; i < 1000; ++i) drawing.AddLine(below.Get(), {}, {0, 0}, {1, double(i)});
  drawing.AddReference(view.Get(), parent.Get(), qdwgen::Identity());

  const std::uint64_t estimate = Estimate();
  std::uint64_t made = 0;
  ASSERT_EQ(Build(SceneBudget::kUnlimited, &made), S_OK);
  ASSERT_GT(made, estimate + 1000);
  EXPECT_EQ(Build(estimate + 500), format::kSceneLimitExceeded);
}

}  // namespace
}  // namespace scene
