/*
 * Draws points, curves and filled polygons as graphics-system primitives, grouped in nested
 * segments that carry their layer, colour, line weight and line pattern. Each draw method reads
 * its geometry, scales it, resolves the item's attributes and passes them to UseAttributeSegments,
 * which leaves the matching segments open so that a following item with equal attributes goes
 * straight in. Whatever opens or closes another segment must therefore call CloseAttributeSegments
 * first. BeginItems and EndItems bracket a run of items and limit where remembered segment keys
 * may be reused.
 */
#include "primitive_renderer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/utf8.h"
#include "platform/com_runtime.h"
#include "scene/identity_tables.h"
#include "scene/text.h"

namespace scene {
namespace {

constexpr float kChannel = 0.003921569f;  // 1/255
constexpr std::size_t kMaxPatternLength = 66;

// Red is in the lowest byte: 0x000080FF gives r 1, g about 0.502 and b 0.
void Channels(ULONG color, double* r, double* g, double* b) {
  *r = static_cast<float>(color & 0xFF) * kChannel;
  *g = static_cast<float>((color >> 8) & 0xFF) * kChannel;
  *b = static_cast<float>((color >> 16) & 0xFF) * kChannel;
}

struct MaskPattern {
  unsigned mask;
  const char* pattern;
};
constexpr MaskPattern kPatterns[] = {
    {0x0000, "...."},   {0x003F, "-..-.."}, {0x00FF, "-.-."},  {0x03CF, "-.-."},
    {0x03FF, "- -"},    {0x0FFF, "- -"},    {0x0AFF, "-- --"}, {0x0BFF, "center"},
    {0x2FFF, "center"}, {0x33FF, "center"},
};

}  // namespace

// Scales the lengths to 16 units in total and sets a bit for each whole unit of a dash, from the
// lowest bit up; negative lengths are gaps and only move the position. {6, -2} has the sum 8 and
// the scale 2, so the dash takes 12 bits, the gap takes 4, and the mask is 0x0FFF. A dash shorter
// than one unit sets no bit.
unsigned DashMask(std::span<const double> lengths) {
  double sum = 0;
  for (double l : lengths) sum += std::fabs(l);
  const double scale = sum == 0 ? 0 : 16 / sum;
  if (!std::isfinite(scale)) return 0;
  std::uint16_t mask = 0;
  double p = 0;  // never beyond 16: the scaled lengths add up to 16
  for (double l : lengths) {
    const double g = std::fabs(scale * l);
    if (!std::isfinite(g)) return 0;
    if (l >= 0) {
      const double bits = std::floor(g);
      const std::uint32_t low = bits >= 16 ? 0xFFFFu : (1u << static_cast<int>(bits)) - 1;
      // A position of 16 has no bits left in the mask; bits shifted past the sixteenth are cut off
      // by the cast.
      if (p < 16) mask |= static_cast<std::uint16_t>(low << static_cast<int>(p));
    }
    p = std::floor(p + g);
  }
  return mask;
}

// Finds the named pattern whose mask equals that of the lengths exactly; on false, pattern is left
// at "--". Gaps that come to less than one of the 16 units count as a solid line: {31, -1} scales
// by 0.5, which leaves a gap of 0.5. An empty list has the scale 0 and fails the same test.
bool PatternFromSegmentLengths(std::span<const double> lengths, std::string* pattern) {
  *pattern = "--";
  double sum = 0, gaps = 0;
  for (double l : lengths) {
    sum += std::fabs(l);
    if (l < 0) gaps += l;
  }
  const double scale = sum == 0 ? 0 : 16 / sum;
  // Lengths that overflow or are not numbers give no pattern.
  if (!std::isfinite(scale) || !std::isfinite(scale * gaps) || std::fabs(scale * gaps) < 1)
    return false;
  const unsigned mask = DashMask(lengths);
  for (const MaskPattern& entry : kPatterns)
    if (entry.mask == mask) {
      *pattern = entry.pattern;
      return true;
    }
  return false;
}

// Six decimals keep all 256 values of a channel apart, so different 24-bit colours never share a
// segment name.
std::string ColorSegmentName(ULONG color) {
  double r, g, b;
  Channels(color, &r, &g, &b);
  char name[128];
  std::snprintf(name, sizeof name, "C - r %lf g %lf b %lf", r, g, b);
  return name;
}

std::string WeightSegmentName(float weight) {
  char name[400];  // a float printed in full fits
  std::snprintf(name, sizeof name, "W - w %lf", static_cast<double>(weight));
  return name;
}

// Cuts the pattern to kMaxPatternLength characters and writes each dot as 'd': "-.-." gives "not
// solid - '-d-d'".
std::string PatternSegmentName(const std::string& pattern) {
  std::string name = "not solid - '" + pattern.substr(0, kMaxPatternLength) + "'";
  for (char& c : name)
    if (c == '.') c = 'd';
  return name;
}

// Works on UTF-8 bytes and writes control, non-ASCII and listed special characters as '%' and two
// hex digits: "A/B" gives "LayerA%2FB". '%' is escaped too, so an escape cannot be confused with
// the same characters in a layer's own name.
std::string LayerSegmentName(std::u16string_view layerName) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string utf8 = base::Utf8FromUtf16(layerName);
  std::string name = "Layer";
  for (unsigned char c : utf8) {
    if (c < 0x20 || c >= 0x7F || std::strchr("%/'\"*?\\", c)) {
      name += '%';
      name += kHex[c >> 4];
      name += kHex[c & 15];
    } else {
      name += static_cast<char>(c);
    }
  }
  return name;
}

