// Message boxes a host observes, and the texts of error numbers.
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/error_text.h"
#include "platform/system.h"

namespace {

// The hook answers IDNO even to an MB_OK box, which has no such button, so getting IDNO back shows
// that the hook's value is returned as it stands.
TEST(MessageBox, AHookSeesEveryBoxAndAnswersIt) {
  std::vector<platform::MessageBoxRequest> seen;
  auto previous = platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& r) {
    seen.push_back(r);
    return IDNO;
  });
  EXPECT_EQ(platform::MessageBoxA(nullptr, "No active document to publish.", "Quorvanes",
                                  MB_OK | MB_ICONERROR),
            IDNO);
  EXPECT_EQ(platform::MessageBoxW(nullptr, u"Wide \u00e9", nullptr, MB_YESNO), IDNO);
  // The lambda holds a reference to the local vector, so the earlier hook has to be back in place
  // before this test returns.
  platform::SetMessageBoxHook(std::move(previous));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, "No active document to publish.");
  EXPECT_EQ(seen[0].caption, "Quorvanes");
  EXPECT_EQ(seen[0].type, MB_OK | MB_ICONERROR);
  // The wide text arrives as UTF-8: the single unit 0x00E9 becomes the two bytes C3 A9. The null
  // caption passed with it arrives as "Error".
  EXPECT_EQ(seen[1].text, "Wide \xc3\xa9");
  EXPECT_EQ(seen[1].caption, "Error");
}

TEST(MessageBox, WithoutAHookItGoesToStandardErrorAndAnswersTheDefault) {
  struct Case {
    UINT type;
    int answer;
  };
  // The answer is the button that the MB_DEFBUTTON bits select, counted from the left. MB_YESNO
  // with MB_DEFBUTTON2 gives the second button, IDNO; with no such bits, MB_YESNOCANCEL gives the
  // first, IDYES.
  for (const Case c : {Case{MB_OK, IDOK}, Case{MB_YESNO | MB_DEFBUTTON2, IDNO},
                       Case{MB_YESNOCANCEL, IDYES}, Case{MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL},
                       Case{MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE}})
    EXPECT_EQ(platform::DefaultMessageBoxAnswer(c.type), c.answer) << c.type;

  testing::internal::CaptureStderr();
  const int answer = platform::MessageBoxA(nullptr, "line one\nline \x1b[31mtwo", "Quorvanes",
                                           MB_ICONERROR | MB_OK);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, IDOK);
  // The icon bits supply the "(error)" part. The line break inside the text is kept, while the
  // escape byte 0x1B is printed as a question mark.
  EXPECT_EQ(printed,
            "Quorvanes (error): line one\nline ?[31mtwo\n");  // no escape reaches the terminal
}

TEST(ErrorText, SystemTextsOfTheNumbersWeProduce) {
  struct Case {
    DWORD id;
    const char* text;
  };
  const Case cases[] = {
      {static_cast<DWORD>(E_FAIL), "Unspecified error\r\n"},
      {static_cast<DWORD>(E_NOINTERFACE), "No such interface supported\r\n"},
      {static_cast<DWORD>(REGDB_E_CLASSNOTREG), "Class not registered\r\n"},
      {static_cast<DWORD>(RPC_E_DISCONNECTED),
       "The object invoked has disconnected from its clients.\r\n"},
      {static_cast<DWORD>(E_ACCESSDENIED), "Access is denied.\r\n"},
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
      {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)),
       "The system cannot find the path specified.\r\n"},
      {static_cast<DWORD>(platform::HResultFromErrno(ENOENT)), "No such file or directory.\r\n"},
  };
  char buffer[1024];
  for (const Case& c : cases) {
    // The count returned leaves out the terminating null, so a string built from the buffer and n
    // must match the whole text, its closing line break included.
    const DWORD n =
        platform::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, c.id, 0, buffer, sizeof buffer, nullptr);
    EXPECT_EQ(std::string(buffer, n), c.text) << std::hex << c.id;
  }
  // ErrorText gives the same text without the trailing "\r\n".
  EXPECT_EQ(platform::ErrorText(E_FAIL), "Unspecified error");

  // An unknown number yields a length of zero and sets the last error, which is read before
  // another call can replace it. ErrorText turns the same case into an empty string.
  EXPECT_EQ(platform::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x8BADF00Du, 0, buffer,
                                     sizeof buffer, nullptr),
            0u);
  EXPECT_EQ(platform::GetLastError(), DWORD(ERROR_MR_MID_NOT_FOUND));
  // The text needs 19 characters plus a null, so a size of 10 makes the call fail rather than
  // return a shortened text.
  EXPECT_EQ(platform::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                                     static_cast<DWORD>(E_FAIL), 0, buffer, 10, nullptr),
            0u);
  EXPECT_EQ(platform::GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(platform::ErrorText(0x8BADF00D), "");
}

}  // namespace
