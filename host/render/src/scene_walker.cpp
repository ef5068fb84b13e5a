/*
 * Walks a segment with its children and includes, and turns the geometry into an extent or into
 * canvas calls. Measure makes one pass for the bounds; Draw makes one that gathers faces, sorts
 * and paints them, and another that draws the rest in order. Walk derives a child's state from its
 * parent's, Items passes records to the method for their kind, and these methods look at pass_ to
 * know whether to measure, gather or draw. Measuring first with the same walker lets Draw skip
 * subtrees without faces. Limits on items, segments and nesting cut the walk short with a warning,
 * not an error.
 */
#include "scene_walker.h"

#include <algorithm>
#include <cmath>

#include "host/graphics/options.h"

namespace qdw::host {

namespace {

constexpr double kPi = 3.141592653589793;

Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Mul(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
Vec3 Normalize(Vec3 a) {
  const double l = Length(a);
  // A vector without direction, or with a length that is not finite, becomes the z axis, so
  // callers need no check of their own.
  return l > 0 && std::isfinite(l) ? Mul(a, 1 / l) : Vec3{0, 0, 1};
}
bool Finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The position of the kind's bit, as an index into the colours: 4 gives 2. A value that is not one
// known bit gives 0.
int KindIndex(std::uint16_t kind) {
  for (int i = 0; i < kKindCount; ++i)
    if (kind == (1u << i)) return i;
  return 0;
}

// Points are rows multiplied from the left, so w comes from these four entries. The comparison is
// exact because w may be left out only where it is exactly 1.
bool IsAffine(const Mat4& m) { return m[3] == 0 && m[7] == 0 && m[11] == 0 && m[15] == 1; }

// TransformPoint for a matrix without perspective, whose w is always 1: the same numbers.
Vec3 TransformAffine(const Mat4& m, double x, double y, double z) {
  return {x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
          x * m[2] + y * m[6] + z * m[10] + m[14]};
}

bool StartsNoCase(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && EqualsNoCase(name.substr(0, prefix.size()), prefix);
}

// A layer segment's name back to the layer's name ("Layer" and its %XX-escaped name).
std::string LayerNameOf(std::string_view segment) {
  std::string out;
  // Begins after the five letters of "Layer": "LayerA%20B" gives "A B". Only capital hex digits
  // count, and a % without two of them stays as it is.
  for (std::size_t i = 5; i < segment.size(); ++i) {
    const auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    if (segment[i] == '%' && i + 2 < segment.size() && hex(segment[i + 1]) >= 0 && hex(segment[i + 2]) >= 0) {
      out += static_cast<char>(hex(segment[i + 1]) * 16 + hex(segment[i + 2]));
      i += 2;
    } else {
      out += segment[i];
    }
  }
  return out;
}

// What a child segment changes of the mark of its owner's drawing: views right below the page,
// layers (but the default one every view has), hyperlinks by the view they lead to.
void UpdateMark(Mark& mark, const Segment& owner, const Segment& child, int depth) {
  const std::string_view name = child.name;
  // The depth is the owner's, so 0 means that the child lies right below the segment being drawn.
  if (depth == 0 && (StartsNoCase(name, "view") || StartsNoCase(name, "borderview"))) {
    mark.view = ToLower(std::string(name));
  } else if (StartsNoCase(name, "layer") && !EqualsNoCase(owner.name, "2dmodel")) {
    mark.layer = LayerNameOf(name);
  } else if (StartsNoCase(name, "hyperlink")) {
    for (const auto& [key, value] : child.attributes.Shared().userOptions)
      if (EqualsNoCase(key, "viewlink")) mark.link = value;
  }
}

bool AllVisibilityLocked(const DrawState& s) {
  return (s.locks.categories & kLockVisibility) || s.locks.visibilityKinds == kAllKinds;
}

}  // namespace

// Counts segments, records and shell faces against one limit for the pass. Once it is used up this
// stays false, so the loops that ask it unwind.
bool SceneWalker::Budget() {
  if (++visits_ <= kMaxVisits) return true;
  // Tells Measure that its walk was incomplete, even when an earlier warning is already kept.
  ++cuts_;
  if (warning_.empty()) warning_ = "drawing stopped after " + std::to_string(kMaxVisits) + " items";
  return false;
}

// Every colour the canvas receives from the drawing passes here.
Rgb SceneWalker::ColorOf(const DrawState& s, std::uint16_t kind) const { return colors_(s.color[KindIndex(kind)]); }

double SceneWalker::WeightToDevice(double weight) const {
  // Weights under 0.5 are drawn as 0.5, so thin lines stay visible: at 300 dpi that is 1.56
  // pixels.
  return std::max(weight, 0.5) * camera_.unitsPerPixel96;
}

std::vector<DPoint> SceneWalker::Device(const std::vector<Vec3>& world) const {
  std::vector<DPoint> out;
  out.reserve(world.size());
  for (const Vec3& p : world) out.push_back(camera_.ToDevice(p.x, p.y));
  return out;
}

Bounds SceneWalker::Measure(const Segment& segment) {
  pass_ = Pass::kBounds;
  bounds_ = Bounds{};
  // The page is not known yet, so sizes that depend on it, such as text in points, are measured
  // with the default camera.
  camera_ = Camera{};
  visits_ = 0;
  segmentVisits_ = 0;
  facesBelow_.clear();
  subtreeFaces_ = false;
  const int cuts = cuts_;
  Walk(segment, StateOf(segment), 0, 0);
  // Only an uncut walk proves that a segment missing from facesBelow_ has no faces. After a cut,
  // Draw walks everything.
  measured_ = cuts_ == cuts ? &segment : nullptr;
  return bounds_;
}

void SceneWalker::Draw(const Segment& segment, const Camera& camera, const PageColors& colors, Canvas& canvas) {
  camera_ = camera;
  colors_ = colors;
  canvas_ = &canvas;
  const DrawState root = StateOf(segment);
  // Walk pushes the clips that children add, so the ones the root brings itself are set up here
  // for both drawing passes.
  auto rootClip = std::make_shared<ClipSet>();
  for (const auto& polygon : root.clips) rootClip->polygons.push_back(Device(polygon));

  // Faces, depth-sorted, behind everything drawn in order.
  pass_ = Pass::kFaces;
  visits_ = 0;
  segmentVisits_ = 0;
  faces_.clear();
  // Gathered faces take the last entry of this stack, so it has to start with one.
  clipStack_ = {rootClip};
  // Where a complete bounds pass of this segment found no faces in a subtree, it is skipped.
  skipFaceless_ = measured_ == &segment;
  // The notes serve one Draw and are cleared below; another Draw without a new Measure walks in
  // full.
  measured_ = nullptr;
  // If the root itself is missing from the notes there are no faces at all, and the pass is left
  // out.
  if (!skipFaceless_ || facesBelow_.contains(&segment)) Walk(segment, root, 0, 0);
  skipFaceless_ = false;
  facesBelow_.clear();
  // Faces turned away from the viewer go first: on a closed body they lie behind the faces that
  // turn towards it, which a sort by mean depth alone gets wrong for large or slanted faces.
  std::stable_sort(faces_.begin(), faces_.end(), [](const DrawFace& a, const DrawFace& b) {
    return a.back != b.back ? a.back : a.depth < b.depth;
  });
  const ClipSet* active = nullptr;
  std::size_t pushed = 0;
  for (const DrawFace& face : faces_) {
    // Comparing pointers is enough, since faces gathered under the same clip share one set; the
    // canvas clips change only between groups.
    if (face.clip.get() != active) {
      for (; pushed; --pushed) canvas.PopClip();
      active = face.clip.get();
      for (const auto& polygon : active->polygons) canvas.PushClip(polygon), ++pushed;
    }
    if (marks_) canvas.SetMark(face.mark);
    if (face.filled) {
      canvas.FillPolygon(face.points.data(), face.points.size(), face.fill);
      // A hairline of the fill colour closes the seams between neighbouring faces.
      canvas.StrokePolyline(face.points.data(), face.points.size(), true,
                            StrokeStyle{face.fill, 0.5 * camera_.unitsPerPixel96, {}});
    }
    if (face.edged) canvas.StrokePolyline(face.points.data(), face.points.size(), true, face.edge);
  }
  // The ordered pass expects a canvas without clips, so the last group's are removed here.
  for (; pushed; --pushed) canvas.PopClip();
  faces_.clear();

  pass_ = Pass::kOrdered;
  // The counts start again, so a drawing rich in faces does not use up the budget of its lines and
  // texts.
  visits_ = 0;
  segmentVisits_ = 0;
  for (const auto& polygon : rootClip->polygons) canvas.PushClip(polygon);
  Walk(segment, root, 0, 0);
  for (std::size_t i = 0; i < rootClip->polygons.size(); ++i) canvas.PopClip();
  canvas_ = nullptr;
}

void SceneWalker::Walk(const Segment& segment, const DrawState& state, int depth, int includeDepth) {
  if (!Budget()) return;
  if (++segmentVisits_ > kMaxSegmentVisits) {
    ++cuts_;
    if (warning_.empty()) warning_ = "drawing stopped after " + std::to_string(kMaxSegmentVisits) + " segments";
    return;
  }
  // Walk calls itself for each level, so this also bounds the use of the stack.
  if (depth > kMaxWalkDepth) {
    ++cuts_;
    if (warning_.empty()) warning_ = "segments nested too deeply; deeper ones skipped";
    return;
  }
  // Being invisible is not enough to stop here: without the lock, a segment further down might
  // turn itself visible again.
  if (state.visible == 0 && AllVisibilityLocked(state)) return;  // nothing below can show
  // The bounds pass notes which segments hold faces, or lead to some; the faces pass then
  // walks only those.
  const bool outerFaces = subtreeFaces_;
  // The flag gathers what the children of this segment report. The value it had for the siblings
  // before is kept aside and joined again at the end.
  subtreeFaces_ = false;
  bool ownFaces = false;
  if (pass_ != Pass::kFaces || !skipFaceless_) {
    ownFaces = Items(segment, state);
  } else if (auto it = facesBelow_.find(&segment); it != facesBelow_.end() && it->second) {
    // A segment noted with false holds no faces itself but leads to some, so its own records are
    // passed over.
    Items(segment, state);
  }

  auto visit = [&](const Segment& child, int nextIncludeDepth) {
    if (pass_ == Pass::kFaces && skipFaceless_ && !facesBelow_.contains(&child)) return;
    // The state of each depth is kept and assigned over, so its strings and lists keep their
    // storage from one segment to the next.
    if (states_.size() <= static_cast<std::size_t>(depth) + 1) states_.resize(static_cast<std::size_t>(depth) + 2);
    // The slots are pointers, so the states that the calls above still refer to stay in place when
    // the vector grows.
    std::unique_ptr<DrawState>& slot = states_[static_cast<std::size_t>(depth) + 1];
    if (!slot) slot = std::make_unique<DrawState>(state);
    else *slot = state;
    DrawState& childState = *slot;
    childState.Apply(child);
    // A longer list than the parent's shows that the child brought a clip region of its own.
    const bool clipped = childState.clips.size() > state.clips.size();
    if (clipped && pass_ != Pass::kBounds) {
      const std::vector<DPoint> polygon = Device(childState.clips.back());
      if (pass_ == Pass::kOrdered) {
        canvas_->PushClip(polygon);
      } else {
        // A copy, because faces gathered earlier still share the old set.
        auto set = std::make_shared<ClipSet>(*clipStack_.back());
        set->polygons.push_back(polygon);
        clipStack_.push_back(set);
      }
    }
    // Put back after the child, so that its view, layer or link does not pass to its siblings.
    const Mark outer = marks_ ? mark_ : Mark{};
    if (marks_) UpdateMark(mark_, segment, child, depth);
    Walk(child, childState, depth + 1, nextIncludeDepth);
    if (marks_) mark_ = outer;
    // The conditions mirror those of the push above; clips and pops have to stay paired.
    if (clipped && pass_ == Pass::kOrdered) canvas_->PopClip();
    if (clipped && pass_ == Pass::kFaces) clipStack_.pop_back();
  };

  // Children brought to the front are rare; without them the drawing order is creation order.
  const bool reordered = std::any_of(segment.children.begin(), segment.children.end(),
                                     [](const auto& child) { return child->frontOrder != 0; });
  if (reordered) {
    for (const Segment* child : DrawingOrder(segment)) visit(*child, includeDepth);
  } else {
    for (const auto& child : segment.children) visit(*child, includeDepth);
  }
  for (const auto& include : segment.includes) {
    const Segment* target = tree_.SegmentById(include->extra->target);
    if (!target) continue;
    if (includeDepth >= kMaxIncludeDepth ||
        std::find(includeStack_.begin(), includeStack_.end(), target) != includeStack_.end()) {
      // The stack holds the targets being walked at this moment, so meeting one again means a
      // cycle. The same target may still be included twice side by side, since it is taken off
      // after each visit.
      ++cuts_;
      if (warning_.empty()) warning_ = "include cycle or chain too deep at " + tree_.FullPath(target);
      continue;
    }
    includeStack_.push_back(target);
    visit(*target, includeDepth + 1);
    includeStack_.pop_back();
  }
  if (pass_ == Pass::kBounds && (subtreeFaces_ || ownFaces)) {
    bool& own = facesBelow_[&segment];
    // A segment can be reached more than once through includes; once it is noted as holding faces,
    // a later visit must not clear that.
    own = own || ownFaces;
  }
  // Hands the caller its earlier value together with what was found here and below.
  subtreeFaces_ = subtreeFaces_ || ownFaces || outerFaces;
}

// Returns whether the segment holds polygons or shells, visible or not: the answer is kept by
// segment, while visibility depends on the state it is reached with.
bool SceneWalker::Items(const Segment& segment, const DrawState& state) {
  const auto& items = segment.geometry;
  if (items.empty()) return false;
  // Lines and arcs of one segment share their style; it is worked out once, when first drawn.
  std::optional<StrokeStyle> lineStyle;
  auto lineStyleOf = [&]() -> const StrokeStyle* {
    if (pass_ == Pass::kBounds) return nullptr;
    if (!lineStyle) {
      const bool fontPolyline = EqualsNoCase(state.Callback("draw 3d polyline"), "KVDrawFontPolyline");
      StrokeStyle style{ColorOf(state, kLines), WeightToDevice(state.lineWeight), {}};
      // With this callback the dashes grow with the line weight: at weight 2 and 0.75 units a
      // pixel, one dash unit is 2.25 instead of 0.75.
      const double unit = fontPolyline ? std::max(1.0, state.lineWeight) * 1.5 * camera_.unitsPerPixel96
                                       : camera_.unitsPerPixel96;
      for (double d : LinePatternDashes(state.linePattern)) style.dashes.push_back(d * unit);
      lineStyle = style;
    }
    return &*lineStyle;
  };
  std::optional<TextSetup> textSetup;
  const bool affine = IsAffine(state.net);
  if (marks_ && pass_ == Pass::kOrdered) canvas_->SetMark(mark_);
  bool faces = false;
  for (std::size_t index = 0; index < items.size(); ++index) {
    // Each record is an allocation of its own: ask for the ones ahead early, so that waiting
    // for memory overlaps the work on this one.
    constexpr std::size_t kAhead = 4;
    if (index + kAhead < items.size()) {
      const char* ahead = reinterpret_cast<const char*>(items[index + kAhead].get());
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);  // the points follow the record
    }
    // Leaving early may miss faces further on, but the cut also keeps Measure's notes from being
    // used.
    if (!Budget()) return faces;
    const Geometry& g = *items[index];
    switch (g.kind) {
      case GeoKind::kPolyline:
        if (pass_ != Pass::kFaces && state.Visible(kLines)) Polyline(g, state, affine, lineStyleOf());
        break;
      case GeoKind::kCircularArc:
        if (pass_ != Pass::kFaces && state.Visible(kLines)) Arc(g, state, lineStyleOf());
        break;
      case GeoKind::kPolygon:
        faces = true;
        // Each polygon is drawn in one of the two drawing passes: among the sorted faces with
        // hidden surfaces on, in creation order otherwise.
        if (pass_ == Pass::kBounds || (pass_ == Pass::kFaces) == state.hiddenSurfaces) Polygon(g, state);
        break;
      case GeoKind::kShell:
        faces = true;
        // Shells are painted from the sorted faces, whatever the state says, so the ordered pass
        // has nothing left to do for them.
        if (pass_ != Pass::kOrdered) Shell(g, state);
        break;
      case GeoKind::kText:
        if (pass_ != Pass::kFaces && state.Visible(kText)) {
          // Made at the first visible text and shared by the rest of the segment, whose state does
          // not change.
          if (!textSetup) textSetup = MakeTextSetup(state);
          Text(g, state, *textSetup);
        }
        break;
      case GeoKind::kMarker:
        if (pass_ != Pass::kFaces && state.Visible(kMarkers)) Marker(g, state);
        break;
      case GeoKind::kImage:
        if (pass_ != Pass::kFaces && state.Visible(kImages)) Image(g, state);
        break;
      // Walk follows these through the segment's list of includes.
      case GeoKind::kInclude: break;
    }
  }
  return faces;
}

void SceneWalker::Polyline(const Geometry& g, const DrawState& state, bool affine, const StrokeStyle* style) {
  const PointArray points = g.Points();
  const std::size_t n = points.size() / 3;
  const float* p = points.data();
  const Mat4& m = state.net;
  // A buffer shared with arcs and texts; what it holds lasts only until the next of them.
  std::vector<DPoint>& device = scratch_;
  device.resize(n);
  Bounds item;
  for (std::size_t i = 0; i < n; ++i, p += 3) {
    const Vec3 w = affine ? TransformAffine(m, p[0], p[1], p[2]) : TransformPoint(m, p[0], p[1], p[2]);
    // One point that is not finite drops the whole line, before any of it has reached the bounds
    // or the canvas.
    if (!Finite(w)) return;
    if (pass_ == Pass::kBounds) item.Add(w.x, w.y);
    else device[i] = camera_.ToDevice(w.x, w.y);
  }
  // The style is null in the bounds pass, so it may be used only from here on.
  if (pass_ != Pass::kBounds) return canvas_->StrokePolyline(device.data(), n, false, *style);
  if (item.Empty()) return;
  if (state.clips.empty()) {
    bounds_.Add(item.x0, item.y0);
    bounds_.Add(item.x1, item.y1);
    return;
  }
  // With clips, the two corners of the line's box stand for all its points.
  const Vec3 corners[2] = {{item.x0, item.y0, 0}, {item.x1, item.y1, 0}};
  AddBounds(corners, 2, state);
}

void SceneWalker::AddBounds(const Vec3* world, std::size_t count, const DrawState& state) {
  Bounds item;
  for (std::size_t i = 0; i < count; ++i) item.Add(world[i].x, world[i].y);
  if (item.Empty()) return;
  // Each region narrows the item by its own bounding box: an item from 0 to 10 under a clip from 4
  // to 20 counts as 4 to 10. A slanted clip may thus leave the extent too large, but not too
  // small.
  for (const auto& clip : state.clips) {
    Bounds c;
    for (const Vec3& p : clip) c.Add(p.x, p.y);
    item.x0 = std::max(item.x0, c.x0), item.x1 = std::min(item.x1, c.x1);
    item.y0 = std::max(item.y0, c.y0), item.y1 = std::min(item.y1, c.y1);
  }
  if (item.Empty()) return;
  bounds_.Add(item.x0, item.y0);
  bounds_.Add(item.x1, item.y1);
}

// An arc through three points. Where the net matrix is affine and keeps the arc's circle round
// on the page, the canvas gets it as an arc; otherwise it becomes a polyline whose chords stray
// less than a tenth of a device unit (a tenth of a pixel, or of a point) from the curve.
void SceneWalker::Arc(const Geometry& g, const DrawState& state, const StrokeStyle* style) {
  const float* p = g.Points().data();
  const Vec3 a{p[0], p[1], p[2]};
  const Vec3 b{p[3], p[4], p[5]};
  const Vec3 c{p[6], p[7], p[8]};
  const Mat4& m = state.net;
  const Vec3 ab = Sub(b, a), ac = Sub(c, a);
  const Vec3 n = Cross(ab, ac);
  const double n2 = Dot(n, n);
  const double size = std::max(Dot(ab, ab), Dot(ac, ac));
  // The limit grows with the size of the arc, so the test means the same at any scale. Three equal
  // points and NaN end up here too.
  if (!(n2 > 1e-18 * size * size) || !std::isfinite(n2)) {  // collinear: the chord
    const Vec3 ends[2] = {TransformPoint(m, a.x, a.y, a.z), TransformPoint(m, c.x, c.y, c.z)};
    if (!Finite(ends[0]) || !Finite(ends[1])) return;
    if (pass_ == Pass::kBounds) return AddBounds(ends, 2, state);
    const DPoint line[2] = {camera_.ToDevice(ends[0].x, ends[0].y), camera_.ToDevice(ends[1].x, ends[1].y)};
    return canvas_->StrokePolyline(line, 2, false, *style);
  }
  // The centre of the circle through the three points. For (1, 0), (0, 1), (-1, 0) the normal is
  // (0, 0, 2), the sum is (-8, 0), and divided by 8 and added to a it gives (0, 0).
  const Vec3 center = Add(a, Mul(Add(Mul(Cross(n, ab), Dot(ac, ac)), Mul(Cross(ac, n), Dot(ab, ab))), 1 / (2 * n2)));
  const Vec3 ra = Sub(a, center);
  const double r = Length(ra);
  // u points from the centre to the start, and v a quarter turn on, in the sense that leads from a
  // through b to c. Angles from u towards v therefore pass b before they reach c.
  const Vec3 u = Mul(ra, 1 / r), w = Normalize(n), v = Cross(w, u);
  if (pass_ == Pass::kBounds && IsAffine(m) && state.clips.empty()) {
    // An arc well inside the bounds found so far cannot widen them: its whole circle lies
    // within C +- (|U| + |V|) (as below), and the slack covers rounding.
    const Vec3 C = TransformAffine(m, center.x, center.y, center.z);
    const Vec3 U = TransformVector(m, u.x * r, u.y * r, u.z * r), V = TransformVector(m, v.x * r, v.y * r, v.z * r);
    const double ex = std::fabs(U.x) + std::fabs(V.x), ey = std::fabs(U.y) + std::fabs(V.y);
    const double slack = 1e-9 * (std::fabs(C.x) + std::fabs(C.y) + ex + ey);
    if (C.x - ex - slack > bounds_.x0 && C.x + ex + slack < bounds_.x1 && C.y - ey - slack > bounds_.y0 &&
        C.y + ey + slack < bounds_.y1)
      return;
  }
  const Vec3 rc = Sub(c, center);
  double sweep = std::atan2(Dot(rc, v), Dot(rc, u));
  // Brings the angle into the range above 0 and up to a full turn: -90 degrees becomes 270.
  if (sweep <= 0) sweep += 2 * kPi;
  constexpr double kTolerance = 0.1;  // device units
  auto stepsFor = [&](double deviceRadius) {
    if (!(deviceRadius > kTolerance)) return 2;
    // The step whose chord lies the tolerance away from the curve at its middle. For a radius of
    // 100 it is about 0.0894, so half a turn takes 36 steps.
    const double step = 2 * std::acos(1 - kTolerance / deviceRadius);
    return std::clamp(static_cast<int>(std::ceil(sweep / step)), 2, 4096);
  };

  if (m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] != 1) {
    // Perspective: points mapped one by one; the step count comes from the arc's spread on the
    // page as seen at a few sample points.
    auto at = [&](double t) {
      const Vec3 p = Add(center, Add(Mul(u, r * std::cos(t)), Mul(v, r * std::sin(t))));
      return TransformPoint(m, p.x, p.y, p.z);
    };
    // No page scale is known while measuring, so a fixed number of steps is used.
    int steps = 256;
    if (pass_ != Pass::kBounds) {
      const Vec3 mid = TransformPoint(m, center.x, center.y, center.z);
      double spread = 0;
      for (int i = 0; i <= 16; ++i) {
        const Vec3 p = at(sweep * i / 16);
        spread = std::max(spread, std::hypot(p.x - mid.x, p.y - mid.y) * camera_.scale);
      }
      // The largest distance from the centre serves as the radius; doubling it errs towards more
      // steps, as parts between the samples may be spread wider.
      steps = stepsFor(2 * spread);
    }
    std::vector<DPoint>& device = scratch_;
    device.clear();
    Bounds item;
    for (int i = 0; i <= steps; ++i) {
      const Vec3 p = at(sweep * i / steps);
      if (!Finite(p)) return;
      item.Add(p.x, p.y);
      device.push_back(camera_.ToDevice(p.x, p.y));
    }
    if (pass_ == Pass::kBounds) {
      const Vec3 corners[2] = {{item.x0, item.y0, 0}, {item.x1, item.y1, 0}};
      return AddBounds(corners, 2, state);
    }
    return canvas_->StrokePolyline(device.data(), device.size(), false, *style);
  }

