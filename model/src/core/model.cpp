/*
 * Makes the objects loaded from a file drop their references to one another, through IReleaseLinks
 * where offered; object indexes start at 1.
 */
#include "model/core/release_links.h"

#include "orvexqdw/persistence.h"
#include "platform/com_ptr.h"

namespace model {

void ReleaseGraph(ILodestarFile* file) {
  if (!file) return;
  LONG count = 0;
  file->GetNumObjectsProcessed(&count);
  for (LONG i = 1; i <= count; ++i) {
    ComPtr<ILodestarSavableObject> object;
    file->GetObjectLoaded(i, object.Put());
    if (auto links = object.As<IReleaseLinks>()) links->ReleaseLinks();
  }
}

}  // namespace model