DrawAttributes PrimitiveRenderer::WithLayer(DrawAttributes attributes, IUnknown* item) {
  attributes.layer = LayerOf(item);
  return attributes;
}

// Null when layer segments are off or the item has no layer. Otherwise the result points into
// layerNames_, and SameAttributes compares that pointer rather than the text, so the entry must
// stay in place while attributes refer to it.
const std::string* PrimitiveRenderer::LayerOf(IUnknown* item) {
  if (!layerSegments_) return nullptr;
  ComPtr<IGeometry> geometry = ComPtr<IUnknown>(item).As<IGeometry>();
  ComPtr<ILayer> layer;
  if (!geometry || FAILED(geometry->GetLayer(layer.Put())) || !layer) return nullptr;
  ComPtr<IUnknown> identity = IdentityOf(layer.Get());
  auto it = layerNames_.find(identity.Get());
  if (it == layerNames_.end()) {
    LPWSTR text = nullptr;
    std::u16string name;
    if (SUCCEEDED(layer->GetLayerName(&text)) && text) name = text;
    if (text) platform::CoTaskMemFree(text);
    it = layerNames_.emplace(identity.Get(), LayerSegmentName(name)).first;
    // The map is keyed by bare address; holding the layer keeps that address from being reused by
    // another one.
    heldLayers_.push_back(identity);
  }
  return &it->second;
}

PrimitiveRenderer::PrimitiveRenderer(host_api::GraphicsInterface& g, TextEngine* textEngine)
    : g_(g), textEngine_(textEngine) {
  if (textEngine_) textEngine_->SetUpDrivers(g_);
}

PrimitiveRenderer::~PrimitiveRenderer() {
  if (textEngine_) textEngine_->TearDownDrivers(g_);
}

void PrimitiveRenderer::ReferenceOrigin(float out[3]) const {
  for (int i = 0; i < 3; ++i) out[i] = origin_[i];
}

void PrimitiveRenderer::SetReferenceOrigin(const float origin[3]) {
  for (int i = 0; i < 3; ++i) origin_[i] = origin[i];
}

DrawAttributes PrimitiveRenderer::ResolveColor(IUnknown* item) {
  ComPtr<IGeometry> geometry = ComPtr<IUnknown>(item).As<IGeometry>();
  DrawAttributes result = geometry ? ColorOf(geometry.Get()) : DrawAttributes{};
  result.layer = LayerOf(item);
  return result;
}

// The location starts as eBlock, so a failed query is treated like a colour left to the block:
// hasColor stays false and no colour segment is opened for the item.
DrawAttributes PrimitiveRenderer::ColorOf(IGeometry* geometry) {
  DrawAttributes result;
  EAttributeLocation location = eBlock;
  geometry->GetGeometryAttributeLocation(eGeometryColor, &location);
  if (location == eEntity) {
    ComPtr<IAttributes> attributes;
    geometry->GetAttributes(attributes.Put());
    if (attributes) result.hasColor = SUCCEEDED(attributes->GetColor(&result.color));
  } else if (location == eLayer) {
    ComPtr<ILayer> layer;
    geometry->GetLayer(layer.Put());
    if (layer) result.hasColor = SUCCEEDED(layer->GetColor(&result.color));
  }
  if (!result.hasColor) result.color = 0;
  return result;
}

