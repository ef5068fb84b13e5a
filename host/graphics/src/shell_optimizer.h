// Merging of shell vertices within a tolerance.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qdw::host {

// Checks a face list against a point count: each face is a count (negative for a hole
// continuing the previous face) followed by that many indices below pointCount.
bool ValidFaceList(int pointCount, const int* faceList, int length, std::string* error);

struct OptimizeOptions {
  double tolerance = 0;
  bool relative = false;          // tolerance is a fraction of the shortest edge ("fru")
  double normalToleranceDeg = -1;  // < 0: normals are not compared
};

bool ParseOptimizeOptions(std::string_view spec, OptimizeOptions* out, std::string* error);

struct OptimizedShell {
  std::vector<float> points;
  std::vector<int> faceList;
  std::vector<int> vertexMap;  // input vertex -> output vertex, -1 when dropped
  std::vector<int> faceMap;    // input face -> output face, -1 when dropped
};

// Never gives more points or face-list entries than it was given.
bool OptimizeShell(int pointCount, const float* points, const float* normals, int faceListLength,
                   const int* faceList, const OptimizeOptions& options, OptimizedShell* out,
                   std::string* error);

}  // namespace qdw::host
