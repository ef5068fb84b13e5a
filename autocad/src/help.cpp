/*
 * Finds the help page in up to three places and opens it: the copy beside the viewer's program,
 * the address the download service answers with, then the mirror. Locate tries them in that order,
 * and its result tells HelpCommand how to open the target: a file through the program associated
 * with it, a web address through the shell. The network is used only when no local copy is found.
 */
#include "help.h"

#include "autocad/help_address.h"
#include "autocad/publisher.h"
#include "http_get.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "settings.h"

namespace acad {

namespace {

constexpr std::size_t kMaxReleaseLength = 64;
constexpr std::size_t kMaxServerPathLength = 4096;
constexpr DWORD kMaxTimeoutMs = 300000;

// Query values are percent-encoded but for the unreserved characters, so that a value cannot
// add to or change the query.
std::string QueryValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : value) {
    // Without the cast, bytes above 127 could be negative and index outside the digit table. A
    // space (0x20) becomes %20, and 0xE9 becomes %E9.
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

// A setting that is missing or zero leaves the default of HttpLimits in place; larger ones are
// capped, so 600000 becomes 300000, five minutes.
HttpLimits HelpLimits() {
  HttpLimits limits;
  if (auto ms = ReadSettingNumber(kConnectTimeoutSetting); ms && *ms) limits.connectTimeoutMs = std::min(*ms, kMaxTimeoutMs);
  if (auto ms = ReadSettingNumber(kRequestTimeoutSetting); ms && *ms) limits.totalTimeoutMs = std::min(*ms, kMaxTimeoutMs);
  return limits;
}

}  // namespace

const char* HelpLanguage(LANGID language) {
  // The low ten bits hold the language and the upper six its variant: 0x0804 gives 4 and 2,
  // Chinese-Simplified, while 0x0816 gives 22 and 2, which falls to English.
  const WORD primary = language & 0x3FF;
  const WORD sub = language >> 10;
  switch (primary) {
    case 4: return sub == 2 ? "Chinese-Simplified" : "Chinese";
    case 5: return "Czech";
    case 7: return "German";
    case 10: return "Spanish";
    case 12: return "French";
    case 16: return "Italian";
    case 17: return "Japanese";
    case 18: return "Korean";
    case 21: return "Polish";
    case 22: return sub == 1 ? "Portuguese-Brazilian" : "English";
    case 25: return "Russian";
    default: return "English";
  }
}

std::string ViewerFolder() {
  CLSID clsid{};
  LPWSTR text = nullptr;
  if (FAILED(platform::CLSIDFromProgID(kViewerProgId, &clsid)) || FAILED(platform::StringFromCLSID(clsid, &text))) return {};
  const std::string key = "CLSID\\" + platform::Narrow(text) + "\\LocalServer32";
  // StringFromCLSID allocated the text for the caller to free; the key holds its own copy by now.
  platform::CoTaskMemFree(text);
  const std::optional<std::string> program = ReadRegistryString(HKEY_CLASSES_ROOT, key.c_str(), nullptr, kMaxServerPathLength);
  if (!program) return {};
  std::string folder = platform::SplitPath(*program).folder;
  // Drops the closing separator, as Locate adds its own. The test matters because pop_back on an
  // empty string is undefined.
  if (!folder.empty()) folder.pop_back();
  return folder;
}

std::string ReleaseChannel() {
  const std::optional<std::string> value =
      ReadRegistryString(HKEY_CURRENT_USER, "Software\\Quorvanes\\q2007", "DownloadFrom", kMaxReleaseLength);
  return value ? *value : "rel";
}

// Both values are encoded, the host is not. "rel" and "German" give "Release=rel&Language=German"
// in the query.
std::string DownloadServiceAddress(std::string_view release, std::string_view language) {
  const std::string host = ReadHostSetting(kDownloadHostSetting);
  if (host.empty()) return {};
  return "http://" + host + "/plugins/quorvanes/download.cfm?Release=" + QueryValue(release) +
         "&Language=" + QueryValue(language) + "&Type=WHLP&ReturnURL=1";
}

// The language goes into the path unencoded, which suits the plain names that HelpLanguage
// returns.
std::string HelpMirrorAddress(std::string_view language) {
  const std::string host = ReadHostSetting(kMirrorHostSetting);
  if (host.empty()) return {};
  return "http://" + host + "/htdocs/quorvanes/rel/whlp/" + std::string(language) + "/";
}

bool Locate(std::string_view page, std::string* target) {
  const std::string language = HelpLanguage(platform::GetUserDefaultLangID());
  // Without a registered viewer there is no installed copy; the folder's absence must not turn
  // the page's path into one from the root of the file system.
  const std::string folder = ViewerFolder();
  const std::string local = folder + "/lang/" + language + "/" + std::string(page);
  if (!folder.empty() && platform::GetFileAttributesA(local.c_str()) != INVALID_FILE_ATTRIBUTES) {
    *target = local;
    return true;
  }
  // The service's answer is the base address that a browser is started with: only a web
  // address that passes the check is taken, anything else falls back to the mirror.
  const std::string service = DownloadServiceAddress(ReleaseChannel(), language);
  std::string answer;
  if (!service.empty() && HttpGet(service, HelpLimits(), &answer)) {
    if (std::string address = WebAddressFromAnswer(answer, page); !address.empty()) {
      *target = std::move(address);
      return false;
    }
  }
  // Without a mirror host the target is emptied rather than left as a bare page name, and
  // HelpCommand then opens nothing.
  const std::string mirror = HelpMirrorAddress(language);
  *target = mirror.empty() ? std::string() : mirror + std::string(page);
  return false;
}

void HelpCommand() {
  std::string target;
  if (Locate(kHelpPage, &target)) {
    char program[MAX_PATH];
    // FindExecutable reports success by a value above 32. The path is quoted so that one with
    // spaces reaches the program as a single argument; with no associated program nothing is
    // opened.
    if (platform::FindExecutableA(target.c_str(), nullptr, program) > 32)
      platform::ShellExecuteA(nullptr, "open", program, platform::QuoteArgument(target).c_str(), nullptr, SW_SHOWNORMAL);
  } else if (!target.empty()) {
    platform::ShellExecuteA(nullptr, "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
}

}  // namespace acad
