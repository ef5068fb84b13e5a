// System services: a file name that is not UTF-8, error texts, files that are
// not disk files, unnamed temporary files and child processes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "platform/error_text.h"
#include "platform/system.h"

namespace {

namespace fs = std::filesystem;

struct ScratchDir {
  // The process id keeps runs in parallel processes apart; tests within one process share the
  // name, which the destructor frees for the next.
  fs::path path = fs::temp_directory_path() / ("qdw-system-test-" + std::to_string(::getpid()));
  ScratchDir() { fs::create_directories(path); }
  ~ScratchDir() { fs::remove_all(path); }
  std::size_t Count() const { return std::distance(fs::directory_iterator(path), fs::directory_iterator()); }
};

TEST(FileNames, NameThatIsNotUtf8Opens) {
  ScratchDir dir;
  // 0xE9 opens a three-byte UTF-8 sequence, but the dot after it is no continuation byte, so the
  // name is invalid UTF-8.
  const std::string name = (dir.path / "caf\xE9.qDw").string();
  ASSERT_EQ(::close(::creat(name.c_str(), 0600)), 0);
  // The name is widened and narrowed again; unless both steps together give back the same bytes,
  // the open misses the file just created.
  HANDLE h = platform::CreateFileA(base::NarrowFileName(base::WidenFileName(name)).c_str(), GENERIC_READ,
                         FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  platform::CloseHandle(h);
}

TEST(SystemErrors, FailuresCarryTheSystemsReason) {
  ScratchDir dir;
  EXPECT_EQ(platform::CreateFileA((dir.path / "missing").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform::GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(platform::SystemMessage(platform::GetLastError()), std::strerror(ENOENT));
  // CREATE_ALWAYS can create the file but not its absent parent directory, so the system's reason
  // is again ENOENT.
  EXPECT_EQ(platform::CreateFileA((dir.path / "no" / "such").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform::SystemMessage(platform::GetLastError()), std::strerror(ENOENT));
  // One component of 5000 characters is beyond what Linux accepts for a name or a whole path.
  const std::string tooLong(5000, 'x');
  EXPECT_EQ(platform::CreateFileA(tooLong.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform::GetLastError(), platform::kErrorFilenameTooLong);
  EXPECT_EQ(platform::SystemMessage(platform::GetLastError()), std::strerror(ENAMETOOLONG));
  EXPECT_EQ(platform::SystemMessage(platform::kErrorBadFileType), "Not a regular file");
  EXPECT_EQ(platform::SystemMessage(platform::kErrorFileCorrupt), "File is damaged");
}

// A blocking read-only open of a FIFO waits for a writer, and none ever comes here, so such an
// open would hang the test instead of failing it.
TEST(FileKinds, AFifoOpensAtOnceAndIsNoDiskFile) {
  ScratchDir dir;
  const fs::path fifo = dir.path / "fifo.qDw", file = dir.path / "plain.qDw";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::close(::creat(file.c_str(), 0600)), 0);
  // The names point into fifo and file, which must outlive the loop.
  struct Case {
    const char* name;
    DWORD type;
  } cases[] = {{fifo.c_str(), platform::kFileTypePipe}, {file.c_str(), platform::kFileTypeDisk},
               {"/dev/null", platform::kFileTypeChar}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE h = platform::CreateFileA(c.name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::GetFileType(h), c.type);
    platform::CloseHandle(h);
  }
}

TEST(TemporaryFiles, AnUnnamedFileLeavesNothingBehind) {
  ScratchDir dir;
  setenv("TMPDIR", dir.path.c_str(), 1);
  HANDLE h = platform::CreateUnnamedTemporaryFile();
  // Unset before the assertion, which returns from the test on failure and would leave the
  // variable set for later tests.
  unsetenv("TMPDIR");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Checked while the handle is still open: the file must have no directory entry even now, not
  // merely vanish on close.
  EXPECT_EQ(dir.Count(), 0u);
  DWORD done = 0;
  ASSERT_TRUE(platform::WriteFile(h, "drawing", 7, &done, nullptr));
  // Seven bytes are read into eight zeroed ones, so the text stays terminated for the comparison.
  char back[8] = {};
  // The write left the position at 7; without the rewind the read would start at the end of the
  // file.
  ASSERT_EQ(platform::SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
  ASSERT_TRUE(platform::ReadFile(h, back, 7, &done, nullptr));
  EXPECT_STREQ(back, "drawing");
  platform::CloseHandle(h);
  EXPECT_EQ(dir.Count(), 0u);
}

}  // namespace
