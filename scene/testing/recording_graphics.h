// A graphics interface that records one normalised line per call, for tests of call
// sequences. Keys it hands out are 1, 2, 3, ...; every path it shows is "/rec" unless a test
// says otherwise.
#pragma once

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/api/graphics.h"

namespace scene::testing {

// Stands in for the real graphics interface: the drawing, opening and setting calls each append
// one text line to calls, which a test then compares with the sequence it expects. Inserts and
// opens by name also draw a key from one shared counter, so the numbers depend on the order of all
// such calls. Queries are not recorded; they answer with fixed values, or through the replaceable
// functions showSegment and pathname. No segment tree is kept behind it, so opens and closes need
// not balance and no call is refused.
class RecordingGraphics final : public host_api::GraphicsInterface {
 public:
  // In call order. A test may clear it between builds; the key counter and opened keep their state
  // when it does.
  std::vector<std::string> calls;
  // The names that OpenSegment and KOpenSegment were given, by the key each handed out.
  std::map<host_api::HKey, std::string> opened;
  // Answers of ShowSegment by key; "/rec" for keys it does not hold.
  std::function<std::string(host_api::HKey)> showSegment = [](host_api::HKey) {
    return std::string("/rec");
  };
  // Answers of ShowPathnameExpansion, in turn.
  std::function<std::string()> pathname = [] { return std::string("/rec"); };

  // The recorded lines that begin with prefix.
  std::vector<std::string> With(const std::string& prefix) const {
    // The match is at the start of the line only. "OpenSegment" therefore also picks up
    // "OpenSegmentByKey 2", but not "KOpenSegment GeoBlock0 -> 1". An empty prefix gives every
    // line.
    std::vector<std::string> out;
    for (const std::string& c : calls)
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
  }

