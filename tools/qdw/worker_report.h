// What a batch's worker process tells the batch of its drawing: lines of "key value" on its
// standard output, values with backslashes and line breaks escaped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qdw::tool {

struct WorkerReport {
  std::vector<std::string> outputs;  // the files written
  std::vector<std::string> sheets;   // the names of the sheets drawn (known with the facts)
  std::optional<std::uint64_t> entities;
  std::string error;  // in words; empty when the drawing was done
  std::string code;   // the failure's code (see the render help)
};

std::string FormatReport(const WorkerReport& report);
// Lines it does not know are passed over.
WorkerReport ParseReport(std::string_view text);

}  // namespace qdw::tool
