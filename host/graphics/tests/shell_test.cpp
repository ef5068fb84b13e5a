/*
 * Checks that ComputeOptimizedShell welds points lying within a tolerance, renumbers the faces to
 * match and reports bad input through errors. Face lists are flat: a corner count followed by that
 * many point indices, so one triangle takes four ints. The outputs are sized like the inputs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "host/testing/graphics_fixture.h"

namespace qdw::host {
namespace {

TEST_F(TreeTest, OptimizedShellMergesCoincidentVertices) {
  // Two triangles of a square as triangle soup: six points, four distinct.
  const float points[18] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0.001f};
  const int faces[8] = {3, 0, 1, 2, 3, 3, 4, 5};
  float outPoints[18];
  int outFaces[8], vertexMap[6], faceMap[2], pointCount = -1, faceLength = -1;
  g.ComputeOptimizedShell(6, points, nullptr, 8, faces, "tolerance = 2% fru,normal tolerance = 0.01 deg",
                          &pointCount, outPoints, &faceLength, outFaces, vertexMap, faceMap);
  ASSERT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(pointCount, 4);
  EXPECT_EQ(faceLength, 8);
  // Input 3 repeats input 2 and input 5 lies 0.001 from input 0, so both map to the earlier point;
  // input 4 becomes output 3.
  EXPECT_EQ(std::vector<int>(vertexMap, vertexMap + 6), (std::vector<int>{0, 1, 2, 2, 3, 0}));
  // Corners 3, 4, 5 of the second triangle pass through vertexMap to 2, 3, 0.
  EXPECT_EQ(std::vector<int>(outFaces, outFaces + 8), (std::vector<int>{3, 0, 1, 2, 3, 2, 3, 0}));
  EXPECT_EQ(std::vector<int>(faceMap, faceMap + 2), (std::vector<int>{0, 1}));
  // With an absolute tolerance below the offset the last point stays apart.
  g.ComputeOptimizedShell(6, points, nullptr, 8, faces, "tolerance=0.0001 oru", &pointCount, outPoints,
                          &faceLength, outFaces, vertexMap, nullptr);
  EXPECT_EQ(pointCount, 5);
}

TEST_F(TreeTest, OptimizedShellDropsFacesThatCollapse) {
  const float points[12] = {0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0};
  // Points 1 and 2 are identical, so even at tolerance 0 the first triangle loses a corner.
  const int faces[8] = {3, 0, 1, 2, 3, 0, 1, 3};
  float outPoints[12];
  int outFaces[8], vertexMap[4], faceMap[2], pointCount, faceLength;
  g.ComputeOptimizedShell(4, points, nullptr, 8, faces, "tolerance=0 oru", &pointCount, outPoints,
                          &faceLength, outFaces, vertexMap, faceMap);
  EXPECT_EQ(faceLength, 4);
  // faceMap is indexed by input face: -1 marks a dropped one, and the survivor moves from 1 to 0.
  EXPECT_EQ(faceMap[0], -1);
  EXPECT_EQ(faceMap[1], 0);
  EXPECT_EQ(pointCount, 3);
}

TEST_F(TreeTest, OptimizedShellRejectsBadInput) {
  const float nan = std::nanf("");
  const float points[9] = {0, 0, 0, 1, 0, nan, 0, 1, 0};
  const int faces[4] = {3, 0, 1, 2};
  const int outOfRange[4] = {3, 0, 1, 9};
  float outPoints[9];
  // Starting at 7 shows that the zeros expected below were written by the calls.
  int outFaces[4], pointCount = 7, faceLength = 7;
  g.ComputeOptimizedShell(3, points, nullptr, 4, faces, "tolerance=0 oru", &pointCount, outPoints,
                          &faceLength, outFaces, nullptr, nullptr);
  EXPECT_EQ(pointCount, 0);
  g.ComputeOptimizedShell(3, points, nullptr, 4, outOfRange, "tolerance=0 oru", &pointCount, outPoints,
                          &faceLength, outFaces, nullptr, nullptr);
  g.ComputeOptimizedShell(3, points, nullptr, 4, faces, "smoothness=high", &pointCount, outPoints,
                          &faceLength, outFaces, nullptr, nullptr);
  EXPECT_EQ(errors.size(), 3u);
  EXPECT_EQ(faceLength, 0);
}

}  // namespace
}  // namespace qdw::host
