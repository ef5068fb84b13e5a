// The segment tree's records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graphics/attributes.h"
#include "host_api/graphics.h"

namespace qdw::host {

using host_api::HKey;

enum class GeoKind : std::uint8_t { kPolyline, kPolygon, kCircularArc, kMarker, kText, kShell, kImage, kInclude };

struct Segment;

// Hashing and comparison of names without regard to ASCII case, usable with string_view.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    std::size_t h = 1469598103934665603ull;
    for (char c : name) h = (h ^ static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c)) * 1099511628211ull;
    return h;
  }
};
struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const char x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i];
      const char y = b[i] >= 'A' && b[i] <= 'Z' ? b[i] + 32 : b[i];
      if (x != y) return false;
    }
    return true;
  }
};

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
  std::unordered_map<std::string, Segment*, NameHash, NameEqual> byName;
  std::vector<std::unique_ptr<Geometry>> geometry;  // insertion order
  std::vector<std::unique_ptr<Geometry>> includes;
  Attributes attributes;
};

// Children in drawing order: creation order, then those brought to the front, most recent last.
std::vector<const Segment*> DrawingOrder(const Segment& segment);

}  // namespace qdw::host
