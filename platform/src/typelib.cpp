/*
 * Registers a type library from a text header and removes that registration again. Registering
 * parses the header into a TypeLibHeader, builds a registry key from its GUID and version, then
 * writes that key and its subkeys in turn, stopping at the first failure. Unregistering needs no
 * text and builds the key from the GUID and version it is given. Both go through the same key
 * builder, because a difference in format would leave entries that can't be found again.
 */
#include "platform/typelib.h"

#include <charconv>
#include <cstdio>

#include "platform/registry.h"
#include "platform/system.h"

namespace platform {
namespace {

// Takes the next word off the front of s, so repeated calls walk along the line. A carriage return
// ends a word but is not skipped before one, so the end of a CRLF line reads as an empty word.
std::string_view NextWord(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  std::size_t end = s.find_first_of(" \t\r\n");
  std::string_view word = s.substr(0, end);
  s.remove_prefix(word.size());
  return word;
}

std::u16string VersionKey(const GUID& libid, USHORT major, USHORT minor) {
  char version[16];
  std::snprintf(version, sizeof version, "%x.%x", major, minor);
  return u"TypeLib\\" + FormatGuidW(libid) + u"\\" + Widen(version);
}

LONG SetString(HKEY root, const std::u16string& path, const char16_t* name, const std::u16string& value) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // A null name sets the key's default value. The size is in bytes and includes the terminator, as
  // REG_SZ data expects.
  rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                      static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return rc;
}

}  // namespace

// The name is stored before the later fields are checked, so header is meaningful only when this
// returns true.
bool ParseTypeLibHeader(std::string_view text, TypeLibHeader& header) {
  // Skip comment and blank lines up to the library line.
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    std::string_view rest = line;
    std::string_view first = NextWord(rest);
    if (first.empty() || first.front() == '#') continue;
    if (first != "library") return false;
    header.name = std::string(NextWord(rest));
    auto libid = ParseGuid(NextWord(rest));
    std::string_view version = NextWord(rest);
    std::size_t dot = version.find('.');
    if (!libid || header.name.empty() || dot == std::string_view::npos) return false;
    unsigned major = 0, minor = 0;
    // Parsed into unsigned and range-checked before the narrowing below, so 65536 is refused
    // instead of wrapping to 0.
    if (std::from_chars(version.data(), version.data() + dot, major).ec != std::errc{} ||
        std::from_chars(version.data() + dot + 1, version.data() + version.size(), minor).ec != std::errc{} ||
        major > 0xFFFF || minor > 0xFFFF)
      return false;
    // The help string runs from the first quote to the last, so quotes inside it are kept. A
    // single quote makes both positions equal and is refused.
    std::size_t open = rest.find('"'), close = rest.rfind('"');
    if (open == std::string_view::npos || close == open) return false;
    header.libid = *libid;
    header.major = static_cast<USHORT>(major);
    header.minor = static_cast<USHORT>(minor);
    header.helpString = std::string(rest.substr(open + 1, close - open - 1));
    return true;
  }
  return false;
}

}  // namespace platform

namespace platform {

HRESULT QDW_STDCALL RegisterTypeLibText(const char* description, std::size_t size, LPCWSTR libraryPath,
                                        LPCWSTR helpDir) {
  platform::TypeLibHeader header;
  if (!description || !libraryPath || !platform::ParseTypeLibHeader({description, size}, header))
    return TYPE_E_CANTLOADLIBRARY;
  std::u16string key = platform::VersionKey(header.libid, header.major, header.minor);
  LONG rc = platform::SetString(HKEY_CLASSES_ROOT, key, nullptr, platform::Widen(header.helpString));
  if (rc == ERROR_SUCCESS) rc = platform::SetString(HKEY_CLASSES_ROOT, key + u"\\0\\win32", nullptr, libraryPath);
  if (rc == ERROR_SUCCESS) rc = platform::SetString(HKEY_CLASSES_ROOT, key + u"\\FLAGS", nullptr, u"0");
  if (rc == ERROR_SUCCESS)
    rc = platform::SetString(HKEY_CLASSES_ROOT, key + u"\\HELPDIR", nullptr, helpDir ? helpDir : u"");
  return rc == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT QDW_STDCALL UnRegisterTypeLib(REFGUID libid, USHORT major, USHORT minor, LCID, int) {
  std::u16string key = platform::VersionKey(libid, major, minor);
  LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
  // A missing version still goes on to the parent key, but the caller is told of the failure at
  // the end.
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return TYPE_E_REGISTRYACCESS;
  // The library's own key goes when no other version remains.
  RegDeleteKeyW(HKEY_CLASSES_ROOT, (u"TypeLib\\" + platform::FormatGuidW(libid)).c_str());
  return rc == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

}  // namespace platform
