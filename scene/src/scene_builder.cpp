/*
 * Builds the segment tree of a document: a segment for each sheet, in it one for each view, and in
 * that the 3D model, the hyperlinks and the nested 2D blocks. Every sheet's views are walked
 * twice, first to draw their models into a shared include segment, then to build the views
 * themselves. Keys of views, links and geometry are recorded on the way, and links are resolved
 * from them once all sheets are closed. A stack of open objects stops cycles, the budget is
 * charged as the tree grows, and Build turns budget and memory exceptions into a result.
 */
#include "scene/scene_builder.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "format/results.h"
#include "primitive_renderer.h"
#include "process_numbering.h"
#include "scene/text.h"

namespace scene {
namespace {

// The interface U of an object the caller holds, without taking a reference of one's own first.
template <class U>
ComPtr<U> Query(IUnknown* object) {
  // A failed query leaves this null, which is what the type tests in DrawItem rely on.
  ComPtr<U> result;
  object->QueryInterface(platform::IidOf<U>(), result.PutVoid());
  return result;
}

// All path buffers share this size, so ResolveHyperLinks can copy one whole buffer over another.
constexpr std::size_t kPathSize = 4096;

// Keeps only the upper part of the matrix. The shift in entries 12 to 14 and the scale in entry 15
// are dropped here, and the callers apply them with separate scale and translate calls.
void ToFloats(const Matrix& m, float out[16]) {
  for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(m.entries[i]);
  out[12] = out[13] = out[14] = 0;
  out[15] = 1;
}

}  // namespace

SceneBuilder::SceneBuilder(host_api::GraphicsInterface& g, TextEngine* textEngine, std::uint64_t maxElements)
    : g_(g), renderer_(std::make_unique<PrimitiveRenderer>(g, textEngine)), budget_(maxElements) {}

SceneBuilder::~SceneBuilder() = default;

void SceneBuilder::SetLayerSegments(bool on) { renderer_->SetLayerSegments(on); }

// Compares identities, because two interface pointers to one object may differ. On false nothing
// was pushed, so the caller must not call Leave; on true it must, once.
bool SceneBuilder::Enter(IUnknown* object) {
  ComPtr<IUnknown> identity = IdentityOf(object);
  if (open_.size() >= kMaxNesting) return false;
  for (const ComPtr<IUnknown>& o : open_)
    if (o.Get() == identity.Get()) return false;
  open_.push_back(std::move(identity));
  return true;
}

void SceneBuilder::Leave() {
  open_.pop_back();
}

BuildResult SceneBuilder::Build(IQuorvane* document) {
  found_ = BuildResult{};
  try {
    BuildDocument(document);
  } catch (const BuildError& error) {
    // An error carrying a success code must still read as a failure. What was found before the
    // error stays in the result.
    found_.result = FAILED(error.hr) ? error.hr : E_FAIL;
  } catch (const std::bad_alloc&) {
    found_.result = E_OUTOFMEMORY;
  }
  return found_;
}

void SceneBuilder::BuildDocument(IQuorvane* document) {
  Require(document);
  // Refuses an oversized document before any segment is made. Without a limit the walk is skipped,
  // and Spend goes on counting during the build either way.
  if (budget_.Limit() != SceneBudget::kUnlimited && budget_.Estimate(document) > budget_.Limit())
    throw BuildError{format::kSceneLimitExceeded};
  char root[kPathSize] = {};
  g_.ShowPathnameExpansion(".", root, sizeof root);
  rootPath_ = root;
  document->GetBackgroundColor(&found_.backgroundColor);
  ComPtr<ISheet> active;
  document->GetActiveSheet(active.Put());
  ComPtr<IEnumSheets> sheets;
  document->EnumSheets(sheets.Put());
  Require(sheets.Get());
  ComPtr<ISheet> sheet;
  for (int counter = 0; NextItem(sheets.Get(), &sheet); ++counter) {
    Require(sheet.Get());
    char name[32];
    std::snprintf(name, sizeof name, "Sheet%d", counter);
    budget_.Spend(kSheetElements);
    const host_api::HKey key = g_.KOpenSegment(name);
    g_.SetHandedness("right");
    BuildSheet(sheet.Get());
    // Views below set visibility of their own, so hiding an inactive sheet also locks that
    // attribute, while the active sheet drops the lock.
    if (!platform::SameObject(sheet.Get(), active.Get())) {
      g_.SetVisibility("everything=off");
      g_.SetRenderingOptions("attribute lock=visibility");
    } else {
      g_.SetVisibility("everything=on,edges=off,markers=off");
      g_.UnSetOneRenderingOption("attribute lock");
    }
    g_.CloseSegment();
    CorrectTextSizes(g_, key);
  }
  // Waits for the last sheet, since a link may point to a view or geometry of a sheet built after
  // its own.
  ResolveHyperLinks();
}

void SceneBuilder::BuildSheet(ISheet* sheet) {
  ComPtr<IEnumViews> views;
  sheet->EnumViews(views.Put());
  Require(views.Get());

  g_.OpenSegment("/Include Library/shared");
  // Up only while the shared segment is open, which sets these DrawModel calls apart from the one
  // in BuildView.
  includePass_ = true;
  ComPtr<IView> view;
  while (NextItem(views.Get(), &view)) {
    Require(view.Get());
    ComPtr<IModel> model;
    view->GetModel(model.Put());
    if (!model) continue;
    bodyIndex_ = 0;
    DrawModel(model.Get());
  }
  includePass_ = false;
  g_.CloseSegment();

  // The second pass uses the same enumerator, which the first has run to its end; without the
  // rewind no view would be built.
  views->Reset();
  // Border views have their own numbers and are left out of the sheet's user value: a plain, a
  // border and a plain view become View0, BorderView0 and View1, and the value is 2.
  int viewCount = 0, borderCount = 0;
  while (NextItem(views.Get(), &view)) {
    Require(view.Get());
    EViewType type = eUnknownView;
    view->GetViewType(&type);
    char name[32];
    if (type == eBorderView)
      std::snprintf(name, sizeof name, "BorderView%d", borderCount++);
    else
      std::snprintf(name, sizeof name, "View%d", viewCount++);
    budget_.Spend(kViewElements);
    const host_api::HKey key = g_.KOpenSegment(name);
    g_.SetVisibility(type == eHiddenView ? "everything=off" : "edges=off, markers=off");
    viewKeys_.Set(view.Get(), key);
    currentView_ = view;
    BuildView(view.Get(), type);
    currentView_.Reset();
    g_.CloseSegment();
  }
  g_.SetUserValue(viewCount);
}

void SceneBuilder::BuildView(IView* view, EViewType type) {
  Matrix t{};
  view->GetTransform(&t);
  float m[16];
  ToFloats(t, m);
  // Entry 15 holds the view's uniform scale. It serves the 3D model, the 2D model and the clip
  // region alike, so that they stay aligned.
  const double s = t.entries[15];
  Vector3D position{0, 0, 0};
  view->GetPosition(&position);

  ComPtr<IModel> model;
  view->GetModel(model.Put());
  if (model) {
    budget_.Spend(kViewModelElements);
    found_.has3DModel = true;
    g_.OpenSegment("3DModel");
    g_.AppendModellingMatrix(m);
    g_.ScaleObject(s, s, s);
    g_.TranslateObject(t.entries[12], t.entries[13], t.entries[14]);
    g_.OpenSegment("Includes");
    DrawModel(model.Get());
    g_.CloseSegment();
    // Runs before 3DModel is closed because it sets the clip region and line colour on the open
    // segment.
    if (type == eDetailView || type == eDetailOfSectionView || type == eCroppedView)
      SetClipRegion(view, m, s, position);
    g_.CloseSegment();
  }

  g_.OpenSegment("2DModel");
  // Links come before the view's own block: drawing them records their items in
  // hyperLinkContents_, and DrawBlockItems then passes over those items. In the other order they
  // would be drawn twice.
  ComPtr<IEnumHyperLinks> links;
  view->EnumHyperLinks(links.Put());
  Require(links.Get());
  ComPtr<IHyperLink> link;
  while (NextItem(links.Get(), &link)) {
    Require(link.Get());
    char name[32];
    std::snprintf(name, sizeof name, "HyperLink%ld", NextHyperLinkNumber());
    budget_.Spend(kHyperLinkElements);
    const host_api::HKey key = g_.KOpenSegment(name);
    // Recorded twice: as a link whose options ResolveHyperLinks fills in, and as geometry that a
    // link may point to.
    hyperLinkKeys_.Set(link.Get(), key);
    geometryKeys_.Set(link.Get(), key);
    DrawHyperLinkContents(link.Get());
    // NextHyperLinkNumber does not advance by itself; without this call the next link would open a
    // segment of the same name.
    UseHyperLinkNumber();
    g_.CloseSegment();
  }
  g_.SetColor("everything=black");
  g_.SetVisibility("everything=on,markers=off,lights=off");
  g_.ScaleObject(s, s, s);
  g_.TranslateObject(position.x, position.y, 0);
  g_.SetHeuristics("no hidden surfaces");
  g_.OpenSegment("LayerDefault");
  g_.OpenSegment("General2D");
  // A view is itself a block, so its items take the same path as those of nested blocks.
  DrawBlock(view);
  g_.CloseSegment();
  g_.CloseSegment();
  g_.CloseSegment();
  g_.BringToFront("2DModel");
}

void SceneBuilder::SetClipRegion(IView* view, const float*, double s, const Vector3D& p) {
  Rect rect{};
  // When the view's first item is a block, its rectangle is the one to clip to; otherwise the
  // view's own is used.
  ComPtr<IGeometry> first;
  view->Item(0, first.Put());
  if (ComPtr<IGeoBlock> block = first.As<IGeoBlock>())
    block->GetCachedBoundingRect(&rect);
  else
    view->GetCachedBoundingRect(&rect);
  double lo[3] = {rect.leftTopNear.x, rect.leftTopNear.y, rect.leftTopNear.z};
  double hi[3] = {rect.rightBottomFar.x, rect.rightBottomFar.y, rect.rightBottomFar.z};
  const double w = hi[0] - lo[0], h = hi[1] - lo[1];
  // The factor is 1/99 of the longer side: a 99 by 50 rectangle gets a margin of 1 on every side
  // and becomes 101 by 52.
  const double margin = (w > h ? w : h) * 0.010101010101010102;
  // Stays true only when all three extents are zero, and the region then collapses to the origin
  // before scale and position are applied.
  bool unset = true;
  for (int i = 0; i < 3; ++i) {
    lo[i] -= margin;
    hi[i] += margin;
    if (lo[i] != hi[i]) unset = false;
  }
  for (int i = 0; i < 3; ++i) {
    if (unset) lo[i] = hi[i] = 0;
    if (lo[i] > hi[i]) std::swap(lo[i], hi[i]);
  }
  // Four corners with the first repeated, which closes the outline.
  const double xs[5] = {lo[0], hi[0], hi[0], lo[0], lo[0]};
  const double ys[5] = {lo[1], lo[1], hi[1], hi[1], lo[1]};
  float points[15];
  for (int i = 0; i < 5; ++i) {
    // The same scale and shift that BuildView gives 2DModel, worked out here because the region is
    // in world coordinates: with s = 2 and p.x = 10, x = 3 becomes 16.
    points[3 * i] = static_cast<float>(s * xs[i] + p.x);
    points[3 * i + 1] = static_cast<float>(s * ys[i] + p.y);
    points[3 * i + 2] = 0;
  }
  g_.SetPolygonalClipRegion(5, points, "world");
  g_.SetColor("lines=black");
}

bool SceneBuilder::Visible(IUnknown* item) {
  // An object that is not a geometry has no layer to ask and counts as not visible.
  ComPtr<IGeometry> geometry = ComPtr<IUnknown>(item).As<IGeometry>();
  return geometry && Visible(geometry.Get());
}

bool SceneBuilder::Visible(IGeometry* geometry) {
  return ShownByLayer(geometry);
}

void SceneBuilder::DrawBlock(IGeoBlock* block) {
  Require(block);
  // Hidden and refused blocks return before anything is spent, as BlockCost gives them 0.
  if (!Visible(block)) return;
  if (!Enter(block)) return;
  budget_.Spend(kBlockElements);
  const host_api::HKey key = renderer_->OpenBlockSegment(renderer_->ResolveAttributes(block), true);
  geometryKeys_.Set(block, key);
  DrawBlockItems(block, false);
  g_.CloseSegment();
  Leave();
}

void SceneBuilder::DrawBlockItems(IGeoBlock* block, bool recordInHyperLink) {
  ComPtr<IEnumGeometry> parts;
  block->EnumParts(parts.Put());
  Require(parts.Get());
  ComPtr<IGeometry> item;
  // The scope belongs to the segment the caller has just opened, so it must end before the caller
  // closes that segment.
  renderer_->BeginItems();
  while (NextItem(parts.Get(), &item)) {
    if (!item) continue;
    if (recordInHyperLink) {
      DrawItem(item.Get());
      // Only the presence of the entry matters; the 0 is never used as a key here. Recording the
      // item makes the later pass over the view's block skip it.
      hyperLinkContents_.Set(item.Get(), 0);
    } else if (!hyperLinkContents_.Contains(item.Get())) {
      DrawItem(item.Get());
    }
  }
  renderer_->EndItems();
}

void SceneBuilder::DrawItem(IGeometry* item) {
  PrimitiveRenderer& r = *renderer_;
  // A primitive that shows counts one element before it is drawn; its points once they are read.
  auto shown = [&] {
    // Hidden items leave before the budget is touched. References and blocks do not use this test,
    // because DrawReference and DrawBlock check and charge for themselves.
    if (!Visible(item)) return false;
    budget_.Spend(1);
    return true;
  };
  if (ComPtr<ILine> line = Query<ILine>(item)) {
    if (shown()) r.DrawLine(line.Get());
  } else if (ComPtr<IArc> arc = Query<IArc>(item)) {
    if (shown()) r.DrawArc(arc.Get());
  } else if (ComPtr<ICircle> circle = Query<ICircle>(item)) {
    if (shown()) r.DrawCircle(circle.Get());
  } else if (ComPtr<IPoint> point = Query<IPoint>(item)) {
    if (shown()) r.DrawPoint(point.Get());
  } else if (ComPtr<IText> text = Query<IText>(item)) {
    if (shown()) {
      // ElementsOf counts the text itself as well, which shown has already spent: five characters
      // give 6, so 5 are spent here.
      budget_.Spend(budget_.ElementsOf(text.Get()) - 1);
      r.CloseAttributeSegments();
      const std::string* layer = r.LayerOf(text.Get());
      if (layer) g_.OpenSegment(layer->c_str());
      const host_api::HKey key = DrawText(g_, r, text.Get());
      if (layer) g_.CloseSegment();
      // A zero key means there is no segment to remember, so links to such a text find no
      // geometry.
      if (key != 0) geometryKeys_.Set(text.Get(), key);
    }
  } else if (ComPtr<IPolyline> polyline = Query<IPolyline>(item)) {
    if (shown()) budget_.Spend(r.DrawPolyline(polyline.Get()));
  } else if (ComPtr<IFilledPolygon> polygon = Query<IFilledPolygon>(item)) {
    if (shown()) budget_.Spend(r.DrawFilledPolygon(polygon.Get()));
  } else if (ComPtr<IGeoRef> reference = Query<IGeoRef>(item)) {
    // Tested ahead of IGeoBlock because a reference is a block too; taken as a plain block it
    // would lose its transform and its target.
    r.CloseAttributeSegments();
    DrawReference(reference.Get());
  } else if (ComPtr<IGeoBlock> block = Query<IGeoBlock>(item)) {
    r.CloseAttributeSegments();
    DrawBlock(block.Get());
  }
}

// The link's layer is not checked and nothing is spent on the link itself: BuildView has charged
// for it, and its items are checked one by one. The block is opened by name because BuildView has
// already recorded the key of the segment around it.
void SceneBuilder::DrawHyperLinkContents(IHyperLink* link) {
  if (!Enter(link)) return;
  renderer_->OpenBlockSegment(renderer_->ResolveAttributes(link), false);
  DrawBlockItems(link, true);
  g_.CloseSegment();
  Leave();
}

void SceneBuilder::DrawReference(IGeoRef* reference) {
  if (!Visible(reference)) return;
  if (!Enter(reference)) return;
  budget_.Spend(kBlockElements);
  renderer_->OpenBlockSegment(renderer_->ResolveAttributes(reference), false);
  Matrix rm{};
  reference->GetTransform(&rm);
  const double k = renderer_->DrawingScale();
  float m[16];
  ToFloats(rm, m);
  for (int i = 0; i < 15; ++i) m[i] = static_cast<float>(m[i] * k);
  g_.SetModellingMatrix(m);
  // With a drawing scale of 1, entry 15 of 2 and a shift of (10, 5), the contents are doubled and
  // then moved by (10, 5).
  const double scale = k * rm.entries[15];
  g_.ScaleObject(scale, scale, scale);
  g_.TranslateObject(k * rm.entries[12], k * rm.entries[13], 0);

  // The new origin holds only while the reference's own items are drawn. It is put back before the
  // target block, which is drawn with the origin of the enclosing level.
  float saved[3];
  renderer_->ReferenceOrigin(saved);
  const float origin[3] = {static_cast<float>(rm.entries[12]), static_cast<float>(rm.entries[13]),
                           0};
  renderer_->SetReferenceOrigin(origin);
  // DrawBlock enters the same object and would be refused while it is still open.
  Leave();  // the reference is drawn once more as a block of its own
  DrawBlock(reference);
  renderer_->SetReferenceOrigin(saved);
  ComPtr<IGeometry> referenced;
  reference->GetReferencedGeometry(referenced.Put());
  ComPtr<IGeoBlock> block = referenced.As<IGeoBlock>();
  Require(block.Get());
  // Opened again around the target, so that a target holding this very reference stops there
  // instead of recursing.
  if (Enter(reference)) {
    DrawBlock(block.Get());
    Leave();
  }
  g_.CloseSegment();
}

// Gives the path from the first occurrence of word to its end, or an empty string without one.
// With root "/sheetapp", the path "/sheetapp/sheet0/view1" and the word "sheet" give
// "sheet0/view1", not a match in the root's name.
std::string SceneBuilder::PathFrom(const std::string& path, const char* word) const {
  // Only the part below the document root counts: the root's own name may hold the word.
  std::size_t start = 0;
  if (!rootPath_.empty() && path.size() > rootPath_.size() &&
      path.compare(0, rootPath_.size(), rootPath_) == 0)
    start = rootPath_.size();
  const std::size_t at = path.find(word, start);
  return at == std::string::npos ? std::string() : path.substr(at);
}

void SceneBuilder::ResolveHyperLinks() {
  for (const auto& [link, key] : hyperLinkKeys_.Entries()) {
    ComPtr<IHyperLink> hyperLink = link.As<IHyperLink>();
    if (!hyperLink) continue;
    ComPtr<IView> view;
    ComPtr<IGeometry> geometry;
    hyperLink->GetLinkedView(view.Put());
    hyperLink->GetLinkedGeometry(geometry.Put());
    const std::int32_t* viewKey = viewKeys_.Find(view.Get());
    const std::int32_t* geometryKey = geometryKeys_.Find(geometry.Get());
    // A link whose view or geometry got no segment is left without options.
    if (!viewKey || !geometryKey) continue;

    // The outermost segment on the geometry's path whose name holds "hyperlink".
    g_.OpenSegmentByKey(*geometryKey);
    host_api::HKey current = *geometryKey, outer = host_api::kInvalidKey;
    char path[kPathSize] = {};
    g_.ShowPathnameExpansion(".", path, sizeof path);
    // Climbs one owner at a time while the path still holds the word, and outer keeps the last
    // segment that did. From .../2dmodel/hyperlink1/geoblock5 it goes to geoblock5, then
    // hyperlink1, and stops at 2dmodel. The step bound ends the climb whatever the owners are.
    for (int steps = 0; steps < 1024 && !PathFrom(path, "hyperlink").empty(); ++steps) {
      outer = current;
      char owner[kPathSize] = {};
      g_.ShowOwner(".", owner, sizeof owner);
      // An empty owner, or one equal to the segment itself, means there is nothing further up.
      if (!owner[0] || std::strcmp(owner, path) == 0) break;
      // One segment is closed for each one opened, so a single is left open whichever way the loop
      // ends, and the one CloseSegment after it suffices.
      g_.CloseSegment();
      current = g_.KOpenSegment(owner);
      std::memcpy(path, owner, sizeof path);
    }
    g_.CloseSegment();
    // A geometry outside every hyperlink segment has no path to report.
    if (outer == host_api::kInvalidKey) continue;

    char viewPath[kPathSize] = {}, geometryPath[kPathSize] = {};
    g_.ShowSegment(*viewKey, viewPath, sizeof viewPath);
    g_.ShowSegment(outer, geometryPath, sizeof geometryPath);
    const std::string viewLink = PathFrom(viewPath, "sheet");
    const std::string geometryLink = PathFrom(geometryPath, "hyperlink");
    if (viewLink.empty() || geometryLink.empty()) continue;
    // For a view at sheet0/view1 this reads "ViewLink = sheet0/view1, GeometryLink =
    // 2dmodel/hyperlink1".
    const std::string options =
        "ViewLink = " + viewLink + ", GeometryLink = 2dmodel/" + geometryLink;
    // The options go on the link's own segment, long closed by now, hence the key kept from
    // BuildView.
    g_.OpenSegmentByKey(key);
    g_.SetUserOptions(options.c_str());
    g_.CloseSegment();
  }
}

}  // namespace scene
