// Objects of this server's class inside any compound file: container documents keep each
// embedded object as a storage tagged with the object's class id, holding its "Contents".
#pragma once

#include <string>
#include <vector>

#include "office_automator/storage/compound_file.h"
#include "office_automator/stored_document.h"

namespace oa {

struct EmbeddedObject {
  std::string path;  // storage names from the root, joined by "/"
  bool readable = false;
  std::string error;  // why the contents could not be read
  StoredDocument document;
};

// Every storage of the server's class, depth first in stored order.
std::vector<EmbeddedObject> FindEmbeddedObjects(const storage::Node& root);

// Reads a "Contents" stream's bytes; false with *error when they do not hold a whole record.
bool ReadStoredDocument(const std::vector<std::uint8_t>& contents, StoredDocument* document,
                        std::string* error);

}  // namespace oa