  // Affine: the arc is C + U cos t + V sin t for t in [0, sweep].
  const Vec3 C = TransformAffine(m, center.x, center.y, center.z);
  const Vec3 U = TransformVector(m, u.x * r, u.y * r, u.z * r), V = TransformVector(m, v.x * r, v.y * r, v.z * r);
  if (!Finite(C) || !Finite(U) || !Finite(V)) return;
  if (pass_ == Pass::kBounds) {
    // The ends and the extremes in x and y that fall within the sweep.
    Vec3 points[6];
    std::size_t count = 0;
    auto add = [&](double t) {
      const double cs = std::cos(t), sn = std::sin(t);
      points[count++] = {C.x + U.x * cs + V.x * sn, C.y + U.y * cs + V.y * sn, 0};
    };
    add(0), add(sweep);
    // x is extreme where tan t = V.x / U.x and half a turn further, and y likewise, which with the
    // two ends makes at most six points. For half a turn with U = (1, 0) and V = (0, 1), the top
    // at 90 degrees is added and the bottom at 270 is not.
    for (double t : {std::atan2(V.x, U.x), std::atan2(V.y, U.y)}) {
      for (double e : {t, t + kPi}) {
        e = std::fmod(e, 2 * kPi);
        if (e < 0) e += 2 * kPi;
        if (e < sweep) add(e);
      }
    }
    return AddBounds(points, count, state);
  }
  const double s = camera_.scale;
  // Device y runs downwards, hence the minus.
  const DPoint du{U.x * s, -U.y * s}, dv{V.x * s, -V.y * s};
  const DPoint dc = camera_.ToDevice(C.x, C.y);
  const double lu = std::hypot(du.x, du.y), lv = std::hypot(dv.x, dv.y);
  const double radius = std::max(lu, lv);
  const double cross = du.x * dv.y - du.y * dv.x;
  // Zero when both axes are equally long and at right angles, which makes a circle. A radius of 10
  // stretched to 20 along U gives 10, far above the limit, and becomes a polyline.
  const double skew = std::fabs(lu - lv) + std::fabs(du.x * dv.x + du.y * dv.y) / std::max(radius, 1e-300);
  if (skew <= 1e-6 * radius && radius > 0) {
    // The turned y axis also turns the sense of rotation: an arc that runs counterclockwise in the
    // world has a negative cross product here and gets a negative sweep.
    canvas_->StrokeArc({dc, (lu + lv) / 2, std::atan2(du.y, du.x), cross > 0 ? sweep : -sweep}, *style);
    return;
  }
  const int steps = stepsFor(radius);
  std::vector<DPoint>& device = scratch_;
  device.clear();
  for (int i = 0; i <= steps; ++i) {
    const double t = sweep * i / steps;
    const double cs = std::cos(t), sn = std::sin(t);
    device.push_back({dc.x + du.x * cs + dv.x * sn, dc.y + du.y * cs + dv.y * sn});
  }
  canvas_->StrokePolyline(device.data(), device.size(), false, *style);
}

