/*
 * Simplifies a shell by merging points that lie within a tolerance and rebuilding its faces over
 * what is left. ParseOptimizeOptions turns an option string into the settings, and OptimizeShell
 * checks the face list, picks a representative for each point through a grid, rewrites the faces
 * and then renumbers the points still in use. Both write their result only on success, and report
 * failure through the error string. Face lists are runs of a count and its indices, a negative
 * count being a hole in the face before it.
 */
#include "shell_optimizer.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include "host/graphics/options.h"

namespace qdw::host {
namespace {

bool Fail(std::string* error, std::string what) {
  *error = std::move(what);
  return false;
}

struct CellHash {
  std::size_t operator()(const std::array<std::int64_t, 3>& c) const {
    std::uint64_t h = static_cast<std::uint64_t>(c[0]) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(c[1]) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(c[2]) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
  }
};

}  // namespace

bool ValidFaceList(int pointCount, const int* faceList, int length, std::string* error) {
  if (length < 0 || (length > 0 && !faceList)) return Fail(error, "bad face list");
  int i = 0;
  bool first = true;
  while (i < length) {
    const int n = faceList[i];
    // The smallest int is refused because std::abs cannot represent its positive value.
    if (n == 0 || n == std::numeric_limits<int>::min()) return Fail(error, "face with no vertices");
    if (n < 0 && first) return Fail(error, "face list starts with a hole");
    const int count = std::abs(n);
    // Compared with what is left of the list, so that no sum can overflow. In {3,0,1,2,-3,3,4,5}
    // the hole at i = 4 needs 3 entries, and 8 - 4 - 1 = 3 remain.
    if (count > length - i - 1) return Fail(error, "face list ends inside a face");
    for (int k = 1; k <= count; ++k)
      if (faceList[i + k] < 0 || faceList[i + k] >= pointCount)
        return Fail(error, "face vertex index out of range");
    i += count + 1;
    first = false;
  }
  return true;
}

bool ParseOptimizeOptions(std::string_view spec, OptimizeOptions* out, std::string* error) {
  ParseResult parsed = ParseOptions(spec);
  if (!parsed.ok) return Fail(error, parsed.error);
  OptimizeOptions result;
  for (const Option& option : parsed.options) {
    if (!option.value.present || option.value.isList || option.negated)
      return Fail(error, "\"" + option.rawName + "\" needs a value");
    std::string v = ToLower(option.value.text);
    std::string unit;
    // The unit is split off before the percent sign is looked for, so "5% fru" gives the unit
    // "fru" and the number 0.05, a twentieth of the shortest edge.
    if (const std::size_t blank = v.find(' '); blank != std::string::npos) {
      unit = v.substr(blank + 1);
      v = v.substr(0, blank);
    }
    bool percent = false;
    if (!v.empty() && v.back() == '%') percent = true, v.pop_back();
    double number;
    if (!ParseNumber(v, &number) || number < 0) return Fail(error, "bad number in \"" + option.rawName + "\"");
    if (percent) number /= 100;
    if (option.name == "tolerance") {
      if (unit == "fru") result.relative = true;
      else if (unit != "oru" && !unit.empty()) return Fail(error, "unknown tolerance unit \"" + unit + "\"");
      result.tolerance = number;
    } else if (option.name == "normal tolerance") {
      if (unit == "rad") number = number * 180 / 3.141592653589793;
      else if (unit != "deg" && !unit.empty()) return Fail(error, "unknown angle unit \"" + unit + "\"");
      result.normalToleranceDeg = number;
    } else {
      return Fail(error, "unknown shell optimisation option \"" + option.rawName + "\"");
    }
  }
  *out = result;
  return true;
}

bool OptimizeShell(int pointCount, const float* points, const float* normals, int faceListLength,
                   const int* faceList, const OptimizeOptions& options, OptimizedShell* out,
                   std::string* error) {
  if (pointCount < 0 || (pointCount > 0 && !points)) return Fail(error, "bad point list");
  if (!ValidFaceList(pointCount, faceList, faceListLength, error)) return false;
  for (int i = 0; i < pointCount * 3; ++i)
    if (!std::isfinite(points[i])) return Fail(error, "point that is not a finite number");

  double tolerance = options.tolerance;
  if (options.relative) {
    double shortest = std::numeric_limits<double>::infinity();
    for (int i = 0; i < faceListLength;) {
      const int count = std::abs(faceList[i]);
      for (int k = 0; k < count; ++k) {
        const float* a = points + 3 * faceList[i + 1 + k];
        // The modulo joins the last vertex back to the first, so the closing edge is measured as
        // well.
        const float* b = points + 3 * faceList[i + 1 + (k + 1) % count];
        const double d = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
        // Edges of no length are passed over; otherwise one repeated point would bring a relative
        // tolerance down to zero.
        if (d > 0 && d < shortest) shortest = d;
      }
      i += count + 1;
    }
    tolerance = std::isfinite(shortest) ? tolerance * shortest : 0;
  }
  // -2 lies below every cosine, and so marks that normals are not compared.
  const double cosLimit = options.normalToleranceDeg >= 0 && normals
                              ? std::cos(options.normalToleranceDeg * 3.141592653589793 / 180)
                              : -2;

  // Representatives by grid cell; a point merges with a representative within tolerance.
  const double cell = tolerance > 0 ? tolerance : 1;
  std::unordered_map<std::array<std::int64_t, 3>, std::vector<int>, CellHash> grid;
  std::vector<int> merged(pointCount);
  auto cellOf = [cell](double v) -> std::int64_t {
    const double c = std::floor(v / cell);
    // Clamping keeps the cast within 64 bits and leaves room for the steps of one to neighbouring
    // cells. Points clamped into one cell are still told apart by the distance test.
    return c > 4e18 ? std::int64_t{4000000000000000000} : c < -4e18 ? -std::int64_t{4000000000000000000} : static_cast<std::int64_t>(c);
  };
  for (int i = 0; i < pointCount; ++i) {
    const float* p = points + 3 * i;
    const std::array<std::int64_t, 3> c{cellOf(p[0]), cellOf(p[1]), cellOf(p[2])};
    int found = -1;
    // Cells are as wide as the tolerance, so a point within it lies in the same cell or one next
    // to it, 27 in all. At tolerance zero only equal points merge, and they share a cell.
    const int reach = tolerance > 0 ? 1 : 0;
    for (int dx = -reach; dx <= reach && found < 0; ++dx)
      for (int dy = -reach; dy <= reach && found < 0; ++dy)
        for (int dz = -reach; dz <= reach && found < 0; ++dz) {
          auto it = grid.find({c[0] + dx, c[1] + dy, c[2] + dz});
          if (it == grid.end()) continue;
          for (int j : it->second) {
            const float* q = points + 3 * j;
            // Only representatives are in the grid, so merges do not chain. With tolerance 1,
            // points at 0, 0.8 and 1.6 give 0, 0 and 1.6, as the third is measured from 0 and not
            // from 0.8.
            if (std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]) > tolerance) continue;
            if (cosLimit > -2) {
              const float* n = normals + 3 * i;
              const float* m = normals + 3 * j;
              const double ln = std::hypot(n[0], n[1], n[2]) * std::hypot(m[0], m[1], m[2]);
              // A normal of zero length has no direction and counts as a match.
              const double dot = ln > 0 ? (n[0] * m[0] + n[1] * m[1] + n[2] * m[2]) / ln : 1;
              if (dot < cosLimit) continue;
            }
            found = j;
            break;
          }
        }
    if (found >= 0) {
      merged[i] = found;
    } else {
      merged[i] = i;
      grid[c].push_back(i);
    }
  }

  // Faces over representatives, without repeated neighbours; faces left with fewer than three
  // vertices are dropped (with their holes).
  OptimizedShell result;
  std::vector<int> used(pointCount, -1);
  std::vector<int> faces;
  int outFace = 0;
  bool outerKept = false;
  for (int i = 0; i < faceListLength;) {
    const int n = faceList[i];
    const int count = std::abs(n);
    std::vector<int> ring;
    for (int k = 1; k <= count; ++k) {
      const int v = merged[faceList[i + k]];
      // Merged vertices 0, 1, 1, 2, 0 become the ring 0, 1, 2: repeats are dropped here, and a
      // last vertex equal to the first is dropped below.
      if (ring.empty() || ring.back() != v) ring.push_back(v);
    }
    while (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
    const bool hole = n < 0;
    const bool keep = ring.size() >= 3 && (!hole || outerKept);
    if (!hole) outerKept = keep;
    if (keep) {
      faces.push_back(hole ? -static_cast<int>(ring.size()) : static_cast<int>(ring.size()));
      for (int v : ring) faces.push_back(v), used[v] = 0;
    }
    if (!hole) {
      result.faceMap.push_back(keep ? outFace : -1);
      if (keep) ++outFace;
    } else {
      // outFace has already moved past the outer face, so a kept hole maps to outFace - 1, the
      // face it belongs to.
      result.faceMap.push_back(keep ? outFace - 1 : -1);
    }
    i += count + 1;
  }
  // Compact to the vertices still used, in input order.
  int next = 0;
  for (int i = 0; i < pointCount; ++i)
    if (used[i] == 0) {
      used[i] = next++;
      result.points.insert(result.points.end(), points + 3 * i, points + 3 * i + 3);
    }
  for (std::size_t i = 0; i < faces.size();) {
    const int count = std::abs(faces[i]);
    result.faceList.push_back(faces[i]);
    for (int k = 1; k <= count; ++k) result.faceList.push_back(used[faces[i + k]]);
    i += count + 1;
  }
  result.vertexMap.resize(pointCount);
  // A merged point takes its representative's new index. The result is -1 when no kept face uses
  // that representative.
  for (int i = 0; i < pointCount; ++i) result.vertexMap[i] = used[merged[i]];
  *out = std::move(result);
  return true;
}

}  // namespace qdw::host
