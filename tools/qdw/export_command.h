// qdw export: a drawing as DXF (its sheets) or binary glTF (its 3-D bodies).
#pragma once

#include <string>

extern const char* const kExportHelp;

// argv[1] is "export"; module is the add-in module that holds the drawing classes. Returns the
// exit status.
int ExportCommand(int argc, char** argv, const std::string& module);
