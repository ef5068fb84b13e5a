// The classes this module serves: resource, CLSID, ProgID, description and how to create one.
#pragma once

#include <span>

#include "platform/unknown.h"

namespace com {

using CreateInstanceFn = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

struct ClassEntry {
  int resource;             // id of the class's registry script
  const char* progIdBase;   // "OrvexQDW.Line": the version-independent ProgID
  const char* description;  // "Line Class"
  CLSID clsid;
  CreateInstanceFn create;  // null while the class is not provided
};

inline constexpr std::size_t kClassCount = 32;

std::span<const ClassEntry, kClassCount> Classes();
const ClassEntry* FindClass(REFCLSID clsid);

// The class object of one of the module's classes (what DllGetClassObject answers). Class
// objects live as long as the module and take no part in its lock count.
HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
// Drops the class objects; the module calls it when it unloads.
void ReleaseClassObjects();

}  // namespace com
