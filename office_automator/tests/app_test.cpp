// Start-up of the program: registration in every spelling, the modes, the hand-off of a file
// to the viewer program, the document manager and the multi-extension file dialog.
#include <cstring>

#include "automator_app.h"
#include "doc_manager.h"
#include "office_automator/ids.h"
#include "office_automator/testing/test_support.h"
#include "platform/message_box.h"

// Drives the application object from its argument list to the visible effects. SetArguments comes
// first, InitInstance acts on the arguments, and the tests then read the registry, the main window
// or the viewer's log. InitInstance returns FALSE when the start was only for registering or
// unregistering, and TRUE when the program goes on. The dialog tests call the document manager
// directly, with hooks that answer file dialogs and message boxes in place of a user. These hooks
// outlive the code that sets them, so a test or its fixture has to clear them.
QDW_LSAN_OPTIONS

namespace oa {
namespace {

using testing::ServerTest;

// The keys of registry script 131 below HKEY_CLASSES_ROOT.
const std::set<std::string> kScriptKeys = {
    "Quorvanes.qasm",
    "Quorvanes.qasm\\CLSID",
    "Quorvanes.qasm\\shell",
    "Quorvanes.qasm\\shell\\open",
    "Quorvanes.qasm\\shell\\open\\command",
    "Quorvanes.qprt",
    "Quorvanes.qprt\\CLSID",
    "Quorvanes.qprt\\shell",
    "Quorvanes.qprt\\shell\\open",
    "Quorvanes.qprt\\shell\\open\\command",
    "Quorvanes.qdrw",
    "Quorvanes.qdrw\\CLSID",
    "Quorvanes.qdrw\\shell",
    "Quorvanes.qdrw\\shell\\open",
    "Quorvanes.qdrw\\shell\\open\\command",
    "CLSID",
    "CLSID\\{C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB}",
    "CLSID\\{C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB}\\AuxUserType",
    "CLSID\\{C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB}\\AuxUserType\\2",
    "CLSID\\{C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB}\\AuxUserType\\3",
    "CLSID\\{C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB}\\DefaultExtension",
    "CLSID\\{C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB}\\DefaultIcon",
    "CLSID\\{C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB}\\DocObject",
    "CLSID\\{C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB}\\InprocHandler32",
    "CLSID\\{C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB}\\Insertable",
    "CLSID\\{C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB}\\LocalServer32",
    "CLSID\\{C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB}\\MiscStatus",
    "CLSID\\{C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB}\\ProgID",
    "CLSID\\{C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB}\\Printable",
    "CLSID\\{C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB}\\Verb",
    "CLSID\\{C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB}\\Verb\\0",
    "QuorvaneOfficeAutomator.Document",
    "QuorvaneOfficeAutomator.Document\\CLSID",
    "QuorvaneOfficeAutomator.Document\\Insertable",
    "QuorvaneOfficeAutomator.Document\\DocObject",
    "QuorvaneOfficeAutomator.Document\\protocol",
    "QuorvaneOfficeAutomator.Document\\protocol\\StdFileEditing",
    "QuorvaneOfficeAutomator.Document\\protocol\\StdFileEditing\\server",
    "QuorvaneOfficeAutomator.Document\\protocol\\StdFileEditing\\verb",
    "QuorvaneOfficeAutomator.Document\\protocol\\StdFileEditing\\verb\\0",
};

struct Started {
  bool ok;
  CQuorvaneOfficeAutomatorApp::Mode mode;
};

using Registration = ServerTest;

// The sets are compared for equality, so a key too many fails just like a missing one. The file
// name in front of the word shows that registration wins over opening a file.
TEST_F(Registration, EverySpellingRegistersOnlyTheScriptsKeysAndUnregisterKeepsTheNoRemoveKey) {
  for (const char* word : {"regserver", "/RegServer", "-REGSERVER", "RegServer"}) {
    SCOPED_TRACE(word);
    // A null subkey empties the root but keeps the root itself. Without this, the keys of the
    // previous spelling would hide a spelling that registers nothing.
    platform::RegDeleteTreeW(HKEY_CLASSES_ROOT, nullptr);
    CQuorvaneOfficeAutomatorApp app;
    app.SetArguments({ProgramPath(), "some.qdrw", word});
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(app.CommandLine().m_bExitAfterRegistration);
    EXPECT_EQ(Keys(), kScriptKeys);
  }
  const std::string clsidKey = "CLSID\\{C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB}";
  char self[4096];
  // The expected path comes from GetProgramFileName and not from ProgramPath(): what is registered
  // does not follow the first argument given to SetArguments.
  ASSERT_GT(platform::GetProgramFileName(self, sizeof self), 0u);
  EXPECT_EQ(Value(clsidKey + "\\LocalServer32"), self);
  // The program and %1 are quoted separately, so a path with spaces stays one argument in either
  // place.
  EXPECT_EQ(Value("Quorvanes.qprt\\shell\\open\\command"), "\"" + std::string(self) + "\" \"%1\"");
  EXPECT_EQ(Value(clsidKey + "\\DefaultIcon"), std::string(self) + ", 1");
  // This value is a REG_DWORD, which Value turns into decimal text: 0x10000 reads as 65536.
  EXPECT_EQ(Value("QuorvaneOfficeAutomator.Document", "EditFlags"), "65536");
  EXPECT_EQ(Value(clsidKey + "\\Verb\\0"), "&Edit,0,2");

  // Works on the keys left by the last spelling of the loop. CLSID has to stay because on a real
  // system it is the parent of all other registered classes.
  CQuorvaneOfficeAutomatorApp app;
  app.SetArguments({ProgramPath(), "/unregserver"});
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(Keys(), std::set<std::string>{"CLSID"});
}

using StartUp = ServerTest;

// The folder is all the text before the program's file name, closing separator included, so a file
// name can be appended directly. Without a match it is empty, and the viewer path shrinks to the
// bare file name, as the second half shows.
TEST_F(StartUp, ProgramFolderAndViewerPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/q/QuorvaneOfficeAutomator.exe", "/opt/q/"},
      {"C:\\Program Files\\Q\\QuorvaneOfficeAutomator.exe", "C:\\Program Files\\Q\\"},
      {"/opt/QuorvaneOfficeAutomator.exe/bin/QuorvaneOfficeAutomator.exe",
       "/opt/"},                                   // the first occurrence
      {"C:\\PROGRA~1\\Q\\QUORVA~1.EXE", ""},       // short form
      {"/opt/q/quorvaneofficeautomator.exe", ""},  // exact case only
  };
  for (const auto& [program, folder] : cases)
    EXPECT_EQ(CQuorvaneOfficeAutomatorApp::ProgramFolder(program), folder);

