#include "class_ids.h"

#include <string_view>

namespace format {
namespace {

struct Row {
  CLSID stored;   // what files carry; null for a class that files never hold
  CLSID created;  // the module class created for it
};

consteval CLSID StoredId(std::string_view text) {
  return text.empty() ? GUID_NULL : platform::Guid(text);
}

constexpr Row kRows[] = {
#define QDW_CLASS(name, progIdName, clsid, stored, resource) \
  {StoredId(stored), platform::Guid(clsid)},
#include "orvexqdw/classes.def"
};

}  // namespace

const CLSID* CreatedClassFor(REFCLSID stored) {
  if (stored == GUID_NULL) return nullptr;
  for (const Row& row : kRows)
    if (row.stored == stored) return &row.created;
  return nullptr;
}

const CLSID* StoredClassFor(REFCLSID created) {
  for (const Row& row : kRows)
    if (row.created == created) return row.stored == GUID_NULL ? nullptr : &row.stored;
  return nullptr;
}

}  // namespace format
