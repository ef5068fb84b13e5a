// The viewer's retained-mode graphics interface, one per host thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host_api {

// A key names a segment or a geometry item; -1 is the error key.
using HKey = std::int32_t;
constexpr HKey kInvalidKey = -1;

// Operations act on the open segment unless they name one. Names are segment paths: "/a/b"
// absolute, "a/b" relative to the open segment, "." the open segment, ".." its owner,
// "?driver/..." the driver segments. Option strings follow the graphics system's grammar
// ("name = value, name = (list), no name"). Points are float triples, matrices 16 floats with
// a point as a row vector (translation in entries 12 to 14). Every operation that hands back
// a name writes a NUL-terminated string into (out, outSize), truncated to fit.
struct GraphicsInterface {
  virtual void SetErrorReporting(bool flag) = 0;
  virtual bool GetErrorReporting() = 0;
  virtual void AppendModellingMatrix(const float matrix[16]) = 0;
  virtual void BeginSegmentSearch(const char* spec) = 0;
  virtual void BringToFront(const char* segment) = 0;
  virtual void CloseSegment() = 0;
  // Output arrays must hold as many entries as the inputs: pointCount points, faceListLength
  // face-list entries, pointCount vertex-map entries, one face-map entry per input face.
  // normals, vertexMap and faceMap may be null.
  virtual void ComputeOptimizedShell(int pointCount, const float* points, const float* normals,
                                     int faceListLength, const int* faceList, const char* spec,
                                     int* outPointCount, float* outPoints, int* outFaceListLength,
                                     int* outFaceList, int* vertexMap, int* faceMap) = 0;
  virtual void ComputeTextExtent(const char* segment, const char* text, double* width,
                                 double* height) = 0;
  virtual void DeleteByKey(HKey key) = 0;
  virtual void DeleteSegment(const char* name) = 0;
  virtual void EndSegmentSearch() = 0;
  virtual bool FindSegment(char* out, std::size_t outSize) = 0;
  virtual HKey IncludeSegmentByKey(HKey key) = 0;
  virtual HKey InsertCircularArc(const float start[3], const float middle[3],
                                 const float end[3]) = 0;
  virtual HKey InsertMarker(double x, double y, double z) = 0;
  virtual HKey InsertPolygon(int count, const float* points) = 0;
  virtual HKey InsertPolyline(int count, const float* points) = 0;
  virtual HKey InsertText(double x, double y, double z, const char* text) = 0;
  virtual HKey KInsertImage(double x, double y, double z, const char* format, int width,
                            int height, const void* pixels) = 0;
  virtual HKey KInsertShell(int pointCount, const float* points, int faceListLength,
                            const int* faceList) = 0;
  virtual HKey KOpenSegment(const char* name) = 0;
  virtual void MSetVertexNormals(HKey shell, int first, int count, const float* normals) = 0;
  virtual HKey OpenSegment(const char* name) = 0;
  virtual void OpenSegmentByKey(HKey key) = 0;
  virtual void RenumberKey(HKey key, HKey newKey, const char* scope) = 0;
  virtual void ScaleObject(double x, double y, double z) = 0;
  virtual void SetCallback(const char* spec) = 0;
  virtual void SetColor(const char* spec) = 0;
  virtual void SetColorByValue(const char* which, const char* colorSpace, double a, double b,
                               double c) = 0;
  virtual void SetDriverOptions(const char* spec) = 0;
  virtual void SetHandedness(const char* spec) = 0;
  virtual void SetHeuristics(const char* spec) = 0;
  virtual void SetLinePattern(const char* spec) = 0;
  virtual void SetLineWeight(double weight) = 0;
  virtual void SetMarkerSymbol(const char* spec) = 0;
  virtual void SetModellingMatrix(const float matrix[16]) = 0;
  virtual void SetRenderingOptions(const char* spec) = 0;
  virtual void SetTextAlignment(const char* spec) = 0;
  virtual void SetTextFont(const char* spec) = 0;
  virtual void SetTextPath(double x, double y, double z) = 0;
  virtual void SetUserOptions(const char* spec) = 0;
  virtual void SetUserValue(std::intptr_t value) = 0;
  virtual void SetVisibility(const char* spec) = 0;
  virtual int ShowExistence(const char* filter) = 0;
  virtual void ShowNetModellingMatrix(float matrix[16]) = 0;
  virtual void ShowOwner(const char* segment, char* out, std::size_t outSize) = 0;
  virtual void ShowPathnameExpansion(const char* segment, char* out, std::size_t outSize) = 0;
  virtual void ShowSegment(HKey key, char* out, std::size_t outSize) = 0;
  virtual void ShowTextFont(char* out, std::size_t outSize) = 0;
  virtual void ShowTextPath(float* x, float* y, float* z) = 0;
  virtual void TranslateObject(double x, double y, double z) = 0;
  virtual void UnSetOneRenderingOption(const char* name) = 0;
  virtual void SetPolygonalClipRegion(int count, const float* points, const char* spec) = 0;
};

}  // namespace host_api
