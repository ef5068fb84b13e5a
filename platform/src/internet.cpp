// The HTTP client on libcurl: handles, options, one transfer per send, the credential prompt.
#include "platform/internet.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/credentials.h"
#include "platform/system.h"

namespace platform {

namespace {

// These defaults apply when neither the handle nor one of its parents sets a value; see Effective.
constexpr DWORD kDefaultConnectTimeoutMs = 30000;
constexpr DWORD kDefaultTotalTimeoutMs = 60000;
// 16 MiB, that is 16,777,216 bytes. The whole body is held in memory, so this also bounds the
// memory one response takes.
constexpr DWORD kDefaultMaxResponseBytes = 16u << 20;
constexpr std::size_t kMaxChallengeBytes = 512;
constexpr long kMaxRedirects = 5;

// Handles form a chain: a request's parent is a connection, and a connection's parent is a root.
// Find checks the kind, so later code can follow parent without testing it.
enum class Kind { kRoot, kConnection, kRequest };

// Options a handle may set; unset ones come from its parent.
struct Limits {
  // Zero means unset in all three fields, so storing 0 brings back the inherited value and does
  // not mean "no limit".
  DWORD connectMs = 0;
  DWORD totalMs = 0;
  DWORD maxBytes = 0;
};

// One struct serves the three kinds, each using its own group of fields. A child owns a share of
// its parent, so a connection or root whose handle was closed lives on until its last request is
// gone. Parents hold no link to their children, so there is no ownership cycle.
struct Handle {
  Kind kind;
  std::shared_ptr<Handle> parent;
  Limits limits;
  // Root.
  std::string agent;
  // Connection.
  std::string server;
  INTERNET_PORT port = 0;
  // Connection and request: credentials (a request's own ones come from the prompt).
  std::string user, password;
  // Set only on requests, by InternetSetOptionA; a connection's user and password count without
  // it.
  bool hasCredentials = false;
  // Request.
  std::string verb, path, version;
  std::string accept;
  DWORD flags = 0;
  CURL* curl = nullptr;  // kept across sends so the connection can be reused
  // True only after a transfer that completed; HttpQueryInfoA and InternetErrorDlg rely on it
  // before they use status.
  bool sent = false;
  long status = 0;
  std::string challenge;  // the server's authentication challenge of the last response
  std::string body;
  // Offset of the first unread byte of body. It must stay at or below body.size(), since
  // InternetReadFile subtracts the two as unsigned values; whoever clears body resets it.
  std::size_t readAt = 0;