// Remembers the pattern of each line style, so its lengths are enumerated once while it stays in
// the list. The entry holds the style, which keeps the compared address valid. The returned
// reference lasts only until the next call, which may clear or reallocate the list; AttributesOf
// copies from it at once.
const PrimitiveRenderer::StylePattern& PrimitiveRenderer::PatternOf(ILineStyle* style) {
  for (const StylePattern& known : stylePatterns_)
    if (known.style.Get() == style) return known;
  StylePattern found;
  found.style = ComPtr<ILineStyle>(style);
  std::vector<double> lengths;
  ComPtr<IEnumDouble> e;
  style->EnumSegmentLengths(e.Put());
  double length = 0;
  while (e && NextValue(e.Get(), &length)) lengths.push_back(length);
  found.hasPattern = PatternFromSegmentLengths(lengths, &found.pattern);
  // A drawing has a few line styles, each used by many items; the list is bounded all the same.
  if (stylePatterns_.size() >= kMaxRememberedStyles) stylePatterns_.clear();
  stylePatterns_.push_back(std::move(found));
  return stylePatterns_.back();
}

// Leaves the layer unset, so callers add it with WithLayer. Items that are neither curves nor
// blocks get a colour only.
DrawAttributes PrimitiveRenderer::ResolveAttributes(IUnknown* item) {
  ComPtr<IUnknown> unknown(item);
  ComPtr<IGeometry> geometry = unknown.As<IGeometry>();
  if (!geometry) return DrawAttributes{};
  if (ComPtr<ICurve> curve = unknown.As<ICurve>()) return AttributesOf(curve.Get(), geometry.Get());
  if (ComPtr<IGeoBlock> block = unknown.As<IGeoBlock>()) return AttributesOf(block.Get(), geometry.Get());
  return ColorOf(geometry.Get());
}

// Colour, and the line width and style where item (a curve or a block) reads them, with the
// item's attribute set and layer fetched once for both.
template <class I>
DrawAttributes PrimitiveRenderer::AttributesOf(I* item, IGeometry* geometry) {
  // Both locations are read first, so that the attribute set and the layer are fetched only if
  // needed: colour from the entity and width from the layer fetches both, while two eBlock
  // locations fetch neither. The line style has no location of its own here and follows that of
  // the width.
  DrawAttributes result;
  EAttributeLocation colorAt = eBlock, widthAt = eBlock;
  geometry->GetGeometryAttributeLocation(eGeometryColor, &colorAt);
  item->GetCurveAttributeLocation(eCurveLineWidth, &widthAt);
  ComPtr<IAttributes> attributes;
  ComPtr<ILayer> layer;
  if (colorAt == eEntity || widthAt == eEntity) geometry->GetAttributes(attributes.Put());
  if (colorAt == eLayer || widthAt == eLayer) geometry->GetLayer(layer.Put());
  if (colorAt == eEntity && attributes) result.hasColor = SUCCEEDED(attributes->GetColor(&result.color));
  else if (colorAt == eLayer && layer) result.hasColor = SUCCEEDED(layer->GetColor(&result.color));
  if (!result.hasColor) result.color = 0;

  LONG width = 0;
  ComPtr<ILineStyle> style;
  if (widthAt == eEntity) {
    ComPtr<ICurveAttributes> curve = attributes.As<ICurveAttributes>();
    // The early returns keep the colour resolved above and leave weight and pattern unset.
    if (!curve) return result;
    curve->GetLineWidth(&width);
    curve->GetLineStyle(style.Put());
  } else if (widthAt == eLayer) {
    if (!layer) return result;
    layer->GetLineWidth(&width);
    layer->GetLineStyle(style.Put());
  } else {
    return result;
  }
  // A width of 0, also the value left by a failed getter, means no weight of its own.
  if (width != 0) {
    result.hasWeight = true;
    result.weight = static_cast<float>(width);
  }
  if (style) {
    const StylePattern& known = PatternOf(style.Get());
    result.hasPattern = known.hasPattern;
    result.pattern = known.pattern;
  }
  return result;
}

