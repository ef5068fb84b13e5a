/*
 * Starts the viewer from a list of arguments and separately builds a quoted command line that
 * serves only as a record.
 */
#include "viewer_launch.h"

#include "platform/process.h"

namespace oa {

std::string ViewerCommandLine(const std::string& viewerPath, const std::string& documentPath) {
  return "\"" + viewerPath + "\" \"" + documentPath + "\"";
}

bool StartViewer(const std::string& viewerPath, const std::string& documentPath,
                 std::string* commandLine) {
  // Set before the start, so the record exists even when the launch fails.
  if (commandLine) *commandLine = ViewerCommandLine(viewerPath, documentPath);
  platform::Process viewer;  // not ended when this object goes
  return SUCCEEDED(viewer.Start({viewerPath, documentPath}));
}

}  // namespace oa
