// The paper a drawing sheet is plotted on, told from the sheet's extent.
#pragma once

#include <optional>

namespace qdw::host {

struct Paper {
  const char* name;      // "A3", "ANSI B", ...
  double width, height;  // millimetres, in the orientation of the extent
};

// The standard paper (ISO A0 to A4, ANSI A to E, either way round) a sheet of this extent, in
// world units taken as millimetres, is plausibly drawn for: each side between 80% (a border
// inside the paper's edge) and 110% (geometry reaching past it) of the paper's, the closest
// when several fit; none when none does.
std::optional<Paper> PaperForExtent(double width, double height);

}  // namespace qdw::host