void SceneWalker::Polygon(const Geometry& g, const DrawState& state) {
  std::vector<Vec3> world;
  const PointArray points = g.Points();
  for (std::size_t i = 0; i + 2 < points.size(); i += 3) {
    world.push_back(TransformPoint(state.net, points[i], points[i + 1], points[i + 2]));
    if (!Finite(world.back())) return;
  }
  const bool filled = state.Visible(kFaces), edged = state.Visible(kEdges);
  if (!filled && !edged) return;
  if (pass_ == Pass::kBounds) {
    AddBounds(world, state);
    return;
  }
  const StrokeStyle edge{ColorOf(state, kEdges), WeightToDevice(1), {}};
  std::vector<DPoint> device = Device(world);
  if (pass_ == Pass::kFaces) {
    double depth = 0;
    // The mean z stands for the whole polygon in the sort.
    for (const Vec3& p : world) depth += p.z;
    depth /= static_cast<double>(world.size());
    // A polygon has no normals to tell its front from its back, so it is not marked as turned
    // away.
    faces_.push_back({camera_.towardViewer * depth, false, std::move(device), filled, ColorOf(state, kFaces),
                      edged, edge, clipStack_.back(), mark_});
    return;
  }
  if (filled) canvas_->FillPolygon(device.data(), device.size(), ColorOf(state, kFaces));
  // Drawn after the fill, which would otherwise cover the inner half of the edge.
  if (edged) canvas_->StrokePolyline(device.data(), device.size(), true, edge);
}

