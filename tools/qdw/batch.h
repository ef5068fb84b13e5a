// A batch of drawings rendered each in a fresh process, up to -j at a time: into an output
// folder (one file per drawing, its place below the folder kept) or into one PDF.
#pragma once

#include <string>
#include <vector>

#include "host/render/render.h"
#include "inputs.h"
#include "options.h"

namespace qdw::tool {

struct BatchPlan {
  std::vector<BatchInput> inputs;
  qdw::host::OutputFormat format = qdw::host::OutputFormat::kPdf;
  bool book = false;  // o.output is one PDF of all; else a folder, or (one input) the file to write
  bool folder = false;
};

// Returns the exit status.
int RunBatch(const Options& o, const BatchPlan& plan);

// ".svg", ".png" or ".pdf".
const char* Extension(qdw::host::OutputFormat f);

}  // namespace qdw::tool
