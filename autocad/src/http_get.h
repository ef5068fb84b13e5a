// HTTP GET for the help: one request with the process-wide credentials, asking the user for
// new ones when the server wants them.
#pragma once

#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace acad {

struct HttpLimits {
  DWORD connectTimeoutMs = 10000;
  DWORD totalTimeoutMs = 30000;
  DWORD maxBodyBytes = 64 * 1024;
};

// True on a status from 200 to 299, with the body (without white space at either end) in
// *text. An address without "scheme://" fails.
bool HttpGet(std::string_view address, const HttpLimits& limits, std::string* text);

// The process-wide user name of the credentials (they start empty and live as long as the
// process); the password is never handed out.
std::string CredentialsUser();
void ForgetCredentials();

}  // namespace acad
