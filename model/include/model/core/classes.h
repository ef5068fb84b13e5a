// The class objects of the module's classes, the persistence framework's and the object
// model's, as DllGetClassObject hands them out; also what a process registers to create them
// without the module's file.
#pragma once

#include "platform/unknown.h"

namespace model {

// The class object of clsid asked for riid; CLASS_E_CLASSNOTAVAILABLE for a class the module
// does not serve. Class objects live until ReleaseClassObjects and take no part in the
// module's lock count.
HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
// Whether the module serves clsid.
bool ServesClass(REFCLSID clsid);
// Drops the class objects; the module calls it when it unloads.
void ReleaseClassObjects();

}  // namespace model
