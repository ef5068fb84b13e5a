// The graphics interface: what a segment holds and shows, and what text and shells measure.
#include "host/graphics/graphics.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/thread_mode.h"
#include "host/graphics/draw_state.h"
#include "host/graphics/options.h"
#include "shell_optimizer.h"

namespace qdw::host {

// What ShowExistence counts for each filter name.
enum class Existence : std::uint8_t {
  kUnknown, kSelf, kSegments, kIncludes, kGeometry, kPolylines, kPolygons, kArcs, kMarkers,
  kText, kShells, kImages, kColor, kVisibility, kRendering, kHeuristics, kHandedness,
  kLineWeight, kLinePattern, kMarkerSymbol, kTextFont, kTextAlignment, kTextPath, kUserValue,
  kUserOptions, kCallback, kDriverOptions, kClip, kModelling,
};

namespace {
// Maps one parsed filter option to what it counts. Synonyms such as "lines" and "polylines" share
// a value, and the keys are lower case because option.name is.
Existence ExistenceOf(const Option& option) {
  static const std::unordered_map<std::string_view, Existence> kNames = {
      {"self", Existence::kSelf},
      {"segments", Existence::kSegments},
      {"subsegments", Existence::kSegments},
      {"includes", Existence::kIncludes},
      {"geometry", Existence::kGeometry},
      {"polylines", Existence::kPolylines},
      {"lines", Existence::kPolylines},
      {"polygons", Existence::kPolygons},
      {"circular arcs", Existence::kArcs},
      {"arcs", Existence::kArcs},
      {"markers", Existence::kMarkers},
      {"text", Existence::kText},
      {"shells", Existence::kShells},
      {"images", Existence::kImages},
      {"color", Existence::kColor},
      {"visibility", Existence::kVisibility},
      {"rendering options", Existence::kRendering},
      {"heuristics", Existence::kHeuristics},
      {"handedness", Existence::kHandedness},
      {"line weight", Existence::kLineWeight},
      {"line pattern", Existence::kLinePattern},
      {"marker symbol", Existence::kMarkerSymbol},
      {"text font", Existence::kTextFont},
      {"text alignment", Existence::kTextAlignment},
      {"text path", Existence::kTextPath},
      {"user value", Existence::kUserValue},
      {"user options", Existence::kUserOptions},
      {"callback", Existence::kCallback},
      {"driver options", Existence::kDriverOptions},
      {"clip region", Existence::kClip},
      {"polygonal clip region", Existence::kClip},
      {"modelling matrix", Existence::kModelling},
  };
  // A filter is a bare name, so "color=red" and "no color" are both unknown.
  if (option.value.present || option.negated) return Existence::kUnknown;
  const auto it = kNames.find(option.name);
  return it == kNames.end() ? Existence::kUnknown : it->second;
}
}  // namespace

// Adds up the counts of all named filters for the open segment: "color, markers" gives 4 where a
// color is set and there are 3 markers. An unknown name makes the whole result 0, even when
// earlier filters had counted something.
int Graphics::ShowExistence(const char* filter) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = Open("ShowExistence");
  if (!segment) return 0;
  // The memo parses and classifies only when the text differs from the last call. Its counts run
  // parallel to parsed.options, which lets the loop below use one index for both.
  const ExistenceFilterMemo::Filter& known = existence_.For(filter ? filter : "", ExistenceOf);
  const ParseResult& parsed = known.parsed;
  if (!parsed.ok) {
    Error("ShowExistence", parsed.error);
    return 0;
  }
  // Most attributes are read from this shared entry. Visibility, text path and modelling matrix
  // are read from segment->attributes directly.
  const Attributes& a = segment->attributes.Shared();
  auto countKind = [segment](GeoKind kind) {
    return static_cast<int>(std::count_if(segment->geometry.begin(), segment->geometry.end(),
                                          [kind](const auto& g) { return g->kind == kind; }));
  };
  int total = 0;
  for (std::size_t i = 0; i < parsed.options.size(); ++i) {
    int count = 0;
    switch (known.counts[i]) {
      case Existence::kUnknown:
        Error("ShowExistence", "unknown filter \"" + parsed.options[i].rawName + "\"");
        return 0;
      case Existence::kSelf: count = 1; break;
      case Existence::kSegments: count = static_cast<int>(segment->children.size()); break;
      case Existence::kIncludes:
        // An include remains after its target is deleted, so only those whose target id still
        // resolves are counted.
        for (const auto& g : segment->includes) count += tree_.SegmentById(g->extra->target) != nullptr;
        break;
      case Existence::kGeometry: count = static_cast<int>(segment->geometry.size()); break;
      case Existence::kPolylines: count = countKind(GeoKind::kPolyline); break;
      case Existence::kPolygons: count = countKind(GeoKind::kPolygon); break;
      case Existence::kArcs: count = countKind(GeoKind::kCircularArc); break;
      case Existence::kMarkers: count = countKind(GeoKind::kMarker); break;
      case Existence::kText: count = countKind(GeoKind::kText); break;
      case Existence::kShells: count = countKind(GeoKind::kShell); break;
      case Existence::kImages: count = countKind(GeoKind::kImage); break;
      // The attribute cases from here on yield 1 when the attribute is set and 0 when it is not,
      // however many parts it has.
      case Existence::kColor: count = a.color.set != 0; break;
      case Existence::kVisibility: count = segment->attributes.visibility.set != 0; break;
      case Existence::kRendering: count = a.rendering.lock || a.rendering.hsra; break;
      // Heuristics count as present when formatting them gives any text.
      case Existence::kHeuristics: count = !FormatHeuristics(a.heuristics).empty(); break;
      case Existence::kHandedness: count = a.handedness.has_value(); break;
      case Existence::kLineWeight: count = a.lineWeight.has_value(); break;
      case Existence::kLinePattern: count = a.linePattern.has_value(); break;
      case Existence::kMarkerSymbol: count = a.markerSymbol.has_value(); break;
      case Existence::kTextFont: count = a.textFont.has_value(); break;
      case Existence::kTextAlignment: count = a.textAlignment.has_value(); break;
      case Existence::kTextPath: count = segment->attributes.textPath != nullptr; break;
      case Existence::kUserValue: count = a.userValue.has_value(); break;
      case Existence::kUserOptions: count = !a.userOptions.empty(); break;
      case Existence::kCallback: count = !a.callbacks.empty(); break;
      case Existence::kDriverOptions: count = !a.driverOptions.empty(); break;
      case Existence::kClip: count = a.clip.has_value(); break;
      case Existence::kModelling: count = segment->attributes.modelling != nullptr; break;
    }
    total += count;
  }
  return total;
}

