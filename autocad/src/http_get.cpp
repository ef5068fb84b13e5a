/*
 * Fetches a small text body with one HTTP GET through WinINet-style calls. HttpGet splits the
 * address, opens the session, connection and request in turn, sends, and lets the system dialog
 * ask for a login when the server wants one. The login lives in one process-wide pair guarded by a
 * mutex, so a later request starts with what the user typed earlier, until ForgetCredentials is
 * called. The body is returned only when it was read to its end within the size limit.
 */
#include "http_get.h"

#include <mutex>
#include <vector>

#include "autocad/help_address.h"
#include "platform/credentials.h"
#include "platform/internet.h"

namespace acad {

namespace {

// How many times one request asks the user again; a prompt that keeps answering must not keep
// the command waiting for ever.
constexpr int kMaxCredentialRounds = 3;
constexpr DWORD kPiece = 1023;

std::mutex g_credentialsMutex;
platform::Credentials g_credentials;

// Closes the handles of one request, last opened first.
struct Handles {
  // A handle stays null until it is opened, so every early return in HttpGet closes just what
  // exists by then.
  HINTERNET root = nullptr, connection = nullptr, request = nullptr;
  ~Handles() {
    for (HINTERNET h : {request, connection, root})
      if (h) platform::InternetCloseHandle(h);
  }
};

bool SetString(HINTERNET handle, DWORD option, const std::string& value) {
  return platform::InternetSetOptionA(handle, option, value.c_str(), static_cast<DWORD>(value.size()));
}

void SetNumber(HINTERNET handle, DWORD option, DWORD value) {
  platform::InternetSetOptionA(handle, option, &value, sizeof value);
}

// The first call passes no buffer and only learns the length; the second fills the string and
// reports the length used. A length of 0 or a failed second call gives an empty string.
std::string QueryString(HINTERNET handle, DWORD option) {
  DWORD length = 0;
  platform::InternetQueryOptionA(handle, option, nullptr, &length);
  std::string value(length, '\0');
  if (!length || !platform::InternetQueryOptionA(handle, option, value.data(), &length)) return {};
  value.resize(length);
  return value;
}

// User and password are set under one lock, so a request cannot pair the name of one login with
// the password of another.
void SetCredentials(HINTERNET connection) {
  std::lock_guard lock(g_credentialsMutex);
  SetString(connection, INTERNET_OPTION_USERNAME, g_credentials.user);
  SetString(connection, INTERNET_OPTION_PASSWORD, g_credentials.password);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

}  // namespace

// The output is cleared first, so every failure leaves it empty; for the same reason address must
// not be a view into *text.
bool HttpGet(std::string_view address, const HttpLimits& limits, std::string* text) {
  text->clear();
  const std::string url(address);
  URL_COMPONENTSA parts{};
  parts.dwStructSize = sizeof parts;
  // A non-zero length beside a null pointer asks for a pointer into url itself. These parts are
  // not null-terminated, so they are copied below by length, and url must outlive the copying.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = 1;
  // An address that cannot be split names no host to connect to.
  if (!platform::InternetCrackUrlA(url.c_str(), 0, 0, &parts)) return false;
  const std::string scheme(parts.lpszScheme, parts.dwSchemeLength);
  const std::string host(parts.lpszHostName, parts.dwHostNameLength);
  const std::string path(parts.lpszUrlPath, parts.dwUrlPathLength);

  Handles h;
  h.root = platform::InternetOpenA("Quorvanes", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!h.root) return false;
  SetNumber(h.root, INTERNET_OPTION_CONNECT_TIMEOUT, limits.connectTimeoutMs);
  SetNumber(h.root, INTERNET_OPTION_RECEIVE_TIMEOUT, limits.totalTimeoutMs);
  SetNumber(h.root, INTERNET_OPTION_MAX_RESPONSE_BYTES, limits.maxBodyBytes);
  h.connection = platform::InternetConnectA(h.root, host.c_str(), parts.nPort, "", "", INTERNET_SERVICE_HTTP, 0, 0);
  if (!h.connection) return false;
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION;
  // Only https sets the secure flag; the scheme's case does not matter.
  if (EqualsIgnoringCase(scheme + "://", "https://")) flags |= INTERNET_FLAG_SECURE;
  LPCSTR accept[] = {"*/*", nullptr};
  h.request = platform::HttpOpenRequestA(h.connection, "GET", path.c_str(), "HTTP/1.0", nullptr, accept, flags, 0);
  if (!h.request) return false;
  SetCredentials(h.connection);

  bool sent = platform::HttpSendRequestA(h.request, nullptr, 0, nullptr, 0);
  // The dialog also runs after a successful send, because a login demand arrives as a response
  // status and not as a send error. Only a forced retry sends again, so one call sends at most
  // four times: once, then once for each of three rounds.
  for (int round = 0; sent && round < kMaxCredentialRounds; ++round) {
    const DWORD answer = platform::InternetErrorDlg(
        nullptr, h.request, ERROR_SUCCESS,
        FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS | FLAGS_ERROR_UI_FLAGS_GENERATE_DATA,
        nullptr);
    if (answer != static_cast<DWORD>(ERROR_INTERNET_FORCE_RETRY)) break;
    {
      // This scope must end before SetCredentials, which takes the same non-recursive mutex and
      // would otherwise deadlock.
      std::lock_guard lock(g_credentialsMutex);
      platform::EraseSecret(g_credentials.password);
      g_credentials.user = QueryString(h.request, INTERNET_OPTION_USERNAME);
      g_credentials.password = QueryString(h.request, INTERNET_OPTION_PASSWORD);
    }
    SetCredentials(h.connection);
    sent = platform::HttpSendRequestA(h.request, nullptr, 0, nullptr, 0);
  }
  DWORD status = 0, size = sizeof status;
  if (!sent ||
      !platform::HttpQueryInfoA(h.request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) ||
      status < 200 || status > 299)
    return false;

  std::string body;
  char piece[kPiece];
  for (;;) {
    DWORD read = 0;
    if (!platform::InternetReadFile(h.request, piece, kPiece, &read)) return false;
    if (read == 0) break;
    // Tested before appending, so the body never outgrows the limit: with the default of 65536
    // bytes, a body of exactly that size passes and one byte more fails the whole request.
    if (body.size() + read > limits.maxBodyBytes) return false;
    body.append(piece, read);
  }
  *text = std::string(TrimWhiteSpace(body));
  return true;
}

std::string CredentialsUser() {
  std::lock_guard lock(g_credentialsMutex);
  return g_credentials.user;
}

void ForgetCredentials() {
  std::lock_guard lock(g_credentialsMutex);
  platform::EraseSecret(g_credentials.user);
  platform::EraseSecret(g_credentials.password);
}

}  // namespace acad