  CQuorvaneOfficeAutomatorApp app;
  app.SetArguments({"QUORVA~1.EXE", "part.qprt"});
  ASSERT_TRUE(app.InitInstance());
  EXPECT_EQ(g_strViewerPath, "OrvexViewer.exe");  // looked up by the usual search when started
  EXPECT_EQ(app.ViewerCommandLine(), "\"OrvexViewer.exe\" \"part.qprt\"");
}

// The viewer gets exactly one argument however many files were given. Without a file the command
// line still ends in an empty pair of quotes, so the viewer logs argc=1 and an empty argument
// rather than argc=0.
TEST_F(StartUp, SpawnHandsOnlyTheLastFileToTheViewerAsOneArgument) {
  struct Case {
    std::vector<std::string> arguments;  // after the program
    std::string handed;
  };
  // In the third case the quotes inside the name stand unescaped between the outer ones in
  // ViewerCommandLine, yet the viewer's log shows the whole name as a single argument.
  const Case cases[] = {
      {{"first.qdrw", "second.qdrw"}, "second.qdrw"},
      {{"a.qasm", "-x", "/y"}, "a.qasm"},  // switches are never handed over
      {{"with space/and \"quote\".qdrw"}, "with space/and \"quote\".qdrw"},
      {{"-leading.qdrw"}, ""},  // a switch, not a file
      {{}, ""},
  };
  for (const Case& c : cases) {
    // The previous case's log would satisfy the wait below at once and be compared with the wrong
    // name.
    std::filesystem::remove(P("viewer.log"));
    std::vector<std::string> arguments = {ProgramPath()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    CQuorvaneOfficeAutomatorApp app;
    app.SetArguments(arguments);
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.StartMode(), CQuorvaneOfficeAutomatorApp::Mode::kSpawn);
    EXPECT_EQ(app.ViewerCommandLine(), "\"" + Bin("OrvexViewer.exe") + "\" \"" + c.handed + "\"");
    // The viewer is a process of its own, so its log may not exist yet when InitInstance returns.
    // Looking for a newline first also keeps back() away from an empty string.
    ASSERT_TRUE(WaitFor(
        [&] { return ViewerLog().find('\n') != std::string::npos && ViewerLog().back() == '\n'; }));
    EXPECT_EQ(ViewerLog(), "argc=1\n[" + c.handed + "]\n");
  }
}

// The mode word is matched without regard to case, with or without a switch character. Stand-alone
// mode shows its frame during InitInstance, with a document that has no path yet.
TEST_F(StartUp, NospawnWithoutAFileOpensAnEmptyDocumentWithoutMenuBar) {
  // SetUp leaves an empty registry, so the control has to be registered before InitInstance makes
  // a window with a view.
  RegisterControl();
  for (const char* word : {"nospawn", "/NOSPAWN", "-NoSpawn"}) {
    CQuorvaneOfficeAutomatorApp app;
    app.SetArguments({ProgramPath(), word});
    ASSERT_TRUE(app.InitInstance()) << word;
    EXPECT_EQ(app.StartMode(), CQuorvaneOfficeAutomatorApp::Mode::kStandAlone);
    ASSERT_NE(app.m_pMainWnd, nullptr);
    EXPECT_EQ(app.m_pMainWnd->GetMenu(), 0u);
    EXPECT_TRUE(app.m_pMainWnd->IsWindowVisible());
    CDocument* doc = app.m_pMainWnd->GetActiveDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetPathName(), "");
    EXPECT_EQ(app.m_pMainWnd->GetWindowRect().right,
              614);  // the view sizes its frame outside embedding
  }
  // The framework's registration of the class was updated on the way.
  EXPECT_EQ(Value("QuorvaneOfficeAutomator.Document\\CLSID"),
            "{C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB}");
}