void SceneWalker::Shell(const Geometry& g, const DrawState& state) {
  const bool filled = state.Visible(kFaces), edged = state.Visible(kEdges);
  if (!filled && !edged) return;
  const std::vector<int>& list = g.extra->faceList;
  const std::vector<float>& normals = g.extra->normals;
  const PointArray points = g.Points();
  const std::size_t pointCount = points.size() / 3;
  std::vector<Vec3> world(pointCount);
  for (std::size_t i = 0; i < pointCount; ++i)
    world[i] = TransformPoint(state.net, points[3 * i], points[3 * i + 1], points[3 * i + 2]);
  const Rgb base = ColorOf(state, kFaces);
  const StrokeStyle edge{ColorOf(state, kEdges), WeightToDevice(1), {}};
  // The light comes from the viewer's side, a little from the right and above.
  const Vec3 light = Normalize({0.3, 0.5, camera_.towardViewer});
  // The list holds a count, then that many point indexes, and so on. In 3, 0, 1, 2, -3, 4, 5, 6
  // the faces begin at 0 and 4; a negative count marks a hole, read here just to step past it.
  for (std::size_t i = 0; i < list.size();) {
    // Each face counts, since one shell can hold very many.
    if (!Budget()) return;
    const int count = std::abs(list[i]);
    const bool hole = list[i] < 0;
    std::vector<Vec3> face;
    Vec3 normalSum{0, 0, 0};
    bool finite = true;
    for (int k = 1; k <= count; ++k) {
      const std::size_t v = static_cast<std::size_t>(list[i + k]);
      face.push_back(world[v]);
      finite = finite && Finite(world[v]);
      if (!normals.empty())
        normalSum = Add(normalSum, TransformVector(state.net, normals[3 * v], normals[3 * v + 1], normals[3 * v + 2]));
    }
    i += static_cast<std::size_t>(count) + 1;
    if (hole || !finite || face.size() < 3) continue;
    if (pass_ == Pass::kBounds) {
      AddBounds(face, state);
      continue;
    }
    // Newell's normal gives the winding as seen; vertex normals, when given, give the shading.
    Vec3 winding{0, 0, 0};
    for (std::size_t k = 0; k < face.size(); ++k) {
      const Vec3& p = face[k];
      const Vec3& q = face[(k + 1) % face.size()];
      // For the unit square taken counterclockwise in the xy plane this adds up to (0, 0, 2),
      // twice its area along the normal.
      winding = Add(winding, {(p.y - q.y) * (p.z + q.z), (p.z - q.z) * (p.x + q.x), (p.x - q.x) * (p.y + q.y)});
    }
    if (state.backplaneCulling && winding.z * camera_.towardViewer < 0) continue;
    // A face seen edge-on covers nothing; drawn, its seam hairline would show as a stray line.
    if (!(std::fabs(winding.z) > 1e-5 * Length(winding))) continue;
    const Vec3 normal = Normalize(Length(normalSum) > 0 ? normalSum : winding);
    // Between 0.3 and 1. The absolute value lights both sides alike; a face square to the viewer
    // gets about 0.9.
    const double intensity = 0.3 + 0.7 * std::fabs(Dot(normal, light));
    const Rgb shade{static_cast<float>(base.r * intensity), static_cast<float>(base.g * intensity),
                    static_cast<float>(base.b * intensity)};
    double depth = 0;
    for (const Vec3& p : face) depth += p.z;
    depth /= static_cast<double>(face.size());
    // Known only where vertex normals are given; other faces are sorted by depth alone.
    const bool back = Length(normalSum) > 0 && normalSum.z * camera_.towardViewer < 0;
    faces_.push_back({camera_.towardViewer * depth, back, Device(face), filled, shade, edged, edge, clipStack_.back(), mark_});
  }
}

