// The segment tree's records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/attributes.h"
#include "host_api/graphics.h"

namespace qdw::host {

using host_api::HKey;

enum class GeoKind : std::uint8_t { kPolyline, kPolygon, kCircularArc, kMarker, kText, kShell, kImage, kInclude };

struct Segment;

struct GeometryExtra {
  std::vector<int> faceList;    // shells: count, indices...; a negative count starts a hole
  std::vector<float> normals;   // shells: one triple per point, or empty
  std::string text;             // text
  std::string format;           // images: "rgb", "rgba", "grayscale"
  int width = 0, height = 0;    // images
  std::vector<std::uint8_t> pixels;
  std::uint64_t target = 0;     // includes: the included segment's id
};

struct Geometry {
  GeoKind kind;
  HKey key = host_api::kInvalidKey;
  Segment* owner = nullptr;
  std::vector<float> points;  // x, y, z triples
  std::unique_ptr<GeometryExtra> extra;
};

struct Segment {
  std::string name;       // as created
  std::string lowerName;  // lookup key
  Segment* owner = nullptr;
  HKey key = host_api::kInvalidKey;
  std::uint64_t id = 0;    // never reused, so a stale include can tell
  int depth = 0;
  int openCount = 0;       // entries on any open-segment stack
  std::uint64_t frontOrder = 0;  // set by BringToFront: drawn after its siblings
  std::vector<std::unique_ptr<Segment>> children;  // creation order
  std::unordered_map<std::string, Segment*> byName;
  std::vector<std::unique_ptr<Geometry>> geometry;  // insertion order
  std::vector<std::unique_ptr<Geometry>> includes;
  Attributes attributes;
};

// Children in drawing order: creation order, then those brought to the front, most recent last.
std::vector<const Segment*> DrawingOrder(const Segment& segment);

}  // namespace qdw::host
