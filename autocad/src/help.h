// The "qdwhelp" command: opens the help page, the copy installed with the viewer when there is
// one, else the address the maker's download service gives (or the help mirror's).
#pragma once

#include <string>
#include <string_view>

#include "platform/locale.h"

namespace acad {

inline constexpr char kHelpPage[] = "Quorvanes.htm";

// The help language's folder name for a language identifier.
const char* HelpLanguage(LANGID language);
// The folder of the viewer's local server program, without its trailing separator; empty when
// the viewer is not registered.
std::string ViewerFolder();
// The release channel: "DownloadFrom" under HKEY_CURRENT_USER "Software\Quorvanes\q2007",
// else "rel".
std::string ReleaseChannel();
// The download service's query for a release and language; empty without a service host.
std::string DownloadServiceAddress(std::string_view release, std::string_view language);
// The help mirror's folder for a language; empty without a mirror host.
std::string HelpMirrorAddress(std::string_view language);

// True with the local file in *target; false with the web address (empty when there is none).
bool Locate(std::string_view page, std::string* target);

void HelpCommand();

}  // namespace acad
