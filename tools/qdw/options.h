// qdw's command line: the options of each command, their help, and usage errors.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/render/render.h"
#include "platform/wintypes.h"

namespace qdw::tool {

// Exit statuses.
constexpr int kFailed = 1;  // some file could not be done
constexpr int kUsage = 2;   // the command line was wrong
// Seconds a batch waits for one file before it stops that file's worker.
constexpr std::uint64_t kDefaultTimeout = 300;

struct Options {
  std::vector<std::string> files;
  std::string output;
  std::optional<std::string> format;
  std::string sheet;  // "" active, "all", or a number
  double width = 0;
  double dpi = 96;
  // The page: unset takes the drawing's own background.
  std::optional<qdw::host::Rgb> background;
  int jobs = 1;
  bool jobsGiven = false;
  std::uint64_t timeout = kDefaultTimeout;
  std::map<std::string, DWORD> limits;  // by registry value name
  bool json = false;
  bool quiet = false;
  bool keys = false;
  bool help = false;
  // What a batch passes on to each worker, as given.
  std::vector<std::string> forwarded;
  // A batch's worker: it tells the batch what it did on standard output (see worker_report.h),
  // with the drawing's sheet names and entity count when facts is set, and writes the pages
  // of a book's part when pdfPart is set.
  bool report = false;
  bool facts = false;
  bool pdfPart = false;
};

// The list of commands, and the help of one ("" when there is no such command).
extern const char* const kUsageText;
const char* HelpOf(const std::string& command);
extern const char* const kLimitsHelp;

// A usage error: its one line, and where to read more. command is "" before one is known.
int Usage(const std::string& command, const std::string& message);

// A whole number in decimal digits and nothing else, within [min, max].
bool ParseWhole(std::string_view text, std::uint64_t min, std::uint64_t max, std::uint64_t* value);

// Parses argv[2..]; gives an error message, or "" when fine.
std::string Parse(const std::string& command, int argc, char** argv, Options* o);

}  // namespace qdw::tool