// Leaves the new segment open for the caller to close. The counter gives each block of this
// renderer its own name, GeoBlock0, GeoBlock1 and so on. The key is kInvalidKey unless withKey is
// set.
host_api::HKey PrimitiveRenderer::OpenBlockSegment(const DrawAttributes& attributes, bool withKey) {
  CloseAttributeSegments();
  char name[32];
  std::snprintf(name, sizeof name, "GeoBlock%d", blockCounter_++);
  host_api::HKey key = host_api::kInvalidKey;
  if (withKey)
    key = g_.KOpenSegment(name);
  else
    g_.OpenSegment(name);
  SetBlockAttributes(attributes);
  return key;
}

// Sets the attributes on the open segment itself instead of making nested ones. The held item
// segments are closed first, or the attributes would land on the last item's innermost segment.
void PrimitiveRenderer::SetBlockAttributes(const DrawAttributes& a) {
  CloseAttributeSegments();
  if (a.hasColor) {
    double r, g, b;
    Channels(a.color, &r, &g, &b);
    g_.SetColorByValue("geometry", "RGB", r, g, b);
  }
  if (a.hasWeight) g_.SetLineWeight(a.weight);
  if (a.hasPattern) {
    g_.SetLinePattern(a.pattern.c_str());
    g_.SetCallback("draw 3d polyline = KVDrawFontPolyline");
  }
}

const std::string& PrimitiveRenderer::ColorName(ULONG color) {
  auto it = colorNames_.find(color);
  if (it == colorNames_.end()) it = colorNames_.emplace(color, ColorSegmentName(color)).first;
  return it->second;
}

// Keyed by the bits of the float, as SameAttributes also compares weights, so that even a NaN
// finds its own entry again.
const std::string& PrimitiveRenderer::WeightName(float weight) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &weight, sizeof bits);
  auto it = weightNames_.find(bits);
  if (it == weightNames_.end()) it = weightNames_.emplace(bits, WeightSegmentName(weight)).first;
  return it->second;
}

// Nests in the fixed order layer, colour, weight, pattern and gives the number of segments to
// close. With a layer and a colour only, it returns 2 and innermost is the key of the colour
// segment. If one of them fails to open, innermost is invalid, so the caller does not remember an
// incomplete nest.
int PrimitiveRenderer::OpenAttributeSegments(const DrawAttributes& a, host_api::HKey* innermost) {
  int opened = 0;
  bool complete = true;
  // A segment that cannot be opened is not counted, so that closing them closes no other.
  auto open = [&](const std::string& name) {
    *innermost = g_.OpenSegment(name.c_str());
    if (*innermost == host_api::kInvalidKey) complete = false;
    else ++opened;
  };
  *innermost = host_api::kInvalidKey;
  if (a.layer) open(*a.layer);
  if (a.hasColor) {
    open(ColorName(a.color));
    double r, g, b;
    Channels(a.color, &r, &g, &b);
    g_.SetColorByValue("geometry", "RGB", r, g, b);
  }
  if (a.hasWeight) {
    open(WeightName(a.weight));
    g_.SetLineWeight(a.weight);
  }
  if (a.hasPattern) {
    auto it = patternNames_.find(a.pattern);
    if (it == patternNames_.end()) it = patternNames_.emplace(a.pattern, PatternSegmentName(a.pattern)).first;
    open(it->second);
    g_.SetLinePattern(a.pattern.c_str());
    g_.SetCallback("draw 3d polyline = KVDrawFontPolyline");
  }
  if (!complete) *innermost = host_api::kInvalidKey;
  return opened;
}

namespace {
bool SameAttributes(const DrawAttributes& a, const DrawAttributes& b) {
  return a.layer == b.layer && a.hasColor == b.hasColor && a.hasWeight == b.hasWeight && a.hasPattern == b.hasPattern &&
         (!a.hasColor || a.color == b.color) &&
         (!a.hasWeight || std::memcmp(&a.weight, &b.weight, sizeof a.weight) == 0) &&
         (!a.hasPattern || a.pattern == b.pattern);
}
}  // namespace

