// LoadFile through the host stand-in, with the real module loaded as the viewer loads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "host/app/application.h"
#include "host/graphics/dump.h"
#include "tests/support/golden.h"

namespace {

namespace fs = std::filesystem;

// The drawings are generated once for the whole suite, while each test gets its own app_ and loads
// the add-in module into it. The numbering of hyperlinks still runs on through the process, so no
// test may expect a fixed number.
class LoadFileTest : public ::testing::Test {
 protected:
  // The process id in the directory name keeps two runs at the same time out of each other's
  // files. A generator that fails ends the set-up at its ASSERT, before any test relies on the
  // drawing.
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("addin-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ASSERT_EQ(std::system((std::string(QDWGEN_PATH) + " sample " + (dir_ / "plain.qDw").string() + " >/dev/null").c_str()), 0);
    ASSERT_EQ(std::system((std::string(QDWGEN_PATH) + " sample " + (dir_ / "packed.qDw").string() + " --compressed >/dev/null").c_str()), 0);
    ASSERT_EQ(std::system((std::string(QDWGEN_PATH) + " two-sheets " + (dir_ / "two.qDw").string() + " >/dev/null").c_str()), 0);
    std::ofstream(dir_ / "corrupt.qDw", std::ios::binary) << "quorvane\0\0\0\0\xff\xff\xff\x7f garbage";
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // A fatal failure here keeps the test body from running, so the tests can use AddIn() without a
  // check for null.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(app_.LoadAddInModule(QDW_MODULE_PATH, &error)) << error;
  }

  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // Only the extension counts, so the file need not exist. The lower-case name has to find the
  // add-in although its filter says *.qDw.
  host_api::ViewerAddIn* AddIn() { return app_.Registry().ForFile("x.qdw"); }
  // Turns the model's segment key into a path and prints the tree from there down, so that tests
  // can compare or search it as text.
  std::string Dump(host_api::HostModel* model) {
    auto* g = app_.GetGraphicsInterface(host_api::CurrentThreadId());
    char path[4096];
    g->ShowSegment(model->GetModelSegmentKey(), path, sizeof path);
    return qdw::host::DumpTree(app_.Tree(), path, {});
  }

  static fs::path dir_;
  qdw::host::HostApplicationImpl app_;
};
fs::path LoadFileTest::dir_;

// The filter comes from the module's string resources, the names from the add-in object. The
// queries below are the ones the add-in answers with fixed values.
TEST_F(LoadFileTest, RegistersForQdwWithTheFilterOfItsResources) {
  auto entries = app_.Registry().Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].filter, "Quorvane 1.x Files (*.qDw)|*.qDw|");
  host_api::ViewerAddIn* addIn = entries[0].addIn;
  EXPECT_STREQ(addIn->GetAddInName(), "QDW AddIn");
  EXPECT_STREQ(addIn->GetFileExtension(), "qDw");
  std::string text = "x";
  EXPECT_TRUE(addIn->QueryTextA(nullptr, nullptr, 0, 0, &text));
  EXPECT_EQ(text, "");
  // Starting from 5 shows that QueryPair writes zeros to both even though it returns false; the
  // sum is 0 rather than 10.
  long a = 5, b = 5;
  EXPECT_FALSE(addIn->QueryPair(&a, &b));
  EXPECT_EQ(a + b, 0);
  EXPECT_EQ(addIn->QueryValue(), 0);
  EXPECT_FALSE(addIn->QueryFlagC());
}

TEST_F(LoadFileTest, LoadsADrawingAndLeavesTheModelReady) {
  host_api::HostModel* model = app_.CreateModel();
  ASSERT_TRUE(AddIn()->LoadFile(Path("plain.qDw").c_str(), nullptr, model, nullptr));
  EXPECT_EQ(model->m_fileLoaded, 1);
  EXPECT_EQ(model->m_ready, 1);
  EXPECT_EQ(model->m_is3D, 1);  // the sample shows a part
  EXPECT_EQ(model->m_backgroundColor, 0x00FFFFFFu);
  EXPECT_FALSE(model->GetRotateEnabled());
  // LoadFile shows a wait cursor while it works, and the one before it must be back when it
  // returns.
  EXPECT_EQ(app_.RegisterCurrentThread().CurrentCursor(), host_api::Cursor::kArrow);
  const std::string tree = Dump(model);
  EXPECT_NE(tree.find("segment \"Sheet0\""), std::string::npos) << tree;
  EXPECT_NE(tree.find("HyperLink"), std::string::npos);
}

