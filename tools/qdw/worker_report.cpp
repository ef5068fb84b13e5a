/*
 * Writes a worker's report as lines of text and reads it back. FormatReport escapes each value so
 * that it stays on one line, and ParseReport splits at line breaks before Unescape restores them.
 * Escape and Unescape must therefore change together.
 */
#include "worker_report.h"

#include "options.h"

namespace qdw::tool {
namespace {

std::string Escape(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

std::string Unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the very end is kept, as no character follows to pair with it.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char c = value[++i];
    // Taking pairs from the left keeps a backslash followed by an n apart from a line break: it
    // arrives as \\n, whose first two characters give the backslash.
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

}  // namespace

std::string FormatReport(const WorkerReport& report) {
  std::string out;
  for (const std::string& output : report.outputs) out += "output " + Escape(output) + "\n";
  for (const std::string& sheet : report.sheets) out += "sheet " + Escape(sheet) + "\n";
  if (report.entities) out += "entities " + std::to_string(*report.entities) + "\n";
  // The code travels only with an error text; without one it is not written.
  if (!report.error.empty())
    out += "error " + Escape(report.error) + "\ncode " + Escape(report.code) + "\n";
  return out;
}

WorkerReport ParseReport(std::string_view text) {
  WorkerReport report;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Splits at the first space only, so values may hold spaces.
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, space);
    const std::string value = Unescape(line.substr(space + 1));
    std::uint64_t n = 0;
    if (key == "output")
      report.outputs.push_back(value);
    else if (key == "sheet")
      report.sheets.push_back(value);
    else if (key == "entities" && ParseWhole(value, 0, UINT64_MAX, &n))
      report.entities = n;
    else if (key == "error")
      report.error = value;
    else if (key == "code")
      report.code = value;
  }
  return report;
}

}  // namespace qdw::tool
