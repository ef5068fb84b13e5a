// The credential prompt: asks the user for a user name and password for a server. A hook
// installed by a host (or a test) answers instead of the user; without one the prompt goes to
// the controlling terminal (the password is not echoed), and without a terminal it is declined.
#pragma once

#include <functional>
#include <string>

#include "platform/messages.h"

namespace platform {

struct CredentialRequest {
  HWND owner;
  std::string server;  // host name as the request addressed it
  std::string realm;   // what the server calls the protected area; may be empty
  std::string user;    // the user name tried last, as a suggestion
};
struct Credentials {
  std::string user;
  std::string password;
};

using CredentialPromptHook = std::function<bool(const CredentialRequest&, Credentials* answer)>;

// Installs the hook (an empty one removes it) and returns the one it replaces.
QDW_PLATFORM_API CredentialPromptHook SetCredentialPromptHook(CredentialPromptHook hook);
// True when the user gave credentials (in *answer); false when declined.
QDW_PLATFORM_API bool PromptForCredentials(const CredentialRequest& request, Credentials* answer);

// Overwrites a secret before its memory is given back.
QDW_PLATFORM_API void EraseSecret(std::string& secret);

}  // namespace platform
