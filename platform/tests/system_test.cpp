// System services: a file name that is not UTF-8, error texts, files that are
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
#include <string>
#include <vector>

#include "base/utf8.h"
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

TEST(FileNames, NameThatIsNotUtf8Opens) {
  ScratchDir dir;
  const std::string name = (dir.path / "caf\xE9.qDw").string();
  ASSERT_EQ(::close(::creat(name.c_str(), 0600)), 0);
  HANDLE h = CreateFileA(base::NarrowFileName(base::WidenFileName(name)).c_str(), GENERIC_READ,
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
