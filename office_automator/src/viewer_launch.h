// Starting the viewer program on a document, from the spawn mode and from the primary verb.
#pragma once

#include <string>

namespace oa {

// The command line of the record: the viewer program path and the document path, each in
// double quotation marks, one space between.
std::string ViewerCommandLine(const std::string& viewerPath, const std::string& documentPath);

// Starts the viewer with the document as its only argument, exactly as given (quotes, blanks
// or a leading "-" in it never split or change it); the process is not waited for. The
// command line of the record goes to *commandLine. False when it cannot be started.
bool StartViewer(const std::string& viewerPath, const std::string& documentPath,
                 std::string* commandLine);

}  // namespace oa
