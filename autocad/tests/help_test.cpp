// The "qdwhelp" command: the installed page, the download service over real HTTP, the mirror.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "autocad/help_address.h"
#include "autocad/testing/support.h"
#include "help.h"
#include "http_get.h"
#include "platform/credentials.h"
#include "platform/shell.h"
#include "settings.h"

namespace {

using namespace acad_test;

TEST(HelpLanguage, TableRows) {
  struct Case {
    LANGID id;
    const char* name;
  };
  const Case cases[] = {
      {0x0804, "Chinese-Simplified"}, {0x0404, "Chinese"}, {0x0C04, "Chinese"},   {0x0405, "Czech"},
      {0x0407, "German"},             {0x0C07, "German"},  {0x040A, "Spanish"},   {0x040C, "French"},
      {0x0410, "Italian"},            {0x0411, "Japanese"}, {0x0412, "Korean"},   {0x0415, "Polish"},
      {0x0416, "Portuguese-Brazilian"}, {0x0816, "English"}, {0x0419, "Russian"}, {0x0409, "English"},
      {0x041D, "English"},
  };
  for (const Case& c : cases) EXPECT_STREQ(acad::HelpLanguage(c.id), c.name) << std::hex << c.id;
}

TEST(HelpAddress, OnlyBoundedWebAddressesWithoutControlsOrSpacesAreTaken) {
  struct Case {
    std::string answer;
    std::string address;  // empty: refused
  };
  const Case cases[] = {
      {"\r\n\n  http://h.test/whlp/German/ \n\n", "http://h.test/whlp/German/Quorvanes.htm"},
      {"HTTPS://h.test:8443/x/", "HTTPS://h.test:8443/x/Quorvanes.htm"},
      {"http://h.test/a b/", ""},
      {"http://h.test/a\x1b[2J/", ""},
      {"http://h.test/\xc3\xa9/", ""},
      {"javascript:alert(1)//", ""},
      {"file:///etc/", ""},
      {"ftp://h.test/", ""},
      {"http:///path/", ""},
      {"--help ", ""},
      {"", ""},
      {"http://h.test/" + std::string(2048 - 14 - 13, 'a'), "http://h.test/" + std::string(2048 - 14 - 13, 'a') + "Quorvanes.htm"},
      {"http://h.test/" + std::string(2048 - 14 - 12, 'a'), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(acad::WebAddressFromAnswer(c.answer, "Quorvanes.htm"), c.address) << c.answer;
}

// The help with a real server, the settings in a private registry and the desktop observed.
class Help : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Started());
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      ::unsetenv(proxy);
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    SetString(HKEY_CURRENT_USER, acad::kSettingsKey, acad::kDownloadHostSetting, server_.HostAndPort());
    SetString(HKEY_CURRENT_USER, acad::kSettingsKey, acad::kMirrorHostSetting, "mirror.example.test");
    SetNumber(HKEY_CURRENT_USER, acad::kSettingsKey, acad::kRequestTimeoutSetting, 5000);
    previous_ = platform::SetShellStartHook([this](const std::vector<std::string>& arguments) {
      started_.push_back(arguments);
      return S_OK;
    });
    acad::ForgetCredentials();
  }
  void TearDown() override { platform::SetShellStartHook(std::move(previous_)); }

  std::string Located() {
    std::string target;
    EXPECT_FALSE(acad::Locate(acad::kHelpPage, &target));
    return target;
  }

  Sandbox sandbox_;
  HttpServer server_{sandbox_.Folder("server")};
  std::vector<std::vector<std::string>> started_;
  platform::ShellStartHook previous_;
  const std::string mirror_ = "http://mirror.example.test/htdocs/quorvanes/rel/whlp/German/Quorvanes.htm";
};

