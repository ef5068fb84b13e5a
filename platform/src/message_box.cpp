// Message boxes: a hook a host installs, else standard error.
#include "platform/message_box.h"

#include <cstdio>
#include <mutex>

#include "platform/system.h"

namespace platform {

namespace {

// Guards g_hook, which one thread may replace while another shows a message box.
std::mutex g_hookMutex;
MessageBoxHook g_hook;

// Null means that the type carries no known icon, and the caller then prints no word for it.
const char* IconWord(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
      return "error";
    case MB_ICONQUESTION:
      return "question";
    case MB_ICONWARNING:
      return "warning";
    case MB_ICONINFORMATION:
      return "information";
    default:
      return nullptr;
  }
}

const char* ButtonName(int id) {
  switch (id) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "Cancel";
    case IDABORT:
      return "Abort";
    case IDRETRY:
      return "Retry";
    case IDIGNORE:
      return "Ignore";
    case IDYES:
      return "Yes";
    case IDNO:
      return "No";
    default:
      return "?";
  }
}

// Text from elsewhere must not steer the terminal: control characters other than line
// breaks and tabs are shown as '?'.
std::string ForTerminal(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // Where char is signed, the bytes of UTF-8 text from 0x80 up are negative and would pass for
    // control characters without this cast.
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 && c != '\n' && c != '\t') || u == 0x7F ? '?' : c;
  }
  return out;
}

}  // namespace

// After the swap, hook holds the previous one, which the caller can keep and install again later.
// An empty hook brings back the output to standard error.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard lock(g_hookMutex);
  std::swap(g_hook, hook);
  return hook;
}

int DefaultMessageBoxAnswer(UINT type) {
  // The row is the box type and the column the default button. Rows with fewer than three buttons
  // repeat their last one, so the column index needs no check per type.
  static constexpr int kButtons[6][3] = {
      {IDOK, IDOK, IDOK},      {IDOK, IDCANCEL, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE},
      {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, IDNO},        {IDRETRY, IDCANCEL, IDCANCEL}};
  const UINT kind = type & MB_TYPEMASK;
  // Moves the default-button bits down to 0, 1 or 2. MB_YESNO with the second button as default
  // reads row 4, column 1, which is IDNO.
  const UINT button = (type & MB_DEFMASK) >> 8;
  if (kind > 5 || button > 2) return IDOK;
  return kButtons[kind][button];
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  MessageBoxRequest request{owner, text ? text : "", caption ? caption : "Error", type};
  // The hook is copied under the lock and called without it, so it may itself show a message box
  // or replace the hook without a deadlock.
  MessageBoxHook hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_hook;
  }
  if (hook) return hook(request);
  const int answer = DefaultMessageBoxAnswer(type);
  std::string line = ForTerminal(request.caption);
  if (const char* icon = IconWord(type)) line += std::string(" (") + icon + ")";
  line += ": " + ForTerminal(request.text);
  // The chosen answer is printed only for boxes that offered a choice.
  if ((type & MB_TYPEMASK) != MB_OK) line += std::string(" [answered ") + ButtonName(answer) + "]";
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  return answer;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  const std::string t = Narrow(text ? std::u16string_view(text) : u"");
  const std::string c = caption ? Narrow(caption) : "Error";
  return MessageBoxA(owner, t.c_str(), c.c_str(), type);
}

}  // namespace platform