// The whole tree of a two-sheet document read from its file: sheets, views, the 3-D model with
// its body in the include library, the hyperlink with its resolved links, and the line. Files
// do not store the active sheet, so the first sheet is the visible one.
TEST_F(LoadFileTest, TwoSheetDrawingGivesTheGoldenTree) {
  host_api::HostModel* model = app_.CreateModel();
  ASSERT_TRUE(AddIn()->LoadFile(Path("two.qDw").c_str(), nullptr, model, nullptr));
  std::string dump = Dump(model);
  // The bodies the model includes, from the shared include library.
  std::set<std::string> included;
  // The text "include " has 8 characters, so at + 8 is the leading slash of the path, which runs
  // to the end of the line. An include of /a/b/c puts /a/b into the set, and a body included
  // several times is there once.
  for (auto at = dump.find("include /"); at != std::string::npos; at = dump.find("include /", at + 1)) {
    std::string path = dump.substr(at + 8, dump.find('\n', at) - at - 8);
    included.insert(path.substr(0, path.rfind('/')));  // the body's segment
  }
  // One body is expected however often the views include it; its tree is appended because the
  // model's own dump only names it.
  ASSERT_EQ(included.size(), 1u) << dump;
  for (const std::string& body : included) dump += qdw::host::DumpTree(app_.Tree(), body, {});
  // Hyperlink numbers run on through the process (another test may have loaded before).
  const auto at = dump.find("segment \"HyperLink");
  ASSERT_NE(at, std::string::npos) << dump;
  // The searched text, segment "HyperLink, is 9 + 9 = 18 characters long, so atoi starts at the
  // first digit.
  EXPECT_GE(std::atoi(dump.c_str() + at + 18), 1);
  // The numbers depend on what ran before, so they are masked for the golden file. HyperLink12
  // becomes HyperLink#, and $1 keeps the letter case that was found.
  dump = std::regex_replace(dump, std::regex("(hyperlink)[0-9]+", std::regex::icase), "$1#");
  qdw::testing::ExpectMatchesGolden(dump, "addin/tests/golden/two_sheets_tree.txt");
}

TEST_F(LoadFileTest, ACompressedDrawingLoadsAndItsExpansionIsGone) {
  // Lists the .tmp files in the system's temporary directory, where the expansion of a compressed
  // drawing would show up.
  auto temporaries = [] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
      if (e.path().extension() == ".tmp") names.insert(e.path().string());
    return names;
  };
  const auto before = temporaries();
  host_api::HostModel* plain = app_.CreateModel();
  host_api::HostModel* packed = app_.CreateModel();
  ASSERT_TRUE(AddIn()->LoadFile(Path("plain.qDw").c_str(), nullptr, plain, nullptr));
  ASSERT_TRUE(AddIn()->LoadFile(Path("packed.qDw").c_str(), nullptr, packed, nullptr));
  // LoadFile closes the file before it returns, which removes the expansion, so both lists must be
  // equal while the packed model is still in use.
  EXPECT_EQ(temporaries(), before);
  EXPECT_EQ(packed->m_fileLoaded, 1);
}

// Both files fail before the scene build starts, on the path of LoadFile that must not touch the
// model.
TEST_F(LoadFileTest, MissingOrCorruptFilesFailAndLeaveTheModelAlone) {
  for (const char* name : {"missing.qDw", "corrupt.qDw"}) {
    SCOPED_TRACE(name);
    host_api::HostModel* model = app_.CreateModel();
    const std::string emptyTree = Dump(model);
    // Sets a known cursor, so that the check after the load shows that the wait cursor was taken
    // back on the failing path too.
    app_.RegisterCurrentThread().SetCursor(host_api::Cursor::kArrow);
    EXPECT_FALSE(AddIn()->LoadFile(Path(name).c_str(), nullptr, model, nullptr));
    EXPECT_EQ(model->m_fileLoaded, 0);
    EXPECT_EQ(model->m_ready, 0);
    EXPECT_EQ(model->m_backgroundColor, 0x00FFFFFFu);
    // A successful load turns rotation off, so it being on shows that this step was not reached.
    EXPECT_TRUE(model->GetRotateEnabled());
    EXPECT_EQ(app_.RegisterCurrentThread().CurrentCursor(), host_api::Cursor::kArrow);
    EXPECT_EQ(Dump(model), emptyTree);
    // The graphics interface has no segment left open: a new model opens at the root.
    host_api::HostModel* next = app_.CreateModel();
    char path[4096];
    app_.GetGraphicsInterface(host_api::CurrentThreadId())->ShowSegment(next->GetModelSegmentKey(), path, sizeof path);
    // rfind with position 0 can match only at the start, which makes this a test for the prefix.
    EXPECT_EQ(std::string(path).rfind("/models/model", 0), 0u) << path;
  }
}