// Both starts add to the same list, so a single entry at the end proves that the first one
// reported and the embedded one kept quiet.
TEST_F(StartUp, UnregisterReportsUnlessEmbedded) {
  std::vector<std::string> shown;
  // The hook answers at once; a real message box would hold up the test until someone closed it.
  platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& r) {
    shown.push_back(r.text);
    return IDOK;
  });
  {
    CQuorvaneOfficeAutomatorApp app;
    app.SetArguments({ProgramPath(), "nospawn", "/Unregister"});
    EXPECT_FALSE(app.InitInstance());
  }
  {
    CQuorvaneOfficeAutomatorApp app;
    app.SetArguments({ProgramPath(), "nospawn", "-Unregister", "-Embedding"});
    EXPECT_TRUE(
        app.InitInstance());  // "Embedding" starts OLE before the shell command is looked at
  }
  // Cleared while the list still exists, since the hook refers to it.
  platform::SetMessageBoxHook({});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0],
            "System registry entries have been removed and the INI file (if any) was deleted.");
}

// ---- the document manager and its dialog ----

class DialogTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // The application is started in full so that its manager holds the document template, from
    // which the dialog's filters are built.
    app_.SetArguments({ProgramPath(), "nospawn", "-Embedding"});
    ASSERT_TRUE(app_.InitInstance());
    // An unchecked cast: it holds only as long as the application's manager really is a
    // CDocManagerEx.
    manager_ = static_cast<CDocManagerEx*>(app_.m_pDocManager);
  }
  void TearDown() override {
    // The hooks set in a test body refer to its locals, which are gone by now, so both are removed
    // before anything else can run them.
    CFileDialog::SetUser({});
    platform::SetMessageBoxHook({});
    ServerTest::TearDown();
  }
  // A plain member is built before SetUp points the registry at the test's folder and destroyed
  // after TearDown has removed it. Only work done from InitInstance on sees the test's settings.
  CQuorvaneOfficeAutomatorApp app_;
  CDocManagerEx* manager_ = nullptr;
};

// The hook copies the dialog's fields and then cancels by returning nullopt. That is why both
// calls are expected to return FALSE: what is tested is how the dialog was set up, not a choice.
TEST_F(DialogTest, FilterIndexCountsAndTheSaveProposal) {
  struct Seen {
    std::string filter, file, defExt;
    DWORD index = 0;
    int count = 0;
  } seen;
  CFileDialog::SetUser([&](CFileDialog& d) -> std::optional<std::string> {
    // The filter is a row of zero-terminated strings closed by an empty one. The loop stops at the
    // first of two zeros in a row, and end + 2 - f takes both of them into the copy.
    const char* f = d.m_ofn.lpstrFilter;
    const char* end = f;
    while (*end || end[1]) ++end;
    seen.filter.assign(f, end + 2 - f);
    seen.file = d.m_ofn.lpstrFile;
    seen.defExt = d.m_ofn.lpstrDefExt ? d.m_ofn.lpstrDefExt : "";
    seen.index = d.m_ofn.nFilterIndex;
    // The cast relies on the manager opening its own dialog class.
    seen.count = static_cast<CMultiExtFilterFileDialog&>(d).m_nCustomFilters;
    return std::nullopt;
  });
  // A proposed name that carries the template's whole extension list; only the part before the
  // first semicolon may reach the dialog.
  CString name = "Quorvane.qasm;.qprt;.qdrw";
  EXPECT_FALSE(manager_->DoPromptFileName(name, 0, 0, FALSE, nullptr));
  EXPECT_EQ(seen.file, "Quorvane.qasm");  // the proposal keeps the first extension
  EXPECT_EQ(seen.index, 1u);
  EXPECT_EQ(seen.count, 4);  // 3 for the template, 1 for all files
  // The length has to be given because the text contains zeros, at which the plain constructor
  // would stop. It adds up as 40 + 1 + 20 + 1 for the template, 15 + 1 + 3 + 1 for all files, and
  // 1 for the closing zero: 83.
  const std::string expected(
      "Quorvane Document (*.qasm;*.qprt;*.qdrw)\0*.qasm;*.qprt;*.qdrw\0All Files (*.*)\0*.*\0\0",
      83);
  EXPECT_EQ(seen.filter, expected);
  EXPECT_EQ(seen.defExt, "qasm");  // a save dialog's default extension is cut the same way

  CString open;
  EXPECT_FALSE(manager_->DoPromptFileName(open, 0, OFN_FILEMUSTEXIST, TRUE, nullptr));
  EXPECT_EQ(seen.defExt, "");  // a list cannot be an open dialog's default extension
}

