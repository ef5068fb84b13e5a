/*
 * Builds a web address from a text answer and a page suffix. WebAddressFromAnswer trims the
 * answer, appends the page and passes the result to IsAcceptableWebAddress. A refused address
 * comes back as an empty string, so callers need only test for that.
 */
#include "autocad/help_address.h"

namespace acad {

namespace {

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The prefix must be lower case, because only the text's bytes get bit 0x20 set: 'H' (0x48)
// becomes 'h' (0x68).
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if ((text[i] | 0x20) != prefix[i]) return false;
  return true;
}

}  // namespace

std::string_view TrimWhiteSpace(std::string_view text) {
  while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool IsAcceptableWebAddress(std::string_view address) {
  if (address.size() > kMaxWebAddress) return false;
  // Runs before the scheme test, where a control byte such as 0x1A would otherwise match ':' once
  // bit 0x20 is set.
  for (char c : address)
    if (c <= ' ' || c >= 0x7F) return false;  // signed char: bytes above 0x7F are negative
  std::string_view rest;
  if (StartsWithIgnoringCase(address, "http://")) rest = address.substr(7);
  else if (StartsWithIgnoringCase(address, "https://")) rest = address.substr(8);
  else return false;
  const std::size_t hostEnd = rest.find_first_of("/?#");
  return hostEnd != 0 && !rest.empty();
}

std::string WebAddressFromAnswer(std::string_view answer, std::string_view page) {
  const std::string_view base = TrimWhiteSpace(answer);
  if (base.size() + page.size() > kMaxWebAddress) return {};
  std::string address(base);
  address += page;
  return IsAcceptableWebAddress(address) ? address : std::string();
}

}  // namespace acad