void Graphics::ShowOwner(const char* name, char* out, std::size_t outSize) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  // The output is emptied first, so every early return below leaves an empty string and not the
  // caller's old contents.
  CopyOut("", out, outSize);
  // Passing false for create keeps the query from adding a segment when the name is not found.
  Segment* segment = Resolve("ShowOwner", name, false);
  if (!segment) return;
  if (!segment->owner) {
    Error("ShowOwner", "the root has no owner");
    return;
  }
  CopyOut(tree_.FullPath(segment->owner), out, outSize);
}

void Graphics::ShowPathnameExpansion(const char* name, char* out, std::size_t outSize) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  CopyOut("", out, outSize);
  // Resolve reports its own failures, so nothing more is reported here and the output stays empty.
  Segment* segment = Resolve("ShowPathnameExpansion", name, false);
  if (segment) CopyOut(tree_.FullPath(segment), out, outSize);
}

void Graphics::ShowSegment(HKey key, char* out, std::size_t outSize) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  CopyOut("", out, outSize);
  // The segment is found by key alone, so no segment needs to be open.
  Segment* segment = tree_.SegmentByKey(key);
  if (!segment) {
    Error("ShowSegment", "no segment with key " + std::to_string(key));
    return;
  }
  CopyOut(tree_.FullPath(segment), out, outSize);
}

void Graphics::ShowTextFont(char* out, std::size_t outSize) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  CopyOut("", out, outSize);
  Segment* segment = Open("ShowTextFont");
  // An unset font is not an error: the output stays empty. This check must precede the memo call,
  // because formatting dereferences the entry's textFont.
  if (!segment || !segment->attributes.Shared().textFont) return;
  CopyOut(shownFonts_.Text(segment->attributes.Entry()), out, outSize);
}

void Graphics::ShowTextPath(float* x, float* y, float* z) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  // The x axis is the answer when no path is set or no segment is open. The outputs are thus
  // written in every case, and each of the three pointers may be null.
  std::array<double, 3> path{1, 0, 0};
  Segment* segment = Open("ShowTextPath");
  if (segment && segment->attributes.textPath) path = *segment->attributes.textPath;
  else if (segment) Error("ShowTextPath", "no text path is set here");
  if (x) *x = static_cast<float>(path[0]);
  if (y) *y = static_cast<float>(path[1]);
  if (z) *z = static_cast<float>(path[2]);
}

