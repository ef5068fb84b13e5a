// The host's document model, the scene helpers and the point class of its scene library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/api/graphics.h"

namespace host_api {

// One open document of the viewer: a segment of the host's tree and the display state that
// a loader leaves for the viewer.
class HostModel {
 public:
  explicit HostModel(HKey segmentKey = kInvalidKey) : segmentKey_(segmentKey) {}

  HKey GetModelSegmentKey() const { return segmentKey_; }
  void SetRotateEnabled(bool enabled) { rotateEnabled_ = enabled; }
  bool GetRotateEnabled() const { return rotateEnabled_; }

  // The five state members a loader writes.
  std::uint32_t m_backgroundColor = 0x00FFFFFF;  // 0x00BBGGRR
  std::uint32_t m_backgroundGradient = 0;        // second colour of a gradient; 0 = solid
  long m_fileLoaded = 0;                         // 1 once a loader filled the segment
  std::uint8_t m_is3D = 0;                       // the drawing holds 3-D models
  std::uint8_t m_ready = 0;                      // 1 once the model may be shown

 private:
  HKey segmentKey_;
  bool rotateEnabled_ = true;
};

// A point of three floats.
class HPoint {
 public:
  HPoint() = default;
  HPoint(float px, float py, float pz) : x(px), y(py), z(pz) {}
  HPoint(const HPoint&) = default;
  HPoint& operator=(const HPoint&) = default;

  float x = 0;
  float y = 0;
  float z = 0;
};

struct SceneUtils {
  // True when the segment at path exists; searches through graphics, so it changes nothing.
  static bool SegmentExists(GraphicsInterface* graphics, const char* path) {
    if (!graphics || !path) return false;
    const bool reporting = graphics->GetErrorReporting();
    graphics->SetErrorReporting(false);
    graphics->BeginSegmentSearch(path);
    char name[8];
    const bool found = graphics->FindSegment(name, sizeof name);
    graphics->EndSegmentSearch();
    graphics->SetErrorReporting(reporting);
    return found;
  }
};

}  // namespace host_api
