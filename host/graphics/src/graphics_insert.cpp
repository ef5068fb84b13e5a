// The graphics interface: geometry inserted into the open segment.
#include "host/graphics/graphics.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "base/thread_mode.h"
#include "host/graphics/options.h"
#include "shell_optimizer.h"

namespace qdw::host {

HKey Graphics::IncludeSegmentByKey(HKey key) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* owner = Open("IncludeSegmentByKey");
  if (!owner) return host_api::kInvalidKey;
  // The lookup comes after Open, so a call with no open segment returns kInvalidKey before the key
  // is examined.
  Segment* target = tree_.SegmentByKey(key);
  if (!target) {
    Error("IncludeSegmentByKey", "no segment with key " + std::to_string(key));
    return host_api::kInvalidKey;
  }
  auto geometry = Geometry::Make(GeoKind::kInclude, nullptr, 0);
  geometry->extra = std::make_unique<GeometryExtra>();
  // The include stores the target's id, not its pointer, so it can outlast the target.
  // ShowExistence resolves the id with SegmentById and skips includes whose target no longer
  // resolves.
  geometry->extra->target = target->id;
  // The raw pointer is taken first because the unique_ptr is emptied by the move into AddGeometry,
  // and the key is read after that call.
  Geometry* raw = geometry.get();
  tree_.AddGeometry(owner, std::move(geometry), true);
  return raw->key;
}

// Shared last step of the methods that insert points, text, images and shells. It takes no lock,
// so the caller must already hold the tree's mutex. The caller must also have checked count, since
// a negative one would turn into a huge size_t. It counts points, not floats: an arc passes 3 for
// its 9 floats.
HKey Graphics::Insert(const char* operation, GeoKind kind, const float* points, int count,
                      std::unique_ptr<GeometryExtra> extra, std::string_view text) {
  Segment* owner = Open(operation);
  if (!owner) return host_api::kInvalidKey;
  auto geometry = Geometry::Make(kind, points, static_cast<std::size_t>(count), text);
  geometry->extra = std::move(extra);
  Geometry* raw = geometry.get();
  tree_.AddGeometry(owner, std::move(geometry), false);
  return raw->key;
}

HKey Graphics::InsertCircularArc(const float start[3], const float middle[3], const float end[3]) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  if (!start || !middle || !end) {
    Error("InsertCircularArc", "missing point");
    return host_api::kInvalidKey;
  }
  // The three separate corner arrays are laid end to end, x y z each, because Insert takes one
  // contiguous run of points.
  const float points[9] = {start[0], start[1], start[2], middle[0], middle[1],
                           middle[2], end[0],   end[1],   end[2]};
  return Insert("InsertCircularArc", GeoKind::kCircularArc, points, 3);
}

HKey Graphics::InsertMarker(double x, double y, double z) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  const float point[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  return Insert("InsertMarker", GeoKind::kMarker, point, 1);
}

HKey Graphics::InsertPolygon(int count, const float* points) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  // The bounds are checked before Insert casts count to size_t. The points array must hold 3 *
  // count floats, so a triangle needs 9.
  if (count < 3 || count > kMaxPointCount || !points) {
    Error("InsertPolygon", "a polygon needs 3 or more points");
    return host_api::kInvalidKey;
  }
  return Insert("InsertPolygon", GeoKind::kPolygon, points, count);
}

HKey Graphics::InsertPolyline(int count, const float* points) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  if (count < 2 || count > kMaxPointCount || !points) {
    Error("InsertPolyline", "a polyline needs 2 or more points");
    return host_api::kInvalidKey;
  }
  return Insert("InsertPolyline", GeoKind::kPolyline, points, count);
}

HKey Graphics::InsertText(double x, double y, double z, const char* text) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  // The null test must come first, as strlen reads through the pointer. The limit counts bytes,
  // not characters, and a text of exactly kMaxTextLength bytes is accepted.
  if (!text || std::strlen(text) > kMaxTextLength) {
    Error("InsertText", "no text or text too long");
    return host_api::kInvalidKey;
  }
  const float point[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  return Insert("InsertText", GeoKind::kText, point, 1, nullptr, text);
}