// Gives the one slot these attributes can occupy in this scope. Different attributes may hash to
// the same slot, so the caller must compare scope and attributes before using it, and a newer
// entry simply replaces the older.
PrimitiveRenderer::KnownSegments& PrimitiveRenderer::KnownSlot(std::uint64_t scope,
                                                               const DrawAttributes& a) {
  std::uint32_t weight = 0;
  std::memcpy(&weight, &a.weight, sizeof weight);
  std::uint64_t h = scope * 0x9E3779B97F4A7C15ull;
  h = (h ^ (a.hasColor ? a.color : 0x1000000u)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (a.hasWeight ? weight : 1u)) * 0x94D049BB133111EBull;
  h ^= a.hasPattern ? std::hash<std::string>()(a.pattern) : 0;
  h ^= std::hash<const void*>()(a.layer);
  h = (h ^ (h >> 31)) * 0xBF58476D1CE4E5B9ull;
  static_assert((kKnownSegmentSlots & (kKnownSegmentSlots - 1)) == 0);
  return known_[(h >> 32) & (kKnownSegmentSlots - 1)];
}

// Reopening by key needs one open and one close where the first visit needed one per attribute:
// layer, colour and weight cost three opens the first time and one later. Items without attributes
// open nothing, yet holding_ is still set, so the next such item returns at once.
void PrimitiveRenderer::UseAttributeSegments(const DrawAttributes& attributes) {
  if (holding_ && SameAttributes(held_, attributes)) return;
  CloseAttributeSegments();
  KnownSegments* known = nullptr;
  if (!scopes_.empty() && (attributes.layer || attributes.hasColor || attributes.hasWeight || attributes.hasPattern))
    known = &KnownSlot(scopes_.back(), attributes);
  if (known && known->scope == scopes_.back() && SameAttributes(known->attributes, attributes)) {
    g_.OpenSegmentByKey(known->innermost);
    heldSegments_ = 1;
  } else {
    host_api::HKey innermost = host_api::kInvalidKey;
    heldSegments_ = OpenAttributeSegments(attributes, &innermost);
    if (known && innermost != host_api::kInvalidKey) {
      known->scope = scopes_.back();
      known->attributes = attributes;
      known->innermost = innermost;
    }
  }
  held_ = attributes;
  holding_ = true;
}

// Remembered keys name segments below the segment open now, so the items of a scope must all be
// drawn below that one. Scope numbers are not handed out twice, which stops entries of a finished
// scope from matching; after a nested scope ends, the outer number is on top again and its entries
// are usable once more.
void PrimitiveRenderer::BeginItems() {
  CloseAttributeSegments();
  scopes_.push_back(nextScope_++);
}

void PrimitiveRenderer::EndItems() {
  CloseAttributeSegments();
  if (!scopes_.empty()) scopes_.pop_back();
}

// Closes exactly the segments UseAttributeSegments left open, and does nothing when none are held.
void PrimitiveRenderer::CloseAttributeSegments() {
  if (!holding_) return;
  holding_ = false;
  for (; heldSegments_ > 0; --heldSegments_) g_.CloseSegment();
}

void PrimitiveRenderer::Scaled(const Vector2D& p, float out[3]) const {
  out[0] = static_cast<float>(p.x) * scale_;
  out[1] = static_cast<float>(p.y) * scale_;
  out[2] = 0;
}

void PrimitiveRenderer::DrawPoint(IPoint* point) {
  Require(point);
  Vector2D location{0, 0};
  point->GetLocation(&location);
  float p[3];
  Scaled(location, p);
  UseAttributeSegments(WithLayer(ResolveAttributes(point), point));
  g_.SetMarkerSymbol(".");
  g_.InsertMarker(p[0], p[1], p[2]);
}

// Parameters 0 and 1 are the ends of the line. Passing the line as ICurve and IGeometry directly
// spares the interface queries of ResolveAttributes.
void PrimitiveRenderer::DrawLine(ILine* line) {
  Require(line);
  Vector2D start{0, 0}, end{0, 0};
  line->GetPointAt(0.0, &start);
  line->GetPointAt(1.0, &end);
  float points[6];
  Scaled(start, points);
  Scaled(end, points + 3);
  UseAttributeSegments(WithLayer(AttributesOf<ICurve>(line, line), line));
  g_.InsertPolyline(2, points);
}

