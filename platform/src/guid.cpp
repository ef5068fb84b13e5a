/*
 * Formats GUIDs as braced hex text and compares COM objects by identity.
 */
#include <cstdio>

#include "platform/com_ptr.h"
#include "platform/guid.h"

namespace platform {

std::string FormatGuid(REFGUID g) {
  // 38 characters plus the terminator: 32 digits, 4 dashes and 2 braces.
  char buf[39];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                g.Data4[6], g.Data4[7]);
  return buf;
}

std::u16string FormatGuidW(REFGUID g) {
  std::string s = FormatGuid(g);
  return std::u16string(s.begin(), s.end());
}

bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return a == b;
  // COM guarantees one pointer per object only for IUnknown; other interface pointers of the same
  // object may differ.
  ComPtr<IUnknown> ua, ub;
  a->QueryInterface(IidOf<IUnknown>(), ua.PutVoid());
  b->QueryInterface(IidOf<IUnknown>(), ub.PutVoid());
  return ua.Get() == ub.Get();
}

}  // namespace platform
