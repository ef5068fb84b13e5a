// The "qdw" command: the active drawing is saved as a copy in the temporary folder, with its
// xrefs beside it, and handed to the viewer's publisher; any failure ends in one message box.
#pragma once

#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace acad {

// A publish outcome: the result code and an error number (a COM result or system error code,
// 0 for none).
struct PublishOutcome {
  int result = 0;
  LONG error = 0;
  bool operator==(const PublishOutcome&) const = default;
};
inline constexpr int kPublished = 0;
inline constexpr int kPublisherUnavailable = 2;
inline constexpr int kNoActiveDocument = 4;
inline constexpr int kSaveFailed = 5;
inline constexpr int kPublisherFailed = 6;

// Where the copy of the drawing goes in the temporary folder: its own name (a template's
// extension becoming ".DWG") when a file of that name was there and could be removed, else a
// fresh unique name ending in ".DWG". Never the drawing's own file.
std::string ChooseCopyPath(std::string_view drawingPath);
// The name the publisher writes: the drawing's name without folder and extension, and ".qDRW".
std::string OutputNameFor(std::string_view drawingPath);

PublishOutcome Publish();
// The message for an outcome; empty for a published drawing.
std::string OutcomeMessage(PublishOutcome outcome);
// Shows the message (error icon, title "Quorvanes", owned by the host's main window).
void Report(PublishOutcome outcome);

void PublishCommand();

}  // namespace acad