HKey Graphics::KInsertImage(double x, double y, double z, const char* format, int width,
                            int height, const void* pixels) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  static constexpr const char* kOp = "KInsertImage";
  // A null format parses as an empty string, which succeeds with no options. That is why the test
  // below also asks for at least one option.
  ParseResult parsed = ParseOptions(format ? format : "");
  if (!parsed.ok || parsed.options.empty()) {
    Error(kOp, "bad image format: " + (parsed.ok ? std::string("empty") : parsed.error));
    return host_api::kInvalidKey;
  }
  // The first option names the pixel layout. The parser has already lowered its case and joined
  // its words with single blanks, so "Mapped  8" arrives as "mapped 8".
  const std::string kind = parsed.options[0].name;
  // Bytes per pixel; it stays 0 when no layout name matches, which the check below uses as the
  // sign of an unknown format.
  int bytes = 0;
  if (kind == "rgb") bytes = 3;
  else if (kind == "rgba") bytes = 4;
  else if (kind == "grayscale" || kind == "gray" || kind == "mapped 8") bytes = 1;
  if (!bytes || parsed.options[0].value.present) {
    Error(kOp, "unknown image format \"" + parsed.options[0].rawName + "\"");
    return host_api::kInvalidKey;
  }
  // Later options are checked by name alone: "rgb, local" passes, while "rgb, tiled" is refused.
  for (std::size_t i = 1; i < parsed.options.size(); ++i) {
    const std::string& n = parsed.options[i].name;
    if (n != "texture options" && n != "name" && n != "local") {
      Error(kOp, "unknown image option \"" + parsed.options[i].rawName + "\"");
      return host_api::kInvalidKey;
    }
  }
  // The sides are bounded before they are multiplied, so the product stays small enough for a
  // 64-bit size_t: at most 65536 * 65536 * 4, or 2^34. Testing for values of 0 or less first also
  // keeps a negative side from being cast to a huge one.
  if (width <= 0 || height <= 0 || width > 65536 || height > 65536 ||
      static_cast<std::size_t>(width) * height * bytes > kMaxImageBytes || !pixels) {
    Error(kOp, "bad image size or no pixels");
    return host_api::kInvalidKey;
  }
  auto extra = std::make_unique<GeometryExtra>();
  extra->format = kind;
  extra->width = width;
  extra->height = height;
  const auto* p = static_cast<const std::uint8_t*>(pixels);
  // Rows are read as tightly packed, with no padding: a 2 by 2 "rgb" image takes 12 bytes. The
  // pixels are copied, so the caller's buffer is not needed after the call.
  extra->pixels.assign(p, p + static_cast<std::size_t>(width) * height * bytes);
  const float point[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  return Insert(kOp, GeoKind::kImage, point, 1, std::move(extra));
}

HKey Graphics::KInsertShell(int pointCount, const float* points, int faceListLength,
                            const int* faceList) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  static constexpr const char* kOp = "KInsertShell";
  std::string error;
  if (pointCount < 0 || pointCount > kMaxPointCount || (pointCount && !points) ||
      faceListLength > kMaxPointCount * 4) {
    Error(kOp, "bad point count");
    return host_api::kInvalidKey;
  }
  // The list is validated against the point count before it is copied, and the validator's own
  // text becomes the error message.
  if (!ValidFaceList(pointCount, faceList, faceListLength, &error)) {
    Error(kOp, error);
    return host_api::kInvalidKey;
  }
  auto extra = std::make_unique<GeometryExtra>();
  extra->faceList.assign(faceList, faceList + faceListLength);
  return Insert(kOp, GeoKind::kShell, points, pointCount, std::move(extra));
}

void Graphics::MSetVertexNormals(HKey shell, int first, int count, const float* normals) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Geometry* geometry = tree_.GeometryByKey(shell);
  if (!geometry || geometry->kind != GeoKind::kShell) {
    Error("MSetVertexNormals", "no shell with key " + std::to_string(shell));
    return;
  }
  // Points() is a flat run of floats, three to a vertex.
  const int points = static_cast<int>(geometry->Points().size() / 3);
  // Comparing count with points - first avoids the overflow that first + count could cause. With 8
  // vertices, first 6 and count 3 fail because 3 > 2. A count of 0 is accepted, even with null
  // normals.
  if (first < 0 || count < 0 || first > points || count > points - first || (count && !normals)) {
    Error("MSetVertexNormals", "vertex range out of the shell");
    return;
  }
  auto& stored = geometry->extra->normals;
  // Normals are allocated on the first call, one for each vertex, so vertices not yet set hold
  // zeros.
  if (stored.empty()) stored.assign(geometry->Points().size(), 0.0f);
  std::copy(normals, normals + 3 * static_cast<std::size_t>(count), stored.begin() + 3 * first);
}

}  // namespace qdw::host
