// Attributes a segment may carry, each parsed from its option string in one place and shown
// back in one canonical form.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qdw::host {

// Geometry kinds that colour and visibility address one by one.
enum Kind : std::uint16_t {
  kFaces = 1 << 0,
  kEdges = 1 << 1,
  kLines = 1 << 2,
  kMarkers = 1 << 3,
  kText = 1 << 4,
  kImages = 1 << 5,
  kWindows = 1 << 6,
  kLights = 1 << 7,
};
constexpr int kKindCount = 8;
constexpr std::uint16_t kGeometryKinds = kFaces | kEdges | kLines | kMarkers | kText | kImages;
constexpr std::uint16_t kAllKinds = 0xFF;
const char* KindName(int index);
// Maps "faces", "lines", "polylines", "geometry", "everything", ... to kind bits; 0 if unknown.
std::uint16_t KindsFromName(std::string_view lowerName);

struct Rgb {
  float r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct ColorAttr {
  std::uint16_t set = 0;
  std::array<Rgb, kKindCount> value{};
  bool operator==(const ColorAttr&) const = default;
};

struct VisibilityAttr {
  std::uint16_t set = 0;
  std::uint16_t on = 0;
};

// Attribute categories that a lock can hold.
enum LockCategory : std::uint32_t {
  kLockColor = 1 << 0,
  kLockVisibility = 1 << 1,
  kLockLineWeight = 1 << 2,
  kLockLinePattern = 1 << 3,
  kLockMarkerSymbol = 1 << 4,
  kLockTextFont = 1 << 5,
  kLockTextAlignment = 1 << 6,
  kLockTextPath = 1 << 7,
  kLockHeuristics = 1 << 8,
  kLockHandedness = 1 << 9,
  kLockCallback = 1 << 10,
};

struct AttributeLock {
  std::uint32_t categories = 0;         // categories locked as a whole
  std::uint16_t colorKinds = 0;         // kinds whose colour is locked (all when kLockColor)
  std::uint16_t visibilityKinds = 0;    // kinds whose visibility is locked
  bool Any() const { return categories || colorKinds || visibilityKinds; }
  bool operator==(const AttributeLock&) const = default;
};

struct RenderingOptions {
  std::optional<AttributeLock> lock;
  std::optional<std::string> hsra;  // hidden surface removal algorithm
  bool operator==(const RenderingOptions&) const = default;
};

struct Heuristics {
  std::optional<bool> hiddenSurfaces;
  std::optional<bool> concavePolygons;
  std::optional<bool> backplaneCulling;
  std::optional<std::string> polygonHandedness;
  bool operator==(const Heuristics&) const = default;
};

enum class SizeUnit { kOru, kSru, kWru, kPoints, kPixels };

struct TextFontAttr {
  std::optional<std::vector<std::string>> names;
  std::optional<double> size;
  SizeUnit unit = SizeUnit::kOru;
  std::optional<bool> transforms;
  std::optional<double> rotation;  // degrees; NaN = follow path
  // Rotations compare by bits, so that fonts following the path compare equal.
  bool operator==(const TextFontAttr& other) const;
};

struct ClipRegion {
  std::vector<float> points;  // x, y, z triples
  std::string space;          // "world" or "object"
  bool operator==(const ClipRegion&) const = default;
};

// The attributes of a segment that segments tend to share, so that a tree keeps one copy of
// each distinct set (see AttributePool); unset ones are inherited. Visibility, text path and
// modelling matrix live in the segment itself (SegmentAttributes).
struct Attributes {
  ColorAttr color;
  RenderingOptions rendering;
  Heuristics heuristics;
  std::optional<std::string> handedness;
  std::optional<double> lineWeight;
  std::optional<std::string> linePattern;
  std::optional<std::string> markerSymbol;
  std::optional<TextFontAttr> textFont;
  std::optional<std::string> textAlignment;
  std::optional<std::intptr_t> userValue;
  std::vector<std::pair<std::string, std::string>> userOptions;
  std::vector<std::pair<std::string, std::string>> callbacks;      // point -> name
  std::vector<std::pair<std::string, std::string>> driverOptions;  // name -> value
  std::optional<ClipRegion> clip;
  bool operator==(const Attributes&) const = default;
};

// A hash consistent with Attributes::operator==.
std::size_t HashAttributes(const Attributes& a);

// The parsers apply a spec onto an attribute only when the whole spec is understood; on
// failure they leave it untouched and set *error.
bool ApplyColorSpec(std::string_view spec, ColorAttr* color, std::string* error);
bool ApplyColorByValue(std::string_view which, std::string_view space, double a, double b,
                       double c, ColorAttr* color, std::string* error);
bool ApplyVisibilitySpec(std::string_view spec, VisibilityAttr* vis, std::string* error);
bool ApplyRenderingSpec(std::string_view spec, RenderingOptions* options, std::string* error);
bool ApplyHeuristicsSpec(std::string_view spec, Heuristics* heuristics, std::string* error);
bool ParseHandedness(std::string_view spec, std::string* out, std::string* error);
bool ParseLinePattern(std::string_view spec, std::string* out, std::string* error);
bool ParseMarkerSymbol(std::string_view spec, std::string* out, std::string* error);
bool ApplyTextFontSpec(std::string_view spec, TextFontAttr* font, std::string* error);
bool ParseTextAlignment(std::string_view spec, std::string* out, std::string* error);
bool ApplyNamedValues(std::string_view spec, std::vector<std::pair<std::string, std::string>>* list,
                      std::string* error);
// callbackDefined tells which callback names the host has defined.
bool ApplyCallbackSpec(std::string_view spec,
                       const std::function<bool(std::string_view)>& callbackDefined,
                       std::vector<std::pair<std::string, std::string>>* list, std::string* error);
bool ApplyDriverSpec(std::string_view spec, std::vector<std::pair<std::string, std::string>>* list,
                     std::string* error);

std::string FormatColor(const ColorAttr& color);
std::string FormatVisibility(const VisibilityAttr& vis);
std::string FormatRendering(const RenderingOptions& options);
std::string FormatHeuristics(const Heuristics& heuristics);
std::string FormatTextFont(const TextFontAttr& font);
std::string FormatNamedValues(const std::vector<std::pair<std::string, std::string>>& list);
std::string FormatNumber(double value);

// Dash pattern of a line pattern name in units of the pattern's period (empty for solid).
const std::vector<double>& LinePatternDashes(std::string_view pattern);

}  // namespace qdw::host
