/*
 * Works out the attributes in effect at a segment by collecting its owners up to the root and
 * laying each one's settings over the result, root first. Apply does one such step on a DrawState:
 * a value the segment sets replaces the inherited one unless a lock from above forbids it, while
 * matrices multiply, clip polygons accumulate and callbacks merge by point. StateOf takes those
 * steps for the whole state; TextFontOf and NetModellingOf walk the same chain for the font or the
 * matrix alone. The order matters, because locks and matrices act from owner to child.
 */
#include "host/graphics/draw_state.h"

#include <cmath>

#include "host/graphics/options.h"

namespace qdw::host {

DrawState DrawState::Defaults() {
  DrawState s;
  s.color[6] = {1, 1, 1};  // windows
  s.color[7] = {1, 1, 1};  // lights
  s.visible = kAllKinds;
  return s;
}

const std::string& DrawState::Callback(const char* point) const {
  // Static, so that the reference returned when no entry matches stays valid after the call.
  static const std::string kNone;
  for (const auto& [p, name] : callbacks)
    if (p == point) return name;
  return kNone;
}

// Lays one segment over the state its owners have built up, so it has to be called once per
// segment, from the root down.
void DrawState::Apply(const Segment& segment) {
  const SegmentAttributes& own = segment.attributes;
  const Attributes& a = own.Shared();
  const std::uint32_t lockedCategories = locks.categories;
  auto locked = [lockedCategories](std::uint32_t bit) { return (lockedCategories & bit) != 0; };

  if (a.color.set) {
    // A category lock covers all kinds; otherwise only the kinds in the mask are held. With set =
    // 0b11 and colorKinds = 0b10, color[0] changes and color[1] keeps its inherited value.
    const std::uint16_t lockedKinds = locked(kLockColor) ? kAllKinds : locks.colorKinds;
    for (int i = 0; i < kKindCount; ++i)
      if ((a.color.set & (1u << i)) && !(lockedKinds & (1u << i))) color[i] = a.color.value[i];
  }
  if (own.visibility.set) {
    const std::uint16_t lockedKinds = locked(kLockVisibility) ? kAllKinds : locks.visibilityKinds;
    const std::uint16_t change = own.visibility.set & ~lockedKinds;
    // Bits outside change keep their inherited value, bits inside it take the segment's on value.
    // With visible = 0110, set = 0011, on = 0001 and no locks, change is 0011 and the result is
    // 0100 | 0001 = 0101.
    visible = static_cast<std::uint16_t>((visible & ~change) | (own.visibility.on & change));
  }
  if (!locked(kLockHeuristics)) {
    if (a.heuristics.hiddenSurfaces) hiddenSurfaces = *a.heuristics.hiddenSurfaces;
    if (a.heuristics.concavePolygons) concavePolygons = *a.heuristics.concavePolygons;
    if (a.heuristics.backplaneCulling) backplaneCulling = *a.heuristics.backplaneCulling;
  }
  if (a.handedness && !locked(kLockHandedness)) handedness = *a.handedness;
  if (a.lineWeight && !locked(kLockLineWeight)) lineWeight = *a.lineWeight;
  if (a.linePattern && !locked(kLockLinePattern)) linePattern = *a.linePattern;
  if (a.markerSymbol && !locked(kLockMarkerSymbol)) markerSymbol = *a.markerSymbol;
  if (a.textFont && !locked(kLockTextFont)) {
    const TextFontAttr& f = *a.textFont;
    // Each part of the font is inherited separately, so a segment that sets only a size keeps the
    // names from above. The unit has meaning only with its size and moves along with it.
    if (f.names) fontNames = *f.names;
    if (f.size) fontSize = *f.size, fontUnit = f.unit;
    if (f.transforms) fontTransforms = *f.transforms;
    if (f.rotation) fontRotation = *f.rotation;
  }
  if (a.textAlignment && !locked(kLockTextAlignment)) textAlignment = *a.textAlignment;
  if (own.textPath && !locked(kLockTextPath)) textPath = *own.textPath;
  if (!a.callbacks.empty() && !locked(kLockCallback)) {
    // A point already present keeps its place and gets the new name, so the list holds no second
    // entry for it that Callback, which stops at the first match, would miss.
    for (const auto& [point, name] : a.callbacks) {
      bool replaced = false;
      for (auto& entry : callbacks)
        if (entry.first == point) entry.second = name, replaced = true;
      if (!replaced) callbacks.emplace_back(point, name);
    }
  }
  // The segment's own matrix goes on the left of the inherited one, and no lock is consulted. This
  // has to come before the clip region, whose object-space points are transformed by a net that
  // includes this matrix.
  if (own.modelling) net = Multiply(FromFloats(own.modelling->data()), net);
  if (a.clip && !a.clip->points.empty()) {
    std::vector<Vec3> polygon;
    const bool object = a.clip->space == "object";
    // Takes whole triples only; one or two floats left at the end are ignored.
    for (std::size_t i = 0; i + 2 < a.clip->points.size(); i += 3) {
      const float* p = &a.clip->points[i];
      polygon.push_back(object ? TransformPoint(net, p[0], p[1], p[2]) : Vec3{p[0], p[1], p[2]});
    }
    // Added to the inherited polygons, not put in their place.
    clips.push_back(std::move(polygon));
  }
  // A lock set here holds for everything below.
  if (a.rendering.lock) {
    // Merged in last, so the segment's own settings were tested against the locks from above and
    // not against its own. Bits are only added, so a lower segment can't lift a lock.
    locks.categories |= a.rendering.lock->categories;
    locks.colorKinds |= a.rendering.lock->colorKinds;
    locks.visibilityKinds |= a.rendering.lock->visibilityKinds;
  }
}

DrawState StateOf(const Segment& segment) {
  std::vector<const Segment*> chain;
  // Collected from the segment up to the root, then applied in reverse.
  for (const Segment* s = &segment; s; s = s->owner) chain.push_back(s);
  DrawState state = DrawState::Defaults();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) state.Apply(**it);
  return state;
}

// Follows the same font and lock rules as Apply, without building a whole state. The names pointer
// refers to a segment's attributes or to the static defaults, so it must not be used after those
// attributes are replaced.
TextFontInEffect TextFontOf(const Segment& segment) {
  static const DrawState kDefaults = DrawState::Defaults();
  std::vector<const Segment*> chain;
  for (const Segment* s = &segment; s; s = s->owner) chain.push_back(s);
  TextFontInEffect font{&kDefaults.fontNames, kDefaults.fontSize, kDefaults.fontUnit};
  std::uint32_t lockedCategories = 0;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Attributes& a = (*it)->attributes.Shared();
    if (a.textFont && !(lockedCategories & kLockTextFont)) {
      if (a.textFont->names) font.names = &*a.textFont->names;
      if (a.textFont->size) font.size = *a.textFont->size, font.unit = a.textFont->unit;
    }
    // Read after the font, as in Apply: a segment that locks the text font still sets its own.
    if (a.rendering.lock) lockedCategories |= a.rendering.lock->categories;
  }
  return font;
}

Mat4 NetModellingOf(const Segment& segment) {
  std::vector<const Segment*> chain;
  for (const Segment* s = &segment; s; s = s->owner) chain.push_back(s);
  Mat4 net = kIdentity;
  // Goes root first with the same multiplication order as Apply; the two must stay in step.
  // Segments without a matrix leave the product as it is.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (const auto& m = (*it)->attributes.modelling) net = Multiply(FromFloats(m->data()), net);
  return net;
}

}  // namespace qdw::host
