// The fixed table that maps the class ids stored in files to the module's classes, made from
// the one list of classes (orvexqdw/classes.def).
#pragma once

#include "platform/guid.h"

namespace format {

// The CLSID created for a stored class id, or null.
const CLSID* CreatedClassFor(REFCLSID stored);
// The stored class id for one of the module's CLSIDs, or null for a class files cannot hold.
const CLSID* StoredClassFor(REFCLSID created);

}  // namespace format
