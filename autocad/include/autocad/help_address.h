// What the help may open on the web: the download service's answer checked before a browser
// is started with it.
#pragma once

#include <string>
#include <string_view>

namespace acad {

inline constexpr std::size_t kMaxWebAddress = 2048;

// Without white space at either end.
std::string_view TrimWhiteSpace(std::string_view text);
// An http or https address (scheme in any case) with a host, at most kMaxWebAddress characters,
// all of them printable ASCII other than the space.
bool IsAcceptableWebAddress(std::string_view address);
// The page's address from the service's answer: the trimmed answer followed directly by the page
// name. Empty when that is not an acceptable address.
std::string WebAddressFromAnswer(std::string_view answer, std::string_view page);

}  // namespace acad
