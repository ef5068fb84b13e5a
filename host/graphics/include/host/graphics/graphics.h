// One thread's graphics interface over the shared segment tree.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/api/graphics.h"
#include "host/graphics/graphics_memo.h"
#include "host/graphics/segment_path.h"
#include "host/graphics/segment_tree.h"

namespace qdw::host {

// One thread's graphics interface: its own open-segment stack, search stack and error flag.
class Graphics final : public host_api::GraphicsInterface {
 public:
  explicit Graphics(SegmentTree& tree) : tree_(tree) {}
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;

  // Errors since construction (reported or not), for tests and tools.
  int ErrorCount() const { return errorCount_; }
  const std::string& LastError() const { return lastError_; }

  void SetErrorReporting(bool flag) override;
  bool GetErrorReporting() override;
  void AppendModellingMatrix(const float matrix[16]) override;
  void BeginSegmentSearch(const char* spec) override;
  void BringToFront(const char* segment) override;
  void CloseSegment() override;
  void ComputeOptimizedShell(int pointCount, const float* points, const float* normals,
                             int faceListLength, const int* faceList, const char* spec,
                             int* outPointCount, float* outPoints, int* outFaceListLength,
                             int* outFaceList, int* vertexMap, int* faceMap) override;
  void ComputeTextExtent(const char* segment, const char* text, double* width,
                         double* height) override;
  void DeleteByKey(HKey key) override;
  void DeleteSegment(const char* name) override;
  void EndSegmentSearch() override;
  bool FindSegment(char* out, std::size_t outSize) override;
  HKey IncludeSegmentByKey(HKey key) override;
  HKey InsertCircularArc(const float start[3], const float middle[3], const float end[3]) override;
  HKey InsertMarker(double x, double y, double z) override;
  HKey InsertPolygon(int count, const float* points) override;
  HKey InsertPolyline(int count, const float* points) override;
  HKey InsertText(double x, double y, double z, const char* text) override;
  HKey KInsertImage(double x, double y, double z, const char* format, int width, int height,
                    const void* pixels) override;
  HKey KInsertShell(int pointCount, const float* points, int faceListLength,
                    const int* faceList) override;
  HKey KOpenSegment(const char* name) override;
  void MSetVertexNormals(HKey shell, int first, int count, const float* normals) override;
  HKey OpenSegment(const char* name) override;
  void OpenSegmentByKey(HKey key) override;
  void RenumberKey(HKey key, HKey newKey, const char* scope) override;
  void ScaleObject(double x, double y, double z) override;
  void SetCallback(const char* spec) override;
  void SetColor(const char* spec) override;
  void SetColorByValue(const char* which, const char* colorSpace, double a, double b,
                       double c) override;
  void SetDriverOptions(const char* spec) override;
  void SetHandedness(const char* spec) override;
  void SetHeuristics(const char* spec) override;
  void SetLinePattern(const char* spec) override;
  void SetLineWeight(double weight) override;
  void SetMarkerSymbol(const char* spec) override;
  void SetModellingMatrix(const float matrix[16]) override;
  void SetRenderingOptions(const char* spec) override;
  void SetTextAlignment(const char* spec) override;
  void SetTextFont(const char* spec) override;
  void SetTextPath(double x, double y, double z) override;
  void SetUserOptions(const char* spec) override;
  void SetUserValue(std::intptr_t value) override;
  void SetVisibility(const char* spec) override;
  int ShowExistence(const char* filter) override;
  void ShowNetModellingMatrix(float matrix[16]) override;
  void ShowOwner(const char* segment, char* out, std::size_t outSize) override;
  void ShowPathnameExpansion(const char* segment, char* out, std::size_t outSize) override;
  void ShowSegment(HKey key, char* out, std::size_t outSize) override;
  void ShowTextFont(char* out, std::size_t outSize) override;
  void ShowTextPath(float* x, float* y, float* z) override;
  void TranslateObject(double x, double y, double z) override;
  void UnSetOneRenderingOption(const char* name) override;
  void SetPolygonalClipRegion(int count, const float* points, const char* spec) override;

 private:
  static constexpr std::size_t kMaxTextLength = 1 << 16;  // of a text inserted or measured
  bool Error(const char* operation, const std::string& message);
  // The open segment, or null with an error. Every call that works on it asks: inline.
  Segment* Open(const char* operation) {
    if (open_.empty()) {
      Error(operation, "no segment is open");
      return nullptr;
    }
    return open_.back();
  }
  // The segment at path, created when asked; null with an error when there is none.
  Segment* Resolve(const char* operation, const char* path, bool create);
  Segment* OpenChild(const char* operation, Segment* owner, std::string_view name, bool create);
  Segment* Walk(const char* operation, const SegmentPath& path, Segment* current, bool create);
  void Push(Segment* segment);
  HKey Insert(const char* operation, GeoKind kind, const float* points, int count,
              std::unique_ptr<GeometryExtra> extra = nullptr, std::string_view text = {});
  void AppendMatrix(const char* operation, const double m[16]);
  // An attribute change by name and arguments, as bytes; too long to remember: no key.
  class ChangeKey {
   public:
    ChangeKey() {}  // the bytes are written before they are read
    ChangeKey& Add(const char* text);
    ChangeKey& Add(double value);
    std::string_view View() const { return ok_ ? std::string_view(bytes_, size_) : std::string_view(); }

   private:
    void Append(const void* data, std::size_t size);
    char bytes_[256];
    std::size_t size_ = 0;
    bool ok_ = true;
  };
  // Applies fn to a copy of the open segment's shared attributes and shares the result. With a
  // key, a change already made to the same set is taken from memory.
  template <class Fn>
  void SetAttribute(const char* operation, Fn&& fn) {
    SetAttribute(operation, std::string_view(), std::forward<Fn>(fn));
  }
  template <class Fn>
  void SetAttribute(const char* operation, std::string_view change, Fn&& fn);

  SegmentTree& tree_;
  std::vector<Segment*> open_;
  // Each search's results not yet handed out, reversed. Their paths are written as they are
  // handed out: a search may find a hundred thousand segments.
  std::vector<std::vector<SegmentRef>> searches_;
  // What this interface remembers between calls (see graphics_memo.h).
  ChildMemo children_;
  PathWalkMemo walks_;
  FoundPathMemo found_;
  AttributeChangeMemo changes_;
  FontSpecMemo fontSpecs_;
  ShownFontMemo shownFonts_;
  MeasuredFaceMemo measuredFace_;
  ExistenceFilterMemo existence_;
  bool reporting_ = true;
  int errorCount_ = 0;
  std::string lastError_;
};

// Copies text into a caller's buffer, truncating; safe for outSize 0 or a null buffer.
inline void CopyOut(const std::string& text, char* out, std::size_t outSize) {
  if (!out || outSize == 0) return;
  const std::size_t n = std::min(text.size(), outSize - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace qdw::host
