// The "qdw" command: the copy of the drawing, its xrefs, and the publisher in its own process.
#include <gtest/gtest.h>

#include <algorithm>

#include "autocad/host/cad_host.h"
#include "autocad/testing/support.h"
#include "platform/message_box.h"
#include "publish.h"
#include "xref_copier.h"

namespace {

using namespace acad_test;

constexpr char kStandInKey[] = "Software\\Quorvanes\\PublisherStandIn";

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CopyPath, TemplatesBecomeDrawingsAndThePreferredNameNeedsAFileToReplace) {
  Sandbox sandbox;
  const fs::path temp = sandbox.Temp();
  struct Case {
    std::string drawing;
    const char* existing;   // a file in the temporary folder before the choice, or null
    const char* preferred;  // the name chosen, or null for a unique name
  };
  const fs::path work = sandbox.Folder("Work");
  const Case cases[] = {
      {(work / "Plan.dwg").string(), "Plan.dwg", "Plan.dwg"},
      {(work / "Title.dwt").string(), "Title.DWG", "Title.DWG"},
      {(work / "Title.DwT").string(), "Title.DWG", "Title.DWG"},
      {(work / "Plan.dwg").string(), nullptr, nullptr},
      {"Drawing1.dwg", "Drawing1.dwg", "Drawing1.dwg"},
      {(temp / "Open.dwg").string(), "Open.dwg", nullptr},  // the drawing's own file stays
  };
  for (const Case& c : cases) {
    if (c.existing) WriteFile(temp / c.existing, "old");
    const std::string chosen = acad::ChooseCopyPath(c.drawing);
    if (c.preferred) {
      EXPECT_EQ(chosen, (temp / c.preferred).string()) << c.drawing;
    } else {
      EXPECT_EQ(fs::path(chosen).parent_path(), temp) << c.drawing;
      EXPECT_TRUE(fs::path(chosen).filename().string().starts_with("DWG")) << chosen;
      EXPECT_TRUE(chosen.ends_with(".tmp.DWG")) << chosen;
      EXPECT_FALSE(fs::exists(chosen));
    }
    if (c.existing && !c.preferred) {
      EXPECT_EQ(ReadFile(temp / c.existing), "old");
    }
    fs::remove_all(temp);
    fs::create_directories(temp);
  }
  for (const auto& [drawing, output] : {std::pair{"/w/Plan.dwg", "Plan.qDRW"}, {"/w/Title.dwt", "Title.qDRW"},
                                        {"Drawing1.dwg", "Drawing1.qDRW"}, {"/w.d/noext", "noext.qDRW"}})
    EXPECT_EQ(acad::OutputNameFor(drawing), output);
}

class Xrefs : public testing::Test {
 protected:
  void Open(const cad_host::XrefGraphSpec& graph) {
    host_.OpenDocument((work_ / "Plan.dwg").string(), "PLAN", graph);
  }
  acad::XrefCopier Copier() { return acad::XrefCopier((work_ / "Plan.dwg").string(), folder_, copy_); }

  Sandbox sandbox_;
  fs::path work_ = sandbox_.Folder("Work");
  std::string folder_ = sandbox_.Temp().string() + "/";
  std::string copy_ = folder_ + "Plan.dwg";
  cad_host::Host host_;
};

TEST_F(Xrefs, TheWalkTakesResolvedNodesDepthFirstVisitsEachOnceAndEndsOnCycles) {
  for (const char* name : {"A", "B", "C", "D", "E"}) WriteFile(work_ / (std::string(name) + ".DWG"), name);
  // 0 -> A -> B -> A (cycle), B -> 0 (cycle), 0 -> C (unresolved) -> D, 0 -> E, E -> B.
  Open({{{"Plan"}, {"A"}, {"B"}, {"C", AcDb::kXrfUnresolved}, {"D"}, {"E"}},
        {{0, 1}, {1, 2}, {2, 1}, {2, 0}, {0, 3}, {3, 4}, {0, 5}, {5, 2}}});
  acad::XrefCopier copier = Copier();
  copier.CopyXrefs();
  std::vector<std::string> found;
  for (const std::string& f : copier.Found()) found.push_back(fs::path(f).filename().string());
  EXPECT_EQ(found, (std::vector<std::string>{"A.DWG", "B.DWG", "D.DWG", "E.DWG"}));
}

