/*
 * Finds this program's documents inside a container's storage tree and reads each one.
 * FindEmbeddedObjects starts Walk at the root, which matches storages by class ID and hands their
 * "Contents" to ReadStoredDocument. An unreadable object stays in the result with its error, so
 * one bad object does not end the search.
 */
#include "office_automator/embedded_objects.h"

#include "office_automator/ids.h"

namespace oa {
namespace {

void Walk(const storage::Node& node, const std::string& path, std::vector<EmbeddedObject>* found) {
  for (const auto& child : node.children) {
    if (!child->isStorage) continue;
    const std::string childPath = path.empty() ? child->name : path + "/" + child->name;
    if (child->clsid == CLSID_QuorvaneOfficeAutomatorDocument) {
      EmbeddedObject object;
      object.path = childPath;
      const storage::Node* contents = child->Child("Contents");
      if (!contents || contents->isStorage)
        object.error = "no \"Contents\" stream";
      else
        object.readable = ReadStoredDocument(contents->data, &object.document, &object.error);
      found->push_back(std::move(object));
    }
    // Matched storages are searched too, so a nested object follows its parent in the list.
    Walk(*child, childPath, found);
  }
}

}  // namespace

bool ReadStoredDocument(const std::vector<std::uint8_t>& contents, StoredDocument* document,
                        std::string* error) {
  CMemFile file(contents);
  CArchive ar(&file, CArchive::load);
  try {
    document->Serialize(ar);
    return true;
  } catch (const CArchiveException& e) {
    // Other exception types pass through to the caller.
    if (error) *error = e.what();
    return false;
  }
}

std::vector<EmbeddedObject> FindEmbeddedObjects(const storage::Node& root) {
  std::vector<EmbeddedObject> found;
  Walk(root, "", &found);
  return found;
}

}  // namespace oa
