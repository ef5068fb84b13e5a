// The graphics interface: its lifetime, errors, the open segments, and segments opened, brought
// forward, deleted and renumbered whole.
#include "host/graphics/graphics.h"

#include "base/thread_mode.h"
#include "host/graphics/options.h"

namespace qdw::host {

Graphics::~Graphics() {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  // Segments still open give back one count per entry in the stack, so a segment opened twice is
  // lowered twice.
  for (Segment* s : open_) --s->openCount;
  changes_.Clear();
  shownFonts_.Clear();
}

// Counts and stores the message even when reporting is off; the flag only decides whether the tree
// is told. It takes no lock, so callers hold the mutex. The result is false in every case.
bool Graphics::Error(const char* operation, const std::string& message) {
  ++errorCount_;
  lastError_ = std::string(operation) + ": " + message;
  if (reporting_) tree_.Report(lastError_);
  return false;
}

// The same segment may be on the stack more than once. openCount rises with each entry, and
// CloseSegment and the destructor must lower it just as often.
void Graphics::Push(Segment* segment) {
  open_.push_back(segment);
  ++segment->openCount;
}

void Graphics::SetErrorReporting(bool flag) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  reporting_ = flag;
}

bool Graphics::GetErrorReporting() {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  return reporting_;
}

HKey Graphics::OpenSegment(const char* name) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = Resolve("OpenSegment", name, true);
  // On failure nothing is pushed, so the caller must not answer an invalid key with CloseSegment:
  // that would close the segment opened before.
  if (!segment) return host_api::kInvalidKey;
  Push(segment);
  return segment->key;
}

HKey Graphics::KOpenSegment(const char* name) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = Resolve("KOpenSegment", name, true);
  if (!segment) return host_api::kInvalidKey;
  Push(segment);
  return segment->key;
}

void Graphics::OpenSegmentByKey(HKey key) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = tree_.SegmentByKey(key);
  if (!segment) {
    // There is no return value, so the error is the only sign that the stack is unchanged.
    Error("OpenSegmentByKey", "no segment with key " + std::to_string(key));
    return;
  }
  Push(segment);
}

void Graphics::CloseSegment() {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  if (open_.empty()) {
    Error("CloseSegment", "no segment is open");
    return;
  }
  // Lowered before the pop, while back() still refers to this segment.
  --open_.back()->openCount;
  open_.pop_back();
}

void Graphics::BringToFront(const char* name) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = Resolve("BringToFront", name, false);
  // Each call takes the next number, so the segment brought forward last has the highest, and
  // doing it again moves a segment ahead of the others.
  if (segment) segment->frontOrder = tree_.nextFront_++;
}

void Graphics::DeleteByKey(HKey key) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  std::string error;
  // The key is tried as a segment first and as geometry second. Deleting a segment can be refused
  // with a reason, which is passed on as the error.
  if (Segment* segment = tree_.SegmentByKey(key)) {
    if (!tree_.Delete(segment, &error)) Error("DeleteByKey", error);
  } else if (Geometry* geometry = tree_.GeometryByKey(key)) {
    tree_.DeleteGeometry(geometry);
  } else {
    Error("DeleteByKey", "no item with key " + std::to_string(key));
  }
}

void Graphics::DeleteSegment(const char* name) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = Resolve("DeleteSegment", name, false);
  std::string error;
  if (segment && !tree_.Delete(segment, &error)) Error("DeleteSegment", error);
}

void Graphics::RenumberKey(HKey key, HKey newKey, const char* scope) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  // A null scope becomes an empty string and is rejected below. The scope is only checked: "local"
  // and "global" lead to the same call.
  const std::string s = ToLower(TrimSpaces(scope ? scope : ""));
  // Keys are unique across the whole tree, so a local renumbering is a global one too.
  if (s != "global" && s != "g" && s != "local" && s != "l") {
    Error("RenumberKey", "unknown key scope \"" + s + "\"");
    return;
  }
  std::string error;
  if (!tree_.Renumber(key, newKey, &error)) Error("RenumberKey", error);
}

}  // namespace qdw::host