  // Kept as plain state and left out of calls, so code that switches reporting off and back on
  // does not disturb an expected sequence.
  void SetErrorReporting(bool flag) override { reporting_ = flag; }
  bool GetErrorReporting() override { return reporting_; }
  void AppendModellingMatrix(const float m[16]) override {
    Add("AppendModellingMatrix " + Floats(m, 16));
  }
  void BeginSegmentSearch(const char* spec) override {
    Add(std::string("BeginSegmentSearch ") + spec);
  }
  void BringToFront(const char* segment) override { Add(std::string("BringToFront ") + segment); }
  void CloseSegment() override { Add("CloseSegment"); }
  // Plays an optimiser that changes nothing: points and faces come back as they went in. The
  // output arrays must hold at least as much as the inputs and must not overlap them, because they
  // are filled with memcpy.
  void ComputeOptimizedShell(int pointCount, const float* points, const float*, int faceListLength,
                             const int* faceList, const char* spec, int* outPointCount,
                             float* outPoints, int* outFaceListLength, int* outFaceList,
                             int* vertexMap, int*) override {
    // The face list is written out in full, but of the points only their number.
    Add("ComputeOptimizedShell " + std::to_string(pointCount) + " " +
        Ints(faceList, faceListLength) + " " + spec);
    // Keeps every point.
    *outPointCount = pointCount;
    // Three floats for each point, so 4 points copy 12 floats.
    std::memcpy(outPoints, points, sizeof(float) * 3 * static_cast<std::size_t>(pointCount));
    *outFaceListLength = faceListLength;
    std::memcpy(outFaceList, faceList, sizeof(int) * static_cast<std::size_t>(faceListLength));
    // The map is optional. When given, it maps each vertex to itself, which agrees with the
    // unchanged points.
    for (int i = 0; vertexMap && i < pointCount; ++i) vertexMap[i] = i;
  }
  // Text has no extent here, so layout that depends on measured text works with 0. Both pointers
  // are written without a check.
  void ComputeTextExtent(const char*, const char*, double* w, double* h) override { *w = *h = 0; }
  void DeleteByKey(host_api::HKey key) override { Add("DeleteByKey " + std::to_string(key)); }
  void DeleteSegment(const char* name) override { Add(std::string("DeleteSegment ") + name); }
  void EndSegmentSearch() override { Add("EndSegmentSearch"); }
  // A search never yields a result, so a loop over its hits ends at the first call. The name is
  // emptied when there is room for the terminator.
  bool FindSegment(char* out, std::size_t outSize) override {
    if (outSize) out[0] = 0;
    return false;
  }
  // Takes a key of its own, distinct from the key of the included segment.
  host_api::HKey IncludeSegmentByKey(host_api::HKey key) override {
    Add("IncludeSegmentByKey " + std::to_string(key));
    return Next();
  }
  host_api::HKey InsertCircularArc(const float a[3], const float b[3], const float c[3]) override {
    Add("InsertCircularArc " + Floats(a, 3) + " " + Floats(b, 3) + " " + Floats(c, 3));
    return Next();
  }
  host_api::HKey InsertMarker(double x, double y, double z) override {
    // Gathered into an array so that the coordinates are printed as doubles, without passing
    // through float.
    const double p[3] = {x, y, z};
    Add("InsertMarker " + Doubles(p, 3));
    return Next();
  }
  host_api::HKey InsertPolygon(int count, const float* points) override {
    // count is a number of points; the array holds three floats for each, so 2 points print 6
    // numbers.
    Add("InsertPolygon " + std::to_string(count) + " " + Floats(points, 3 * count));
    return Next();
  }
  host_api::HKey InsertPolyline(int count, const float* points) override {
    Add("InsertPolyline " + std::to_string(count) + " " + Floats(points, 3 * count));
    return Next();
  }
  // The position is not recorded, so a test on these lines cannot tell where the text was placed.
  host_api::HKey InsertText(double, double, double, const char* text) override {
    Add(std::string("InsertText ") + text);
    return Next();
  }
  host_api::HKey KInsertImage(double, double, double, const char* format, int, int,
                              const void*) override {
    Add(std::string("KInsertImage ") + format);
    return Next();
  }
  // Records the two counts only; the coordinates and faces do not appear in the line.
  host_api::HKey KInsertShell(int pointCount, const float*, int faceListLength,
                              const int*) override {
    Add("KInsertShell " + std::to_string(pointCount) + " " + std::to_string(faceListLength));
    return Next();
  }
  host_api::HKey KOpenSegment(const char* name) override {
    // The key is taken before the line is written because the line shows it, as in "KOpenSegment
    // GeoBlock0 -> 1". OpenSegment's line has no key; a test finds that one through opened.
    const host_api::HKey key = Next();
    Add(std::string("KOpenSegment ") + name + " -> " + std::to_string(key));
    opened[key] = name;
    return key;
  }
  // first and count are in vertices, with three floats for each normal. The key is left out of the
  // line.
  void MSetVertexNormals(host_api::HKey, int first, int count, const float* normals) override {
    Add("MSetVertexNormals " + std::to_string(first) + " " + std::to_string(count) + " " +
        Floats(normals, 3 * count));
  }
  host_api::HKey OpenSegment(const char* name) override {
    Add(std::string("OpenSegment ") + name);
    const host_api::HKey key = Next();
    opened[key] = name;
    return key;
  }
  // Hands out no key and adds nothing to opened; the key is not checked against those handed out.
  void OpenSegmentByKey(host_api::HKey key) override {
    Add("OpenSegmentByKey " + std::to_string(key));
  }
  // Shows the old key and the scope but not the new key. Neither opened nor the counter follows
  // the renumbering.
  void RenumberKey(host_api::HKey key, host_api::HKey, const char* scope) override {
    Add("RenumberKey " + std::to_string(key) + " " + scope);
  }
  void ScaleObject(double x, double y, double z) override { Add3("ScaleObject", x, y, z); }
  void SetCallback(const char* spec) override { Add(std::string("SetCallback ") + spec); }
  void SetColor(const char* spec) override { Add(std::string("SetColor ") + spec); }
  void SetColorByValue(const char* which, const char* space, double a, double b,
                       double c) override {
    Add3(std::string("SetColorByValue ") + which + " " + space, a, b, c);
  }
  void SetDriverOptions(const char* spec) override { Add(std::string("SetDriverOptions ") + spec); }
  void SetHandedness(const char* spec) override { Add(std::string("SetHandedness ") + spec); }
  void SetHeuristics(const char* spec) override { Add(std::string("SetHeuristics ") + spec); }
  void SetLinePattern(const char* spec) override { Add(std::string("SetLinePattern ") + spec); }
  void SetLineWeight(double weight) override { Add("SetLineWeight " + Num(weight)); }
  void SetMarkerSymbol(const char* spec) override { Add(std::string("SetMarkerSymbol ") + spec); }
  void SetModellingMatrix(const float m[16]) override {
    Add("SetModellingMatrix " + Floats(m, 16));
  }
  void SetRenderingOptions(const char* spec) override {
    Add(std::string("SetRenderingOptions ") + spec);
  }
  void SetTextAlignment(const char* spec) override { Add(std::string("SetTextAlignment ") + spec); }
  void SetTextFont(const char* spec) override { Add(std::string("SetTextFont ") + spec); }
  void SetTextPath(double x, double y, double z) override { Add3("SetTextPath", x, y, z); }
  void SetUserOptions(const char* spec) override { Add(std::string("SetUserOptions ") + spec); }
  void SetUserValue(std::intptr_t value) override { Add("SetUserValue " + std::to_string(value)); }
  void SetVisibility(const char* spec) override { Add(std::string("SetVisibility ") + spec); }
  int ShowExistence(const char*) override { return 0; }
  void ShowNetModellingMatrix(float m[16]) override {
    // Every fifth element, 0, 5, 10 and 15, is the diagonal of a 4 by 4 matrix, so this is the
    // identity whatever was set or appended before.
    for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.f : 0.f;
  }
  void ShowOwner(const char*, char* out, std::size_t outSize) override { Copy("/", out, outSize); }
  void ShowPathnameExpansion(const char*, char* out, std::size_t outSize) override {
    // Asked anew at each call, so a test can supply a function that gives a different path each
    // time.
    Copy(pathname(), out, outSize);
  }
  void ShowSegment(host_api::HKey key, char* out, std::size_t outSize) override {
    Copy(showSegment(key), out, outSize);
  }
  void ShowTextFont(char* out, std::size_t outSize) override { Copy("name=x", out, outSize); }
  // Text runs along the x axis, whatever SetTextPath was given.
  void ShowTextPath(float* x, float* y, float* z) override { *x = 1, *y = *z = 0; }
  void TranslateObject(double x, double y, double z) override { Add3("TranslateObject", x, y, z); }
  void UnSetOneRenderingOption(const char* name) override {
    Add(std::string("UnSetOneRenderingOption ") + name);
  }
  void SetPolygonalClipRegion(int count, const float* points, const char* spec) override {
    Add("SetPolygonalClipRegion " + std::to_string(count) + " " + Floats(points, 3 * count) + " " +
        spec);
  }

