// Any bytes as an embedded document's "Contents" stream: either a whole record, which stores
// back to the same bytes it was read from, or a clean failure.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "office_automator/embedded_objects.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  oa::StoredDocument document;
  std::string error;
  if (!oa::ReadStoredDocument(bytes, &document, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  oa::SafeExtension(document.extension);
  // A record whose extension was stored in the one-byte form stores back to its own prefix
  // of the input (other forms may be rewritten shorter, or as 8-bit text).
  if (data[4] == 0xFF) return 0;
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  document.Serialize(ar);
  const std::vector<std::uint8_t>& stored = file.Bytes();
  if (stored.size() > size || std::memcmp(stored.data(), data, stored.size()) != 0) std::abort();
  return 0;
}