double SceneWalker::TextSizeWorld(const DrawState& state) const {
  switch (state.fontUnit) {
    case SizeUnit::kOru: return state.fontSize;
    case SizeUnit::kSru:
    // A share of the height of the view: 0.02 of 297 is 5.94.
    case SizeUnit::kWru: return state.fontSize * camera_.worldHeight;
    // Divided by the scale, so the text keeps its size on the page however far the drawing is
    // scaled: 12 points are 16 pixels of a 96th inch, or 12 units of a PDF page.
    case SizeUnit::kPoints: return state.fontSize * 96 / 72 * camera_.unitsPerPixel96 / camera_.scale;
    case SizeUnit::kPixels: return state.fontSize * camera_.unitsPerPixel96 / camera_.scale;
  }
  return state.fontSize;
}

SceneWalker::FaceGlyphs* SceneWalker::GlyphsOf(const std::vector<std::string>& fontNames) {
  // Neighbouring segments mostly name the same fonts; resolving them takes a lock and a lookup.
  if (lastGlyphs_ && fontNames == lastFontNames_) return lastGlyphs_;
  const Face* face = fonts_.Resolve(fontNames);
  // Different lists of names can lead to the same face, so the glyphs are kept by face and not by
  // name.
  auto it = std::find_if(fontGlyphs_.begin(), fontGlyphs_.end(), [&](const auto& f) { return f->face == face; });
  if (it == fontGlyphs_.end()) {
    // Allocated one by one, so that lastGlyphs_ and the text setups keep valid pointers as the
    // list grows.
    fontGlyphs_.push_back(std::make_unique<FaceGlyphs>());
    fontGlyphs_.back()->face = face;
    it = fontGlyphs_.end() - 1;
  }
  lastFontNames_ = fontNames;
  lastGlyphs_ = it->get();
  return lastGlyphs_;
}

