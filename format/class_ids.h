// The fixed table that maps the class ids stored in files to the module's classes.
#pragma once

#include <span>

#include "platform/guid.h"

namespace format {

struct ClassIdRow {
  CLSID stored;   // what files carry
  CLSID created;  // the module class created for it
  const char* name;
};

std::span<const ClassIdRow> ClassIdTable();

// The CLSID created for a stored class id (first match), or null.
const CLSID* CreatedClassFor(REFCLSID stored);
// The stored class id for one of the module's CLSIDs, or null for a class files cannot hold.
const CLSID* StoredClassFor(REFCLSID created);

// Current class versions: what a writer stores and the newest a reader accepts.
inline constexpr SHORT kTextVersion = 4;
inline constexpr SHORT kFilledPolygonVersion = 2;
inline constexpr SHORT kDefaultClassVersion = 1;

}  // namespace format
