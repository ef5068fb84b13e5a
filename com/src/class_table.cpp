/*
 * Builds the class table at compile time from the shared class list, and stops the build if its
 * length differs from the header's count.
 */
#include "class_table.h"

#include "platform/guid.h"

namespace com {
namespace {

// In registration order.
constexpr ClassEntry kClasses[] = {
#define QDW_CLASS(name, progIdName, clsid, stored, resource) \
  {resource, "OrvexQDW." #progIdName, #progIdName " Class", platform::Guid(clsid)},
#include "orvexqdw/classes.def"
};
static_assert(std::size(kClasses) == kClassCount);

}  // namespace

std::span<const ClassEntry, kClassCount> Classes() {
  return kClasses;
}

}  // namespace com
