// The class ids of the module's classes (CLSID_Line, CLSID_LodestarFile, ...).
#pragma once

#include "platform/guid.h"

#define QDW_CLASS(name, progIdName, clsid, stored, resource) QDW_CLSID(name, clsid);
#include "orvexqdw/classes.def"
