/*
 * Checks platform::OutputFile and platform::TemporaryName on real files: a result appears under
 * its final name only after Commit, and writing that fails, is dropped or is killed leaves no
 * result behind. Each test gets a folder of its own from the fixture, writes through the class
 * under test and then lists or reads that folder to judge the outcome. The parameterized tests run
 * twice, with the last argument of Open true and then false. Cases that would harm the test
 * process itself, a tiny file size limit and fatal signals, run in forked children that report by
 * exit status or through a pipe.
 */
#include "platform/output_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a comparison with the expected text fails
// instead of throwing.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Hidden names are listed too, so a leftover dot file shows up. The order is unspecified; callers
// compare whole lists only where a single entry is expected.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

class OutputFolder : public ::testing::Test {
 protected:
  OutputFolder() {
    dir_ = fs::temp_directory_path() / ("qdw-output-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device()()));
    fs::create_directories(dir_);
  }
  // Forked children end by _exit or by a signal and so never run this destructor; otherwise a
  // child would delete the folder while the parent still uses it.
  ~OutputFolder() override { fs::remove_all(dir_); }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// Runs over both ways of creating the file: unnamed where the system allows, and named.
class OutputFileTest : public OutputFolder, public ::testing::WithParamInterface<bool> {
 protected:
  bool Unnamed() const { return GetParam(); }
};

TEST_P(OutputFileTest, AppearsWholeOnlyWhenCommitted) {
  std::ofstream(P("out.svg")) << "the previous result";
  platform::OutputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(P("out.svg"), &error, Unnamed())) << error;
  ASSERT_TRUE(file.Write("new ", 4));
  // Meanwhile the folder holds the previous result and at most one hidden temporary name.
  EXPECT_EQ(Slurp(P("out.svg")), "the previous result");
  for (const std::string& name : Entries(dir_)) {
    if (name == "out.svg") continue;
    // The unnamed way may leave no second entry at all, so getting here with it is already a
    // failure.
    EXPECT_FALSE(Unnamed()) << name;
    EXPECT_EQ(name.front(), '.') << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp") << name;
  }
  ASSERT_TRUE(file.Write("result", 6));
  ASSERT_TRUE(file.Commit(&error)) << error;
  EXPECT_EQ(Slurp(P("out.svg")), "new result");
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"out.svg"});
}