TEST_F(Help, TheInstalledPageOpensWithTheProgramRegisteredForIt) {
  // The viewer's registration names its program; the page lies in its German folder.
  const fs::path viewer = sandbox_.Folder("Viewer");
  SetString(HKEY_CLASSES_ROOT, "OrvexViewer.QDrwViewer\\CLSID", nullptr, "{6C1D9A57-3E2B-4F0C-9D1A-7B5E2C8F4A31}");
  SetString(HKEY_CLASSES_ROOT, "CLSID\\{6C1D9A57-3E2B-4F0C-9D1A-7B5E2C8F4A31}\\LocalServer32", nullptr,
            (viewer / "viewer").string());
  fs::create_directories(viewer / "lang" / "German");
  const fs::path page = viewer / "lang" / "German" / "Quorvanes.htm";
  WriteFile(page, "<html></html>");
  // The desktop's associations: xdg-mime answers, a desktop entry names the program.
  const fs::path bin = sandbox_.Folder("bin");
  WriteFile(bin / "xdg-mime",
            "#!/bin/sh\ncase \"$2\" in filetype) echo text/html;; default) echo pageviewer.desktop;; esac\n");
  WriteFile(bin / "pageviewer", "#!/bin/sh\n");
  fs::permissions(bin / "xdg-mime", fs::perms::owner_all);
  fs::permissions(bin / "pageviewer", fs::perms::owner_all);
  const fs::path data = sandbox_.Folder("data");
  fs::create_directories(data / "applications");
  WriteFile(data / "applications" / "pageviewer.desktop", "[Desktop Entry]\nName=Pages\nExec=pageviewer %f\n");
  ::setenv("PATH", (bin.string() + ":" + ::getenv("PATH")).c_str(), 1);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);

  EXPECT_EQ(acad::ViewerFolder(), viewer.string());
  acad::HelpCommand();
  EXPECT_EQ(started_, (std::vector<std::vector<std::string>>{{(bin / "pageviewer").string(), page.string()}}));
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(Help, TheServiceAnswerTrimmedAndJoinedToThePageOpensInTheBrowser) {
  SetString(HKEY_CURRENT_USER, "Software\\Quorvanes\\q2007", "DownloadFrom", "beta");
  server_.Respond({.body = "\r\n\n  http://help.example.test/whlp/German/ \n\n"});
  acad::HelpCommand();
  EXPECT_EQ(started_, (std::vector<std::vector<std::string>>{
                          {"xdg-open", "http://help.example.test/whlp/German/Quorvanes.htm"}}));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/plugins/quorvanes/download.cfm?Release=beta&Language=German&Type=WHLP&ReturnURL=1");
  EXPECT_EQ(requests[0].version, "HTTP/1.0");
  EXPECT_EQ(requests[0].agent, "Quorvanes");
  EXPECT_EQ(requests[0].connection, "Keep-Alive");
  EXPECT_EQ(requests[0].cacheControl, "no-cache");
  EXPECT_EQ(requests[0].pragma, "no-cache");
  EXPECT_EQ(requests[0].accept, "*/*");

  // Without the value the channel is "rel"; a value cannot add to the query.
  SetString(HKEY_CURRENT_USER, "Software\\Quorvanes\\q2007", "DownloadFrom", "x&Type=EXE#");
  Located();
  EXPECT_EQ(server_.Requests().back().path,
            "/plugins/quorvanes/download.cfm?Release=x%26Type%3DEXE%23&Language=German&Type=WHLP&ReturnURL=1");
}

TEST_F(Help, FailuresOfTheServiceFallBackToTheMirror) {
  struct Case {
    const char* what;
    HttpServer::Response response;
  };
  const Case cases[] = {
      {"not found", {.status = 404, .body = "http://help.example.test/"}},
      {"server error", {.status = 500, .body = "http://help.example.test/"}},
      {"no address", {.body = "<html>Welcome</html>"}},
      {"address with a space", {.body = "http://help.example.test/a b/"}},
      {"another scheme", {.body = "file:///etc/"}},
      {"oversized body", {.body = "http://help.example.test/", .padding = 256 * 1024}},
  };
  for (const Case& c : cases) {
    server_.Respond(c.response);
    EXPECT_EQ(Located(), mirror_) << c.what;
  }
  const std::size_t asked = server_.Requests().size();
  EXPECT_EQ(asked, std::size(cases));
  // Without a service host nothing is asked; without a mirror host either, nothing is opened.
  SetString(HKEY_CURRENT_USER, acad::kSettingsKey, acad::kDownloadHostSetting, "");
  EXPECT_EQ(Located(), mirror_);
  SetString(HKEY_CURRENT_USER, acad::kSettingsKey, acad::kMirrorHostSetting, "bad host/");
  acad::HelpCommand();
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(server_.Requests().size(), asked);
}

TEST_F(Help, AServerThatNeverAnswersIsLeftAfterTheTimeout) {
  SetNumber(HKEY_CURRENT_USER, acad::kSettingsKey, acad::kRequestTimeoutSetting, 1000);
  server_.Respond({.silent = true});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Located(), mirror_);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

TEST_F(Help, CredentialsAskedForOnceAreKeptForTheNextRequest) {
  server_.Respond({.body = "http://help.example.test/", .credentials = "reader:s3cret"});
  std::vector<platform::CredentialRequest> asked;
  auto previous = platform::SetCredentialPromptHook(
      [&](const platform::CredentialRequest& r, platform::Credentials* answer) {
        asked.push_back(r);
        *answer = {"reader", "s3cret"};
        return true;
      });
  EXPECT_EQ(Located(), "http://help.example.test/Quorvanes.htm");
  EXPECT_EQ(Located(), "http://help.example.test/Quorvanes.htm");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].server, "127.0.0.1");
  EXPECT_EQ(asked[0].realm, "Help pages");
  EXPECT_EQ(acad::CredentialsUser(), "reader");
  EXPECT_EQ(server_.Requests().back().authorization, "Basic cmVhZGVyOnMzY3JldA==");

  // Declined, or answered wrongly for ever, the request ends and the mirror is used.
  acad::ForgetCredentials();
  for (const bool answers : {false, true}) {
    platform::SetCredentialPromptHook([&](const platform::CredentialRequest&, platform::Credentials* answer) {
      *answer = {"reader", "wrong"};
      return answers;
    });
    EXPECT_EQ(Located(), mirror_);
  }
  platform::SetCredentialPromptHook(std::move(previous));
}

TEST_F(Help, AnHttpsAddressIsRequestedOverTls) {
  std::string text;
  EXPECT_FALSE(acad::HttpGet("https://" + server_.HostAndPort() + "/secure", {}, &text));
  EXPECT_TRUE(acad::HttpGet("http://" + server_.HostAndPort() + "/plain", {}, &text));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].version, "TLS");
  EXPECT_EQ(requests[1].path, "/plain");
  EXPECT_FALSE(acad::HttpGet("127.0.0.1/no-scheme", {}, &text));
}

}  // namespace
