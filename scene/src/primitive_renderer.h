// Points, lines, arcs, circles, polylines and filled polygons of a drawing, with their colour,
// line weight and line pattern resolved from the item, its attribute set and its layer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/api/graphics.h"
#include "orvexqdw/model.h"
#include "platform/com_ptr.h"

namespace scene {

class TextEngine;

// The appearance of one item. A clear flag leaves the attribute to the enclosing segment.
struct DrawAttributes {
  bool hasColor = false;
  bool hasWeight = false;
  bool hasPattern = false;
  ULONG color = 0;  // 0x00BBGGRR
  float weight = 0;
  std::string pattern;  // a line pattern of the table below, never longer than 66 characters
  // The segment name of the item's layer ("Layer" and the name), when layer segments are made.
  const std::string* layer = nullptr;
};

// The line pattern that segment lengths (positive: dash, negative: gap) stand for: true with
// *pattern set for a known dash mask, false with *pattern "--" otherwise.
bool PatternFromSegmentLengths(std::span<const double> lengths, std::string* pattern);

// The 16-bit dash mask of segment lengths scaled to 16 units (0 when the lengths are unusable).
unsigned DashMask(std::span<const double> lengths);

// Segment names of the attribute segments a primitive lies in.
std::string ColorSegmentName(ULONG color);
std::string WeightSegmentName(float weight);
std::string PatternSegmentName(const std::string& pattern);
// "Layer" and the layer's name, with '%', '/', quotes, '*', '?', controls and what is not ASCII
// as %XX bytes of its UTF-8, so that any name is one segment name (renderers decode it).
std::string LayerSegmentName(std::u16string_view layerName);

// One per build. Constructing it sets up the text engine's measuring driver; destroying it
// removes it. Without an engine texts are measured without one.
class PrimitiveRenderer {
 public:
  PrimitiveRenderer(host_api::GraphicsInterface& g, TextEngine* textEngine);
  ~PrimitiveRenderer();
  PrimitiveRenderer(const PrimitiveRenderer&) = delete;
  PrimitiveRenderer& operator=(const PrimitiveRenderer&) = delete;

  host_api::GraphicsInterface& Graphics() { return g_; }
  TextEngine* Text() { return textEngine_; }

  // Puts every primitive and text into a segment named after its layer, outermost of its
  // attribute segments (for viewers that switch layers); off by default.
  void SetLayerSegments(bool on) { layerSegments_ = on; }
  // The layer segment name of a geometry, or null (no layer, or layer segments off).
  const std::string* LayerOf(IUnknown* item);
  DrawAttributes WithLayer(DrawAttributes attributes, IUnknown* item);

  // Colour, weight and pattern of a geometry item (a geometry block gives weight and pattern
  // as a curve does).
  DrawAttributes ResolveAttributes(IUnknown* item);
  // The colour alone.
  DrawAttributes ResolveColor(IUnknown* item);

  float DrawingScale() const { return scale_; }
  void ReferenceOrigin(float out[3]) const;
  void SetReferenceOrigin(const float origin[3]);

  // A new "GeoBlock%d" segment below the open one, opened with its key (withKey) or by name,
  // carrying attributes; the block counter moves on. Gives the key, or kInvalidKey by name.
  host_api::HKey OpenBlockSegment(const DrawAttributes& attributes, bool withKey);
  void SetBlockAttributes(const DrawAttributes& attributes);
  int BlockCounter() const { return blockCounter_; }

  // Primitives are drawn inside attribute segments that stay open from one primitive to the
  // next while the attributes stay the same (a drawing's primitives mostly share them), which
  // builds the same tree as closing and reopening them around each one. Whoever draws
  // anything else below the open segment, or closes it, first closes them with this.
  void CloseAttributeSegments();

  // The items of one block are drawn between BeginItems and EndItems, all below the segment
  // open at BeginItems (scopes nest, one per block). Within a scope the attribute segments of
  // a set of attributes, once made, are reopened by the key of the innermost one: they already
  // carry their attributes, and only this renderer draws into them during the build. Outside
  // any scope every attribute segment is opened by name and given its attributes.
  void BeginItems();
  void EndItems();

  void DrawPoint(IPoint* point);
  void DrawLine(ILine* line);
  void DrawArc(IArc* arc);
  void DrawCircle(ICircle* circle);
  // These two give the number of points drawn.
  std::size_t DrawPolyline(IPolyline* polyline);
  std::size_t DrawFilledPolygon(IFilledPolygon* polygon);

 private:
  // Makes the attribute segments of attributes the open ones: those already open when the
  // attributes are the same, else opened anew below the segment the primitives go into.
  void UseAttributeSegments(const DrawAttributes& attributes);
  // Opens the attribute segments of attributes below the open one; gives how many it opened,
  // and in *innermost the key of the last (kInvalidKey when one could not be opened).
  int OpenAttributeSegments(const DrawAttributes& attributes, host_api::HKey* innermost);
  void Scaled(const Vector2D& p, float out[3]) const;
  // The attribute segment names of colours and weights met before: a drawing uses a few of
  // them for every one of its primitives.
  const std::string& ColorName(ULONG color);
  const std::string& WeightName(float weight);

  host_api::GraphicsInterface& g_;
  TextEngine* textEngine_;
  // The attribute segments left open by the last primitive, and what they carry.
  bool holding_ = false;
  int heldSegments_ = 0;
  DrawAttributes held_;
  // Innermost attribute segments by scope and attributes, in slots chosen by both.
  struct KnownSegments {
    std::uint64_t scope = 0;  // 0: empty
    DrawAttributes attributes;
    host_api::HKey innermost = host_api::kInvalidKey;
  };
  static constexpr std::size_t kKnownSegmentSlots = 256;
  KnownSegments& KnownSlot(std::uint64_t scope, const DrawAttributes& attributes);
  std::vector<KnownSegments> known_ = std::vector<KnownSegments>(kKnownSegmentSlots);
  std::vector<std::uint64_t> scopes_;  // innermost last
  std::uint64_t nextScope_ = 1;
  int blockCounter_ = 0;
  float scale_ = 1.0f;
  float origin_[3] = {0, 0, 0};
  // The colour of a geometry item.
  DrawAttributes ColorOf(IGeometry* geometry);
  template <class I>
  DrawAttributes AttributesOf(I* item, IGeometry* geometry);
  // The line pattern of a line style, worked out once per style and build.
  struct StylePattern {
    ComPtr<ILineStyle> style;  // held, so that its address names it while remembered
    bool hasPattern = false;
    std::string pattern;
  };
  static constexpr std::size_t kMaxRememberedStyles = 64;
  const StylePattern& PatternOf(ILineStyle* style);
  std::vector<StylePattern> stylePatterns_;
  std::unordered_map<std::string, std::string> patternNames_;
  std::unordered_map<ULONG, std::string> colorNames_;
  std::unordered_map<std::uint32_t, std::string> weightNames_;  // by the weight's bits
  bool layerSegments_ = false;
  // Layer segment names by layer, each layer held so that its address names it meanwhile.
  std::unordered_map<IUnknown*, std::string> layerNames_;
  std::vector<ComPtr<IUnknown>> heldLayers_;
};

}  // namespace scene