TEST_P(OutputFileTest, FailedOrAbandonedWritingLeavesNothing) {
  std::string error;
  {
    platform::OutputFile dropped;  // destroyed uncommitted
    ASSERT_TRUE(dropped.Open(P("a.png"), &error, Unnamed())) << error;
    dropped.Write("partial", 7);
  }
  platform::OutputFile failed;
  ASSERT_TRUE(failed.Open(P("b.pdf"), &error, Unnamed())) << error;
  failed.Write("partial", 7);
  // Fail stores the reason. Later writes are refused, and Commit returns the reason behind the
  // path, as "cannot write <path>: <reason>".
  failed.Fail("the encoder ran out of memory");
  EXPECT_FALSE(failed.Write("more", 4));
  EXPECT_FALSE(failed.Commit(&error));
  EXPECT_EQ(error, "cannot write " + P("b.pdf") + ": the encoder ran out of memory");
  // The object failed is still alive here, so its partial data has to be gone after the refused
  // Commit and not only after destruction.
  EXPECT_TRUE(fs::is_empty(dir_));

  // A write the system refuses (the file size limit, in a child) fails the commit, names the
  // path and leaves nothing.
  const pid_t child = ::fork();
  // The exit status carries the verdict: 0 for the expected failure, 1 for a wrong outcome, 2 when
  // Open failed.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The write of 20 bytes exceeds this limit of 4. With SIGXFSZ ignored the system reports
    // EFBIG, whose text holds "too large", instead of killing the child.
    const rlimit limit{4, 4};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    platform::OutputFile file;
    std::string message;
    if (!file.Open(P("c.svg"), &message, Unnamed())) ::_exit(2);
    const bool wrote = file.Write("more than four bytes", 20);
    const bool committed = file.Commit(&message);
    const bool named = message.find(P("c.svg")) != std::string::npos && message.find("too large") != std::string::npos;
    ::_exit(!wrote && !committed && named ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The child left through _exit without running destructors, so the failed write or Commit itself
  // must have removed the partial file.
  EXPECT_TRUE(fs::is_empty(dir_));

  EXPECT_FALSE(failed.Open(P("no/such/folder/out.png"), &error, Unnamed()));
  EXPECT_NE(error.find(P("no/such/folder/out.png")), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  EXPECT_FALSE(failed.Open(dir_.string() + "/", &error, Unnamed()));
  EXPECT_NE(error.find("not a file name"), std::string::npos) << error;
}

// Links planted at the target and at the names earlier versions wrote through are replaced or
// left alone, never followed.
TEST_P(OutputFileTest, PlantedLinksAreNotFollowed) {
  std::ofstream(P("victim")) << "keep me";
  // Every link leads to victim, so a write that follows one of them changes the text checked
  // below.
  fs::create_symlink(P("victim"), P("out.png"));
  fs::create_symlink(P("victim"), P("out.png.tmp" + std::to_string(::getpid())));
  fs::create_symlink(P("victim"), P("out.png.tmp"));
  platform::OutputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(P("out.png"), &error, Unnamed())) << error;
  file.Write("png", 3);
  ASSERT_TRUE(file.Commit(&error)) << error;
  EXPECT_EQ(Slurp(P("victim")), "keep me");
  EXPECT_FALSE(fs::is_symlink(P("out.png")));
  EXPECT_EQ(Slurp(P("out.png")), "png");

  platform::TemporaryName name;
  ASSERT_TRUE(name.Reserve(P("out.png"), &error)) << error;
  EXPECT_EQ(fs::path(name.Name()).parent_path(), dir_);
  // symlink_status does not follow links, so this shows that Reserve has already created a real
  // file at the name.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name.Name())));
  std::ofstream(name.Name()) << "expanded";
  ASSERT_TRUE(name.Commit(&error)) << error;
  EXPECT_EQ(Slurp(P("out.png")), "expanded");
  // A link put in place of the reserved name is not installed as the result.
  ASSERT_TRUE(name.Reserve(P("other"), &error)) << error;
  fs::remove(name.Name());
  fs::create_symlink(P("victim"), name.Name());
  EXPECT_FALSE(name.Commit(&error));
  EXPECT_NE(error.find(P("other")), std::string::npos) << error;
  // Looking at the link status also catches a dangling link, which a plain exists would report as
  // absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(P("other"))));
  EXPECT_EQ(Slurp(P("victim")), "keep me");
  // A fifth entry would be the link put at the reserved name, so the failed Commit has to clear
  // that away as well.
  EXPECT_EQ(Entries(dir_).size(), 4u);  // the victim, the result and the two links beside it
}

TEST_F(OutputFolder, ReservedNamesAreRemovedUnlessCommitted) {
  std::string error;
  std::string reserved;
  {
    platform::TemporaryName name;
    ASSERT_TRUE(name.Reserve(P("expanded.qDw"), &error)) << error;
    reserved = name.Name();
    EXPECT_NE(reserved.find("expanded.qDw"), std::string::npos);
    std::ofstream(reserved) << "half";
  }
  EXPECT_FALSE(fs::exists(reserved));
  platform::TemporaryName a, b;
  ASSERT_TRUE(a.Reserve(P("same"), &error));
  ASSERT_TRUE(b.Reserve(P("same"), &error));
  // Both reservations are for the same target and live at once; distinct names keep two writers
  // out of each other's data.
  EXPECT_NE(a.Name(), b.Name());
  b.Remove();
  a.Remove();
  EXPECT_TRUE(fs::is_empty(dir_));
}

// A child killed mid-write leaves nothing after SIGTERM or SIGINT, and nothing that looks like
// a result after SIGKILL.
TEST_P(OutputFileTest, KilledWritersLeaveNothing) {
  // SIGTERM and SIGINT can be caught, so cleaning up is possible before the process ends. SIGKILL
  // cannot, so a hidden temporary name may remain.
  for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
    SCOPED_TRACE(signal);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(ready[0]);
      platform::OutputFile file;
      platform::TemporaryName name;
      std::string error;
      if (!file.Open(P("drawing.pdf"), &error, Unnamed()) || !name.Reserve(P("drawing.qDw"), &error)) ::_exit(2);
      const std::string block(1 << 16, 'x');
      for (int i = 0; i < 16; ++i) file.Write(block.data(), block.size());
      if (FILE* f = std::fopen(name.Name().c_str(), "w")) std::fputs("half an expansion", f), std::fclose(f);
      char byte = 1;
      // The byte tells the parent that both files are open and hold data, so the signal arrives in
      // the middle of the work and not before it.
      if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own write end, so a child that dies early gives end of file: read
    // returns 0 and the test fails instead of hanging.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;  // the signal still ends the process
    EXPECT_EQ(WTERMSIG(status), signal);
    for (const std::string& name : Entries(dir_)) {
      EXPECT_EQ(signal, SIGKILL) << name;
      EXPECT_EQ(name.front(), '.') << name;
      EXPECT_EQ(name.substr(name.size() - 4), ".tmp") << name;
    }
    // SIGKILL may leave names behind; the next signal must start from an empty folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, OutputFileTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

}  // namespace
