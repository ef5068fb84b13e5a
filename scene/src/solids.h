// Faceted solids as shells: the triangle lists of a face's strips and their face list.
#pragma once

#include <vector>

namespace scene {

// Triangles of a strip of count vertices: (i - 2, i - 1, i) for even i, (i, i - 1, i - 2) for
// odd i, flattened.
std::vector<int> StripTriangles(int count);

// The shell face list of pointCount triangle points: 3, 0, 1, 2, 3, 3, 4, 5, ...
std::vector<int> TriangleFaceList(int pointCount);

}  // namespace scene