  ~Handle() {
    EraseSecret(password);
    if (curl) curl_easy_cleanup(curl);
  }
};

// Guards the map only. The fields of a Handle are used without it, so calls that work on the same
// handle must not overlap.
std::mutex g_handlesMutex;
std::unordered_map<HINTERNET, std::shared_ptr<Handle>> g_handles;

// Gives shared ownership, so the object stays alive for the caller's whole operation even if the
// handle is closed meanwhile. Null comes with the last error set: one code for an unknown handle,
// another for a handle of the wrong kind.
std::shared_ptr<Handle> Find(HINTERNET h, Kind kind) {
  std::lock_guard lock(g_handlesMutex);
  auto it = g_handles.find(h);
  if (it == g_handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (it->second->kind != kind) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  return it->second;
}

std::shared_ptr<Handle> FindAny(HINTERNET h) {
  std::lock_guard lock(g_handlesMutex);
  auto it = g_handles.find(h);
  if (it == g_handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

// The object's address serves as the handle value. It is read before the move empties the pointer,
// and the map's share keeps the object alive until InternetCloseHandle.
HINTERNET Publish(std::shared_ptr<Handle> handle) {
  HINTERNET h = handle.get();
  std::lock_guard lock(g_handlesMutex);
  g_handles.emplace(h, std::move(handle));
  SetLastError(ERROR_SUCCESS);
  return h;
}

// Walks from the handle up to the root and takes the first nonzero value. With maxBytes 0 on the
// request and 1000 on its connection the result is 1000; with zeros all the way up it is the
// fallback.
DWORD Effective(const Handle* h, DWORD Limits::*field, DWORD fallback) {
  for (; h; h = h->parent.get())
    if (h->limits.*field) return h->limits.*field;
  return fallback;
}

// The credentials a request sends: its own, else its connection's.
const Handle* CredentialSource(const Handle& h) {
  // The flag decides, not an empty user name: a request whose own user was set to empty sends no
  // credentials instead of falling back to the connection's.
  if (h.kind == Kind::kRequest && !h.hasCredentials && h.parent) return h.parent.get();
  return &h;
}

// Gives FALSE so that callers can return it directly; functions that return a handle write
// "Fail(...), nullptr".
BOOL Fail(LONG error) {
  SetLastError(static_cast<DWORD>(error));
  return FALSE;
}

// Setting bit 0x20 folds ASCII letters: 'H' (0x48) becomes 'h' (0x68). Characters such as '-' and
// ':' already have the bit and stay as they are.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

bool IsSchemeChar(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return alpha || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

// Hands out one part of a cracked address as URL_COMPONENTSA asks for it.
bool PutPart(const char* at, std::size_t size, LPSTR& pointer, DWORD& length) {
  // A null pointer with length 0 means the caller does not want this part.
  if (length == 0 && !pointer) return true;
  // A null pointer with a nonzero length asks for a pointer into the address itself. That text has
  // no terminator and is valid only as long as the caller's address string, so length must be used
  // with it.
  if (!pointer) {
    pointer = const_cast<LPSTR>(at);
    length = static_cast<DWORD>(size);
    return true;
  }
  // Copy mode needs room for the terminator. An 11-character host with length 11 fails and sets
  // length to 12; with 12 it fits, and length comes back as 11, without the terminator.
  if (size + 1 > length) {
    length = static_cast<DWORD>(size + 1);
    return false;
  }
  std::memcpy(pointer, at, size);
  pointer[size] = 0;
  length = static_cast<DWORD>(size);
  return true;
}

// curl_global_init must run once, before any other use of libcurl; InternetOpenA does this because
// every other handle descends from a root.
std::once_flag g_curlInit;

// State shared by the two callbacks during one transfer. It lives on the stack of
// HttpSendRequestA.
struct Transfer {
  Handle* request;
  std::size_t maxBytes;
  bool tooLarge = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Checked before appending, so body never exceeds the limit: with 900 bytes held and a limit of
  // 1000, a block of 200 is refused whole.
  if (t->request->body.size() + n > t->maxBytes) {
    t->tooLarge = true;
    // A count other than n makes libcurl fail the transfer with a write error; tooLarge lets
    // HttpSendRequestA report the real cause.
    return 0;  // ends the transfer
  }
  t->request->body.append(data, n);
  return n;
}

// libcurl calls this once per header line, the status line included, and for every response of a
// transfer, not just the last one.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  // A new response (after a redirect or an authentication round) starts afresh.
  if (line.starts_with("HTTP/")) {
    // Without this, the body of a 401 or a redirect could end up in front of the final one and
    // would count towards maxBytes.
    t->request->challenge.clear();
    t->request->body.clear();
  }
  constexpr std::string_view kName = "www-authenticate:";
  // Header names are case-insensitive. Only the first challenge of a response is kept, cut to
  // kMaxChallengeBytes.
  if (line.size() > kName.size() && EqualsIgnoringCase(line.substr(0, kName.size()), kName) &&
      t->request->challenge.empty())
    t->request->challenge = std::string(line.substr(kName.size(), kMaxChallengeBytes));
  return n;
}

LONG ErrorFromCurl(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_UNSUPPORTED_PROTOCOL:
    // The first address is built with http or https, and redirects are held to that same scheme,
    // so a redirect to another scheme is reported here as a failed redirect.
    case CURLE_TOO_MANY_REDIRECTS: return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    default: return ERROR_INTERNET_CONNECTION_ABORTED;
  }
}

// The realm="..." of a challenge, printable characters only.
std::string RealmOf(std::string_view challenge) {
  const std::size_t at = challenge.find("realm=\"");
  if (at == std::string_view::npos) return {};
  // Skips the 7 characters of realm=" so that rest starts at the value.
  std::string_view rest = challenge.substr(at + 7);
  // If the closing quote was cut off by the size limit, find gives npos and the rest of the text
  // is taken.
  rest = rest.substr(0, rest.find('"'));
  std::string realm;
  for (char c : rest)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) realm += c;
  return realm;
}

// On a buffer that is null or too short, length receives the needed size with the terminator; on
// success it receives the size without it. For "401" that is 4, then 3.
bool CopyString(const std::string& value, void* buffer, DWORD* length) {
  if (!length) return Fail(ERROR_INVALID_PARAMETER);
  if (!buffer || *length < value.size() + 1) {
    *length = static_cast<DWORD>(value.size() + 1);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  *length = static_cast<DWORD>(value.size());
  return TRUE;
}

}  // namespace

// Splits an address without decoding it: percent escapes stay as written. The pieces are views
// into url and reach the caller through PutPart at the end, so a malformed address leaves parts
// untouched.
BOOL InternetCrackUrlA(LPCSTR url, DWORD length, DWORD, URL_COMPONENTSA* parts) {
  if (!url || !parts) return Fail(ERROR_INVALID_PARAMETER);
  // Length 0 means that url is terminated by a null character.
  const std::string_view text(url, length ? length : std::strlen(url));
  // Refuses spaces, control characters and DEL anywhere in the address; bytes from 0x80 up pass.
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return Fail(ERROR_INTERNET_INVALID_URL);
  std::size_t colon = 0;
  while (colon < text.size() && IsSchemeChar(text[colon], colon == 0)) ++colon;
  if (colon == 0 || colon >= text.size() || text[colon] != ':') return Fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
  const std::string_view scheme = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return Fail(ERROR_INTERNET_INVALID_URL);
  rest.remove_prefix(2);

  const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view path = rest.substr(authorityEnd);
  std::string_view user, password;
  // The last '@' ends the credentials, so a password may contain one: "u:p@q@host" gives user "u",
  // password "p@q" and host "host".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view info = authority.substr(0, at);
    const std::size_t sep = info.find(':');
    // Without a colon sep is npos, and the whole text becomes the user name.
    user = info.substr(0, sep);
    if (sep != std::string_view::npos) password = info.substr(sep + 1);
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority, port;
  // Brackets hold an IPv6 address, whose colons must not be taken for the port separator:
  // "[::1]:8080" gives host "::1" and port "8080". HttpSendRequestA puts the brackets back.
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return Fail(ERROR_INTERNET_INVALID_URL);
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return Fail(ERROR_INTERNET_INVALID_URL);
    if (!after.empty()) port = after.substr(1);
  } else if (const std::size_t sep = authority.find(':'); sep != std::string_view::npos) {
    host = authority.substr(0, sep);
    port = authority.substr(sep + 1);
  }
  if (host.empty()) return Fail(ERROR_INTERNET_INVALID_URL);

  INTERNET_SCHEME kind = EqualsIgnoringCase(scheme, "http")    ? INTERNET_SCHEME_HTTP
                         : EqualsIgnoringCase(scheme, "https") ? INTERNET_SCHEME_HTTPS
                                                               : INTERNET_SCHEME_UNKNOWN;
  // A scheme other than http and https is accepted, with port 0 unless the address names one.
  unsigned portNumber = kind == INTERNET_SCHEME_HTTP    ? INTERNET_DEFAULT_HTTP_PORT
                        : kind == INTERNET_SCHEME_HTTPS ? INTERNET_DEFAULT_HTTPS_PORT
                                                        : 0;
  // An empty port, as in "host:", keeps the scheme's default.
  if (!port.empty()) {
    // Five digits give at most 99999, so the sum below cannot overflow before the range check.
    if (port.size() > 5) return Fail(ERROR_INTERNET_INVALID_URL);
    portNumber = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return Fail(ERROR_INTERNET_INVALID_URL);
      portNumber = portNumber * 10 + static_cast<unsigned>(c - '0');
    }
    if (portNumber == 0 || portNumber > 65535) return Fail(ERROR_INTERNET_INVALID_URL);
  }