void PrimitiveRenderer::DrawArc(IArc* arc) {
  Require(arc);
  Vector2D start{0, 0}, middle{0, 0}, end{0, 0};
  arc->GetStartPoint(&start);
  arc->GetPointAt(0.5, &middle);
  arc->GetEndPoint(&end);
  float points[9];
  Scaled(start, points);
  Scaled(middle, points + 3);
  Scaled(end, points + 6);
  const double ex = end.x - start.x, ey = end.y - start.y;
  const double mx = middle.x - start.x, my = middle.y - start.y;
  const double startEnd = std::hypot(ex, ey), startMiddle = std::hypot(mx, my);
  // An arc through three points needs them apart and not in line. With start (0,0), end (10,0) and
  // middle (5,0), the point on the chord is (5,0) too, so a straight line is drawn; a middle of
  // (5,1) lies about 1.005 from its chord point and stays an arc. The tolerance applies to
  // unscaled coordinates, and the first test also keeps the division by startEnd away from zero.
  bool degenerate = startEnd < 1e-6 || startMiddle < 1e-6;
  if (!degenerate) {
    // The point at the middle's distance from the start, towards the end.
    const double px = start.x + ex / startEnd * startMiddle,
                 py = start.y + ey / startEnd * startMiddle;
    degenerate = std::hypot(middle.x - px, middle.y - py) < 1e-6;
  }
  UseAttributeSegments(WithLayer(AttributesOf<ICurve>(arc, arc), arc));
  if (degenerate) {
    const float line[6] = {points[0], points[1], points[2], points[6], points[7], points[8]};
    g_.InsertPolyline(2, line);
  } else {
    g_.InsertCircularArc(points, points + 3, points + 6);
  }
}

void PrimitiveRenderer::DrawCircle(ICircle* circle) {
  Require(circle);
  Vector2D centre{0, 0};
  double radius = 0;
  circle->GetCenter(&centre);
  circle->GetRadius(&radius);
  float c[3];
  Scaled(centre, c);
  const float r = static_cast<float>(radius) * scale_;
  UseAttributeSegments(WithLayer(AttributesOf<ICurve>(circle, circle), circle));
  const float right[3] = {c[0] + r, c[1], c[2]}, left[3] = {c[0] - r, c[1], c[2]};
  const float top[3] = {c[0], c[1] + r, c[2]}, bottom[3] = {c[0], c[1] - r, c[2]};
  // Two half circles, since a single arc through three points would have to start and end at the
  // same point, which fixes no circle. Both share the left and right points.
  g_.InsertCircularArc(right, top, left);
  g_.InsertCircularArc(right, bottom, left);
}

// Gives the number of points inserted. A missing enumerator ends the build through Require before
// any attribute segment is opened.
std::size_t PrimitiveRenderer::DrawPolyline(IPolyline* polyline) {
  Require(polyline);
  ComPtr<IEnumVector2D> e;
  polyline->EnumPoints(e.Put());
  Require(e.Get());
  std::vector<float> points;
  Vector2D v{0, 0};
  while (NextValue(e.Get(), &v)) {
    float p[3];
    Scaled(v, p);
    points.insert(points.end(), p, p + 3);
  }
  UseAttributeSegments(WithLayer(AttributesOf<ICurve>(polyline, polyline), polyline));
  g_.InsertPolyline(static_cast<int>(points.size() / 3), points.data());
  return points.size() / 3;
}

std::size_t PrimitiveRenderer::DrawFilledPolygon(IFilledPolygon* polygon) {
  Require(polygon);
  ComPtr<IEnumVector2D> e;
  polygon->EnumPoints(e.Put());
  Require(e.Get());
  std::size_t count = 0;
  Vector2D v{0, 0};
  while (NextValue(e.Get(), &v)) ++count;
  // The first pass only counts, so the buffer is allocated once; the second pass reads the points.
  // It stops at the counted number, and if it yields fewer, the buffer is cut to what was read.
  e->Reset();
  std::vector<float> points(count * 3);
  std::size_t read = 0;
  while (read < count && NextValue(e.Get(), &v)) Scaled(v, &points[3 * read++]);
  points.resize(read * 3);
  // ResolveColor already fills in the layer, so WithLayer is not needed; a filled polygon takes no
  // line weight or pattern.
  UseAttributeSegments(ResolveColor(polygon));
  g_.SetHeuristics("concave polygons");
  g_.InsertPolygon(static_cast<int>(read), points.data());
  return read;
}

}  // namespace scene