void Graphics::ShowNetModellingMatrix(float matrix[16]) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = Open("ShowNetModellingMatrix");
  // Without an open segment the caller receives the identity. The matrix argument must have room
  // for 16 floats, as it is written without a null check.
  const Mat4 net = segment ? NetModellingOf(*segment) : kIdentity;
  for (int i = 0; i < 16; ++i) matrix[i] = static_cast<float>(net[i]);
}

// Runs the shell optimizer on caller data and copies the result out, without touching any segment.
// No capacities are passed, so the caller must provide output arrays large enough for the result.
void Graphics::ComputeOptimizedShell(int pointCount, const float* points, const float* normals,
                                     int faceListLength, const int* faceList, const char* spec,
                                     int* outPointCount, float* outPoints, int* outFaceListLength,
                                     int* outFaceList, int* vertexMap, int* faceMap) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  static constexpr const char* kOp = "ComputeOptimizedShell";
  // Both counts are zeroed before any check, so after a failure the caller reads an empty shell.
  // The pointers are tested here because the missing-output check comes later.
  if (outPointCount) *outPointCount = 0;
  if (outFaceListLength) *outFaceListLength = 0;
  if (!outPointCount || !outPoints || !outFaceListLength || !outFaceList) {
    Error(kOp, "missing output");
    return;
  }
  if (pointCount < 0 || pointCount > kMaxPointCount || faceListLength < 0 ||
      faceListLength > kMaxPointCount * 4) {
    Error(kOp, "count out of range");
    return;
  }
  OptimizeOptions options;
  OptimizedShell result;
  std::string error;
  // The optimizer runs only if the spec parsed, and whichever step fails leaves its reason in the
  // same error string. A null spec is parsed as an empty one.
  if (!ParseOptimizeOptions(spec ? spec : "", &options, &error) ||
      !OptimizeShell(pointCount, points, normals, faceListLength, faceList, options, &result, &error)) {
    Error(kOp, error);
    return;
  }
  *outPointCount = static_cast<int>(result.points.size() / 3);
  // The output count is in points while the copy is in floats: 4 points copy 12 floats.
  std::copy(result.points.begin(), result.points.end(), outPoints);
  *outFaceListLength = static_cast<int>(result.faceList.size());
  std::copy(result.faceList.begin(), result.faceList.end(), outFaceList);
  // The two maps are optional, and a null pointer skips the copy.
  if (vertexMap) std::copy(result.vertexMap.begin(), result.vertexMap.end(), vertexMap);
  if (faceMap) std::copy(result.faceMap.begin(), result.faceMap.end(), faceMap);
}

void Graphics::ComputeTextExtent(const char* segmentName, const char* text, double* width,
                                 double* height) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  // Both extents start at 0 and keep that value on every failure. Either pointer may be null if
  // the caller wants only the other.
  if (width) *width = 0;
  if (height) *height = 0;
  Segment* segment = Resolve("ComputeTextExtent", segmentName, false);
  if (!segment) return;
  if (!text || std::strlen(text) > kMaxTextLength) {
    Error("ComputeTextExtent", "no text or text too long");
    return;
  }
  // The font is the one in effect for the named segment, which need not be the open one.
  const TextFontInEffect font = TextFontOf(*segment);
  const Face* face = measuredFace_.For(tree_.Fonts(), *font.names);
  // Extents are fractions of a window two units across (the measuring driver's default view):
  // a size in object units spans size / 2 of it, screen-relative sizes twice that.
  double size = font.size;
  // Each case brings the size to object units, so the code after the switch has one formula. An
  // object size of 0.1 gives a height of 0.05, and a screen-relative 0.1 gives 0.1.
  switch (font.unit) {
    case SizeUnit::kOru: break;
    case SizeUnit::kSru:
    case SizeUnit::kWru: size *= 2; break;
    // The window counts as 1000 pixels across its two units: 50 pixels become 0.1 units and a
    // height of 0.05.
    case SizeUnit::kPixels: size *= 2.0 / 1000; break;
    // Points become pixels at 96 to 72 first: 36 points are 48 pixels, or 0.096 units, and a
    // height of 0.048.
    case SizeUnit::kPoints: size *= 2.0 / 1000 * 96 / 72; break;
  }
  // Advance is scaled by the size, so it is the width of the decoded text at size 1: an advance of
  // 3 at size 0.1 gives 0.15. Height depends on the size alone, not on the text.
  if (width) *width = face->Advance(DecodeText(text)) * size / 2;
  if (height) *height = size / 2;
}

}  // namespace qdw::host
