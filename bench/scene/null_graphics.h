// A graphics interface that keeps nothing: keys counted, shows answered with fixed values.
// Building into it measures the scene builder's own share of a build (walking the object model
// and deciding the calls), apart from the segment tree's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host/api/graphics.h"

namespace bench {

// Stands in for the segment tree behind the host_api interface, so that a SceneBuilder can run its
// whole walk with almost no cost on the graphics side. Calls that open, insert or include
// something return the next number of one shared counter, while setters, deletions and closes have
// empty bodies. Queries answer with constants and so never reflect what was set before. Opens and
// closes are not matched up, so no order of calls is required. BM_BuildWithoutGraphics makes a new
// object for each build, which restarts the keys.
struct NullGraphics final : host_api::GraphicsInterface {
  using HKey = host_api::HKey;
  // Incremented before it is returned, so the first key is 1 and 0 is not handed out. Segments and
  // geometry draw from the same count: a KOpenSegment followed by an InsertPolyline gives 1, then
  // 2.
  HKey lastKey = 0;

  // A size of 0 writes nothing, not even the terminator.
  static void Empty(char* out, std::size_t outSize) {
    if (outSize) out[0] = '\0';
  }

  void SetErrorReporting(bool) override {}
  // Stays true even after SetErrorReporting(false), since the flag is not stored.
  bool GetErrorReporting() override { return true; }
  void AppendModellingMatrix(const float*) override {}
  void BeginSegmentSearch(const char*) override {}
  void BringToFront(const char*) override {}
  void CloseSegment() override {}
  // The output arrays and counts are left untouched, so a caller reads back whatever it had put
  // there.
  void ComputeOptimizedShell(int, const float*, const float*, int, const int*, const char*, int*,
                             float*, int*, int*, int*, int*) override {}
  // Both pointers are written unconditionally and must be valid; the string plays no part in the
  // size.
  void ComputeTextExtent(const char*, const char*, double* width, double* height) override {
    *width = 0.5, *height = 0.25;
  }
  void DeleteByKey(HKey) override {}
  void DeleteSegment(const char*) override {}
  void EndSegmentSearch() override {}
  // False on the first call ends a search loop before its body runs, with the buffer unwritten.
  bool FindSegment(char*, std::size_t) override { return false; }
  HKey IncludeSegmentByKey(HKey) override { return ++lastKey; }
  HKey InsertCircularArc(const float*, const float*, const float*) override { return ++lastKey; }
  HKey InsertMarker(double, double, double) override { return ++lastKey; }
  HKey InsertPolygon(int, const float*) override { return ++lastKey; }
  HKey InsertPolyline(int, const float*) override { return ++lastKey; }
  HKey InsertText(double, double, double, const char*) override { return ++lastKey; }
  HKey KInsertImage(double, double, double, const char*, int, int, const void*) override {
    return ++lastKey;
  }
  HKey KInsertShell(int, const float*, int, const int*) override { return ++lastKey; }
  HKey KOpenSegment(const char*) override { return ++lastKey; }
  void MSetVertexNormals(HKey, int, int, const float*) override {}
  HKey OpenSegment(const char*) override { return ++lastKey; }
  void OpenSegmentByKey(HKey) override {}
  void RenumberKey(HKey, HKey, const char*) override {}
  void ScaleObject(double, double, double) override {}
  void SetCallback(const char*) override {}
  void SetColor(const char*) override {}
  void SetColorByValue(const char*, const char*, double, double, double) override {}
  void SetDriverOptions(const char*) override {}
  void SetHandedness(const char*) override {}
  void SetHeuristics(const char*) override {}
  void SetLinePattern(const char*) override {}
  void SetLineWeight(double) override {}
  void SetMarkerSymbol(const char*) override {}
  void SetModellingMatrix(const float*) override {}
  void SetRenderingOptions(const char*) override {}
  void SetTextAlignment(const char*) override {}
  void SetTextFont(const char*) override {}
  void SetTextPath(double, double, double) override {}
  void SetUserOptions(const char*) override {}
  void SetUserValue(std::intptr_t) override {}
  void SetVisibility(const char*) override {}
  int ShowExistence(const char*) override { return 0; }
  // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so this is the identity in row or
  // column order alike.
  void ShowNetModellingMatrix(float matrix[16]) override {
    for (int i = 0; i < 16; ++i) matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
  }
  void ShowOwner(const char*, char* out, std::size_t outSize) override { Empty(out, outSize); }
  // Same path as the segment TimedBuild opens for a real build; snprintf cuts it to fit a buffer
  // under 15 bytes.
  void ShowPathnameExpansion(const char*, char* out, std::size_t outSize) override {
    std::snprintf(out, outSize, "/models/model0");
  }
  void ShowSegment(HKey, char* out, std::size_t outSize) override { Empty(out, outSize); }
  void ShowTextFont(char* out, std::size_t outSize) override {
    std::snprintf(out, outSize, "name=simplex,size=1 oru");
  }
  void ShowTextPath(float* x, float* y, float* z) override { *x = 1, *y = 0, *z = 0; }
  void TranslateObject(double, double, double) override {}
  void UnSetOneRenderingOption(const char*) override {}
  void SetPolygonalClipRegion(int, const float*, const char*) override {}
};

}  // namespace bench