TEST_F(DialogTest, OpenDialogCompletesTheNameFromTheSelectedFilter) {
  std::vector<std::string> messages;
  platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& r) {
    messages.push_back(r.text);
    return IDOK;
  });
  // Plays a user who types the given names one after another. A further name is asked for only
  // when the dialog has not accepted the last one, and a used-up list cancels, so FALSE means that
  // no name was accepted.
  auto run = [&](std::vector<std::string> typed, std::string* chosen) {
    // The hook refers to this counter and to the list, so it is good only until run returns; the
    // next run replaces it before it opens a dialog.
    std::size_t next = 0;
    CFileDialog::SetUser([&](CFileDialog&) -> std::optional<std::string> {
      if (next == typed.size()) return std::nullopt;
      return typed[next++];
    });
    CString name;
    const BOOL ok = manager_->DoPromptFileName(name, 0, OFN_FILEMUSTEXIST, TRUE, nullptr);
    *chosen = name;
    return ok;
  };
  std::string chosen;
  Write(P("only.qprt"), "x");
  EXPECT_TRUE(run({P("only")}, &chosen));
  EXPECT_EQ(chosen, P("only.qprt"));

  // The qdrw file is written first, so the result cannot come from the order of creation.
  Write(P("part.qdrw"), "x");
  Write(P("part.qasm"), "x");
  EXPECT_TRUE(run({P("part")}, &chosen));
  EXPECT_EQ(chosen, P("part.qasm"));  // pattern order: .qasm before .qdrw

  // A name with an extension that does not exist: the dialog stays open without a message.
  EXPECT_FALSE(run({P("missing.qdrw")}, &chosen));
  EXPECT_TRUE(messages.empty());

  // No extension and nothing fits: the common dialog's own not-found message, once per name,
  // and the next name is handled anew.
  EXPECT_TRUE(run({P("nothing"), P("part")}, &chosen));
  // The rejected first name leaves no trace in the result.
  EXPECT_EQ(chosen, P("part.qasm"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("File not found."), std::string::npos);
}

// The upper-case extension still finds the template. The second call spells the path differently,
// with a ./ in it, and must return the same document pointer instead of opening the file twice.
TEST_F(DialogTest, OpeningRatesTemplatesAndBringsAnOpenDocumentForward) {
  RegisterControl();
  Write(P("a.QPRT"), "bytes");
  CDocument* doc =
      manager_->OpenDocumentFile(("\"" + P("a.QPRT") + "\"").c_str());  // quotes are taken away
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetPathName(), P("a.QPRT"));
  EXPECT_EQ(manager_->OpenDocumentFile(P("./a.QPRT").c_str()), doc);  // already open
}

// The manager is made on its own and not taken from the application, so its list of templates is
// empty. The failure shows both as a null result and as a message.
TEST(DocManager, NoTemplateShowsTheOpenFailure) {
  std::vector<std::string> shown;
  platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& r) {
    shown.push_back(r.text);
    return IDOK;
  });
  CQuorvaneOfficeAutomatorApp app;  // its string table, no template
  CDocManagerEx manager;
  EXPECT_EQ(manager.OpenDocumentFile("/tmp/x.qdrw"), nullptr);
  platform::SetMessageBoxHook({});
  EXPECT_EQ(shown, std::vector<std::string>{"Failed to open document."});
}

}  // namespace
}  // namespace oa
