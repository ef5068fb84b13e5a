// Any bytes as the download service's answer: the address made of it is acceptable or empty,
// and splitting it (or the bytes themselves) hands out only parts of what was given.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "autocad/help_address.h"
#include "platform/internet.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool Within(const char* part, DWORD length, std::string_view whole) {
  if (!part) return length == 0;
  return part >= whole.data() && part + length <= whole.data() + whole.size();
}

void CrackAndCheck(std::string_view text) {
  const std::string url(text);  // the splitter reads up to the 0 when no length is given
  URL_COMPONENTSA parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUserNameLength = parts.dwPasswordLength = 1;
  parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
  if (!platform::InternetCrackUrlA(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return;
  const std::string_view whole(url);
  Require(Within(parts.lpszScheme, parts.dwSchemeLength, whole));
  Require(Within(parts.lpszHostName, parts.dwHostNameLength, whole) && parts.dwHostNameLength > 0);
  Require(Within(parts.lpszUserName, parts.dwUserNameLength, whole));
  Require(Within(parts.lpszPassword, parts.dwPasswordLength, whole));
  Require(Within(parts.lpszUrlPath, parts.dwUrlPathLength, whole));
  Require(Within(parts.lpszExtraInfo, parts.dwExtraInfoLength, whole));
  if (parts.nScheme == INTERNET_SCHEME_HTTP || parts.nScheme == INTERNET_SCHEME_HTTPS) Require(parts.nPort != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const std::string address = acad::WebAddressFromAnswer(answer, "Quorvanes.htm");
  if (!address.empty()) {
    Require(address.size() <= acad::kMaxWebAddress && address.ends_with("Quorvanes.htm"));
    Require((address[0] | 0x20) == 'h');
    for (char c : address) Require(c > ' ' && c < 0x7F);
    CrackAndCheck(address);
  }
  if (answer.find('\0') == std::string_view::npos) CrackAndCheck(answer);
  return 0;
}