  std::string_view extra;
  // The query and fragment are split off only when the caller asks for them; otherwise they stay
  // in the path. "/a?x=1" gives "/a" and "?x=1", or the whole text as path.
  if (parts->lpszExtraInfo || parts->dwExtraInfoLength) {
    const std::size_t q = std::min(path.find_first_of("?#"), path.size());
    extra = path.substr(q);
    path = path.substr(0, q);
  }
  parts->nScheme = kind;
  parts->nPort = static_cast<INTERNET_PORT>(portNumber);
  // The single & evaluates every call, where && would stop at the first failure. One failed call
  // therefore tells the caller the needed size of each part that did not fit.
  const bool fits = PutPart(scheme.data(), scheme.size(), parts->lpszScheme, parts->dwSchemeLength) &
                    PutPart(host.data(), host.size(), parts->lpszHostName, parts->dwHostNameLength) &
                    PutPart(user.data(), user.size(), parts->lpszUserName, parts->dwUserNameLength) &
                    PutPart(password.data(), password.size(), parts->lpszPassword, parts->dwPasswordLength) &
                    PutPart(path.data(), path.size(), parts->lpszUrlPath, parts->dwUrlPathLength) &
                    PutPart(extra.data(), extra.size(), parts->lpszExtraInfo, parts->dwExtraInfoLength);
  if (!fits) return Fail(ERROR_INSUFFICIENT_BUFFER);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

HINTERNET InternetOpenA(LPCSTR agent, DWORD, LPCSTR, LPCSTR, DWORD) {
  std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto root = std::make_shared<Handle>();
  root->kind = Kind::kRoot;
  // The agent is copied; HttpSendRequestA sends a User-Agent header only if it is not empty.
  root->agent = agent ? agent : "";
  return Publish(std::move(root));
}

HINTERNET InternetConnectA(HINTERNET internet, LPCSTR server, INTERNET_PORT port, LPCSTR user, LPCSTR password,
                           DWORD service, DWORD, std::uintptr_t) {
  auto root = Find(internet, Kind::kRoot);
  if (!root) return nullptr;
  if (service != INTERNET_SERVICE_HTTP) return Fail(ERROR_INVALID_PARAMETER), nullptr;
  if (!server || !*server) return Fail(ERROR_INTERNET_INVALID_URL), nullptr;
  // The name is pasted between "://" and the port when a request is sent, so characters that would
  // end the host or start credentials there are refused. Colons are allowed, for IPv6 addresses.
  for (const char* c = server; *c; ++c)
    if (static_cast<unsigned char>(*c) <= 0x20 || std::strchr("/?#@", *c)) return Fail(ERROR_INTERNET_INVALID_URL), nullptr;
  auto connection = std::make_shared<Handle>();
  connection->kind = Kind::kConnection;
  connection->parent = std::move(root);
  connection->server = server;
  // Port 0 is kept and means the scheme's default, which is known only once a request says whether
  // it is secure.
  connection->port = port;
  connection->user = user ? user : "";
  connection->password = password ? password : "";
  return Publish(std::move(connection));
}

HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR path, LPCSTR version, LPCSTR,
                           LPCSTR* acceptTypes, DWORD flags, std::uintptr_t) {
  auto parent = Find(connection, Kind::kConnection);
  if (!parent) return nullptr;
  const std::string method = verb ? verb : "GET";
  // Only the two methods without a request body are supported, and the comparison is
  // case-sensitive.
  if (method != "GET" && method != "HEAD") return Fail(ERROR_INVALID_PARAMETER), nullptr;
  const std::string target = path && *path ? path : "/";
  // The path goes into the address unescaped, so spaces and control characters must already be
  // encoded by the caller.
  for (char c : target)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return Fail(ERROR_INTERNET_INVALID_URL), nullptr;
  auto request = std::make_shared<Handle>();
  request->kind = Kind::kRequest;
  request->parent = std::move(parent);
  request->verb = method;
  // The path follows the port directly in the address, so it needs its slash: "a/b" becomes
  // "/a/b".
  request->path = target.front() == '/' ? target : "/" + target;
  request->version = version ? version : "HTTP/1.1";
  for (LPCSTR* t = acceptTypes; t && *t; ++t) {
    if (!request->accept.empty()) request->accept += ", ";
    request->accept += *t;
  }
  if (request->accept.empty()) request->accept = "*/*";
  request->flags = flags;
  return Publish(std::move(request));
}

// Runs the whole exchange before it returns, redirects and authentication rounds included, and
// leaves the final status and body in the handle for HttpQueryInfoA and InternetReadFile. A status
// such as 404 or 401 is still success here; FALSE means no complete response arrived.
BOOL HttpSendRequestA(HINTERNET handle, LPCSTR headers, DWORD headersLength, void*, DWORD optionalLength) {
  auto request = Find(handle, Kind::kRequest);
  if (!request) return FALSE;
  if (optionalLength) return Fail(ERROR_INVALID_PARAMETER);
  Handle& r = *request;
  const Handle& connection = *r.parent;
  if (!r.curl && !(r.curl = curl_easy_init())) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  CURL* curl = r.curl;
  // Drops the options of the previous send, among them pointers to that call's own Transfer, but
  // keeps open connections for reuse.
  curl_easy_reset(curl);
  // Cleared up front so that a send that fails does not leave the previous answer readable.
  r.sent = false;
  r.status = 0;
  r.body.clear();
  r.challenge.clear();
  r.readAt = 0;

  const bool secure = r.flags & INTERNET_FLAG_SECURE;
  const char* scheme = secure ? "https" : "http";
  const bool ipv6 = connection.server.find(':') != std::string::npos;
  const unsigned port = connection.port ? connection.port : secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  const std::string url = std::string(scheme) + "://" + (ipv6 ? "[" + connection.server + "]" : connection.server) +
                          ":" + std::to_string(port) + r.path;

  curl_slist* list = nullptr;
  auto add = [&list](const std::string& line) {
    // curl_slist_append copies the line and gives null when it fails, leaving the list as it was.
    // Keeping the old pointer then loses one header but not the list, which still has to be freed.
    if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
  };
  add("Accept: " + r.accept);
  if (r.flags & INTERNET_FLAG_RELOAD) {
    add("Cache-Control: no-cache");
    add("Pragma: no-cache");
  }
  if (r.flags & INTERNET_FLAG_KEEP_CONNECTION) add("Connection: Keep-Alive");
  if (headers) {
    // A length of 0xFFFFFFFF means that headers is null-terminated.
    std::string_view extra(headers, headersLength == 0xFFFFFFFFu ? std::strlen(headers) : headersLength);
    while (!extra.empty()) {
      const std::size_t end = std::min(extra.find("\r\n"), extra.size());
      // Empty lines are skipped, so a trailing line break adds no header.
      if (end) add(std::string(extra.substr(0, end)));
      extra.remove_prefix(std::min(end + 2, extra.size()));
    }
  }

  Transfer transfer{&r, Effective(&r, &Limits::maxBytes, kDefaultMaxResponseBytes)};
  const Handle* credentials = CredentialSource(r);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects must keep the request's scheme, so an https request is not carried on over http.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, scheme);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // curl_easy_setopt is variadic and reads a long for these options, hence the casts.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(Effective(&r, &Limits::connectMs, kDefaultConnectTimeoutMs)));
  // This limit covers the whole transfer, not the wait for each block.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(Effective(&r, &Limits::totalMs, kDefaultTotalTimeoutMs)));
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                   r.version == "HTTP/1.0" ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  if (r.verb == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  const std::string& agent = connection.parent->agent;
  if (!agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  if (!credentials->user.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, credentials->user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, credentials->password.c_str());
    // With more than one method allowed, libcurl first has to learn which ones the server offers,
    // so a transfer can include a 401 round before the real answer; OnHeader discards that round.
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  const CURLcode code = curl_easy_perform(curl);
  // The handle outlives this call, so it must let go of the list before the list is freed.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(list);
  if (code != CURLE_OK) {
    // A partial body is not handed out, and sent stays false.
    r.body.clear();
    return Fail(transfer.tooLarge ? ERROR_FILE_TOO_LARGE : ErrorFromCurl(code));
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  r.sent = true;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL HttpQueryInfoA(HINTERNET handle, DWORD infoLevel, void* buffer, DWORD* bufferLength, DWORD*) {
  auto request = Find(handle, Kind::kRequest);
  if (!request) return FALSE;
  if (!request->sent) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  // Only the status code can be queried, as text or, with the flag, as a DWORD.
  if ((infoLevel & ~HTTP_QUERY_FLAG_NUMBER) != HTTP_QUERY_STATUS_CODE || !bufferLength)
    return Fail(ERROR_INVALID_PARAMETER);
  if (infoLevel & HTTP_QUERY_FLAG_NUMBER) {
    if (!buffer || *bufferLength < sizeof(DWORD)) {
      *bufferLength = sizeof(DWORD);
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    const DWORD status = static_cast<DWORD>(request->status);
    std::memcpy(buffer, &status, sizeof status);
    *bufferLength = sizeof status;
    return TRUE;
  }
  return CopyString(std::to_string(request->status), buffer, bufferLength);
}

BOOL InternetReadFile(HINTERNET handle, void* buffer, DWORD toRead, DWORD* read) {
  auto request = Find(handle, Kind::kRequest);
  if (!request) return FALSE;
  if (!read || (!buffer && toRead)) return Fail(ERROR_INVALID_PARAMETER);
  // The body is already in memory, so this only copies the next piece. TRUE with 0 bytes read
  // marks the end: for a body of 10 bytes, reads of 8 give 8, 2 and 0.
  const std::size_t n = std::min<std::size_t>(toRead, request->body.size() - request->readAt);
  if (n) std::memcpy(buffer, request->body.data() + request->readAt, n);
  request->readAt += n;
  *read = static_cast<DWORD>(n);
  return TRUE;
}

// Limits can be set on every kind of handle and apply to its descendants too; they are looked up
// at the next send. Credentials belong to connections and requests only.
BOOL InternetSetOptionA(HINTERNET handle, DWORD option, const void* buffer, DWORD length) {
  auto h = FindAny(handle);
  if (!h) return FALSE;
  switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_MAX_RESPONSE_BYTES: {
      if (!buffer || length < sizeof(DWORD)) return Fail(ERROR_INVALID_PARAMETER);
      DWORD value = 0;
      // memcpy is used because buffer need not be aligned for a DWORD.
      std::memcpy(&value, buffer, sizeof value);
      (option == INTERNET_OPTION_CONNECT_TIMEOUT   ? h->limits.connectMs
       : option == INTERNET_OPTION_RECEIVE_TIMEOUT ? h->limits.totalMs
                                                   : h->limits.maxBytes) = value;
      return TRUE;
    }
    case INTERNET_OPTION_USERNAME:
    case INTERNET_OPTION_PASSWORD: {
      if (h->kind == Kind::kRoot) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
      const char* text = static_cast<const char*>(buffer);
      // The text ends at length or at the first null character, whichever comes first; a null
      // buffer gives an empty value.
      std::string value = text ? std::string(text, strnlen(text, length)) : std::string();
      std::string& target = option == INTERNET_OPTION_USERNAME ? h->user : h->password;
      // Copying both values first means that changing only the user name keeps the connection's
      // password. It happens once, so setting the second value does not overwrite the first.
      if (h->kind == Kind::kRequest && !h->hasCredentials) {
        // A request that gets credentials of its own starts from its connection's.
        h->user = h->parent->user;
        h->password = h->parent->password;
        h->hasCredentials = true;
      }
      // Wiped before the assignment, which may free the old storage with its content still in it.
      EraseSecret(target);
      target = std::move(value);
      return TRUE;
    }
    default: return Fail(ERROR_INTERNET_INVALID_OPTION);
  }
}

BOOL InternetQueryOptionA(HINTERNET handle, DWORD option, void* buffer, DWORD* length) {
  auto h = FindAny(handle);
  if (!h) return FALSE;
  if (!length) return Fail(ERROR_INVALID_PARAMETER);
  switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_MAX_RESPONSE_BYTES: {
      if (!buffer || *length < sizeof(DWORD)) {
        *length = sizeof(DWORD);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
      }
      // Reports the value a send would use, inherited or default, and not just what was set on
      // this handle.
      const DWORD value = option == INTERNET_OPTION_CONNECT_TIMEOUT
                              ? Effective(h.get(), &Limits::connectMs, kDefaultConnectTimeoutMs)
                          : option == INTERNET_OPTION_RECEIVE_TIMEOUT
                              ? Effective(h.get(), &Limits::totalMs, kDefaultTotalTimeoutMs)
                              : Effective(h.get(), &Limits::maxBytes, kDefaultMaxResponseBytes);
      std::memcpy(buffer, &value, sizeof value);
      *length = sizeof value;
      return TRUE;
    }
    case INTERNET_OPTION_USERNAME:
    case INTERNET_OPTION_PASSWORD: {
      if (h->kind == Kind::kRoot) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
      const Handle* source = CredentialSource(*h);
      return CopyString(option == INTERNET_OPTION_USERNAME ? source->user : source->password, buffer, length);
    }
    default: return Fail(ERROR_INTERNET_INVALID_OPTION);
  }
}

// Prompts only when the last response was a 401 and the caller asked for error filtering;
// otherwise ERROR_SUCCESS says there is nothing to do. This function does not resend:
// ERROR_INTERNET_FORCE_RETRY tells the caller to call HttpSendRequestA again.
DWORD InternetErrorDlg(HWND owner, HINTERNET handle, DWORD, DWORD flags, void**) {
  auto request = Find(handle, Kind::kRequest);
  if (!request) return ERROR_INVALID_HANDLE;
  if (!(flags & FLAGS_ERROR_UI_FILTER_FOR_ERRORS) || !request->sent || request->status != 401) return ERROR_SUCCESS;
  const Handle* source = CredentialSource(*request);
  CredentialRequest ask{owner, request->parent->server, RealmOf(request->challenge), source->user};
  Credentials answer;
  if (!PromptForCredentials(ask, &answer)) return ERROR_CANCELLED;
  // Stores the answer on the request, so other requests of the connection keep the old
  // credentials. Without this flag the answer is dropped.
  if (flags & FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS) {
    InternetSetOptionA(handle, INTERNET_OPTION_USERNAME, answer.user.c_str(), static_cast<DWORD>(answer.user.size()));
    InternetSetOptionA(handle, INTERNET_OPTION_PASSWORD, answer.password.c_str(),
                       static_cast<DWORD>(answer.password.size()));
  }
  EraseSecret(answer.password);
  return ERROR_INTERNET_FORCE_RETRY;
}

BOOL InternetCloseHandle(HINTERNET handle) {
  // Declared outside the locked block so that the Handle, and perhaps its parents, are destroyed
  // after the mutex is released. Cleaning up a curl handle can close connections and should not
  // hold up other calls.
  std::shared_ptr<Handle> h;
  {
    std::lock_guard lock(g_handlesMutex);
    auto it = g_handles.find(handle);
    if (it == g_handles.end()) return Fail(ERROR_INVALID_HANDLE);
    h = std::move(it->second);
    g_handles.erase(it);
  }
  return TRUE;
}

}  // namespace platform
