// qdw embedded on container files: listing, extraction under the stored extension, stored
// names that must not steer a path, and files that are damaged or not compound files.
#include <cstdio>

#include "office_automator/testing/test_support.h"

namespace oa {
namespace {

// What one run of the tool left behind: its exit code, or -1 if it could not be started or did not
// exit normally, and its stdout and stderr merged in one string.
struct Outcome {
  int status;
  std::string out;
};

class QdwEmbedded : public testing::ServerTest {
 protected:
  // The arguments reach the tool through a shell as one string, so a test names several files by
  // joining them with blanks.
  Outcome Qdw(const std::string& args) {
    Outcome o{-1, {}};
    FILE* p = popen((std::string(QDW_TOOL_PATH) + " embedded " + args + " 2>&1").c_str(), "r");
    if (!p) return o;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) o.out.append(buffer, n);
    const int rc = pclose(p);
    // A process ended by a signal has no exit code. The -1 matches neither the 0 nor the 1 that
    // the tests expect, so a crash cannot pass for a reported error.
    o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return o;
  }
  void MakeContainer(const std::string& out, const std::string& document,
                     const std::string& options) {
    ASSERT_EQ(std::system((std::string(PYTHON3) + " " + QDW_SOURCE_DIR +
                           "/office_automator/tests/make_container.py " + out + " " + document +
                           " " + options)
                              .c_str()),
              0);
  }
};

TEST_F(QdwEmbedded, ListsAndExtractsUnderTheStoredExtension) {
  Write(P("drawing.bin"), std::string(6000, 'd'));
  MakeContainer(P("report.doc"), P("drawing.bin"), "--extension qdrw --extent 320x229");
  Outcome listed = Qdw(P("report.doc"));
  EXPECT_EQ(listed.status, 0) << listed.out;
  EXPECT_NE(listed.out.find("1 embedded Quorvane document"), std::string::npos) << listed.out;
  // At 96 dpi, 320 * 2540 / 96 = 8466.67 and 229 * 2540 / 96 = 6058.96, so both figures are
  // rounded up.
  EXPECT_NE(listed.out.find("ObjectPool/_1077356745: .qdrw, 6000 bytes, extent 320 x 229 pixels "
                            "(8467 x 6059 HIMETRIC"),
            std::string::npos)
      << listed.out;

  Outcome extracted = Qdw(P("report.doc") + " --extract " + P("out"));
  EXPECT_EQ(extracted.status, 0) << extracted.out;
  // The expected name joins the container's stem, a number and the stored extension.
  EXPECT_EQ(Read(P("out/report-1.qdrw")), std::string(6000, 'd'));
  // Never over an existing file.
  Outcome again = Qdw(P("report.doc") + " --extract " + P("out"));
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.out.find("exists already"), std::string::npos);
}

TEST_F(QdwEmbedded, StoredNamesCannotSteerThePathAndDamageIsReported) {
  Write(P("doc.bin"), "abc");
  MakeContainer(P("evil.doc"), P("doc.bin"), "--extension ../../../x");
  Outcome o = Qdw(P("evil.doc") + " --extract " + P("out"));
  // An unusable extension earns a note, not a failure: the bytes are still extracted, under the
  // fallback extension.
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_NE(o.out.find(".qprt, 3 bytes"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("not usable as a name"), std::string::npos) << o.out;
  EXPECT_EQ(Read(P("out/evil-1.qprt")), "abc");

  // The length field is 0x7FFFFFFF in little-endian order, yet after the extension "qdrw" nothing
  // follows.
  Write(P("short.bin"), std::string("\xff\xff\xff\x7f\x04qdrw", 9));
  MakeContainer(P("short.doc"), P("short.bin"), "--raw-contents");
  Write(P("plain.txt"), "not a compound file");
  // One run gets three bad files, and each must be reported, so the first failure may not end the
  // run.
  Outcome damaged = Qdw(P("short.doc") + " " + P("plain.txt") + " " + P("missing.doc"));
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.out.find("unreadable (a stored length is larger than the data that follows)"),
            std::string::npos)
      << damaged.out;
  EXPECT_NE(damaged.out.find("not a compound file"), std::string::npos) << damaged.out;
  EXPECT_NE(damaged.out.find("missing.doc"), std::string::npos) << damaged.out;
}

}  // namespace
}  // namespace oa
