// The classes this module registers: resource, CLSID, ProgID and description, from the one
// list of classes. Their class objects are the object model's (model::GetClassObject).
#pragma once

#include <span>

#include "platform/unknown.h"

namespace com {

struct ClassEntry {
  int resource;             // id of the class's registry script
  const char* progIdBase;   // "OrvexQDW.Line": the version-independent ProgID
  const char* description;  // "Line Class"
  CLSID clsid;
};

inline constexpr std::size_t kClassCount = 0
#define QDW_CLASS(name, progIdName, clsid, stored, resource) +1
#include "orvexqdw/classes.def"
    ;

std::span<const ClassEntry, kClassCount> Classes();

}  // namespace com
