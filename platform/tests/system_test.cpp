// System services: file names carried through UTF-16 unchanged, error texts, files that are
// not disk files, unnamed temporary files and child processes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/processes.h"
#include "platform/system.h"

namespace {

namespace fs = std::filesystem;

struct ScratchDir {
  fs::path path = fs::temp_directory_path() / ("qdw-system-test-" + std::to_string(::getpid()));
  ScratchDir() { fs::create_directories(path); }
  ~ScratchDir() { fs::remove_all(path); }
  std::size_t Count() const { return std::distance(fs::directory_iterator(path), fs::directory_iterator()); }
};

TEST(FileNames, EveryByteSequenceComesBackUnchanged) {
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string wide;  // empty: only the round trip is checked
  } cases[] = {
      {"ASCII", "plan.qDw", u"plan.qDw"},
      {"UTF-8 text", "caf\xC3\xA9-\xF0\x9F\x98\x80.qDw", u"caf\u00e9-\U0001F600.qDw"},
      {"a replacement character that was in the name", "\xEF\xBF\xBD", u"\uFFFD"},
      {"Latin-1 byte", "caf\xE9.qDw", u"caf\xDCE9.qDw"},
      {"truncated sequence", "a\xE2\x82", u"a\xDCE2\xDC82"},
      {"encoded surrogate", "\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},
      {"overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
      {"lone continuation", "\x80x", u"\xDC80x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string wide = platform::WidenFileName(c.bytes);
    if (!c.wide.empty()) {
      EXPECT_EQ(wide, c.wide);
    }
    EXPECT_EQ(platform::NarrowFileName(wide), c.bytes);
  }
  std::mt19937 random(11);
  for (int i = 0; i < 2000; ++i) {
    std::string bytes(random() % 12, '\0');
    for (char& b : bytes) b = static_cast<char>(random() % 3 ? 0x80 + random() % 0x80 : random() % 0x80);
    ASSERT_EQ(platform::NarrowFileName(platform::WidenFileName(bytes)), bytes);
  }
  // Text conversions keep replacing what is not text.
  EXPECT_EQ(platform::Widen("caf\xE9"), u"caf\uFFFD");
}

TEST(FileNames, NameThatIsNotUtf8Opens) {
  ScratchDir dir;
  const std::string name = (dir.path / "caf\xE9.qDw").string();
  ASSERT_EQ(::close(::creat(name.c_str(), 0600)), 0);
  HANDLE h = CreateFileA(platform::NarrowFileName(platform::WidenFileName(name)).c_str(), GENERIC_READ,
                         FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST(SystemErrors, FailuresCarryTheSystemsReason) {
  ScratchDir dir;
  EXPECT_EQ(CreateFileA((dir.path / "missing").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(platform::SystemMessage(GetLastError()), std::strerror(ENOENT));
  EXPECT_EQ(CreateFileA((dir.path / "no" / "such").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform::SystemMessage(GetLastError()), std::strerror(ENOENT));
  const std::string tooLong(5000, 'x');
  EXPECT_EQ(CreateFileA(tooLong.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), platform::kErrorFilenameTooLong);
  EXPECT_EQ(platform::SystemMessage(GetLastError()), std::strerror(ENAMETOOLONG));
  EXPECT_EQ(platform::SystemMessage(platform::kErrorBadFileType), "Not a regular file");
  EXPECT_EQ(platform::SystemMessage(platform::kErrorFileCorrupt), "File is damaged");
}

TEST(FileKinds, AFifoOpensAtOnceAndIsNoDiskFile) {
  ScratchDir dir;
  const fs::path fifo = dir.path / "fifo.qDw", file = dir.path / "plain.qDw";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::close(::creat(file.c_str(), 0600)), 0);
  struct Case {
    const char* name;
    DWORD type;
  } cases[] = {{fifo.c_str(), platform::kFileTypePipe}, {file.c_str(), platform::kFileTypeDisk},
               {"/dev/null", platform::kFileTypeChar}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE h = CreateFileA(c.name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::GetFileType(h), c.type);
    CloseHandle(h);
  }
}

TEST(TemporaryFiles, AnUnnamedFileLeavesNothingBehind) {
  ScratchDir dir;
  setenv("TMPDIR", dir.path.c_str(), 1);
  HANDLE h = platform::CreateUnnamedTemporaryFile();
  unsetenv("TMPDIR");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(dir.Count(), 0u);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(h, "drawing", 7, &done, nullptr));
  char back[8] = {};
  ASSERT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
  ASSERT_TRUE(ReadFile(h, back, 7, &done, nullptr));
  EXPECT_STREQ(back, "drawing");
  CloseHandle(h);
  EXPECT_EQ(dir.Count(), 0u);
}

// Runs sh with a script; the handle is the caller's.
HANDLE Shell(const std::string& script) {
  const std::string arguments[] = {"sh", "-c", script};
  return platform::CreateProcess("/bin/sh", arguments);
}

TEST(Processes, ExitCodesTimeLimitsAndEnds) {
  HANDLE quick = Shell("exit 3");
  ASSERT_NE(quick, INVALID_HANDLE_VALUE);
  HANDLE slow = Shell("sleep 30");
  ASSERT_NE(slow, INVALID_HANDLE_VALUE);
  HANDLE both[] = {slow, quick};
  EXPECT_EQ(platform::WaitForMultipleObjects(2, both, FALSE, 20000), platform::kWaitObject0 + 1);
  DWORD code = 0;
  ASSERT_TRUE(platform::GetExitCodeProcess(quick, &code));
  EXPECT_EQ(code, 3u);
  ASSERT_TRUE(platform::GetExitCodeProcess(slow, &code));
  EXPECT_EQ(code, platform::kStillActive);

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::WaitForMultipleObjects(1, &slow, FALSE, 50), platform::kWaitTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
  ASSERT_TRUE(platform::TerminateProcess(slow, 7));
  EXPECT_EQ(platform::WaitForMultipleObjects(1, &slow, FALSE, platform::kInfinite), platform::kWaitObject0);
  ASSERT_TRUE(platform::GetExitCodeProcess(slow, &code));
  EXPECT_EQ(code, 7u);

  HANDLE crash = Shell("kill -SEGV $$");
  ASSERT_EQ(platform::WaitForMultipleObjects(1, &crash, FALSE, 20000), platform::kWaitObject0);
  ASSERT_TRUE(platform::GetExitCodeProcess(crash, &code));
  EXPECT_EQ(code, platform::kExitCodeSignalled | SIGSEGV);
  for (HANDLE h : {quick, slow, crash}) CloseHandle(h);

  const std::string none[] = {"none"};
  EXPECT_EQ(platform::CreateProcess("/no/such/program", none), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

}  // namespace
