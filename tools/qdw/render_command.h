// qdw render: one drawing to one file in this process, or a batch of drawings (see batch.h).
#pragma once

#include "options.h"

namespace qdw::tool {

int Render(const Options& o);

}  // namespace qdw::tool
