// Any bytes as a compound file searched for embedded documents, as qdw embedded does: the
// objects found, or a clean failure, within the memory the file's size allows.
#include <cstdint>
#include <cstdlib>

#include "office_automator/embedded_objects.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  oa::storage::Node root;
  std::string error;
  if (!oa::storage::ReadCompoundBytes(data, size, &root, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (const oa::EmbeddedObject& o : oa::FindEmbeddedObjects(root)) {
    if (o.readable && o.document.bytes.size() > size) std::abort();
    if (!o.readable && o.error.empty()) std::abort();
    oa::SafeExtension(o.document.extension);
  }
  return 0;
}
