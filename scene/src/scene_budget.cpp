/*
 * Estimates how many scene elements a document would take, without drawing, and keeps the running
 * count that stops a build past its limit. The estimate descends from sheets through views to
 * blocks, items and models, each level adding its own constant to the cost of what lies below.
 * Costs are remembered by object identity, so a shared object need not be walked again; the path
 * of open objects and the cycle flag keep costs that depend on context out of those tables.
 * Tessellation is summed apart, once per body, and joins the total last.
 */
#include "scene/scene_budget.h"

#include <type_traits>

#include "format/results.h"
#include "platform/com_runtime.h"
#include "platform/system.h"
#include "scene/identity_tables.h"
#include "scene/scene_builder.h"

namespace scene {
namespace {

// ~b is the most that can be added to b without wrapping, so a sum that would overflow stays at
// the largest value instead of becoming a small one that passes the limit.
std::uint64_t Add(std::uint64_t a, std::uint64_t b) { return a > ~b ? ~std::uint64_t{0} : a + b; }

std::uint64_t Multiply(std::uint64_t a, std::uint64_t b) {
  // Besides being the right product, this keeps the division below from dividing by zero.
  if (a == 0 || b == 0) return 0;
  return a > ~std::uint64_t{0} / b ? ~std::uint64_t{0} : a * b;
}

template <class Enum>
std::uint64_t CountValues(Enum* e) {
  if (!e) return 0;
  // Nothing fetched here is released, so Enum must hand out plain values, not interface pointers.
  typename Enum::ElementType values[256];
  std::uint64_t count = 0;
  for (;;) {
    ULONG fetched = 0;
    const HRESULT hr = e->RemoteNext(256, values, &fetched);
    count += fetched;
    // A short batch ends the count: 600 values come as 256, 256 and 88, while 512 need a third
    // call that fetches none. Values delivered along with a failure still count.
    if (FAILED(hr) || fetched < 256) return count;
  }
}

// Calls f with each element of the enumerator that owner's enumerate gives, passing over
// null elements (and everything, when there is no enumerator).
template <class Owner, class Base, class Enum, class F>
void ForEachIn(Owner* owner, HRESULT (STDMETHODCALLTYPE Base::*enumerate)(Enum**), F&& f) {
  ComPtr<Enum> e;
  (owner->*enumerate)(e.Put());
  if (!e) return;
  ComPtr<std::remove_pointer_t<typename Enum::ElementType>> item;
  while (NextItem(e.Get(), &item))
    if (item) f(item.Get());
}

}  // namespace

bool ShownByLayer(IGeometry* geometry) {
  ComPtr<ILayer> layer;
  if (FAILED(geometry->GetLayer(layer.Put()))) return false;
  if (!layer) return true;
  // The starting values mean hidden, so a getter that succeeds without writing its result does not
  // show the item. An item without a layer is shown; one whose layer cannot be read is not.
  LONG visible = 0, frozen = 1;
  return SUCCEEDED(layer->GetVisibility(&visible)) && visible != 0 && SUCCEEDED(layer->GetFrozen(&frozen)) &&
         frozen == 0;
}

void SceneBudget::Spend(std::uint64_t elements) {
  spent_ = Add(spent_, elements);
  // Spending exactly the limit is allowed: with a limit of 100, the 100th element passes and the
  // 101st throws.
  if (spent_ > limit_) throw BuildError{format::kSceneLimitExceeded};
}

template <class Map, class Value>
void SceneBudget::Remember(Map& map, const ComPtr<IUnknown>& identity, const Value& value) {
  // The table is keyed by bare address, so the object is held for as long as its entry; otherwise
  // a new object at the same address would get the old cost.
  if (map.emplace(identity.Get(), value).second) held_.push_back(identity);
}

// Items this large are measured once; smaller ones cost less to measure than to remember.
constexpr std::uint64_t kRememberedSize = 64;

template <class I>
std::uint64_t SceneBudget::PointElements(I* item) {
  ComPtr<IUnknown> key;
  // With nothing remembered there is nothing to find, so the identity is asked for only when the
  // result has to be stored.
  if (!itemElements_.empty()) {
    key = IdentityOf(item);
    if (auto it = itemElements_.find(key.Get()); it != itemElements_.end()) return it->second;
  }
  ComPtr<IEnumVector2D> points;
  item->EnumPoints(points.Put());
  // One for the item and one for each point: 63 points give 64 elements and are measured again
  // next time, 64 points give 65 and are remembered.
  const std::uint64_t elements = Add(1, CountValues(points.Get()));
  if (elements > kRememberedSize) Remember(itemElements_, key ? key : IdentityOf(item), elements);
  return elements;
}

std::uint64_t SceneBudget::ElementsOf(IPolyline* polyline) { return PointElements(polyline); }
std::uint64_t SceneBudget::ElementsOf(IFilledPolygon* polygon) { return PointElements(polygon); }

std::uint64_t SceneBudget::ElementsOf(IText* text) {
  ComPtr<IUnknown> key;
  if (!itemElements_.empty()) {
    key = IdentityOf(text);
    if (auto it = itemElements_.find(key.Get()); it != itemElements_.end()) return it->second;
  }
  // A text that cannot be read costs 1, for the item alone. The string belongs to the caller once
  // returned, so it is freed as soon as its length is known.
  LPWSTR characters = nullptr;
  std::uint64_t length = 0;
  if (SUCCEEDED(text->GetText(&characters)) && characters) {
    length = platform::WideLength(characters);
    platform::CoTaskMemFree(characters);
  }
  if (1 + length > kRememberedSize) Remember(itemElements_, key ? key : IdentityOf(text), 1 + length);
  return 1 + length;
}

void SceneBudget::Step() {
  // Bounds the walk itself, since objects that cost nothing, such as hidden blocks, still take
  // time to visit. The exception ends the whole estimate.
  if (++steps_ > limit_) throw Exceeded{};
}

bool SceneBudget::OnPath(IUnknown* identity) {
  for (IUnknown* open : path_)
    if (open == identity) {
      // Tells the callers up the path that a part was left out, so that they do not keep their
      // shortened cost.
      cutByCycle_ = true;
      return true;
    }
  return false;
}

std::uint64_t SceneBudget::Estimate(IQuorvane* document) {
  if (!document) return 0;
  steps_ = 0;
  try {
    std::uint64_t total = 0;
    ForEachIn(document, &IQuorvane::EnumSheets, [&](ISheet* sheet) { total = Add(total, SheetCost(sheet)); });
    return Add(total, tessellation_);
  } catch (const Exceeded&) {
    // The exception skipped the pop_back calls of the open levels, so the path is emptied here.
    // One more than the limit is enough for the caller's comparison to refuse the document.
    path_.clear();
    return Add(limit_, 1);
  }
}

std::uint64_t SceneBudget::SheetCost(ISheet* sheet) {
  Step();
  const ComPtr<IUnknown> key = IdentityOf(sheet);
  if (auto it = sheets_.find(key.Get()); it != sheets_.end()) return it->second;
  std::uint64_t cost = kSheetElements;
  ForEachIn(sheet, &ISheet::EnumViews, [&](IView* view) {
    // The include pass draws each view's model once more, without a view's visible bodies.
    ComPtr<IModel> model;
    view->GetModel(model.Put());
    if (model) {
      // The model is charged here for the include pass and again in ViewCost for the view's own
      // drawing.
      const ModelCost m = ModelCostOf(model.Get());
      cost = Add(cost, Add(m.fixed, m.bodyVisits));
    }
    cost = Add(cost, ViewCost(view));
  });
  // Sheets are not nested: what is below them never depends on the path.
  Remember(sheets_, key, cost);
  return cost;
}

std::uint64_t SceneBudget::ViewCost(IView* view) {
  Step();
  const ComPtr<IUnknown> key = IdentityOf(view);
  if (auto it = views_.find(key.Get()); it != views_.end()) return it->second;
  std::uint64_t cost = kViewElements;
  ComPtr<IModel> model;
  view->GetModel(model.Put());
  if (model) {
    // With 3 visible bodies and 10 body visits, the visits cost 10 * (1 + 3) = 40.
    std::uint64_t visible = 0;
    ForEachIn(view, &IView::EnumVisibleBodies, [&](IBody*) { ++visible; });
    const ModelCost m = ModelCostOf(model.Get());
    // Each body met is looked for among the view's visible bodies.
    cost = Add(cost, Add(kViewModelElements, Add(m.fixed, Multiply(m.bodyVisits, Add(1, visible)))));
  }
  ForEachIn(view, &IView::EnumHyperLinks,
            [&](IHyperLink* link) { cost = Add(cost, Add(kHyperLinkElements, ItemsCost(link))); });
  // A cost that met a block on its path is not the view's in every context; it is not kept.
  const bool cut = cutByCycle_;
  cutByCycle_ = false;
  cost = Add(cost, BlockCost(view));
  if (!cutByCycle_) Remember(views_, key, cost);
  cutByCycle_ = cutByCycle_ || cut;
  return cost;
}

std::uint64_t SceneBudget::BlockCost(IGeoBlock* block) {
  Step();
  if (!ShownByLayer(block)) return 0;
  const ComPtr<IUnknown> key = IdentityOf(block);
  if (auto it = blocks_.find(key.Get()); it != blocks_.end()) return it->second;
  // Costs nothing in the cases where the builder's Enter refuses the block, which is before the
  // builder spends anything on it.
  if (path_.size() >= kMaxNesting || OnPath(key.Get())) return 0;
  // The flag of the enclosing level is set aside so that the test below sees only cycles met
  // inside this block; afterwards the two are merged for the levels above.
  const bool cut = cutByCycle_;
  cutByCycle_ = false;
  path_.push_back(key.Get());
  const std::uint64_t cost = Add(kBlockElements, ItemsCost(block));
  path_.pop_back();
  // If A holds B and B holds A, B measured under A leaves A out, while B measured on its own
  // includes it, so the first cost must not be kept.
  if (!cutByCycle_) Remember(blocks_, key, cost);
  cutByCycle_ = cutByCycle_ || cut;
  return cost;
}

std::uint64_t SceneBudget::ItemsCost(IGeoBlock* block) {
  std::uint64_t cost = 0;
  ForEachIn(block, &IGeoBlock::EnumParts, [&](IGeometry* item) { cost = Add(cost, ItemCost(item)); });
  return cost;
}

std::uint64_t SceneBudget::ItemCost(IGeometry* item) {
  Step();
  // Asked in the order that settles the most items soonest: lines are most of a drawing, and
  // of the other curves only polylines vary in size.
  ComPtr<IUnknown> object(item);
  if (object.As<ILine>()) return 1;
  if (object.As<ICurve>()) {
    ComPtr<IPolyline> polyline = object.As<IPolyline>();
    return polyline ? ElementsOf(polyline.Get()) : 1;
  }
  if (ComPtr<IText> text = object.As<IText>()) return ElementsOf(text.Get());
  // Asked before IGeoBlock because a reference is also a block, and as a plain block its target
  // would go uncounted.
  if (ComPtr<IGeoRef> reference = object.As<IGeoRef>()) {
    // Its own segment, its own items as a block, then the block it refers to.
    if (!ShownByLayer(reference.Get())) return 0;
    std::uint64_t cost = Add(kBlockElements, BlockCost(reference.Get()));
    ComPtr<IGeometry> referenced;
    reference->GetReferencedGeometry(referenced.Put());
    if (ComPtr<IGeoBlock> target = referenced.As<IGeoBlock>()) cost = Add(cost, BlockCost(target.Get()));
    return cost;
  }
  if (ComPtr<IGeoBlock> block = object.As<IGeoBlock>()) return BlockCost(block.Get());
  if (ComPtr<IFilledPolygon> polygon = object.As<IFilledPolygon>()) return ElementsOf(polygon.Get());
  return 1;
}

// Gives two numbers because only the body visits are multiplied by a view's visible bodies; the
// fixed part is added as it is. An assembly that holds a two-body part twice has 4 visits.
SceneBudget::ModelCost SceneBudget::ModelCostOf(IModel* model) {
  Step();
  const ComPtr<IUnknown> key = IdentityOf(model);
  if (auto it = models_.find(key.Get()); it != models_.end()) return it->second;
  if (path_.size() >= kMaxNesting || OnPath(key.Get())) return {};
  const bool cut = cutByCycle_;
  cutByCycle_ = false;
  path_.push_back(key.Get());
  ModelCost cost{kModelElements, 0};
  if (ComPtr<IPart> part = ComPtr<IUnknown>(model).As<IPart>()) {
    ForEachIn(part.Get(), &IPart::EnumBodies, [&](IBody* body) {
      Step();
      ++cost.bodyVisits;
      CountTessellation(body);
    });
  } else if (ComPtr<IAssembly> assembly = ComPtr<IUnknown>(model).As<IAssembly>()) {
    ForEachIn(assembly.Get(), &IAssembly::EnumModels, [&](IModel* member) {
      const ModelCost m = ModelCostOf(member);
      cost.fixed = Add(cost.fixed, Add(kAssemblyMemberElements, m.fixed));
      cost.bodyVisits = Add(cost.bodyVisits, m.bodyVisits);
    });
  }
  path_.pop_back();
  if (!cutByCycle_) Remember(models_, key, cost);
  cutByCycle_ = cutByCycle_ || cut;
  return cost;
}

void SceneBudget::CountTessellation(IBody* body) {
  const ComPtr<IUnknown> key = IdentityOf(body);
  // Further visits to the same body add no tessellation. The body is held because the set knows it
  // by address alone.
  if (!tessellated_.insert(key.Get()).second) return;
  held_.push_back(key);
  std::uint64_t cost = 1;
  ForEachIn(body, &IBody::EnumFaces, [&](IFace* face) {
    Step();
    // One for the body, one for each face and one for each strip vertex: two faces with one strip
    // of 10 vertices each make 1 + 2 + 20 = 23.
    cost = Add(cost, 1);
    ForEachIn(face, &IFace::EnumStrips, [&](IStrip* strip) {
      ComPtr<IEnumVertex> vertices;
      strip->EnumVertices(vertices.Put());
      cost = Add(cost, CountValues(vertices.Get()));
    });
  });
  tessellation_ = Add(tessellation_, cost);
}

}  // namespace scene
