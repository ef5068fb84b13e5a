/*
 * Walks a segment tree and turns its geometry into a bounding box (Measure) or into canvas calls
 * (Draw). Walk carries a DrawState down by value, lets Items draw a segment's own geometry, then
 * goes on to its children and includes; pass_ decides what an item does on that walk. Draw walks
 * twice: once to collect faces, which it sorts and paints, and once to draw the rest in order on
 * top of them. The passes share camera_, the visit counters and scratch_, so whoever starts a walk
 * must set pass_ and the camera and reset the counters first. A canvas is there during Draw alone;
 * the bounds pass must not touch it.
 */
#include "render/scene_walker.h"

#include <algorithm>
#include <cmath>

#include "graphics/options.h"

namespace qdw::host {

namespace {

constexpr double kPi = 3.141592653589793;

Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Mul(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
// A vector of zero or non-finite length becomes +z, so that degenerate input does not put a
// division by zero into shading or text directions.
Vec3 Normalize(Vec3 a) {
  const double l = Length(a);
  return l > 0 && std::isfinite(l) ? Mul(a, 1 / l) : Vec3{0, 0, 1};
}
bool Finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Turns a single kind bit into its place in the colour array: 4 equals 1 << 2 and gives 2. A mask
// of several bits matches none of the tests and falls back to 0, so pass one kind at a time.
int KindIndex(std::uint16_t kind) {
  for (int i = 0; i < kKindCount; ++i)
    if (kind == (1u << i)) return i;
  return 0;
}
Rgb ColorOf(const DrawState& s, std::uint16_t kind) { return s.color[KindIndex(kind)]; }

// Visibility can be locked as a whole category or kind by kind; the second form counts here once
// it covers every kind.
bool AllVisibilityLocked(const DrawState& s) {
  return (s.locks.categories & kLockVisibility) || s.locks.visibilityKinds == kAllKinds;
}

}  // namespace

// One count for segments, geometry items and shell faces together. Exactly kMaxVisits calls
// succeed in a pass; after that each caller returns at once, so the walk unwinds quickly. The
// first warning is kept.
bool SceneWalker::Budget() {
  if (++visits_ <= kMaxVisits) return true;
  if (warning_.empty()) warning_ = "drawing stopped after " + std::to_string(kMaxVisits) + " items";
  return false;
}

// Thin lines are raised to half a pixel at 96 dpi: where such a pixel is 1 device unit, weight 0
// gives 0.5 and weight 3 gives 3.
double SceneWalker::WeightToDevice(double weight) const {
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
  // The drawing camera is not known yet, as the fitted view follows from this result. Text sized
  // by view height or by pixels is therefore measured with the default camera's values.
  camera_ = Camera{};
  visits_ = 0;
  segmentVisits_ = 0;
  Walk(segment, StateOf(segment), 0, 0);
  return bounds_;
}

void SceneWalker::Draw(const Segment& segment, const Camera& camera, Canvas& canvas) {
  camera_ = camera;
  canvas_ = &canvas;
  const DrawState root = StateOf(segment);
  auto rootClip = std::make_shared<ClipSet>();
  // Walk pushes a clip only when a child adds one, so the clips the starting segment already has
  // are prepared here and applied around both passes.
  for (const auto& polygon : root.clips) rootClip->polygons.push_back(Device(polygon));

  // Faces, depth-sorted, behind everything drawn in order.
  pass_ = Pass::kFaces;
  visits_ = 0;
  segmentVisits_ = 0;
  faces_.clear();
  // The bottom entry stays for the whole pass, so clipStack_.back() is valid for faces that lie
  // under no further clip.
  clipStack_ = {rootClip};
  Walk(segment, root, 0, 0);
  // Faces turned away from the viewer go first: on a closed body they lie behind the faces that
  // turn towards it, which a sort by mean depth alone gets wrong for large or slanted faces.
  std::stable_sort(faces_.begin(), faces_.end(), [](const DrawFace& a, const DrawFace& b) {
    // Depth grows towards the viewer, so the farthest face is painted first and nearer ones cover
    // it. The sort is stable: faces of equal depth keep their drawing order.
    return a.back != b.back ? a.back : a.depth < b.depth;
  });
  const ClipSet* active = nullptr;
  std::size_t pushed = 0;
  for (const DrawFace& face : faces_) {
    // Sets are compared by pointer: faces in a row that share one leave the canvas clip as it is.
    // On a change the old polygons are popped first, which keeps pushes and pops balanced.
    if (face.clip.get() != active) {
      for (; pushed; --pushed) canvas.PopClip();
      active = face.clip.get();
      for (const auto& polygon : active->polygons) canvas.PushClip(polygon), ++pushed;
    }
    if (face.filled) {
      canvas.FillPolygon(face.points.data(), face.points.size(), face.fill);
      // A hairline of the fill colour closes the seams between neighbouring faces.
      canvas.StrokePolyline(face.points.data(), face.points.size(), true,
                            StrokeStyle{face.fill, 0.5 * camera_.unitsPerPixel96, {}});
    }
    if (face.edged) canvas.StrokePolyline(face.points.data(), face.points.size(), true, face.edge);
  }
  for (; pushed; --pushed) canvas.PopClip();
  faces_.clear();

  pass_ = Pass::kOrdered;
  visits_ = 0;
  segmentVisits_ = 0;
  for (const auto& polygon : rootClip->polygons) canvas.PushClip(polygon);
  Walk(segment, root, 0, 0);
  for (std::size_t i = 0; i < rootClip->polygons.size(); ++i) canvas.PopClip();
  // The canvas belongs to the caller and may be gone after this call.
  canvas_ = nullptr;
}

// Depth counts all nesting, includeDepth just the includes on the way down. A segment's own items
// come before its children, and its includes come last, so later ones draw over earlier ones.
void SceneWalker::Walk(const Segment& segment, const DrawState& state, int depth, int includeDepth) {
  if (!Budget()) return;
  // Includes can multiply the work without any cycle: a segment included twice at each of ten
  // levels is walked 1024 times. Hence a limit on segments besides the one on depth.
  if (++segmentVisits_ > kMaxSegmentVisits) {
    if (warning_.empty()) warning_ = "drawing stopped after " + std::to_string(kMaxSegmentVisits) + " segments";
    return;
  }
  if (depth > kMaxWalkDepth) {
    if (warning_.empty()) warning_ = "segments nested too deeply; deeper ones skipped";
    return;
  }
  if (state.visible == 0 && AllVisibilityLocked(state)) return;  // nothing below can show
  Items(segment, state);

  auto visit = [&](const Segment& child, int nextIncludeDepth) {
    // Each child works on its own copy, so what one child sets does not reach its siblings.
    DrawState childState = state;
    childState.Apply(child);
    // A longer clip list means the child brought a polygon of its own, found at the back. The
    // bounds pass needs no stack for it, as AddBounds reads the clips from the state.
    const bool clipped = childState.clips.size() > state.clips.size();
    if (clipped && pass_ != Pass::kBounds) {
      const std::vector<DPoint> polygon = Device(childState.clips.back());
      if (pass_ == Pass::kOrdered) {
        canvas_->PushClip(polygon);
      } else {
        // The set is copied, not extended: faces already collected hold the parent's set and must
        // not gain the child's polygon.
        auto set = std::make_shared<ClipSet>(*clipStack_.back());
        set->polygons.push_back(polygon);
        clipStack_.push_back(set);
      }
    }
    Walk(child, childState, depth + 1, nextIncludeDepth);
    if (clipped && pass_ == Pass::kOrdered) canvas_->PopClip();
    if (clipped && pass_ == Pass::kFaces) clipStack_.pop_back();
  };

  for (const Segment* child : DrawingOrder(segment)) visit(*child, includeDepth);
  for (const auto& include : segment.includes) {
    const Segment* target = tree_.SegmentById(include->extra->target);
    if (!target) continue;
    // includeStack_ holds the targets being walked right now, not those done. A segment may thus
    // be included many times side by side, but not again inside itself.
    if (includeDepth >= kMaxIncludeDepth ||
        std::find(includeStack_.begin(), includeStack_.end(), target) != includeStack_.end()) {
      if (warning_.empty()) warning_ = "include cycle or chain too deep at " + tree_.FullPath(target);
      continue;
    }
    includeStack_.push_back(target);
    // The target is applied on top of the including segment's state, so it takes its inherited
    // attributes and matrix from there, not from its own place in the tree.
    visit(*target, includeDepth + 1);
    includeStack_.pop_back();
  }
}

void SceneWalker::Items(const Segment& segment, const DrawState& state) {
  if (segment.geometry.empty()) return;
  const bool fontPolyline = EqualsNoCase(state.Callback("draw 3d polyline"), "KVDrawFontPolyline");
  // Lines and arcs of one segment share their style; it is worked out once, when first drawn.
  std::optional<StrokeStyle> lineStyle;
  // Gives null in the bounds pass, where callers must not read the style. In the other passes the
  // pointer leads to lineStyle and holds for the rest of this call.
  auto lineStyleOf = [&]() -> const StrokeStyle* {
    if (pass_ == Pass::kBounds) return nullptr;
    if (!lineStyle) {
      StrokeStyle style{ColorOf(state, kLines), WeightToDevice(state.lineWeight), {}};
      // With the font polyline callback, dashes grow with the line weight: weight 2 makes one
      // pattern unit 3 pixels, and weights up to 1 make it 1.5. Otherwise a unit is one pixel at
      // any weight.
      const double unit = fontPolyline ? std::max(1.0, state.lineWeight) * 1.5 * camera_.unitsPerPixel96
                                       : camera_.unitsPerPixel96;
      for (double d : LinePatternDashes(state.linePattern)) style.dashes.push_back(d * unit);
      lineStyle = style;
    }
    return &*lineStyle;
  };
  // One buffer serves the polylines here and the arcs in Arc, which saves an allocation per item.
  // Each user must clear it first and be done with it before the next item.
  std::vector<DPoint>& device = scratch_;
  for (const auto& item : segment.geometry) {
    if (!Budget()) return;
    const Geometry& g = *item;
    switch (g.kind) {
      case GeoKind::kPolyline: {
        if (pass_ == Pass::kFaces || !state.Visible(kLines)) break;
        const std::size_t n = g.points.size() / 3;
        device.clear();
        bool finite = true;
        for (std::size_t i = 0; i < n; ++i) {
          const Vec3 w = TransformPoint(state.net, g.points[3 * i], g.points[3 * i + 1], g.points[3 * i + 2]);
          // A single point that is not finite drops the whole polyline, rather than joining its
          // neighbours by a line that was not there.
          if (!Finite(w)) {
            finite = false;
            break;
          }
          if (pass_ == Pass::kBounds) device.push_back({w.x, w.y});
          else device.push_back(camera_.ToDevice(w.x, w.y));
        }
        if (!finite) break;
        if (pass_ == Pass::kBounds) {
          Bounds item;
          for (const DPoint& p : device) item.Add(p.x, p.y);
          if (item.Empty()) break;
          // Two opposite corners are enough, as AddBounds reduces its points to a box anyway.
          const Vec3 corners[2] = {{item.x0, item.y0, 0}, {item.x1, item.y1, 0}};
          AddBounds(corners, 2, state);
          break;
        }
        canvas_->StrokePolyline(device.data(), device.size(), false, *lineStyleOf());
        break;
      }
      case GeoKind::kCircularArc:
        if (pass_ != Pass::kFaces && state.Visible(kLines)) Arc(g, state, lineStyleOf());
        break;
      case GeoKind::kPolygon:
        // With hidden surfaces on, a polygon joins the depth-sorted faces; with them off, it is
        // drawn in the ordered pass among lines and text. The comparison of the two booleans picks
        // exactly one of the passes.
        if (pass_ == Pass::kBounds || (pass_ == Pass::kFaces) == state.hiddenSurfaces) Polygon(g, state);
        break;
      case GeoKind::kShell:
        // Shells are painted in the faces pass whatever hiddenSurfaces says.
        if (pass_ != Pass::kOrdered) Shell(g, state);
        break;
      case GeoKind::kText:
        if (pass_ != Pass::kFaces && state.Visible(kText)) Text(g, state);
        break;
      case GeoKind::kMarker:
        if (pass_ != Pass::kFaces && state.Visible(kMarkers)) Marker(g, state);
        break;
      case GeoKind::kImage:
        if (pass_ != Pass::kFaces && state.Visible(kImages)) Image(g, state);
        break;
      case GeoKind::kInclude: break;
    }
  }
}

// Cuts the item's box by the box of each clip polygon, not by its outline, so the result can be
// larger than what shows. An item from x 0 to 10 under a clip from 4 to 20 counts as 4 to 10.
void SceneWalker::AddBounds(const Vec3* world, std::size_t count, const DrawState& state) {
  Bounds item;
  for (std::size_t i = 0; i < count; ++i) item.Add(world[i].x, world[i].y);
  if (item.Empty()) return;
  for (const auto& clip : state.clips) {
    Bounds c;
    for (const Vec3& p : clip) c.Add(p.x, p.y);
    item.x0 = std::max(item.x0, c.x0), item.x1 = std::min(item.x1, c.x1);
    item.y0 = std::max(item.y0, c.y0), item.y1 = std::min(item.y1, c.y1);
  }
  // A clip lying beside the item leaves x0 above x1 or y0 above y1; such an item must not widen
  // bounds_.
  if (item.Empty()) return;
  bounds_.Add(item.x0, item.y0);
  bounds_.Add(item.x1, item.y1);
}

// An arc through three points. Where the net matrix is affine and keeps the arc's circle round
// on the page, the canvas gets it as an arc; otherwise it becomes a polyline whose chords stray
// less than a tenth of a device unit (a tenth of a pixel, or of a point) from the curve.
void SceneWalker::Arc(const Geometry& g, const DrawState& state, const StrokeStyle* style) {
  const Vec3 a{g.points[0], g.points[1], g.points[2]};
  const Vec3 b{g.points[3], g.points[4], g.points[5]};
  const Vec3 c{g.points[6], g.points[7], g.points[8]};
  const Mat4& m = state.net;
  const Vec3 ab = Sub(b, a), ac = Sub(c, a);
  const Vec3 n = Cross(ab, ac);
  const double n2 = Dot(n, n);
  const double size = std::max(Dot(ab, ab), Dot(ac, ac));
  // The test is relative to the arc's size: for sides of equal length it fails when the sine of
  // the angle between them is below about 1e-9. Written as a negation, it also catches NaN and
  // three equal points.
  if (!(n2 > 1e-18 * size * size) || !std::isfinite(n2)) {  // collinear: the chord
    const Vec3 ends[2] = {TransformPoint(m, a.x, a.y, a.z), TransformPoint(m, c.x, c.y, c.z)};
    if (!Finite(ends[0]) || !Finite(ends[1])) return;
    if (pass_ == Pass::kBounds) return AddBounds(ends, 2, state);
    const DPoint line[2] = {camera_.ToDevice(ends[0].x, ends[0].y), camera_.ToDevice(ends[1].x, ends[1].y)};
    return canvas_->StrokePolyline(line, 2, false, *style);
  }
  // The circle's centre from the cross products of the two chords. For (0,0), (1,1), (2,0): n is
  // (0,0,-2), the bracket sums to (8,0), and dividing by 2 * 4 gives the centre (1,0), with radius
  // 1.
  const Vec3 center = Add(a, Mul(Add(Mul(Cross(n, ab), Dot(ac, ac)), Mul(Cross(ac, n), Dot(ab, ab))), 1 / (2 * n2)));
  const Vec3 ra = Sub(a, center);
  const double r = Length(ra);
  // u points from the centre to the first point and v a quarter turn on, in the sense that passes
  // the second point before the third. An arc thus runs from t = 0 upwards, whichever way its
  // points turn.
  const Vec3 u = Mul(ra, 1 / r), w = Normalize(n), v = Cross(w, u);
  const Vec3 rc = Sub(c, center);
  double sweep = std::atan2(Dot(rc, v), Dot(rc, u));
  // atan2 gives a negative angle for arcs of more than half a turn: -90 degrees stands for 270.
  if (sweep <= 0) sweep += 2 * kPi;
  constexpr double kTolerance = 0.1;  // device units
  // A chord over the angle step strays radius * (1 - cos(step / 2)) from the curve; solving that
  // for the tolerance gives the step. A full circle of radius 100 gets a step of about 0.0894 and
  // so 71 chords. Tiny or NaN radii get two.
  auto stepsFor = [&](double deviceRadius) {
    if (!(deviceRadius > kTolerance)) return 2;
    const double step = 2 * std::acos(1 - kTolerance / deviceRadius);
    return std::clamp(static_cast<int>(std::ceil(sweep / step)), 2, 4096);
  };

  // These four elements make up the divisor of a mapped point. Other values than 0, 0, 0, 1 can
  // make it vary along the arc, and the ellipse formula further down no longer holds.
  if (m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] != 1) {
    // Perspective: points mapped one by one; the step count comes from the arc's spread on the
    // page as seen at a few sample points.
    auto at = [&](double t) {
      const Vec3 p = Add(center, Add(Mul(u, r * std::cos(t)), Mul(v, r * std::sin(t))));
      return TransformPoint(m, p.x, p.y, p.z);
    };
    // The bounds pass has no real scale to derive a count from, so it takes a fixed one.
    int steps = 256;
    if (pass_ != Pass::kBounds) {
      const Vec3 mid = TransformPoint(m, center.x, center.y, center.z);
      double spread = 0;
      for (int i = 0; i <= 16; ++i) {
        const Vec3 p = at(sweep * i / 16);
        spread = std::max(spread, std::hypot(p.x - mid.x, p.y - mid.y) * camera_.scale);
      }
      // Twice the sampled spread makes the chords shorter, which leaves room for points between
      // the samples that lie farther out.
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
  const Vec3 C = TransformPoint(m, center.x, center.y, center.z);
  // Vectors are mapped without the matrix's translation, which C already contains.
  const Vec3 U = TransformVector(m, u.x * r, u.y * r, u.z * r), V = TransformVector(m, v.x * r, v.y * r, v.z * r);
  if (!Finite(C) || !Finite(U) || !Finite(V)) return;
  if (pass_ == Pass::kBounds) {
    // The ends and the extremes in x and y that fall within the sweep.
    Vec3 points[6];
    // Room for the two ends and at most four extremes.
    std::size_t count = 0;
    auto add = [&](double t) {
      points[count++] = {C.x + U.x * std::cos(t) + V.x * std::sin(t), C.y + U.y * std::cos(t) + V.y * std::sin(t), 0};
    };
    add(0), add(sweep);
    // x is extreme where its derivative is zero, at atan2(V.x, U.x) and half a turn on; y
    // likewise. For the half circle from (0,0) over (1,1) to (2,0), y gives a quarter turn, which
    // adds the top at y = 1; its other angle, three quarters, is past the sweep and dropped.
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
  // y is negated because it runs down on the page and up in the world.
  const DPoint du{U.x * s, -U.y * s}, dv{V.x * s, -V.y * s};
  const DPoint dc = camera_.ToDevice(C.x, C.y);
  const double lu = std::hypot(du.x, du.y), lv = std::hypot(dv.x, dv.y);
  const double radius = std::max(lu, lv);
  const double cross = du.x * dv.y - du.y * dv.x;
  // The image is round when both radius vectors are equally long and at right angles; skew adds up
  // both errors as lengths. Vectors of 10 and 5 give at least 5, so that arc becomes a polyline.
  const double skew = std::fabs(lu - lv) + std::fabs(du.x * dv.x + du.y * dv.y) / std::max(radius, 1e-300);
  if (skew <= 1e-6 * radius && radius > 0) {
    // The sweep is positive when turning from du to dv goes towards growing angles on the page; a
    // mirroring matrix changes the sign of cross and with it the direction.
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
  for (std::size_t i = 0; i + 2 < g.points.size(); i += 3) {
    world.push_back(TransformPoint(state.net, g.points[i], g.points[i + 1], g.points[i + 2]));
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
    for (const Vec3& p : world) depth += p.z;
    depth /= static_cast<double>(world.size());
    // The mean z stands for the whole polygon. It has no normals to tell front from back, so it is
    // entered as not turned away and sorted by depth among the front faces.
    faces_.push_back({camera_.towardViewer * depth, false, std::move(device), filled, ColorOf(state, kFaces),
                      edged, edge, clipStack_.back()});
    return;
  }
  // The edge goes over the fill, which would otherwise cover its inner half.
  if (filled) canvas_->FillPolygon(device.data(), device.size(), ColorOf(state, kFaces));
  if (edged) canvas_->StrokePolyline(device.data(), device.size(), true, edge);
}

void SceneWalker::Shell(const Geometry& g, const DrawState& state) {
  const bool filled = state.Visible(kFaces), edged = state.Visible(kEdges);
  if (!filled && !edged) return;
  // The list holds a count followed by that many point indexes, face after face; a negative count
  // marks a hole. "3 0 1 2 -3 3 4 5" is a triangle and a hole of three points.
  const std::vector<int>& list = g.extra->faceList;
  const std::vector<float>& normals = g.extra->normals;
  const std::size_t pointCount = g.points.size() / 3;
  // Points are mapped once up front, since neighbouring faces share them.
  std::vector<Vec3> world(pointCount);
  for (std::size_t i = 0; i < pointCount; ++i)
    world[i] = TransformPoint(state.net, g.points[3 * i], g.points[3 * i + 1], g.points[3 * i + 2]);
  const Rgb base = ColorOf(state, kFaces);
  const StrokeStyle edge{ColorOf(state, kEdges), WeightToDevice(1), {}};
  const Vec3 light = Normalize({0.3, 0.5, camera_.towardViewer});
  for (std::size_t i = 0; i < list.size();) {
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
    // Moves past the count and its indexes before any of the skips below, which would otherwise
    // loop on the same face. A triangle takes four entries.
    i += static_cast<std::size_t>(count) + 1;
    if (hole || !finite || face.size() < 3) continue;
    // Bounds are taken before culling, so faces that end up not drawn still count towards the
    // fitted view.
    if (pass_ == Pass::kBounds) {
      AddBounds(face, state);
      continue;
    }
    // Newell's normal gives the winding as seen; vertex normals, when given, give the shading.
    Vec3 winding{0, 0, 0};
    // The sum's length is twice the face's area, and its z sign tells the turn as seen from +z: a
    // unit square in the xy plane, counter-clockwise, gives z = 2.
    for (std::size_t k = 0; k < face.size(); ++k) {
      const Vec3& p = face[k];
      const Vec3& q = face[(k + 1) % face.size()];
      winding = Add(winding, {(p.y - q.y) * (p.z + q.z), (p.z - q.z) * (p.x + q.x), (p.x - q.x) * (p.y + q.y)});
    }
    if (state.backplaneCulling && winding.z * camera_.towardViewer < 0) continue;
    // A face seen edge-on covers nothing; drawn, its seam hairline would show as a stray line.
    if (!(std::fabs(winding.z) > 1e-5 * Length(winding))) continue;
    const Vec3 normal = Normalize(Length(normalSum) > 0 ? normalSum : winding);
    // The absolute value lights both sides alike. Intensity runs from 0.3 for a face along the
    // light to 1 for one square to it; a cosine of 0.5 gives 0.65.
    const double intensity = 0.3 + 0.7 * std::fabs(Dot(normal, light));
    const Rgb shade{static_cast<float>(base.r * intensity), static_cast<float>(base.g * intensity),
                    static_cast<float>(base.b * intensity)};
    double depth = 0;
    for (const Vec3& p : face) depth += p.z;
    depth /= static_cast<double>(face.size());
    // Only vertex normals can mark a face as turned away. Without them, or when they cancel out,
    // it stays among the front faces and is sorted by depth.
    const bool back = Length(normalSum) > 0 && normalSum.z * camera_.towardViewer < 0;
    faces_.push_back({camera_.towardViewer * depth, back, Device(face), filled, shade, edged, edge, clipStack_.back()});
  }
}

// Gives the text height in world units. Points go to pixels, to device units, to world: 12 points
// are 16 pixels, which at one device unit per pixel and a scale of 2 make 8 world units.
double SceneWalker::TextSizeWorld(const DrawState& state) const {
  switch (state.fontUnit) {
    case SizeUnit::kOru: return state.fontSize;
    case SizeUnit::kSru:
    case SizeUnit::kWru: return state.fontSize * camera_.worldHeight;
    case SizeUnit::kPoints: return state.fontSize * 96 / 72 * camera_.unitsPerPixel96 / camera_.scale;
    case SizeUnit::kPixels: return state.fontSize * camera_.unitsPerPixel96 / camera_.scale;
  }
  return state.fontSize;
}

void SceneWalker::Text(const Geometry& g, const DrawState& state) {
  const Face* face = fonts_.Resolve(state.fontNames);
  const std::u32string text = DecodeText(g.extra->text);
  const double size = TextSizeWorld(state);
  // Also stops NaN; further down, widths are divided by size.
  if (!(size > 0) || !std::isfinite(size)) return;
  const double width = face->Advance(text) * size;

  // Baseline direction and the glyphs' up direction, in the text's own space.
  Vec3 path{state.textPath[0], state.textPath[1], 0};
  path = Length(path) > 0 ? Normalize(path) : Vec3{1, 0, 0};
  Vec3 across = path;
  // NaN means no rotation of its own: glyphs stand along the path. With an angle, each glyph turns
  // while the pen still moves along the path: 90 degrees on a path to the right lays the glyphs on
  // their backs in a row to the right.
  if (!std::isnan(state.fontRotation)) {
    const double a = state.fontRotation * kPi / 180;
    across = {std::cos(a), std::sin(a), 0};
  }
  const Vec3 up{-across.y, across.x, 0};

  // Alignment: vertical from '^' (top), '*' (middle), 'v' (bottom of descenders), '.' (baseline).
  std::string align = state.textAlignment;
  char vertical = 'v', horizontal = '<';
  // Two characters are vertical, then horizontal; a single one sets its own axis, except "*",
  // which centres both. "^>" shifts the text down by its size and left by its width, so the
  // insertion point is its top right corner.
  if (align.size() == 2) vertical = align[0], horizontal = align[1];
  else if (align == ".") vertical = '.';
  else if (align == "*") vertical = horizontal = '*';
  else if (align == "<" || align == ">") horizontal = align[0];
  else if (!align.empty()) vertical = align[0];
  const double dx = horizontal == '*' ? -width / 2 : horizontal == '>' ? -width : 0;
  const double dy = vertical == '^' ? -size : vertical == '*' ? -size / 2 : vertical == 'v' ? face->Descent() * size : 0;

  const Vec3 insert{g.points[0], g.points[1], g.points[2]};
  // Either the text is laid out in the segment's own space and mapped glyph by glyph, so the
  // matrix scales and turns it, or only the insertion point is mapped and the text keeps its size
  // and direction.
  const bool transformed = state.fontTransforms;
  const Vec3 origin0 = transformed ? insert : TransformPoint(state.net, insert.x, insert.y, insert.z);
  if (!Finite(origin0)) return;
  const Vec3 origin = Add(origin0, Add(Mul(path, dx), Mul(up, dy)));
  // gx, gy and pen are fractions of the text size. pen moves along the path, the other two follow
  // the glyph's own axes.
  auto toWorld = [&](double gx, double gy, double pen) {
    const Vec3 p = Add(origin, Add(Mul(path, pen * size), Add(Mul(across, gx * size), Mul(up, gy * size))));
    return transformed ? TransformPoint(state.net, p.x, p.y, p.z) : p;
  };

  if (pass_ == Pass::kBounds) {
    AddBounds({toWorld(0, -face->Descent(), 0), toWorld(0, 1, 0), toWorld(0, -face->Descent(), width / size),
               toWorld(0, 1, width / size)},
              state);
    return;
  }
  const Rgb color = ColorOf(state, kText);
  // For stroked fonts and underlines: 7 percent of the text's height on the page, but at least
  // 0.75 pixel, so small text stays legible.
  const double strokeWidth = std::max(camera_.unitsPerPixel96 * 0.75, size * camera_.scale * 0.07);
  double pen = 0;
  std::vector<std::vector<DPoint>> outlines;
  for (char32_t c : text) {
    const Glyph& glyph = face->GlyphFor(c);
    for (const auto& contour : glyph.contours) {
      std::vector<DPoint> device;
      for (const GlyphPoint& p : contour) {
        const Vec3 w = toWorld(p.x, p.y, pen);
        device.push_back(camera_.ToDevice(w.x, w.y));
      }
      if (face->Stroked())
        canvas_->StrokePolyline(device.data(), device.size(), false, StrokeStyle{color, strokeWidth, {}});
      else
        outlines.push_back(std::move(device));
    }
    pen += glyph.advance;
  }
  // Contours of the whole text are filled in one call, so a letter's inner contour, as in "o",
  // meets its outer one there.
  if (!outlines.empty()) canvas_->Fill(outlines, color);
  if (EqualsNoCase(state.Callback("draw text"), "KVUnderlineText")) {
    const Vec3 a = toWorld(0, -0.2, 0), b = toWorld(0, -0.2, width / size);
    const DPoint line[2] = {camera_.ToDevice(a.x, a.y), camera_.ToDevice(b.x, b.y)};
    canvas_->StrokePolyline(line, 2, false, StrokeStyle{color, strokeWidth, {}});
  }
}

// Markers have a fixed size on the page, whatever the zoom, so just their position counts for the
// bounds.
void SceneWalker::Marker(const Geometry& g, const DrawState& state) {
  const Vec3 w = TransformPoint(state.net, g.points[0], g.points[1], g.points[2]);
  if (!Finite(w)) return;
  if (pass_ == Pass::kBounds) {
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
  // The two filled marks return at once; the other symbols are put together from the tests below,
  // "(+)" from the circle and the cross. A symbol that matches no test draws nothing.
  if (s == ".") return circle(0.75 * camera_.unitsPerPixel96, true);
  if (s == "@") return circle(r, true);
  if (s == "o" || s == "()" || s == "(*)" || s == "(+)" || s == "(x)") circle(r, false);
  if (s == "+" || s == "*" || s == "(+)") line(-r, 0, r, 0), line(0, -r, 0, r);
  // 0.7 is close to the cosine of 45 degrees, so the diagonal arms end about on the circle of
  // radius r.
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
  const Vec3 w = TransformPoint(state.net, g.points[0], g.points[1], g.points[2]);
  if (!Finite(w)) return;
  const GeometryExtra& e = *g.extra;
  // One image pixel takes one 96 dpi pixel on the page, independent of the zoom.
  const double pw = e.width * camera_.unitsPerPixel96, ph = e.height * camera_.unitsPerPixel96;
  if (pass_ == Pass::kBounds) {
    AddBounds({w}, state);
    return;
  }
  const DPoint c = camera_.ToDevice(w.x, w.y);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(e.width) * e.height * 4);
  // A format other than "rgb" and "rgba" is read as one grey byte per pixel: 128 becomes 128, 128,
  // 128 with alpha 255.
  const std::size_t bytes = e.format == "rgb" ? 3 : e.format == "rgba" ? 4 : 1;
  for (std::size_t i = 0; i < static_cast<std::size_t>(e.width) * e.height; ++i) {
    const std::uint8_t* s = &e.pixels[i * bytes];
    rgba[i * 4 + 0] = s[0];
    rgba[i * 4 + 1] = bytes >= 3 ? s[1] : s[0];
    rgba[i * 4 + 2] = bytes >= 3 ? s[2] : s[0];
    rgba[i * 4 + 3] = bytes == 4 ? s[3] : 255;
  }
  // The canvas gets the top left corner, which puts the image's centre on the insertion point.
  canvas_->Image(c.x - pw / 2, c.y - ph / 2, pw, ph, e.width, e.height, rgba);
}

}  // namespace qdw::host
