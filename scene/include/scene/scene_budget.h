// The work of one scene build, in elements: every segment and primitive it makes counts one,
// and so does every point of a polyline or filled polygon, every character of a text and
// every vertex of a body's faces. A drawing that references its blocks, sheets or models
// many times can ask for far more than its size suggests; the budget bounds that.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvexqdw/model.h"
#include "platform/com_ptr.h"

namespace scene {

// Nesting of blocks and models beyond which a walk stops; the host refuses deeper segments.
inline constexpr std::size_t kMaxNesting = 200;

// What each part of the walk makes.
inline constexpr std::uint64_t kSheetElements = 1;
inline constexpr std::uint64_t kViewElements = 4;       // the view, 2DModel, LayerDefault, General2D
inline constexpr std::uint64_t kViewModelElements = 2;  // 3DModel and Includes
inline constexpr std::uint64_t kHyperLinkElements = 2;  // the hyperlink and its block segment
inline constexpr std::uint64_t kBlockElements = 1;
inline constexpr std::uint64_t kModelElements = 1;
inline constexpr std::uint64_t kAssemblyMemberElements = 2;  // AssemPart and part

// The visibility test of the build: an item on a layer shows only while the layer is visible
// and not frozen; an item whose layer cannot be read does not show.
bool ShownByLayer(IGeometry* geometry);

class SceneBudget {
 public:
  static constexpr std::uint64_t kUnlimited = ~std::uint64_t{0};
  explicit SceneBudget(std::uint64_t limit = kUnlimited) : limit_(limit) {}

  std::uint64_t Limit() const { return limit_; }
  std::uint64_t Spent() const { return spent_; }
  // Counts what the build makes; throws BuildError{format::kSceneLimitExceeded} once that is
  // more than the limit.
  void Spend(std::uint64_t elements);

  // What a build of document would make, found by walking each sheet, view, block and model
  // once however often they are referenced (so a small file that references much is
  // measured as fast as it loads). A walk that takes more steps than the limit stops there
  // and gives the limit plus one. Blocks that
  // contain themselves can make the build draw less than this, never more, except where
  // the nesting cut-off hides a block's contents from its first visit.
  std::uint64_t Estimate(IQuorvane* document);

  // The elements of one item whose size varies (one, plus its points or characters); large
  // items are measured once however often they are met.
  std::uint64_t ElementsOf(IText* text);
  std::uint64_t ElementsOf(IPolyline* polyline);
  std::uint64_t ElementsOf(IFilledPolygon* polygon);

 private:
  struct ModelCost {
    std::uint64_t fixed = 0;       // segments of the model and its members
    std::uint64_t bodyVisits = 0;  // bodies met, each also scanned against a view's visible bodies
  };
  struct Exceeded {};

  std::uint64_t SheetCost(ISheet* sheet);
  std::uint64_t ViewCost(IView* view);
  std::uint64_t BlockCost(IGeoBlock* block);
  std::uint64_t ItemsCost(IGeoBlock* block);
  std::uint64_t ItemCost(IGeometry* item);
  ModelCost ModelCostOf(IModel* model);
  void CountTessellation(IBody* body);
  // Counts one step of the walk; throws Exceeded past the limit.
  void Step();
  // Whether object is open on the walk's path; marks the results that depend on it.
  bool OnPath(IUnknown* identity);
  // Remembers a result under the object's identity, holding the object so that its address
  // is not reused while the budget lives.
  template <class Map, class Value>
  void Remember(Map& map, const ComPtr<IUnknown>& identity, const Value& value);
  template <class I>
  std::uint64_t PointElements(I* item);

  std::uint64_t limit_;
  std::uint64_t spent_ = 0;

  // The estimate's walk.
  std::uint64_t steps_ = 0;
  std::vector<IUnknown*> path_;  // blocks and models being measured
  bool cutByCycle_ = false;      // a result below met an object on the path
  std::unordered_map<IUnknown*, std::uint64_t> sheets_, views_, blocks_;
  std::unordered_map<IUnknown*, ModelCost> models_;
  std::unordered_set<IUnknown*> tessellated_;
  std::uint64_t tessellation_ = 0;
  // Large items of varying size, measured once each.
  std::unordered_map<IUnknown*, std::uint64_t> itemElements_;
  std::vector<ComPtr<IUnknown>> held_;
};

}  // namespace scene
