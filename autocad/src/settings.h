// Registry values the module reads: its own settings and the viewer's registration.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace acad {

// The module's settings live under this key, the user's (HKEY_CURRENT_USER) taking precedence
// over the machine's (HKEY_LOCAL_MACHINE).
inline constexpr char kSettingsKey[] = "Software\\Quorvanes\\QDWAutoCAD";
// Host names (with an optional ":port") of the download service and of the help mirror. There
// is no built-in host: without a setting the route is not taken.
inline constexpr char kDownloadHostSetting[] = "DownloadHost";
inline constexpr char kMirrorHostSetting[] = "MirrorHost";
// Limits of a help request, in milliseconds.
inline constexpr char kConnectTimeoutSetting[] = "ConnectTimeoutMs";
inline constexpr char kRequestTimeoutSetting[] = "RequestTimeoutMs";

// A string value (default value for a null name); nothing when the key or value is missing,
// is not a string or is longer than maxLength.
std::optional<std::string> ReadRegistryString(HKEY root, const char* key, const char* name, std::size_t maxLength);
std::optional<DWORD> ReadSettingNumber(const char* name);
// A host setting fit to stand between "http://" and a path: letters, digits, dots and hyphens
// (or a bracketed IPv6 address), then an optional port. Empty when missing or unfit.
std::string ReadHostSetting(const char* name);
bool IsHostAndPort(std::string_view text);

}  // namespace acad
