// Stroke fonts read from Hershey ".jhf" files.
#pragma once

#include <memory>
#include <string>

#include "host/fonts/fonts.h"

namespace qdw::host {

// Reads a .jhf file whose records are the printable ASCII characters from the blank on.
// Null when the file is missing or malformed.
std::unique_ptr<Face> LoadHersheyFace(const std::string& path, const std::string& label);

// The directory of the .jhf files ($QDW_HERSHEY_DIR, else the system's).
std::string HersheyDirectory();

// The drawing-symbol font: each symbol character drawn as the sign it stands for; other
// characters come from letters.
std::unique_ptr<Face> MakeSymbolFace(const Face* letters);

}  // namespace qdw::host