TEST_F(Xrefs, CopiesLandInTheFolderUnderTheirOwnNamesAndGoWithTheCopier) {
  const fs::path elsewhere = sandbox_.Folder("Elsewhere");
  WriteFile(elsewhere / "Outside.DWG", "OUTSIDE");
  WriteFile(work_ / "Frame.DWG", "FRAME");
  WriteFile(work_ / "Plan.DWG", "OLD PLAN ON DISK");  // an xref named like the drawing
  WriteFile(folder_ + "Kept.DWG", "KEPT");  // an xref that lies in the temporary folder already
  Open({{{"Plan"}, {"Frame"}, {(elsewhere / "Outside.DWG").string()}, {"../Elsewhere/Outside"}, {".."}, {"Plan"},
         {folder_ + "Kept.DWG"}},
        {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}}});
  // The drawing copy here has the same name as the xref copy "Plan.DWG" would have.
  copy_ = folder_ + "Plan.DWG";
  WriteFile(copy_, "PUBLISHED COPY");
  {
    acad::XrefCopier copier = Copier();
    copier.CopyXrefs();
    EXPECT_EQ(FilesIn(sandbox_.Temp()),
              (std::vector<std::string>{"Frame.DWG", "Kept.DWG", "Outside.DWG", "Plan.DWG"}));
    EXPECT_EQ(ReadFile(copy_), "PUBLISHED COPY");
    EXPECT_EQ(ReadFile(folder_ + "Outside.DWG"), "OUTSIDE");
    EXPECT_TRUE(fs::exists(elsewhere / "Outside.DWG"));
  }
  EXPECT_EQ(FilesIn(sandbox_.Temp()), (std::vector<std::string>{"Kept.DWG", "Plan.DWG"}));
  EXPECT_EQ(FilesIn(sandbox_.Root()), (std::vector<std::string>{"Elsewhere", "Work", "registry", "tmp"}));
}

// The whole command in the host, with the publisher stand-in started by the COM runtime.
class Publishing : public testing::Test {
 protected:
  void SetUp() override {
    platform::Process reg;
    ASSERT_EQ(reg.Start({QDW_PUBLISHER_STANDIN, "-RegServer"}), S_OK);
    ASSERT_TRUE(reg.Wait(10000));
    ASSERT_EQ(reg.ExitCode(), 0u);
    SetString(HKEY_CURRENT_USER, kStandInKey, "Record", record_.string());
    previous_ = platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      boxes_.push_back(r);
      recordAtBox_ = ReadFile(record_);
      return IDOK;
    });
    std::string error;
    ASSERT_TRUE(host_.LoadApplication(QDW_ACAD_MODULE, &error)) << error;
  }
  void TearDown() override { platform::SetMessageBoxHook(std::move(previous_)); }

  std::vector<std::string> Record() const { return Lines(ReadFile(record_)); }
  bool Released() const { return ReadFile(record_).find("released\n") != std::string::npos; }
  std::string OnlyBox() const { return boxes_.size() == 1 ? boxes_[0].text : "(" + std::to_string(boxes_.size()) + " boxes)"; }

  Sandbox sandbox_;
  fs::path work_ = sandbox_.Folder("Work");
  fs::path record_ = sandbox_.Root() / "record";
  cad_host::Host host_;
  std::vector<platform::MessageBoxRequest> boxes_;
  std::string recordAtBox_;
  platform::MessageBoxHook previous_;
};

TEST_F(Publishing, TheDrawingCopyAndItsXrefsReachThePublisherAndOnlyTheCopyStays) {
  WriteFile(work_ / "Frame.DWG", "FRAME");
  host_.OpenDocument((work_ / "Plan.dwg").string(), "PLAN", {{{"Plan"}, {"Frame"}}, {{0, 1}}});
  ASSERT_TRUE(host_.RunCommand("qdw"));
  EXPECT_TRUE(boxes_.empty()) << OnlyBox();
  ASSERT_TRUE(WaitFor([&] { return Released(); }));
  const std::string copy = (sandbox_.Temp() / "DWG").string();
  const std::vector<std::string> record = Record();
  ASSERT_EQ(record.size(), 5u) << ReadFile(record_);
  EXPECT_EQ(record[0], "created");
  // Plan.dwg did not exist in the temporary folder, so the copy has a unique name.
  EXPECT_TRUE(record[1].starts_with("publish\t" + copy)) << record[1];
  EXPECT_TRUE(record[1].ends_with(".tmp.DWG\tPlan.qDRW\t[]\t[]\t1\t1")) << record[1];
  EXPECT_EQ(record[2], "drawing\tPLAN");
  EXPECT_NE(record[3].find("Frame.DWG"), std::string::npos) << record[3];
  EXPECT_EQ(record[4], "released");
  const std::vector<std::string> left = FilesIn(sandbox_.Temp());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].ends_with(".tmp.DWG"));
}

