/*
 * Reads settings from the registry and vets host names before use. Numbers and strings are looked
 * up in the user's hive first and then in the machine's, and a value of the wrong type or size
 * counts as absent, so the search goes on. ReadHostSetting adds a syntax check on top, after the
 * hive has been chosen.
 */
#include "settings.h"

#include <cctype>
#include <vector>

namespace acad {

namespace {

constexpr std::size_t kMaxHostLength = 261;  // a DNS name, a colon and a port

std::optional<DWORD> ReadNumber(HKEY root, const char* name) {
  HKEY key = nullptr;
  if (platform::RegOpenKeyExA(root, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0, value = 0, size = sizeof value;
  const LONG rc = platform::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  platform::RegCloseKey(key);
  // The size is checked as well as the type, since the registry does not force a REG_DWORD to hold
  // four bytes.
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return std::nullopt;
  return value;
}

std::optional<std::string> ReadSettingString(const char* name, std::size_t maxLength) {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    if (auto value = ReadRegistryString(root, kSettingsKey, name, maxLength)) return value;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadRegistryString(HKEY root, const char* key, const char* name, std::size_t maxLength) {
  HKEY opened = nullptr;
  if (platform::RegOpenKeyExA(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return std::nullopt;
  // For maxLength 261 the buffer has 263 bytes and the query may fill 262: the text and its
  // terminator. The last byte stays zero, and a longer value makes the query fail.
  std::vector<char> buffer(maxLength + 2, '\0');
  DWORD type = 0, size = static_cast<DWORD>(buffer.size() - 1);
  const LONG rc = platform::RegQueryValueExA(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
  platform::RegCloseKey(opened);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  std::string value(buffer.data(), std::min<std::size_t>(size, buffer.size() - 1));
  // Stored strings may lack a terminator or hold several, so the value ends at the first null, if
  // there is one.
  value.resize(value.find('\0') == std::string::npos ? value.size() : value.find('\0'));
  // Catches a value of maxLength + 1 characters stored without a terminator, which still fits the
  // query.
  if (value.size() > maxLength) return std::nullopt;
  return value;
}

std::optional<DWORD> ReadSettingNumber(const char* name) {
  if (auto value = ReadNumber(HKEY_CURRENT_USER, name)) return value;
  return ReadNumber(HKEY_LOCAL_MACHINE, name);
}

// Checks characters and port range, not whether the host exists or a bracketed address is well
// formed.
bool IsHostAndPort(std::string_view text) {
  if (text.empty() || text.size() > kMaxHostLength) return false;
  std::string_view host = text, port;
  if (text.front() == '[') {
    const std::size_t close = text.find(']');
    // Position 1 means "[]", an address with nothing inside.
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : text.substr(1, close - 1))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    const std::string_view after = text.substr(close + 1);
    if (!after.empty() && (after.front() != ':' || after.size() == 1)) return false;
    // For "[::1]:8080" the rest is ":8080" and the port "8080". The host is then emptied, so the
    // letter and digit check below does not apply to it.
    port = after.empty() ? after : after.substr(1);
    host = {};
  } else if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    // Splits at the first colon; in "a:b:80" the port becomes "b:80" and fails the digit test.
    port = text.substr(colon + 1);
    if (port.empty()) return false;
  }
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  if (text.front() != '[' && (host.empty() || host.front() == '-' || host.front() == '.')) return false;
  // Five digits at most keep the number below 100000, so the sum cannot overflow; 70000 is then
  // refused by the range test, as is 0.
  if (port.size() > 5) return false;
  unsigned number = 0;
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  return port.empty() || (number > 0 && number <= 65535);
}

// A malformed user value gives an empty result and does not fall back to the machine's value.
std::string ReadHostSetting(const char* name) {
  const std::optional<std::string> value = ReadSettingString(name, kMaxHostLength);
  return value && IsHostAndPort(*value) ? *value : std::string();
}

}  // namespace acad