SceneWalker::TextSetup SceneWalker::MakeTextSetup(const DrawState& state) {
  TextSetup t{};
  t.glyphs = GlyphsOf(state.fontNames);
  t.size = TextSizeWorld(state);
  t.path = Vec3{state.textPath[0], state.textPath[1], 0};
  t.path = Length(t.path) > 0 ? Normalize(t.path) : Vec3{1, 0, 0};
  // The pen moves along path, while glyphs stand along across. The two differ only when a font
  // rotation is given; NaN means that there is none.
  t.across = t.path;
  if (!std::isnan(state.fontRotation)) {
    const double a = state.fontRotation * kPi / 180;
    t.across = {std::cos(a), std::sin(a), 0};
  }
  t.up = {-t.across.y, t.across.x, 0};

  // Alignment: vertical from '^' (top), '*' (middle), 'v' (bottom of descenders), '.' (baseline).
  const std::string& align = state.textAlignment;
  // The default is bottom left. Two characters give vertical, then horizontal, so "^>" hangs the
  // text from its top right corner; a single one changes what it names, and "*" changes both.
  t.vertical = 'v', t.horizontal = '<';
  if (align.size() == 2) t.vertical = align[0], t.horizontal = align[1];
  else if (align == ".") t.vertical = '.';
  else if (align == "*") t.vertical = t.horizontal = '*';
  else if (align == "<" || align == ">") t.horizontal = align[0];
  else if (!align.empty()) t.vertical = align[0];

  t.transformed = state.fontTransforms;
  t.underline = EqualsNoCase(state.Callback("draw text"), "KVUnderlineText");
  t.color = ColorOf(state, kText);
  // Seven hundredths of the text size, so a text 100 units high gets strokes 7 wide, but at least
  // three quarters of a pixel for small ones.
  t.strokeWidth = std::max(camera_.unitsPerPixel96 * 0.75, t.size * camera_.scale * 0.07);

  // Glyph (x, y) lies at origin + size (x across + y up) in the text's space; where the net
  // matrix that then applies is affine, so is the whole mapping to the page.
  const Mat4& m = state.net;
  // Text that is not transformed has just its insertion point mapped and is laid out flat in the
  // world, so perspective does not bend it.
  t.affine = !t.transformed || IsAffine(m);
  if (t.affine) {
    const Vec3 x = t.transformed ? TransformVector(m, t.across.x, t.across.y, 0) : t.across;
    const Vec3 y = t.transformed ? TransformVector(m, t.up.x, t.up.y, 0) : t.up;
    const double s = t.size * camera_.scale;
    t.linear = {x.x * s, -x.y * s, y.x * s, -y.y * s};
    // The pen's direction in the glyphs' own axes. With the path along x and the glyphs rotated by
    // 90 degrees it is (0, -1): each glyph follows below the last.
    t.penStep = {Dot(t.path, t.across), Dot(t.path, t.up), 0};
  }
  return t;
}

