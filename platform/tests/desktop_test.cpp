// The services of the CAD add-in: the desktop's opener and associations, files, modules, the
// user's language, and address splitting of the HTTP client.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/files.h"
#include "platform/internet.h"
#include "platform/locale.h"
#include "platform/modules.h"
#include "platform/shell.h"
#include "platform/testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A private folder with programs on PATH and desktop entries in XDG_DATA_HOME.
class Desktop : public testing::Test {
 protected:
  // Runs after the members are built, so path_ already holds the original PATH. The test's bin
  // folder goes in front of it, which makes stubs such as xdg-open win over installed programs
  // while sh, mv and cat are still found.
  void SetUp() override {
    // Both folders must exist before a test calls Write, because an ofstream does not create
    // missing parents.
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "data" / "applications");
    ::setenv("PATH", ((root_ / "bin").string() + ":" + path_).c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  // The hook set by Observe captures this, so it has to go before the fixture is destroyed;
  // otherwise a later ShellExecuteA would call into a dead object.
  void TearDown() override {
    ::setenv("PATH", path_.c_str(), 1);
    platform::SetShellStartHook({});
  }
  // The stream is a temporary that closes at the end of its statement, so the text is on disk
  // before the mode changes or a script is started. owner_all replaces the mode with 0700.
  void Write(const fs::path& path, const std::string& text, bool program = false) {
    std::ofstream(path) << text;
    if (program) fs::permissions(path, fs::perms::owner_all);
  }
  // From here on a start is recorded as its argument vector and no process runs. S_OK makes the
  // start count as a success, so ShellExecuteA returns its value above 32.
  void Observe() {
    platform::SetShellStartHook([this](const std::vector<std::string>& a) {
      started_.push_back(a);
      return S_OK;
    });
  }

  // The order of these members matters: root_ is read from folder_, and path_ is read from the
  // environment before SetUp changes it.
  platform::testing::TempFolder folder_{"qdw-desktop"};
  fs::path root_ = folder_.Path();
  std::string path_ = ::getenv("PATH");
  std::vector<std::vector<std::string>> started_;
};

TEST_F(Desktop, ShellExecuteOpensAddressesAndDocumentsWithTheOpenerAndStartsPrograms) {
  Observe();
  // The leading dash is deliberate: handed over as it stands, the name would look like an option
  // to the opener. The expected full path below begins with a slash instead.
  const fs::path document = root_ / "-notes.htm";
  Write(document, "<html/>");
  Write(root_ / "bin" / "tool", "#!/bin/sh\n", true);
  // A result above 32 means success; values up to 32 are error codes such as SE_ERR_FNF.
  EXPECT_GT(platform::ShellExecuteA(nullptr, "open", "https://h.test/a?b=1", nullptr, nullptr, SW_SHOWNORMAL), 32);
  // The parameters are split into words with quotes honoured, but no shell reads them: "a b" stays
  // one argument, and the semicolon is just the last character of "c;".
  EXPECT_GT(platform::ShellExecuteA(nullptr, "open", "tool", "\"a b\" c; rm -rf x", nullptr, SW_SHOWNORMAL), 32);
  // A null verb acts like "open" here, and the relative name is resolved against the folder
  // argument.
  EXPECT_GT(platform::ShellExecuteA(nullptr, nullptr, "-notes.htm", nullptr, root_.c_str(), SW_SHOWNORMAL), 32);
  EXPECT_EQ(platform::ShellExecuteA(nullptr, "open", "missing.htm", nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_FNF);
  // An address can be opened but has no program for "print", so the verb is refused without
  // falling back to the opener.
  EXPECT_EQ(platform::ShellExecuteA(nullptr, "print", "https://h.test/", nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_NOASSOC);
  // Three entries for five calls: the two failures must not have reached the hook.
  const std::vector<std::vector<std::string>> expected = {
      {"xdg-open", "https://h.test/a?b=1"},
      {(root_ / "bin" / "tool").string(), "a b", "c;", "rm", "-rf", "x"},
      {"xdg-open", root_.string() + "/-notes.htm"},
  };
  EXPECT_EQ(started_, expected);
}

TEST_F(Desktop, WithoutAHookTheOpenerReallyRunsWithTheAddressAsItsOneArgument) {
  // The script writes to seen.new and then renames it. The file named seen therefore appears with
  // its full text, and the wait below cannot catch it half written.
  const fs::path seen = root_ / "seen";
  Write(root_ / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + seen.string() + ".new'\nmv '" +
                                        seen.string() + ".new' '" + seen.string() + "'\n",
        true);
  ASSERT_GT(platform::ShellExecuteA(nullptr, "open", "http://h.test/a b;$(x)", nullptr, nullptr, SW_SHOWNORMAL), 32);
  // The opener is a process of its own and may still be running when ShellExecuteA returns, so its
  // output is polled for, up to ten seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(seen) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(seen);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The leading 1 is the script's argument count. The space, the semicolon and $(x) arrive
  // unchanged in that one argument, which shows that no shell expanded them.
  EXPECT_EQ(text, "1|http://h.test/a b;$(x)|");
}

TEST_F(Desktop, FindExecutableFollowsTheTypeTheDefaultApplicationAndItsEntry) {
  // The lookup goes from file to type, from type to default entry, and from the entry's Exec line
  // to a program on PATH. The stubs below supply each of these steps.
  const fs::path page = root_ / "Quorvanes.htm";
  Write(page, "<html/>");
  // The space in the name checks that the quoted first word of Exec is taken as one program name.
  Write(root_ / "bin" / "page viewer", "#!/bin/sh\n", true);
  // The action group comes first with an Exec of its own, so taking the first Exec in the file
  // would yield "wrong". The one under [Desktop Entry] counts.
  Write(root_ / "data" / "applications" / "pages.desktop",
        "[Desktop Action new]\nExec=wrong\n[Desktop Entry]\nName=Pages\nExec=\"page viewer\" --open %f\n");
  const fs::path answer = root_ / "default";
  Write(answer, "pages.desktop\n");
  // The stub chooses by its second argument, filetype or default. The default comes from the
  // answer file, so the loop below can change it without rewriting the script.
  Write(root_ / "bin" / "xdg-mime",
        "#!/bin/sh\ncase \"$2\" in filetype) echo text/html;; default) cat '" + answer.string() + "';; esac\n", true);
  char program[MAX_PATH];
  // The bare file name is found through the folder argument; the last calls below pass a full path
  // and a null folder instead.
  EXPECT_GT(platform::FindExecutableA("Quorvanes.htm", root_.c_str(), program), 32);
  EXPECT_EQ(std::string(program), (root_ / "bin" / "page viewer").string());
  EXPECT_EQ(platform::FindExecutableA("missing.htm", root_.c_str(), program), SE_ERR_FNF);
  // Defaults that lead to no program: one climbs out of the applications folder with "..", another
  // names an entry that does not exist. The file itself is there, so the error is a missing
  // association and not a missing file.
  for (const char* unusable : {"", "../../evil.desktop", "none.desktop"}) {
    Write(answer, unusable);
    EXPECT_EQ(platform::FindExecutableA(page.c_str(), nullptr, program), SE_ERR_NOASSOC) << unusable;
    // A failed lookup leaves an empty string in the buffer, so a caller that ignores the result
    // does not pick up an old path.
    EXPECT_STREQ(program, "");
  }
}

TEST(Files, CopiesReplaceWhatStandsAtTheDestinationAndAttributesAreThePermissions) {
  const platform::testing::TempFolder folder("qdw-files");
  const fs::path& root = folder.Path();
  std::ofstream(root / "source") << "NEW";
  std::ofstream(root / "victim") << "KEEP";
  // The destination is a link to victim. A copy that wrote through it would change victim, so the
  // link itself has to be replaced by a regular file.
  fs::create_symlink(root / "victim", root / "copy");
  ASSERT_TRUE(platform::CopyFileA((root / "source").c_str(), (root / "copy").c_str(), FALSE));
  EXPECT_FALSE(fs::is_symlink(root / "copy"));
  std::ifstream victim(root / "victim"), copy(root / "copy");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "KEEP");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "NEW");
  // TRUE means fail if the destination exists. The error is read directly afterwards, before
  // another call can set a new one.
  EXPECT_FALSE(platform::CopyFileA((root / "source").c_str(), (root / "copy").c_str(), TRUE));
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_FALSE(platform::CopyFileA((root / "missing").c_str(), (root / "other").c_str(), FALSE));
  // The three are source, victim and copy. Neither a temporary file of the replacing copy nor an
  // empty "other" from the failed one may remain.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 3);  // no leftovers

  EXPECT_EQ(platform::GetFileAttributesA(root.c_str()), FILE_ATTRIBUTE_DIRECTORY);
  // Read-only is set and then cleared again through NORMAL, so both directions of the change are
  // checked on the same file.
  ASSERT_TRUE(platform::SetFileAttributesA((root / "copy").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(platform::GetFileAttributesA((root / "copy").c_str()), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(platform::SetFileAttributesA((root / "copy").c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(platform::GetFileAttributesA((root / "copy").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(platform::GetFileAttributesA((root / "missing").c_str()), INVALID_FILE_ATTRIBUTES);
  // The comparison is of files, not of spellings: the "." in the second path makes no difference.
  // The copy was once a link to victim and must by now be a separate file.
  EXPECT_TRUE(platform::IsSameFile((root / "victim").string(), (root / "." / "victim").string()));
  EXPECT_FALSE(platform::IsSameFile((root / "victim").string(), (root / "copy").string()));

  // The three parts joined in order give the path back, so no character is lost in a split.
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    const char* extension;
  };
  // The extension starts at the last dot of the name: "a.b.dwt" gives ".dwt", while the dot in the
  // folder "/w.d/" does not count. A backslash is no separator, so the drive path stays in the
  // name. A path ending in a slash has a folder and nothing else.
  for (const Case& c : {Case{"/w/Plan.dwg", "/w/", "Plan", ".dwg"}, Case{"Drawing1.dwg", "", "Drawing1", ".dwg"},
                        Case{"/w.d/noext", "/w.d/", "noext", ""}, Case{"C:\\Work\\a.b.dwt", "", "C:\\Work\\a.b", ".dwt"},
                        Case{"/w/", "/w/", "", ""}}) {
    const platform::PathParts parts = platform::SplitPath(c.path);
    EXPECT_EQ(parts.folder, c.folder) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
  }
}

TEST(Modules, FoundByFileNameWithTheProgramAsTheNullModule) {
  char path[4096];
  // A null module stands for the running program, whose real path the kernel gives through
  // /proc/self/exe.
  ASSERT_GT(platform::GetModuleFileNameA(nullptr, path, sizeof path), 0u);
  EXPECT_EQ(fs::path(path), fs::canonical("/proc/self/exe"));
  // The bare file name is enough to find a library already loaded into this process; a name that
  // is not loaded gives null, as the last check shows.
  HMODULE platformLibrary = platform::GetModuleHandleA("libqdwplatform.so");
  ASSERT_TRUE(platformLibrary);
  ASSERT_GT(platform::GetModuleFileNameA(platformLibrary, path, sizeof path), 0u);
  EXPECT_EQ(fs::path(path).filename(), "libqdwplatform.so");
  // Four bytes cannot hold the path. The call returns 0 and sets an error instead of handing back
  // a shortened path.
  EXPECT_EQ(platform::GetModuleFileNameA(platformLibrary, path, 4), 0u);
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(platform::GetModuleHandleA("QDWAutoCAD2006.arx"));
}

TEST(Locale, LanguageIdentifiersOfLocaleNames) {
  struct Case {
    const char* locale;
    LANGID id;
  };
  // The low ten bits are the language and the bits above them the variant: 0x0407 and 0x0C07 share
  // language 0x07 with variants 1 and 3. Encoding and @ suffixes are ignored, "zh" alone equals
  // zh_CN, and names without a known language fall back to 0x0409.
  for (const Case& c : {Case{"de_DE.UTF-8", 0x0407}, Case{"de_AT", 0x0C07}, Case{"pt_BR.UTF-8", 0x0416},
                        Case{"pt_PT@euro", 0x0816}, Case{"zh_TW", 0x0404}, Case{"zh_CN.GB2312", 0x0804},
                        Case{"zh", 0x0804}, Case{"cs_CZ", 0x0405}, Case{"ja_JP.eucJP", 0x0411}, Case{"C", 0x0409},
                        Case{"POSIX", 0x0409}, Case{"", 0x0409}, Case{"xx_YY", 0x0409}})
    EXPECT_EQ(platform::LangIdFromLocaleName(c.locale), c.id) << c.locale;
}

TEST(Internet, AddressesSplitIntoTheirPartsWithTheQueryInThePath) {
  // The defaults let a refused address be written as just its text and false, since its parts are
  // not looked at.
  struct Case {
    const char* url;
    bool ok;
    INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
    const char* host = "";
    INTERNET_PORT port = 0;
    const char* path = "";
  };
  // Port 80 comes from the scheme, 8443 from the text. Brackets are taken off an IPv6 host, and an
  // unknown scheme is accepted with port 0. A written port must lie in 1 to 65535, so 0 and 65536
  // fail, as do blanks and line breaks.
  const Case cases[] = {
      {"http://h.test/plugins/d.cfm?Release=rel&Language=German", true, INTERNET_SCHEME_HTTP, "h.test", 80,
       "/plugins/d.cfm?Release=rel&Language=German"},
      {"HTTPS://u:p@h.test:8443", true, INTERNET_SCHEME_HTTPS, "h.test", 8443, ""},
      {"http://[::1]:8080/x#f", true, INTERNET_SCHEME_HTTP, "::1", 8080, "/x#f"},
      {"gopher://h.test/", true, INTERNET_SCHEME_UNKNOWN, "h.test", 0, "/"},
      {"h.test/no-scheme", false},
      {"http:/one-slash", false},
      {"http://", false},
      {"http://h.test:0/", false},
      {"http://h.test:65536/", false},
      {"http://h.test/a b", false},
      {"http://h.test/\r\nX: y", false},
  };
  for (const Case& c : cases) {
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    // A null pointer with a nonzero length asks for a pointer into the address itself. Such a part
    // has no 0 at its end, so the strings below are built from pointer and length.
    parts.dwHostNameLength = parts.dwUrlPathLength = 1;
    ASSERT_EQ(platform::InternetCrackUrlA(c.url, 0, 0, &parts), c.ok ? TRUE : FALSE) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(parts.nScheme, c.scheme) << c.url;
    EXPECT_EQ(std::string(parts.lpszHostName, parts.dwHostNameLength), c.host) << c.url;
    EXPECT_EQ(parts.nPort, c.port) << c.url;
    EXPECT_EQ(std::string(parts.lpszUrlPath, parts.dwUrlPathLength), c.path) << c.url;
  }
  // Buffers: a part is copied with its 0, or the size it needs is given.
  char host[4];
  URL_COMPONENTSA parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  // "h.test" has six characters and needs seven bytes with its 0. Four are too few, so the length
  // field comes back as 7.
  parts.dwHostNameLength = sizeof host;
  EXPECT_FALSE(platform::InternetCrackUrlA("http://h.test/", 0, 0, &parts));
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(parts.dwHostNameLength, 7u);
}

TEST(Internet, RequestsTakeTheirConnectionsCredentialsUntilTheyHaveTheirOwn) {
  HINTERNET root = platform::InternetOpenA("Quorvanes", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  // Opening handles does not connect, so the options can be tested without a server. Port 1
  // matters later, when a request is sent.
  HINTERNET connection = platform::InternetConnectA(root, "127.0.0.1", 1, "", "", INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = platform::HttpOpenRequestA(connection, "GET", "/", "HTTP/1.0", nullptr, nullptr, 0, 0);
  ASSERT_TRUE(root && connection && request);
  // The buffer starts zeroed and the result is not checked, so an option that was not set reads as
  // an empty string.
  auto query = [](HINTERNET h, DWORD option) {
    char value[64] = {};
    DWORD size = sizeof value;
    platform::InternetQueryOptionA(h, option, value, &size);
    return std::string(value);
  };
  // The length leaves out the final 0. The request is already open at this point, so it must look
  // the name up in its connection when asked and not keep a copy from its creation.
  ASSERT_TRUE(platform::InternetSetOptionA(connection, INTERNET_OPTION_USERNAME, "shared", 6));
  EXPECT_EQ(query(request, INTERNET_OPTION_USERNAME), "shared");
  // Each option is inherited separately: a password of its own does not cut the request off from
  // the connection's user name, nor does it travel up to the connection.
  ASSERT_TRUE(platform::InternetSetOptionA(request, INTERNET_OPTION_PASSWORD, "own", 3));
  EXPECT_EQ(query(request, INTERNET_OPTION_USERNAME), "shared");
  EXPECT_EQ(query(request, INTERNET_OPTION_PASSWORD), "own");
  EXPECT_EQ(query(connection, INTERNET_OPTION_PASSWORD), "");
  DWORD timeout = 1234;
  // Numeric options pass a DWORD by address. This one is set on the root and must be seen two
  // levels below, by the request.
  ASSERT_TRUE(platform::InternetSetOptionA(root, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout));
  DWORD seen = 0, size = sizeof seen;
  ASSERT_TRUE(platform::InternetQueryOptionA(request, INTERNET_OPTION_RECEIVE_TIMEOUT, &seen, &size));
  EXPECT_EQ(seen, 1234u);
  // Closed in any order; a closed handle is refused.
  EXPECT_TRUE(platform::InternetCloseHandle(root));
  // The root is closed while its children are open. It is refused itself, yet the request still
  // gets as far as trying to connect, so it does not depend on the root's handle staying open.
  EXPECT_FALSE(platform::HttpSendRequestA(root, nullptr, 0, nullptr, 0));
  EXPECT_FALSE(platform::HttpSendRequestA(request, nullptr, 0, nullptr, 0));  // nothing listens on port 1
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));
  EXPECT_TRUE(platform::InternetCloseHandle(connection));
  EXPECT_TRUE(platform::InternetCloseHandle(request));
  // A second close of the same handle is reported as a failure.
  EXPECT_FALSE(platform::InternetCloseHandle(request));
}

}  // namespace