TEST_F(Publishing, ATemplateAndADrawingNeverSavedArePublishedUnderTheirNames) {
  WriteFile(sandbox_.Temp() / "Title.DWG", "stale");
  host_.OpenDocument((work_ / "Title.dwt").string(), "TITLE");
  ASSERT_TRUE(host_.RunCommand("qdw"));
  ASSERT_TRUE(WaitFor([&] { return Released(); }));
  EXPECT_EQ(Record()[1], "publish\t" + (sandbox_.Temp() / "Title.DWG").string() + "\tTitle.qDRW\t[]\t[]\t1\t1");
  EXPECT_EQ(ReadFile(sandbox_.Temp() / "Title.DWG"), "TITLE");

  // Never saved: its xrefs are looked for from the current folder.
  fs::remove(record_);
  const fs::path current = sandbox_.Folder("Current");
  WriteFile(current / "Frame.DWG", "FRAME");
  fs::current_path(current);
  host_.OpenDocument("Drawing1.dwg", "NEW", {{{"Drawing1"}, {"Frame"}}, {{0, 1}}});
  ASSERT_TRUE(host_.RunCommand("qdw"));
  ASSERT_TRUE(WaitFor([&] { return Released(); }));
  EXPECT_TRUE(boxes_.empty()) << OnlyBox();
  const std::vector<std::string> record = Record();
  ASSERT_EQ(record.size(), 5u);
  EXPECT_TRUE(record[1].find("\tDrawing1.qDRW\t") != std::string::npos) << record[1];
  EXPECT_NE(record[3].find("Frame.DWG"), std::string::npos) << record[3];
}

TEST_F(Publishing, NoActiveDocumentIsReportedAfterThePublisherWasCreated) {
  const HWND main = host_.CreateMainWindow();
  ASSERT_TRUE(host_.RunCommand("qdw"));
  EXPECT_EQ(OnlyBox(), "No active document to publish.");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "Quorvanes");
  EXPECT_EQ(boxes_[0].type, MB_OK | MB_ICONERROR);
  EXPECT_EQ(boxes_[0].owner, main);
  EXPECT_TRUE(recordAtBox_.starts_with("created\n")) << recordAtBox_;
  EXPECT_TRUE(WaitFor([&] { return Released(); }));
  EXPECT_TRUE(FilesIn(sandbox_.Temp()).empty());
}

TEST_F(Publishing, EachFailureShowsItsMessageWithTheErrorCodeAndSystemText) {
  struct Case {
    const char* mode;
    HRESULT publishResult;
    bool registered;
    std::string text;
  };
  const std::string launch = "Unable to launch Quorvanes Publisher.\nPlease check your Quorvanes installation.";
  const Case cases[] = {
      {"", E_FAIL, true,
       "Quorvanes Publisher failure.\nPlease report fault.\n\nError code : -2147467259\n(Unspecified error)"},
      {"no-interface", S_OK, true, launch},
      {"null", S_OK, true, launch},
      {"fail-get", S_OK, true, launch + "\n\nError code : -2147467259\n(Unspecified error)"},
      {"refuse", S_OK, true, launch + "\n\nError code : -2147024891\n(Access is denied.)"},
      {"", S_OK, false, launch + "\n\nError code : -2147221005\n(Invalid class string)"},
  };
  host_.OpenDocument((work_ / "Plan.dwg").string(), "PLAN");
  for (const Case& c : cases) {
    SetString(HKEY_CURRENT_USER, kStandInKey, "Mode", c.mode);
    SetNumber(HKEY_CURRENT_USER, kStandInKey, "PublishResult", static_cast<DWORD>(c.publishResult));
    if (!c.registered) {
      platform::Process unreg;
      ASSERT_EQ(unreg.Start({QDW_PUBLISHER_STANDIN, "-UnregServer"}), S_OK);
      ASSERT_TRUE(unreg.Wait(10000));
    }
    boxes_.clear();
    ASSERT_TRUE(host_.RunCommand("qdw"));
    EXPECT_EQ(OnlyBox(), c.text) << c.mode;
  }
}

TEST_F(Publishing, ASaveThatFailsIsReportedAndNothingIsPublished) {
  host_.OpenDocument((work_ / "Plan.dwg").string(), "PLAN");
  host_.FailSavesWith(Acad::eFileAccessErr);
  ASSERT_TRUE(host_.RunCommand("qdw"));
  EXPECT_EQ(OnlyBox(), "Unable to save current document for publishing.");
  ASSERT_TRUE(WaitFor([&] { return Released(); }));
  EXPECT_EQ(Record(), (std::vector<std::string>{"created", "released"}));
}

}  // namespace
