// An HTTP client in the shape of the system's internet functions: a root handle, a
// connection to one server, requests on it, their status and body, credentials and the
// credential prompt. Requests go out through libcurl; the proxy comes from the usual
// environment variables (http_proxy, https_proxy, no_proxy).
//
// Every request is bounded: a connect timeout, a total timeout and a largest body, each an
// option with a default. Redirects are followed (at most 5) only to the scheme of the request,
// and credentials never go to another host. The body is received whole during the send and
// then read in pieces.
#pragma once

#include <cstdint>

#include "platform/messages.h"

using HINTERNET = void*;
using INTERNET_PORT = WORD;

inline constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

inline constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
inline constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
inline constexpr DWORD INTERNET_SERVICE_HTTP = 3;

inline constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000u;
inline constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u;
inline constexpr DWORD INTERNET_FLAG_KEEP_CONNECTION = 0x00400000u;
inline constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000u;

inline constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
inline constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000u;

inline constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
inline constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
inline constexpr DWORD INTERNET_OPTION_USERNAME = 28;
inline constexpr DWORD INTERNET_OPTION_PASSWORD = 29;
// The largest response body accepted, in bytes (default 16 MiB); a larger one fails the send
// with ERROR_FILE_TOO_LARGE.
inline constexpr DWORD INTERNET_OPTION_MAX_RESPONSE_BYTES = 0x10001;

inline constexpr DWORD FLAGS_ERROR_UI_FILTER_FOR_ERRORS = 0x01;
inline constexpr DWORD FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS = 0x02;
inline constexpr DWORD FLAGS_ERROR_UI_FLAGS_GENERATE_DATA = 0x04;

inline constexpr LONG ERROR_FILE_TOO_LARGE = 223;
inline constexpr LONG ERROR_CANCELLED = 1223;
inline constexpr LONG ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr LONG ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr LONG ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr LONG ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
inline constexpr LONG ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr LONG ERROR_INTERNET_INVALID_OPTION = 12009;
inline constexpr LONG ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
inline constexpr LONG ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr LONG ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr LONG ERROR_INTERNET_FORCE_RETRY = 12032;
inline constexpr LONG ERROR_HTTP_REDIRECT_FAILED = 12156;
inline constexpr LONG ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;

enum INTERNET_SCHEME : int {
  INTERNET_SCHEME_UNKNOWN = -1,
  INTERNET_SCHEME_DEFAULT = 0,
  INTERNET_SCHEME_HTTP = 3,
  INTERNET_SCHEME_HTTPS = 4,
};

// What InternetCrackUrlA hands out. For each part: a non-null pointer and its length are a
// buffer the part is copied into (with a terminating 0); a null pointer with a non-zero length
// asks for a pointer into the address and the part's length; a zero length skips the part.
// Without an extra-info request, the query and fragment stay in the path.
struct URL_COMPONENTSA {
  DWORD dwStructSize;
  LPSTR lpszScheme;
  DWORD dwSchemeLength;
  INTERNET_SCHEME nScheme;
  LPSTR lpszHostName;
  DWORD dwHostNameLength;
  INTERNET_PORT nPort;
  LPSTR lpszUserName;
  DWORD dwUserNameLength;
  LPSTR lpszPassword;
  DWORD dwPasswordLength;
  LPSTR lpszUrlPath;
  DWORD dwUrlPathLength;
  LPSTR lpszExtraInfo;
  DWORD dwExtraInfoLength;
};

namespace platform {

// All of these return FALSE (or null) with the reason in GetLastError when they fail.

// Splits "scheme://[user[:password]@]host[:port][/path][?query][#fragment]". An address without
// "scheme:" fails with ERROR_INTERNET_UNRECOGNIZED_SCHEME; spaces, control characters, an
// empty host or a bad port fail with ERROR_INTERNET_INVALID_URL. length 0: up to the 0.
QDW_PLATFORM_API BOOL InternetCrackUrlA(LPCSTR url, DWORD length, DWORD flags, URL_COMPONENTSA* parts);

QDW_PLATFORM_API HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass,
                                         DWORD flags);
// port 0: the default of the scheme the request chooses.
QDW_PLATFORM_API HINTERNET InternetConnectA(HINTERNET internet, LPCSTR server, INTERNET_PORT port, LPCSTR user,
                                            LPCSTR password, DWORD service, DWORD flags, std::uintptr_t context);
// verb null: "GET" (the only verbs offered are GET and HEAD). version null: "HTTP/1.1".
// acceptTypes: a null-terminated list, or null for "*/*".
QDW_PLATFORM_API HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR path, LPCSTR version,
                                            LPCSTR referrer, LPCSTR* acceptTypes, DWORD flags,
                                            std::uintptr_t context);
// Sends the request and receives the response. Extra headers are "Name: value" lines
// separated by "\r\n" (length -1u: up to the 0); a request body is not offered.
QDW_PLATFORM_API BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headersLength, void* optional,
                                       DWORD optionalLength);
// HTTP_QUERY_STATUS_CODE, as text or (with HTTP_QUERY_FLAG_NUMBER) as a DWORD.
QDW_PLATFORM_API BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                                     DWORD* index);
// Reads the next piece of the body; *read = 0 at its end.
QDW_PLATFORM_API BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD toRead, DWORD* read);
// Timeouts (DWORD, milliseconds) and the body limit on any handle (children inherit what they do
// not set); user name and password (strings, length in characters) on a connection or request.
QDW_PLATFORM_API BOOL InternetSetOptionA(HINTERNET handle, DWORD option, const void* buffer, DWORD length);
// Strings are copied with their 0; a short buffer fails with ERROR_INSUFFICIENT_BUFFER and
// *length set to the size needed.
QDW_PLATFORM_API BOOL InternetQueryOptionA(HINTERNET handle, DWORD option, void* buffer, DWORD* length);
// With FLAGS_ERROR_UI_FILTER_FOR_ERRORS, looks at the request's response: a 401 asks the user
// for credentials (PromptForCredentials); given, they are set on the request and the answer is
// ERROR_INTERNET_FORCE_RETRY; declined, ERROR_CANCELLED. Any other response: ERROR_SUCCESS.
QDW_PLATFORM_API DWORD InternetErrorDlg(HWND owner, HINTERNET request, DWORD error, DWORD flags, void** data);
// A child keeps what it needs of its parent, so handles may be closed in any order.
QDW_PLATFORM_API BOOL InternetCloseHandle(HINTERNET handle);

}  // namespace platform