  // Six significant digits without trailing zeros: 2.0 gives "2" and 128/255 gives "0.501961".
  // This hides small float noise next to ordinary values, but a tiny value in place of zero still
  // shows, such as "6.12323e-16".
  static std::string Num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
  }

 private:
  void Add(std::string line) { calls.push_back(std::move(line)); }
  void Add3(const std::string& name, double x, double y, double z) {
    Add(name + " " + Num(x) + " " + Num(y) + " " + Num(z));
  }
  // Counts up before returning, so the first key is 1 and 0 is not handed out at the start.
  host_api::HKey Next() { return ++lastKey_; }
  // Cuts the string to outSize - 1 characters and terminates it; with a size of 0 nothing is
  // written.
  static void Copy(const std::string& s, char* out, std::size_t outSize) {
    if (!outSize) return;
    std::snprintf(out, outSize, "%s", s.c_str());
  }
  // A space goes before each number but the first, so 1, 2, 0 gives "(1 2 0)". With n of 0 the
  // result is "()" and v is not read.
  static std::string Floats(const float* v, int n) {
    std::string s = "(";
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + Num(v[i]);
    return s + ")";
  }
  static std::string Doubles(const double* v, int n) {
    std::string s = "(";
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + Num(v[i]);
    return s + ")";
  }
  static std::string Ints(const int* v, int n) {
    std::string s = "(";
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + std::to_string(v[i]);
    return s + ")";
  }

  bool reporting_ = true;
  host_api::HKey lastKey_ = 0;
};

}  // namespace scene::testing