// A failed load tells the host why before LoadFile returns false; one that succeeds tells
// nothing.
TEST_F(LoadFileTest, AFailedLoadTellsTheHostWhy) {
  struct Case {
    const char* name;
    std::uint32_t result;
    std::uint32_t systemError;
    const char* reason;
  } cases[] = {
      {"missing.qDw", 0x80040200u, 2, "cannot open: No such file or directory (ILodestarFile_E_OPENFAILED)"},
      {"corrupt.qDw", 0x80040203u, 0, "not a drawing file (ILodestarFile_E_INVALIDQDW)"},
  };
  // This is the entry of the calling thread, the same one LoadFile asks the host for, so the
  // report arrives here.
  qdw::host::ServiceEntryImpl& entry = app_.RegisterCurrentThread();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(AddIn()->LoadFile(Path(c.name).c_str(), nullptr, app_.CreateModel(), nullptr));
    const auto failure = entry.TakeLoadFailure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(static_cast<std::uint32_t>(failure->result), c.result);
    EXPECT_EQ(failure->systemError, c.systemError);
    EXPECT_EQ(failure->reason, c.reason);
    std::string error;
    // The host's own way of opening a file must pass on the same reason, with the add-in's name
    // and the path in front.
    EXPECT_EQ(app_.OpenFile(Path(c.name), &error), nullptr);
    EXPECT_EQ(error, "QDW AddIn could not load " + Path(c.name) + ": " + c.reason);
  }
  EXPECT_TRUE(AddIn()->LoadFile(Path("plain.qDw").c_str(), nullptr, app_.CreateModel(), nullptr));
  EXPECT_FALSE(entry.TakeLoadFailure().has_value());
}

TEST_F(LoadFileTest, HyperlinkNumbersRunOnAcrossLoadsInOneProcess) {
  host_api::HostModel* first = app_.CreateModel();
  host_api::HostModel* second = app_.CreateModel();
  ASSERT_TRUE(AddIn()->LoadFile(Path("plain.qDw").c_str(), nullptr, first, nullptr));
  ASSERT_TRUE(AddIn()->LoadFile(Path("plain.qDw").c_str(), nullptr, second, nullptr));
  const std::string a = Dump(first), b = Dump(second);
  // The sample holds one hyperlink: whatever number the first load gave, the second is later.
  auto number = [](const std::string& tree) {
    // Without a hyperlink the result is -1, which the ASSERT_GE below turns into a failure before
    // the two numbers are compared.
    const auto at = tree.find("segment \"HyperLink");
    return at == std::string::npos ? -1 : std::atoi(tree.c_str() + at + 18);
  };
  ASSERT_GE(number(a), 1) << a;
  EXPECT_EQ(number(b), number(a) + 1);

  // Text style segments ("text--N") are numbered on from the first document too.
  auto styles = [](const std::string& tree) {
    std::vector<int> numbers;
    // The searched text, with its opening quote, is 7 characters long, so at + 7 is the first
    // digit of the style number.
    for (auto at = tree.find("\"text--"); at != std::string::npos; at = tree.find("\"text--", at + 1))
      numbers.push_back(std::atoi(tree.c_str() + at + 7));
    return numbers;
  };
  const auto firstStyles = styles(a), secondStyles = styles(b);
  // min_element and max_element must not be dereferenced on an empty list; this check and the
  // equal sizes rule that out for both.
  ASSERT_FALSE(firstStyles.empty()) << a;
  ASSERT_EQ(secondStyles.size(), firstStyles.size());
  // The lowest number of the second load must lie above the highest of the first, so the two
  // ranges cannot overlap.
  EXPECT_GT(*std::min_element(secondStyles.begin(), secondStyles.end()),
            *std::max_element(firstStyles.begin(), firstStyles.end()));
}

}  // namespace
