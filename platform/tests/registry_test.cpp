/*
 * Tests a registry kept in files behind the Win32 registry calls: keys, values, enumeration,
 * deletion, access rights, several processes at once and damaged files. Each test gets a fresh
 * directory through QDW_REGISTRY_DIR. Changes are stored in one text file per hive, but a process
 * also holds hives in memory, so tests call Reload before a check that is meant for the files. The
 * helpers wrap the wide-character calls, and a handle obtained from Create or Open has to be
 * closed by its caller. Some tests write hive files by hand to fix the format and the treatment of
 * bad content.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>


namespace {

namespace fs = std::filesystem;

// Returned for an open handle whose key has been deleted since, as distinct from
// ERROR_FILE_NOT_FOUND for a path that is not there.
constexpr LONG kErrorKeyDeleted = 1018;

// Points the registry at a fresh directory of its own for each test.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qdw-registry-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    // Only base_ exists at this point; the registry directory below it is not created here, so the
    // tests also cover a start from nothing.
    UseDirectory(base_ / "registry");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base_, ec);
    platform::ResetRegistryForTesting();
  }

  static void UseDirectory(const fs::path& dir) {
    ::setenv("QDW_REGISTRY_DIR", dir.c_str(), 1);
    // Without this, hives loaded from the previous directory could answer for the new one.
    platform::ResetRegistryForTesting();
  }
  // Drops the in-memory hives, so that what follows reads the files.
  static void Reload() { platform::ResetRegistryForTesting(); }

  // Hive files carry the full name of their root: HKEY_CURRENT_USER is stored in
  // registry/HKEY_CURRENT_USER.hive.
  fs::path HiveFile(const char* hive) const {
    return base_ / "registry" / (std::string(hive) + ".hive");
  }

  fs::path base_;
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
  // A test may plant a file before the registry has written anything, so the directory may still
  // have to be made.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Creates the key or opens it if it is there; disposition tells which. A failure is recorded here
// and does not end the test, so the caller gets whatever handle the call left, starting from null.
HKEY Create(HKEY root, const std::u16string& path, DWORD* disposition = nullptr) {
  HKEY key = nullptr;
  LONG rc = platform::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            disposition);
  EXPECT_EQ(rc, ERROR_SUCCESS);
  return key;
}

// Returns the code instead of checking it, for tests that expect a certain error. The default asks
// for full access; pass KEY_READ to get a handle that cannot write.
LONG Open(HKEY root, const std::u16string& path, HKEY* key, REGSAM sam = KEY_ALL_ACCESS) {
  return platform::RegOpenKeyExW(root, path.c_str(), 0, sam, key);
}

bool Exists(HKEY root, const std::u16string& path) {
  HKEY key = nullptr;
  if (Open(root, path, &key) != ERROR_SUCCESS) return false;
  platform::RegCloseKey(key);
  return true;
}

// The size is in bytes and includes the terminating 0: u"abc" gives (3 + 1) * 2 = 8.
LONG SetString(HKEY key, const char16_t* name, const std::u16string& text) {
  return platform::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

LONG SetNumber(HKEY key, const char16_t* name, DWORD number) {
  return platform::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                        sizeof number);
}

// The string value of root\path, or "<error N>".
std::u16string GetString(HKEY root, const std::u16string& path, const char16_t* name) {
  HKEY key = nullptr;
  if (LONG rc = Open(root, path, &key); rc != ERROR_SUCCESS) return u"<open error>";
  DWORD type = 0, size = 0;
  // The first query has no buffer and only fetches the size in bytes; the second fills a string of
  // size / 2 units.
  LONG rc = platform::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
  std::u16string text(size / 2, u'?');
  if (rc == ERROR_SUCCESS)
    rc = platform::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
  platform::RegCloseKey(key);
  // Separate markers tell a key that does not open, a failed query or another type, and a missing
  // terminator apart when a comparison fails.
  if (rc != ERROR_SUCCESS || type != REG_SZ) return u"<error>";
  if (text.empty() || text.back() != u'\0') return u"<unterminated>";
  text.pop_back();
  return text;
}

std::vector<std::u16string> SubkeyNames(HKEY key) {
  std::vector<std::u16string> names;
  // Counts up until the call reports an error. ERROR_NO_MORE_ITEMS is the proper end; any other
  // code is recorded as a failure and ends the loop too.
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    // Set again in each round, because the call replaces the capacity with the length of the name.
    DWORD chars = 256;
    LONG rc = platform::RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) {
      EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
      return names;
    }
    names.emplace_back(name, chars);
  }
}

TEST_F(RegistryTest, ChangesPersistAcrossReloadInEveryHive) {
  HKEY cls =
      Create(HKEY_CLASSES_ROOT, u"CLSID\\{3E10F659-F634-4F94-9B22-4BA7A1AFFE3F}\\InprocServer32");
  ASSERT_EQ(SetString(cls, nullptr, u"/opt/qdw/libOrvexQDW.so"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(cls, u"ThreadingModel", u"Both"), ERROR_SUCCESS);
  platform::RegCloseKey(cls);
  HKEY user = Create(HKEY_CURRENT_USER, u"Software\\Quorvanes\\q2007");
  ASSERT_EQ(SetString(user, u"DownloadFrom", u"mirror"), ERROR_SUCCESS);
  ASSERT_EQ(SetNumber(user, u"Count", 65536), ERROR_SUCCESS);
  platform::RegCloseKey(user);
  platform::RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Software\\Machine"));

  // From here on the answers have to come from the files.
  Reload();
  const std::u16string server = u"CLSID\\{3E10F659-F634-4F94-9B22-4BA7A1AFFE3F}\\InprocServer32";
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, server, nullptr), u"/opt/qdw/libOrvexQDW.so");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, server, u"ThreadingModel"), u"Both");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Software\\Quorvanes\\q2007", u"DownloadFrom"),
            u"mirror");
  HKEY key = nullptr;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Quorvanes\\q2007", &key), ERROR_SUCCESS);
  DWORD type = 0, number = 0, size = sizeof number;
  EXPECT_EQ(
      platform::RegQueryValueExW(key, u"Count", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(number, 65536u);
  platform::RegCloseKey(key);
  EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, u"Software\\Machine"));
  // The same path was created under the machine root only, so finding it here would mean that the
  // hives are mixed up.
  EXPECT_FALSE(Exists(HKEY_CURRENT_USER, u"Software\\Machine"));

  // One readable text file per hive.
  std::string text = ReadFile(HiveFile("HKEY_CLASSES_ROOT"));
  // A value line holds the quoted name, a word for the type and the data.
  EXPECT_NE(text.find("\"ThreadingModel\" sz \"Both\""), std::string::npos) << text;

  // Another directory is another registry; the variable is read on every access.
  UseDirectory(base_ / "other");
  // The other directory has no content, so CLSID is absent there and is found again once the
  // variable points back.
  EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, u"CLSID"));
  UseDirectory(base_ / "registry");
  EXPECT_TRUE(Exists(HKEY_CLASSES_ROOT, u"CLSID"));
}

TEST_F(RegistryTest, AnyUtf16NameAndValueRoundTripsThroughTheFile) {
  // Each text serves as value data, as part of a value name and, if it has no backslash, as part
  // of a key name. The list covers what a line-based text file could easily damage: line ends,
  // quotes, control characters, an embedded 0, unpaired surrogates, and words that look like the
  // file's own syntax.
  const std::u16string texts[] = {
      u"",
      u"line one\nline two\r\n\ttabbed",
      u"\"quoted\" and 'single' and back\\slash \\\" \\u0041",
      std::u16string(u"embedded\0zero", 13),
      u"\x01\x1f\x7f control",
      u"caf\u00e9 \u4e2d\u6587 \U0001F600",
      u"lone high \xD800 and lone low \xDC00 and reversed \xDC00\xD800 end \xDBFF",
      u"# not a comment",
      u"end",
  };
  HKEY root = Create(HKEY_CURRENT_USER, u"Texts");
  int i = 0;
  for (const std::u16string& text : texts) {
    // The prefix keeps the names distinct and never empty: the first text, which is empty, gets
    // the name va. Names are passed as C strings, so the text with an embedded 0 gives a name that
    // ends there, both here and when it is read back.
    std::u16string name = u"v" + std::u16string(1, static_cast<char16_t>(u'a' + i++)) + text;
    // In a key path a backslash separates levels, so such texts are tried as value names only.
    if (name.find(u'\\') == std::u16string::npos) platform::RegCloseKey(Create(root, name));
    // The data is handed over without a terminating 0, unlike in SetString.
    ASSERT_EQ(
        platform::RegSetValueExW(root, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                       static_cast<DWORD>(text.size() * 2)),
        ERROR_SUCCESS);
  }
  platform::RegCloseKey(root);

  Reload();
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Texts", &root), ERROR_SUCCESS);
  i = 0;
  for (const std::u16string& text : texts) {
    std::u16string name = u"v" + std::u16string(1, static_cast<char16_t>(u'a' + i++)) + text;
    // Filled with question marks, so that a terminator which was not written shows up in the
    // comparison.
    std::u16string data(text.size() + 1, u'?');
    DWORD type = 0, size = static_cast<DWORD>(data.size() * 2);
    ASSERT_EQ(platform::RegQueryValueExW(root, name.c_str(), nullptr, &type,
                               reinterpret_cast<BYTE*>(data.data()), &size),
              ERROR_SUCCESS);
    // The terminator was added by the registry: the empty text comes back as 2 bytes, and the one
    // of 13 units as 28.
    EXPECT_EQ(size, (text.size() + 1) * 2);
    EXPECT_EQ(data, text + u'\0');
    if (name.find(u'\\') == std::u16string::npos) {
      EXPECT_TRUE(Exists(root, name));
    }
  }
  platform::RegCloseKey(root);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheCaseTheyWereCreatedWith) {
  platform::RegCloseKey(Create(HKEY_CLASSES_ROOT, u"OrvexQDW.Line\\CurVer"));
  DWORD disposition = 0;
  HKEY key = Create(HKEY_CLASSES_ROOT, u"ORVEXQDW.LINE", &disposition);
  // The key made above was found under another spelling and not created a second time.
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  ASSERT_EQ(SetString(key, u"Name", u"first"), ERROR_SUCCESS);
  // Replaces the data of the value set just above. Its name keeps the first spelling, so the
  // enumeration below shows one value called Name.
  ASSERT_EQ(SetString(key, u"NAME", u"second"), ERROR_SUCCESS);
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, u"orvexqdw.line", u"name"), u"second");
  EXPECT_EQ(SubkeyNames(key), std::vector<std::u16string>{u"CurVer"});

  char16_t name[32];
  DWORD chars = 32;
  ASSERT_EQ(platform::RegEnumValueW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, chars), u"Name");
  chars = 32;
  EXPECT_EQ(platform::RegEnumValueW(key, 1, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  platform::RegCloseKey(key);

  HKEY root = nullptr;
  ASSERT_EQ(Open(HKEY_CLASSES_ROOT, u"", &root), ERROR_SUCCESS);
  // The root also lists the key once, spelled as it was when created.
  EXPECT_EQ(SubkeyNames(root), std::vector<std::u16string>{u"OrvexQDW.Line"});
  platform::RegCloseKey(root);
}

TEST_F(RegistryTest, QueryValueFollowsTheWin32BufferContract) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Values");
  ASSERT_EQ(SetString(key, u"Text", u"abc"), ERROR_SUCCESS);
  ASSERT_EQ(SetNumber(key, u"Number", 0xDEADBEEF), ERROR_SUCCESS);

  DWORD type = 0, size = 0;
  EXPECT_EQ(platform::RegQueryValueExW(key, u"Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 8u);  // three units and the terminating 0
  char16_t small[3] = {u'x', u'x', u'x'};
  size = sizeof small;
  // The buffer has 6 bytes and the value 8. The call fails, but size is set to what is needed.
  EXPECT_EQ(platform::RegQueryValueExW(key, u"Text", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);
  char16_t exact[4];
  // size still holds the 8 from the failed call, which is exactly the size of this buffer, so no
  // spare room may be demanded.
  EXPECT_EQ(platform::RegQueryValueExW(key, u"Text", nullptr, nullptr, reinterpret_cast<BYTE*>(exact), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(exact), u"abc");
  // A buffer without a size is refused, since its capacity cannot be known.
  EXPECT_EQ(
      platform::RegQueryValueExW(key, u"Text", nullptr, nullptr, reinterpret_cast<BYTE*>(exact), nullptr),
      ERROR_INVALID_PARAMETER);

  DWORD number = 0;
  size = sizeof number;
  // Stored as Number and asked for as number: values are found without regard to case as well.
  EXPECT_EQ(
      platform::RegQueryValueExW(key, u"number", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(number, 0xDEADBEEFu);

  size = 123;
  EXPECT_EQ(platform::RegQueryValueExW(key, u"Missing", nullptr, &type, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size),
            ERROR_FILE_NOT_FOUND);  // no default yet

  // The 8-bit forms speak UTF-8.
  ASSERT_EQ(
      platform::RegSetValueExA(key, "Narrow", 0, REG_SZ, reinterpret_cast<const BYTE*>("caf\xC3\xA9"), 6),
      ERROR_SUCCESS);
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Values", u"Narrow"), u"caf\u00e9");
  char narrow[16];
  size = sizeof narrow;
  EXPECT_EQ(platform::RegQueryValueExA(key, "Narrow", nullptr, &type, reinterpret_cast<BYTE*>(narrow), &size),
            ERROR_SUCCESS);
  // Three letters, two bytes for U+00E9 and the terminating 0. Through the wide form the same text
  // has five units with its terminator.
  EXPECT_EQ(size, 6u);
  EXPECT_STREQ(narrow, "caf\xC3\xA9");
  platform::RegCloseKey(key);
}

TEST_F(RegistryTest, RefusesBadValueDataAndMissingRights) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Values");
  const BYTE bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // A DWORD needs exactly 4 bytes and a string an even number, as its units have 2 bytes. The last
  // two types are refused even though 4 bytes would be a plausible size for them.
  struct Case {
    DWORD type;
    DWORD size;
  } cases[] = {{REG_DWORD, 3},
               {REG_DWORD, 8},
               {REG_SZ, 3},
               {3 /* REG_BINARY */, 4},
               {7 /* REG_MULTI_SZ */, 4}};
  for (const Case& c : cases)
    EXPECT_EQ(platform::RegSetValueExW(key, u"Bad", 0, c.type, bytes, c.size), ERROR_INVALID_PARAMETER)
        << c.type << "/" << c.size;
  // None of the refused calls may have created the value.
  EXPECT_EQ(platform::RegQueryValueExW(key, u"Bad", nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  platform::RegCloseKey(key);

  HKEY reader = nullptr;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Values", &reader, KEY_READ), ERROR_SUCCESS);
  // The right to write belongs to the handle, not to the key: the same key took writes through a
  // handle with full access in the other tests, but this one was opened with KEY_READ.
  EXPECT_EQ(SetNumber(reader, u"X", 1), ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  EXPECT_EQ(platform::RegCreateKeyExW(reader, u"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_ACCESS_DENIED);
  platform::RegCloseKey(reader);

  int notAKey = 0;
  // The address of a local variable was never handed out as a handle, so the calls have to refuse
  // it without relying on what it points to.
  HKEY bogus = reinterpret_cast<HKEY>(&notAKey);
  EXPECT_EQ(platform::RegSetValueExW(bogus, u"X", 0, REG_DWORD, bytes, 4), ERROR_INVALID_HANDLE);
  EXPECT_EQ(platform::RegCloseKey(bogus), ERROR_INVALID_HANDLE);
  HKEY out = nullptr;
  // A leading backslash, like the doubled one below, makes a path with an empty key name in it.
  EXPECT_EQ(platform::RegCreateKeyExW(HKEY_CURRENT_USER, u"\\Leading", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &out, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(platform::RegCreateKeyExW(HKEY_CURRENT_USER, u"A\\\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &out, nullptr),
            ERROR_INVALID_PARAMETER);
  // One character more than the 255 that Win32 allows for a key name.
  std::u16string tooLong(256, u'k');
  EXPECT_EQ(platform::RegCreateKeyExW(HKEY_CURRENT_USER, tooLong.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &out, nullptr),
            ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, DeleteKeyRefusesSubkeysAndDeleteTreeRemovesEverythingBelow) {
  platform::RegCloseKey(Create(HKEY_CLASSES_ROOT, u"A\\B\\C"));
  HKEY a = Create(HKEY_CLASSES_ROOT, u"A");
  ASSERT_EQ(SetString(a, u"V", u"x"), ERROR_SUCCESS);
  // A still has B below it, and this call removes only keys without subkeys.
  EXPECT_EQ(platform::RegDeleteKeyW(HKEY_CLASSES_ROOT, u"A"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(platform::RegDeleteKeyW(HKEY_CLASSES_ROOT, u"A\\Missing"), ERROR_FILE_NOT_FOUND);
  // The path is taken relative to the handle and matches in any case. C has no subkeys, so it goes
  // while its parent B stays.
  EXPECT_EQ(platform::RegDeleteKeyW(a, u"b\\c"), ERROR_SUCCESS);
  EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, u"A\\B\\C"));
  EXPECT_TRUE(Exists(HKEY_CLASSES_ROOT, u"A\\B"));

  // Builds C again with D below it, so that the tree call has several levels to remove.
  platform::RegCloseKey(Create(HKEY_CLASSES_ROOT, u"A\\B\\C\\D"));
  EXPECT_EQ(platform::RegDeleteTreeW(HKEY_CLASSES_ROOT, u"A\\B"), ERROR_SUCCESS);
  EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, u"A\\B"));
  EXPECT_EQ(platform::RegDeleteTreeW(HKEY_CLASSES_ROOT, u"A\\B"), ERROR_FILE_NOT_FOUND);

  // Without a subkey name: everything below the key, which stays.
  platform::RegCloseKey(Create(HKEY_CLASSES_ROOT, u"A\\E\\F"));
  EXPECT_EQ(platform::RegDeleteTreeW(a, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(Exists(HKEY_CLASSES_ROOT, u"A"));
  EXPECT_TRUE(SubkeyNames(a).empty());
  // The values of the key go as well: V was set at the start of the test.
  EXPECT_EQ(platform::RegQueryValueExW(a, u"V", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  platform::RegCloseKey(a);

  Reload();
  // The emptied key itself has to be in the file too, not just in memory.
  EXPECT_TRUE(Exists(HKEY_CLASSES_ROOT, u"A"));
  EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, u"A\\E"));
}

TEST_F(RegistryTest, HandleOfAKeyDeletedElsewhereFailsCleanly) {
  HKEY held = Create(HKEY_CURRENT_USER, u"Gone\\Soon");
  ASSERT_EQ(SetString(held, u"V", u"x"), ERROR_SUCCESS);
  // Deletes the parent's whole tree while held still refers to a key inside it.
  ASSERT_EQ(platform::RegDeleteTreeW(HKEY_CURRENT_USER, u"Gone"), ERROR_SUCCESS);

  EXPECT_EQ(platform::RegQueryValueExW(held, u"V", nullptr, nullptr, nullptr, nullptr), kErrorKeyDeleted);
  EXPECT_EQ(SetString(held, u"V", u"y"), kErrorKeyDeleted);
  HKEY sub = nullptr;
  // Creating below the stale handle must not rebuild the deleted path, as the check for Gone
  // further down confirms.
  EXPECT_EQ(platform::RegCreateKeyExW(held, u"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            kErrorKeyDeleted);
  EXPECT_EQ(sub, nullptr);
  char16_t name[8];
  DWORD chars = 8;
  EXPECT_EQ(platform::RegEnumKeyExW(held, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
            kErrorKeyDeleted);
  EXPECT_FALSE(Exists(HKEY_CURRENT_USER, u"Gone"));  // nothing brought it back
  // A handle to a deleted key still has to be closed, exactly once; the second attempt finds it
  // unknown.
  EXPECT_EQ(platform::RegCloseKey(held), ERROR_SUCCESS);
  EXPECT_EQ(platform::RegCloseKey(held), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, EnumerationReportsShortBuffersAndTheEnd) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"List");
  for (const char16_t* name : {u"Beta", u"alpha", u"Gamma"}) platform::RegCloseKey(Create(key, name));
  // Subkeys come in alphabetical order without regard to case, not in the order of creation. By
  // plain character codes Beta would stand before alpha.
  EXPECT_EQ(SubkeyNames(key), (std::vector<std::u16string>{u"alpha", u"Beta", u"Gamma"}));
  char16_t name[5];
  DWORD chars = 5;  // "Gamma" needs 6 with its 0
  EXPECT_EQ(platform::RegEnumKeyExW(key, 2, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  chars = 5;
  EXPECT_EQ(platform::RegEnumKeyExW(key, 3, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);

  ASSERT_EQ(SetNumber(key, u"N", 7), ERROR_SUCCESS);
  DWORD type = 0, data = 0, size = sizeof data;
  chars = 5;
  // One call delivers name, type and data, with chars and size each giving the capacity of its own
  // buffer.
  ASSERT_EQ(
      platform::RegEnumValueW(key, 0, name, &chars, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, chars), u"N");
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(data, 7u);
  platform::RegCloseKey(key);
}

TEST_F(RegistryTest, LeftoverTemporaryFileOfACrashedWriterIsIgnored) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Kept");
  ASSERT_EQ(SetString(key, u"V", u"committed"), ERROR_SUCCESS);
  platform::RegCloseKey(key);
  // A writer that died before its rename leaves a partial temporary file behind.
  fs::path temp = HiveFile("HKEY_CURRENT_USER").string() + ".tmp";
  // The leftover breaks off inside a string and lacks the end line, so taking it for the hive
  // would lose the committed value.
  WriteFile(temp, "qdw-registry-hive 1 0123\nkey \"Kept\"\n  value \"V\" sz \"half-writ");

  Reload();
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Kept", u"V"), u"committed");
  // Writing also has to get past the leftover. After the reload both the old key and the new one
  // must be there.
  key = Create(HKEY_CURRENT_USER, u"After");
  platform::RegCloseKey(key);
  Reload();
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Kept", u"V"), u"committed");
  EXPECT_TRUE(Exists(HKEY_CURRENT_USER, u"After"));
}

TEST_F(RegistryTest, ConcurrentProcessesKeepEachOthersChanges) {
  platform::RegCloseKey(Create(HKEY_CLASSES_ROOT, u"Shared"));
  // This loads the hive here, and the children inherit that copy through fork. A writer that
  // stored its own state without first taking in the other's commits would erase them.
  EXPECT_EQ(SubkeyNames(HKEY_CLASSES_ROOT),
            std::vector<std::u16string>{u"Shared"});  // cached here now

  constexpr int kWriters = 2, kKeys = 40;
  pid_t children[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    children[w] = ::fork();
    ASSERT_GE(children[w], 0);
    if (children[w] == 0) {
      // The result travels in the exit status, because a gtest failure recorded in a child is lost
      // when that child ends.
      bool ok = true;
      for (int k = 0; k < kKeys; ++k) {
        // Each writer fills its own branch, Shared\W0 or Shared\W1, with K0 to K39, so a lost
        // update shows later as a count below 40.
        std::string path = "Shared\\W" + std::to_string(w) + "\\K" + std::to_string(k);
        HKEY key = nullptr;
        ok = ok && platform::RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                   nullptr, &key, nullptr) == ERROR_SUCCESS;
        // After the first failure the && skips the calls that follow, and ok stays false to the
        // end.
        ok = ok && SetNumber(key, u"Index", static_cast<DWORD>(k)) == ERROR_SUCCESS;
        platform::RegCloseKey(key);
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // This process sees what the others committed without being told.
  for (int w = 0; w < kWriters; ++w) {
    HKEY key = nullptr;
    // The writer number is made from one character, which is enough for W0 to W9.
    ASSERT_EQ(Open(HKEY_CLASSES_ROOT,
                   u"Shared\\W" + std::u16string(1, static_cast<char16_t>(u'0' + w)), &key),
              ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(key).size(), static_cast<std::size_t>(kKeys));
    platform::RegCloseKey(key);
  }
}

TEST_F(RegistryTest, UnwritableLocationFailsWritesAndKeepsReading) {
  // A directory below a regular file can be neither created nor written, even by root.
  WriteFile(base_ / "file", "x");
  UseDirectory(base_ / "file" / "registry");
  HKEY key = nullptr;
  EXPECT_EQ(platform::RegCreateKeyExW(HKEY_CURRENT_USER, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(key, nullptr);
  // Reading from the same place is no error of its own: the key is simply not found.
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"New", &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::RegDeleteTreeW(HKEY_CURRENT_USER, nullptr), ERROR_ACCESS_DENIED);

  // A registry with content whose lock file cannot be made: reading goes on, writing fails.
  UseDirectory(base_ / "registry");
  key = Create(HKEY_CURRENT_USER, u"Existing");
  ASSERT_EQ(SetString(key, u"V", u"kept"), ERROR_SUCCESS);
  fs::remove(base_ / "registry" / "registry.lock");
  // A directory now occupies the name of the lock file, so it cannot be opened for writing, even
  // by root.
  fs::create_directory(base_ / "registry" / "registry.lock");
  // Only the failure is fixed here, not which error code it gives.
  EXPECT_NE(SetString(key, u"V", u"changed"), ERROR_SUCCESS);
  EXPECT_NE(platform::RegDeleteKeyW(HKEY_CURRENT_USER, u"Existing"), ERROR_SUCCESS);
  HKEY existing = nullptr;
  DWORD disposition = 0;
  EXPECT_EQ(platform::RegCreateKeyExW(HKEY_CURRENT_USER, u"Existing", 0, nullptr, 0, KEY_READ, nullptr,
                            &existing, &disposition),
            ERROR_SUCCESS);  // opening an existing key writes nothing
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  platform::RegCloseKey(existing);
  platform::RegCloseKey(key);
  Reload();
  // Read from the file again, which shows that neither the refused change nor the refused deletion
  // reached it.
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Existing", u"V"), u"kept");
}

TEST_F(RegistryTest, CorruptHiveReadsAsEmptyAndIsNeverOverwritten) {
  // A good beginning without the closing end line, which by itself is the truncated case. The
  // other cases built on it add one fault and an end line, so the fault alone must cause the
  // refusal.
  const std::string valid = "qdw-registry-hive 1 00ff\nkey \"Visible\"\n  value \"V\" sz \"x\"\n";
  // A single key line with a path of 513 names.
  const std::string deep = [] {
    std::string line = "key";
    for (int i = 0; i < 513; ++i) line += " \"k\"";
    return line + "\n";
  }();
  // Some of the numbers: 4294967296 is 2^32, one more than a DWORD holds. In C3 28 the second byte
  // is no continuation byte, C0 AF is a needlessly long form of the slash, and ED A0 80 would be
  // the surrogate U+D800.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"not a hive", "hello\n"},
      {"empty file", ""},
      {"newer version", "qdw-registry-hive 2 00ff\nkey \"Visible\"\nend\n"},
      {"truncated, no end line", valid},
      {"unterminated string", valid + "key \"Broken\nend\n"},
      {"unknown escape", valid + "key \"a\\qb\"\nend\n"},
      {"short \\u escape", valid + "key \"a\\u12\"\nend\n"},
      {"invalid UTF-8", valid + "key \"a\xC3\x28\"\nend\n"},
      {"overlong UTF-8", valid + "key \"\xC0\xAF\"\nend\n"},
      {"encoded surrogate", valid + "key \"\xED\xA0\x80\"\nend\n"},
      {"raw control character", valid + "key \"a\tb\"\nend\n"},
      {"empty key name", valid + "key \"\"\nend\n"},
      {"backslash in key name", valid + "key \"a\\\\b\"\nend\n"},
      {"path too deep", valid + deep + "end\n"},
      {"dword overflow", valid + "  value \"N\" dword 4294967296\nend\n"},
      {"unknown value type", valid + "  value \"N\" binary 00\nend\n"},
      {"unknown record", valid + "delete \"Visible\"\nend\n"},
      {"text after end", valid + "end\nkey \"Late\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(HiveFile("HKEY_CURRENT_USER"), c.text);
    Reload();
    // In most cases Visible stands before the fault, so keeping the readable part of a damaged
    // file would show here.
    EXPECT_FALSE(Exists(HKEY_CURRENT_USER, u"Visible"));
    HKEY key = nullptr;
    // Creating a key would mean writing the hive anew and losing what is in the file, so it is
    // refused with ERROR_BADDB.
    EXPECT_EQ(platform::RegCreateKeyExW(HKEY_CURRENT_USER, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(ReadFile(HiveFile("HKEY_CURRENT_USER")), c.text);
  }
  // The same lines with an end line are a good hive, and so is a file edited by hand with
  // comments, CRLF line ends, no commit token and a surrogate pair written as escapes.
  WriteFile(HiveFile("HKEY_CURRENT_USER"), valid + "end\n");
  Reload();
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Visible", u"V"), u"x");
  WriteFile(HiveFile("HKEY_CURRENT_USER"),
            "qdw-registry-hive 1\r\n# edited by hand\r\n\r\nkey \"Visible\"\r\n"
            "\tvalue \"V\" sz \"\\uD83D\\uDE00\"\r\n  value \"N\" dword 7\r\nend\r\n");
  Reload();
  // The two escapes join into one character: 0x10000 + (0xD83D - 0xD800) * 0x400 + (0xDE00 -
  // 0xDC00) = 0x1F600.
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Visible", u"V"), u"\U0001F600");
  platform::RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Fine"));

  // A file beyond the size limit is not read at all.
  fs::resize_file(HiveFile("HKEY_CURRENT_USER"), (16u << 20) + 1);
  Reload();
  EXPECT_FALSE(Exists(HKEY_CURRENT_USER, u"Visible"));
  HKEY key = nullptr;
  EXPECT_EQ(platform::RegCreateKeyExW(HKEY_CURRENT_USER, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_BADDB);
}

}  // namespace