void SceneWalker::Text(const Geometry& g, const DrawState& state, const TextSetup& t) {
  const double size = t.size;
  if (!(size > 0) || !std::isfinite(size)) return;
  FaceGlyphs& glyphs = *t.glyphs;
  const Face* face = glyphs.face;
  const std::string_view utf8 = g.Text();
  // Plain ASCII decodes to itself; the buffer is reused for it.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    text_.assign(utf8.begin(), utf8.end());
  else
    text_ = DecodeText(utf8);
  double width = 0;
  for (char32_t c : text_) width += glyphs.For(c).advance;
  // Advances are in units of the font size, so this gives the length in the text's space.
  width *= size;

  const double dx = t.horizontal == '*' ? -width / 2 : t.horizontal == '>' ? -width : 0;
  // A capital is taken as one size high. 'v' lifts the text by the depth of its descenders so that
  // they rest on the insertion point; '.' leaves the baseline there.
  const double dy = t.vertical == '^' ? -size : t.vertical == '*' ? -size / 2 : t.vertical == 'v' ? face->Descent() * size : 0;

  const float* p = g.Points().data();
  const Vec3 insert{p[0], p[1], p[2]};
  const bool transformed = t.transformed;
  // Transformed text stays in its own space here and is mapped point by point in toWorld.
  // Otherwise the insertion point is mapped now and the layout happens in the world.
  const Vec3 origin0 = transformed ? insert : TransformPoint(state.net, insert.x, insert.y, insert.z);
  if (!Finite(origin0)) return;
  const Vec3 origin = Add(origin0, Add(Mul(t.path, dx), Mul(t.up, dy)));
  auto toWorld = [&](double gx, double gy, double pen) {
    const Vec3 p = Add(origin, Add(Mul(t.path, pen * size), Add(Mul(t.across, gx * size), Mul(t.up, gy * size))));
    return transformed ? TransformPoint(state.net, p.x, p.y, p.z) : p;
  };

  if (pass_ == Pass::kBounds) {
    // The four corners of the line of text, from the bottom of the descenders to one size above
    // the baseline. They follow its direction, so slanted text is measured correctly too.
    AddBounds({toWorld(0, -face->Descent(), 0), toWorld(0, 1, 0), toWorld(0, -face->Descent(), width / size),
               toWorld(0, 1, width / size)},
              state);
    return;
  }
  bool placed = false;
  if (t.affine) {
    const Vec3 o = transformed ? TransformPoint(state.net, origin.x, origin.y, origin.z) : origin;
    const DPoint d = camera_.ToDevice(o.x, o.y);
    run_.face = face;
    run_.matrix = {t.linear[0], t.linear[1], t.linear[2], t.linear[3], d.x, d.y};
    run_.color = t.color;
    run_.strokeWidth = t.strokeWidth;
    run_.glyphs.clear();
    double pen = 0;
    bool ink = false;
    for (char32_t c : text_) {
      const Glyph& glyph = glyphs.For(c);
      run_.glyphs.push_back({&glyph, pen * t.penStep.x, pen * t.penStep.y, c});
      // A text of blanks has no contours; it counts as placed without asking the canvas.
      ink = ink || !glyph.contours.empty();
      pen += glyph.advance;
    }
    // A canvas that cannot show glyphs as such returns false, and the text is then drawn from its
    // contours below.
    placed = !ink || canvas_->PlaceGlyphs(run_);
  }
  if (!placed) {
    double pen = 0;
    std::size_t filled = 0;
    for (char32_t c : text_) {
      const Glyph& glyph = glyphs.For(c);
      for (const auto& contour : glyph.contours) {
        if (!face->Stroked() && outlines_.size() <= filled) outlines_.emplace_back();
        // Strokes go out one at a time through the shared buffer, while the contours of a filled
        // face are collected for one Fill. Entries left from earlier texts are reused to save
        // allocations.
        std::vector<DPoint>& device = face->Stroked() ? scratch_ : outlines_[filled++];
        device.clear();
        for (const GlyphPoint& p : contour) {
          const Vec3 w = toWorld(p.x, p.y, pen);
          device.push_back(camera_.ToDevice(w.x, w.y));
        }
        if (face->Stroked())
          canvas_->StrokePolyline(device.data(), device.size(), false, StrokeStyle{t.color, t.strokeWidth, {}});
      }
      pen += glyph.advance;
    }
    if (filled) {
      outlines_.resize(filled);  // Fill takes every contour it is given
      canvas_->Fill(outlines_, t.color);
    }
  }
  if (t.underline) {
    // A fifth of the size below the baseline, over the full advance width. It is drawn here
    // however the glyphs were shown.
    const Vec3 a = toWorld(0, -0.2, 0), b = toWorld(0, -0.2, width / size);
    const DPoint line[2] = {camera_.ToDevice(a.x, a.y), camera_.ToDevice(b.x, b.y)};
    canvas_->StrokePolyline(line, 2, false, StrokeStyle{t.color, t.strokeWidth, {}});
  }
}

