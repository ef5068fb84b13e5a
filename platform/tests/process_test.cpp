// Processes from argument vectors, and the command-line quoting rules both ways.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/system.h"
#include "platform/testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(CommandLine, QuotesOnlyWhatMustBeAndSplitsItBack) {
  struct Case {
    std::vector<std::string> arguments;
    std::string line;
  };
  // An argument is quoted when it is empty or holds a blank or a quote, and backslashes are
  // doubled only directly before a quote. Two backslashes and a quote thus become five backslashes
  // and a quote: the two doubled make four, and one more escapes the quote.
  const Case cases[] = {
      {{"prog", "a", "b"}, "prog a b"},
      {{"C:\\Program Files\\OrvexViewer.exe", "C:\\My Work\\part.qprt"},
       "\"C:\\Program Files\\OrvexViewer.exe\" \"C:\\My Work\\part.qprt\""},
      {{"prog", ""}, "prog \"\""},
      {{"prog", "say \"hi\""}, "prog \"say \\\"hi\\\"\""},
      {{"prog", "dir\\"}, "prog dir\\"},  // no quote: backslashes stay
      {{"prog", "dir with space\\"},
       "prog \"dir with space\\\\\""},  // doubled before the closing quote
      {{"prog", "a\\\\\"b"}, "prog \"a\\\\\\\\\\\"b\""},
      {{"prog", "-Embedding", "/RegServer"}, "prog -Embedding /RegServer"},
  };
  // Each case runs in both directions, so joining and splitting must be exact inverses.
  for (const Case& c : cases) {
    EXPECT_EQ(platform::CommandLineFromArguments(c.arguments), c.line);
    EXPECT_EQ(platform::CommandLineToArguments(c.line), c.arguments) << c.line;
  }
}

TEST(CommandLine, SplitsLinesWrittenByHand) {
  struct Case {
    std::string line;
    std::vector<std::string> arguments;
  };
  // After the program name, a doubled quote inside quotes stands for one quote, quotes may open in
  // mid-word, and an unclosed one runs to the end of the line. Three backslashes and a quote give
  // one backslash and a literal quote. An empty line gives no arguments, not one empty argument.
  const Case cases[] = {
      {"\"C:\\a b\\x.exe\" rest", {"C:\\a b\\x.exe", "rest"}},
      {"C:\\x\\\"y.exe z", {"C:\\x\\\"y.exe", "z"}},  // the program name takes no escapes
      {"p   a\t\tb  ", {"p", "a", "b"}},
      {"p \"a \"\"quoted\"\" word\"", {"p", "a \"quoted\" word"}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p \"unterminated arg", {"p", "unterminated arg"}},
      {"p \\\\\\\"x", {"p", "\\\"x"}},
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::CommandLineToArguments(c.line), c.arguments) << c.line;
}

class ProcessTest : public ::testing::Test {
 protected:
  // With an empty path, dir_ / "args" would be a relative name in the current folder, so the test
  // stops here instead.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  platform::testing::TempFolder folder_{"qdw-process"};
  // Bound to what folder_ returns, so folder_ must stay declared above it: members are initialized
  // in declaration order.
  const fs::path& dir_ = folder_.Path();
};

TEST_F(ProcessTest, ArgumentsArriveExactlyWithoutAShell) {
  const std::string out = (dir_ / "args").string();
  // A shell would run $(touch pwned), split x;y|z and drop the empty entry, and careless quoting
  // would let the last backslash swallow a closing quote.
  const std::vector<std::string> tricky = {"a b",   "\"quoted\"", "-Embedding",   "$(touch pwned)",
                                           "x;y|z", "",           "back\\slash\\"};
  std::vector<std::string> argv = {QDW_TEST_CHILD, "args", out};
  argv.insert(argv.end(), tricky.begin(), tricky.end());
  platform::Process p;
  ASSERT_EQ(p.Start(argv, {(dir_).string(), {{"QDW_PROCESS_TEST", "on"}}}), S_OK);
  ASSERT_TRUE(p.Wait(30000));
  EXPECT_EQ(p.ExitCode(), 0u);
  std::string expected;
  // Each argument is followed by a 0 byte, so the empty one still shows and a shifted boundary
  // between two arguments is noticed.
  for (const auto& a : tricky) expected += a + '\0';
  EXPECT_EQ(Read(out), expected);
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));

  platform::Process env;
  ASSERT_EQ(env.Start({QDW_TEST_CHILD, "env", "QDW_PROCESS_TEST", "value"},
                      {dir_.string(), {{"QDW_PROCESS_TEST", "on"}}}),
            S_OK);
  ASSERT_TRUE(env.Wait(30000));
  EXPECT_EQ(Read(dir_ / "value"), "on");  // the relative name landed in the working folder
}