void SceneWalker::Marker(const Geometry& g, const DrawState& state) {
  const float* p = g.Points().data();
  const Vec3 w = TransformPoint(state.net, p[0], p[1], p[2]);
  if (!Finite(w)) return;
  if (pass_ == Pass::kBounds) {
    // Markers have a fixed size on the page, which has no measure in the world yet, so only the
    // position counts.
    AddBounds({w}, state);
    return;
  }
  const DPoint c = camera_.ToDevice(w.x, w.y);
  const Rgb color = ColorOf(state, kMarkers);
  const double r = 3 * camera_.unitsPerPixel96;
  const StrokeStyle style{color, WeightToDevice(1), {}};
  auto circle = [&](double radius, bool fill) {
    std::vector<DPoint> pts;
    for (int i = 0; i < 24; ++i)
      pts.push_back({c.x + radius * std::cos(i * kPi / 12), c.y + radius * std::sin(i * kPi / 12)});
    if (fill) canvas_->FillPolygon(pts.data(), pts.size(), color);
    else canvas_->StrokePolyline(pts.data(), pts.size(), true, style);
  };
  auto line = [&](double x0, double y0, double x1, double y1) {
    const DPoint pts[2] = {{c.x + x0, c.y + y0}, {c.x + x1, c.y + y1}};
    canvas_->StrokePolyline(pts, 2, false, style);
  };
  const std::string& s = state.markerSymbol;
  if (s == ".") return circle(0.75 * camera_.unitsPerPixel96, true);
  if (s == "@") return circle(r, true);
  // Compound symbols pass through several of these tests: "(+)" draws its circle here and its
  // cross below. A symbol that matches none of them draws nothing.
  if (s == "o" || s == "()" || s == "(*)" || s == "(+)" || s == "(x)") circle(r, false);
  if (s == "+" || s == "*" || s == "(+)") line(-r, 0, r, 0), line(0, -r, 0, r);
  // The diagonals reach 0.7 each way, which ends them almost on the circle of radius r.
  if (s == "x" || s == "*" || s == "(x)") line(-r * 0.7, -r * 0.7, r * 0.7, r * 0.7), line(-r * 0.7, r * 0.7, r * 0.7, -r * 0.7);
  if (s == "(*)") circle(0.75 * camera_.unitsPerPixel96, true);
  if (s == "[]") {
    const DPoint pts[4] = {{c.x - r, c.y - r}, {c.x + r, c.y - r}, {c.x + r, c.y + r}, {c.x - r, c.y + r}};
    canvas_->StrokePolyline(pts, 4, true, style);
  }
  if (s == "<>") {
    const DPoint pts[4] = {{c.x, c.y - r}, {c.x + r, c.y}, {c.x, c.y + r}, {c.x - r, c.y}};
    canvas_->StrokePolyline(pts, 4, true, style);
  }
}

void SceneWalker::Image(const Geometry& g, const DrawState& state) {
  const float* p = g.Points().data();
  const Vec3 w = TransformPoint(state.net, p[0], p[1], p[2]);
  if (!Finite(w)) return;
  const GeometryExtra& e = *g.extra;
  // A picture keeps its size on the page at 96 pixels to the inch, whatever the scale of the
  // drawing: 96 pixels become 72 points in a PDF.
  const double pw = e.width * camera_.unitsPerPixel96, ph = e.height * camera_.unitsPerPixel96;
  if (pass_ == Pass::kBounds) {
    AddBounds({w}, state);
    return;
  }
  const DPoint c = camera_.ToDevice(w.x, w.y);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(e.width) * e.height * 4);
  // Formats other than these two are read as one byte of grey per pixel, which is copied to all
  // three colours; without an alpha of its own a pixel is opaque.
  const std::size_t bytes = e.format == "rgb" ? 3 : e.format == "rgba" ? 4 : 1;
  for (std::size_t i = 0; i < static_cast<std::size_t>(e.width) * e.height; ++i) {
    const std::uint8_t* s = &e.pixels[i * bytes];
    rgba[i * 4 + 0] = s[0];
    rgba[i * 4 + 1] = bytes >= 3 ? s[1] : s[0];
    rgba[i * 4 + 2] = bytes >= 3 ? s[2] : s[0];
    rgba[i * 4 + 3] = bytes == 4 ? s[3] : 255;
  }
  // The insertion point is the middle of the picture.
  canvas_->Image(c.x - pw / 2, c.y - ph / 2, pw, ph, e.width, e.height, rgba);
}

}  // namespace qdw::host