TEST_F(ProcessTest, ExitCodesTimeoutsKillAndMissingPrograms) {
  platform::Process p;
  ASSERT_EQ(p.Start({QDW_TEST_CHILD, "exit", "7"}), S_OK);
  EXPECT_TRUE(p.Wait(platform::INFINITE));
  EXPECT_EQ(p.ExitCode(), 7u);

  platform::Process slow;
  ASSERT_EQ(slow.Start({QDW_TEST_CHILD, "sleep", "60000"}), S_OK);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(slow.Wait(100));
  // The bound is loose enough for a loaded machine, yet catches a Wait that ignores its limit of
  // 100 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(slow.ExitCode(), platform::STILL_ACTIVE);
  EXPECT_TRUE(slow.Kill());
  // Death by a signal reads as 128 plus its number, here 137 for SIGKILL, and is available right
  // after Kill without another Wait.
  EXPECT_EQ(slow.ExitCode(), 128u + 9u);

  platform::Process missing;
  // A missing program is reported by Start itself, not later as the exit code of a child.
  EXPECT_EQ(missing.Start({(dir_ / "no-such-program").string()}),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(missing.Started());
  EXPECT_EQ(missing.Start({}), E_INVALIDARG);

  // A bare name is looked up in PATH.
  platform::Process bare;
  ASSERT_EQ(bare.Start({"true"}), S_OK);
  EXPECT_TRUE(bare.Wait(30000));
  EXPECT_EQ(bare.ExitCode(), 0u);
}

// Runs sh with a script.
platform::Process Shell(const std::string& script) {
  platform::Process process;
  // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns a Process.
  EXPECT_EQ(process.Start({"/bin/sh", "-c", script}), S_OK);
  return process;
}

TEST(Processes, WaitsForAnyOfSeveralWithinATimeLimit) {
  platform::Process quick = Shell("exit 3");
  // exec turns the shell into sleep, so Kill reaches the sleeping process itself and leaves no
  // orphan.
  platform::Process slow = Shell("exec sleep 30");
  // The process that ends first stands second, so the result 1 has to be its position in the
  // array.
  platform::Process* both[] = {&slow, &quick};
  EXPECT_EQ(platform::Process::WaitForAny(both, 20000), 1);
  EXPECT_EQ(quick.ExitCode(), 3u);
  EXPECT_EQ(quick.Signal(), 0);
  EXPECT_EQ(slow.ExitCode(), platform::STILL_ACTIVE);

  platform::Process* one[] = {&slow};
  const auto started = std::chrono::steady_clock::now();
  // -1 means that the time ran out, and the check below refuses a return before the full 50 ms.
  EXPECT_EQ(platform::Process::WaitForAny(one, 50), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
  ASSERT_TRUE(slow.Kill());
  EXPECT_EQ(platform::Process::WaitForAny(one, platform::INFINITE), 0);
  EXPECT_EQ(slow.Signal(), SIGKILL);

  // $$ is the process id of the shell, which therefore dies by its own signal.
  platform::Process crash = Shell("kill -SEGV $$");
  platform::Process* crashed[] = {&crash};
  ASSERT_EQ(platform::Process::WaitForAny(crashed, 20000), 0);
  EXPECT_EQ(crash.Signal(), SIGSEGV);

  platform::Process missing;
  EXPECT_EQ(missing.Start({"/no/such/program"}), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // The failure is also left as the last error, there as the bare code and not wrapped in an
  // HRESULT.
  EXPECT_EQ(platform::GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

}  // namespace
