
/*
 * Runs registry scripts through the registrar object and RunRegistryScript and reads the outcome
 * back with the registry functions. Each test works on a private directory named by
 * QDW_REGISTRY_DIR, with the registrar created after that directory is set. The usual path is
 * AddReplacement, a register call, checks with Get and Exists, and then the unregister call with
 * the same script. Together the tests fix the script language, what registering and unregistering
 * leave behind, and the rule that a failing script changes nothing. Snapshot looks at the stored
 * files themselves where a test must know that nothing was written.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "registrar_internal.h"  // IRegistrar, RunRegistryScript
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;

// The script uses %MODULE%, so a replacement of that name has to be added before it is run.
// NoRemove keeps the shared CLSID key when unregistering, while ForceRemove makes the class key
// start empty when registering.
constexpr char16_t kLineScript[] =
    uR"(HKCR
{
  OrvexQDW.Line.1 = s 'Line Class'
  {
    CLSID = s '{3E10F659-F634-4F94-9B22-4BA7A1AFFE3F}'
  }
  OrvexQDW.Line = s 'Line Class'
  {
    CLSID = s '{3E10F659-F634-4F94-9B22-4BA7A1AFFE3F}'
    CurVer = s 'OrvexQDW.Line.1'
  }
  NoRemove CLSID
  {
    ForceRemove {3E10F659-F634-4F94-9B22-4BA7A1AFFE3F} = s 'Line Class'
    {
      ProgID = s 'OrvexQDW.Line.1'
      VersionIndependentProgID = s 'OrvexQDW.Line'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Both'
      }
      'TypeLib' = s '{20B41018-BDAD-4222-B9C4-6F6681ACCABF}'
    }
  }
}
)";
// The class key that kLineScript writes, as a path below HKEY_CLASSES_ROOT; the braces are part of
// the key name.
constexpr char16_t kLineKey[] = u"CLSID\\{3E10F659-F634-4F94-9B22-4BA7A1AFFE3F}";

class RegistrarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a string that can
    // be written to.
    std::string pattern = (fs::temp_directory_path() / "qdw-registrar-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    ::setenv("QDW_REGISTRY_DIR", (base_ / "registry").c_str(), 1);
    // Drops what an earlier test left in memory, so that it cannot answer for the new directory.
    platform::ResetRegistryForTesting();
    ASSERT_EQ(platform::CoCreateInstance(CLSID_Registrar, nullptr, CLSCTX_INPROC_SERVER,
                               platform::IidOf<IRegistrar>(), registrar_.PutVoid()),
              S_OK);
  }
  void TearDown() override {
    registrar_.Reset();
    std::error_code ec;
    // The error_code form does not throw, so the reset after it runs even when removing the
    // directory fails.
    fs::remove_all(base_, ec);
    platform::ResetRegistryForTesting();
  }

  // Every file of the registry directory with its content.
  std::string Snapshot() const {
    std::string all;
    std::error_code ec;
    // A directory that does not exist yet gives an end iterator and so an empty snapshot, which is
    // what the tests of malformed scripts compare with.
    for (const auto& entry : fs::directory_iterator(base_ / "registry", ec)) {
      // The lock file holds no registry content, so its presence must not count as a change.
      if (entry.path().filename() == "registry.lock") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      all += entry.path().filename().string() + "\n" + s.str();
    }
    return all;
  }

  fs::path base_;
  ComPtr<IRegistrar> registrar_;
};

// Any error from opening counts as absent, not only a missing key.
bool Exists(HKEY root, const std::u16string& path) {
  HKEY key = nullptr;
  if (platform::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  platform::RegCloseKey(key);
  return true;
}

// A value of root\path as text: strings as they are, numbers in decimal; "<missing>" when absent.
std::u16string Get(HKEY root, const std::u16string& path, const char16_t* name = nullptr) {
  HKEY key = nullptr;
  if (platform::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<missing>";
  // Room for 511 UTF-16 units and the terminating 0. A longer value makes the query fail and then
  // reads as "<missing>".
  BYTE data[1024];
  DWORD type = 0, size = sizeof data;
  LONG rc = platform::RegQueryValueExW(key, name, nullptr, &type, data, &size);
  platform::RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return u"<missing>";
  if (type == REG_DWORD) {
    DWORD n;
    // Copied and not cast, since a byte array need not be aligned for a DWORD.
    std::memcpy(&n, data, 4);
    std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
  }
  // The text ends at the first 0, so a string with an embedded 0 would be cut short here.
  return std::u16string(reinterpret_cast<const char16_t*>(data));
}

void Put(HKEY root, const std::u16string& path, const char16_t* name, const std::u16string& text) {
  HKEY key = nullptr;
  // A failed ASSERT leaves only Put: the test is marked as failed but runs on.
  ASSERT_EQ(
      platform::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  // The size is in bytes and includes the terminating 0: u"back" gives (4 + 1) * 2 = 10.
  ASSERT_EQ(platform::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * 2)),
            ERROR_SUCCESS);
  platform::RegCloseKey(key);
}

TEST_F(RegistrarTest, ClassScriptRegistersAndUnregistersCleanly) {
  // A foreign class below the shared CLSID key, put there first so that the end of the test can
  // show that unregistering left it alone.
  Put(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-1111-2222-3333-444444444444}", nullptr,
      u"Someone else's class");
  // The caller doubles apostrophes of the module path; the replacement names match in any case.
  ASSERT_EQ(registrar_->AddReplacement(u"Module", u"/opt/o''brien/libOrvexQDW.so"), S_OK);

  ASSERT_EQ(registrar_->StringRegister(kLineScript), S_OK);
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u"OrvexQDW.Line.1"), u"Line Class");
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u"OrvexQDW.Line.1\\CLSID"),
            u"{3E10F659-F634-4F94-9B22-4BA7A1AFFE3F}");
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u"OrvexQDW.Line\\CurVer"), u"OrvexQDW.Line.1");
  const std::u16string key = kLineKey;
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, key), u"Line Class");
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, key + u"\\ProgID"), u"OrvexQDW.Line.1");
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, key + u"\\VersionIndependentProgID"), u"OrvexQDW.Line");
  // The doubled apostrophe of the replacement arrives as a single one, just as it would if written
  // between quotes in the script.
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, key + u"\\InprocServer32"), u"/opt/o'brien/libOrvexQDW.so");
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"ThreadingModel"), u"Both");
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, key + u"\\TypeLib"), u"{20B41018-BDAD-4222-B9C4-6F6681ACCABF}");

  // Registering again, as every load of a module does, rewrites nothing.
  std::string before = Snapshot();
  ASSERT_EQ(registrar_->StringRegister(kLineScript), S_OK);
  EXPECT_EQ(Snapshot(), before);

  ASSERT_EQ(registrar_->StringUnregister(kLineScript), S_OK);
  EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, u"OrvexQDW.Line.1"));
  EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, u"OrvexQDW.Line"));
  EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, key));
  // CLSID carries NoRemove and survives, while the class key below it and both OrvexQDW.Line keys
  // are gone.
  EXPECT_TRUE(Exists(HKEY_CLASSES_ROOT, u"CLSID"));
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-1111-2222-3333-444444444444}"),
            u"Someone else's class");

  // Unregistering what is not there is no error.
  EXPECT_EQ(registrar_->StringUnregister(kLineScript), S_OK);
}

TEST_F(RegistrarTest, ServerScriptWithBareKeysAndNumberedNames) {
  // Keys such as DocObject stand alone, with neither value nor block, and names such as 0 or 2 are
  // key names although they look like numbers.
  const char16_t script[] =
      uR"(HKCR
{
    Quorvanes.qdrw
    {
        ForceRemove CLSID = s '{C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB}'
        ForceRemove shell
        {
            open
            {
                command = s '"%MODULE%" "%%1"'
            }
        }
    }
    NoRemove CLSID
    {
        ForceRemove {C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB} = s 'Quorvanes Document'
        {
            AuxUserType
            {
                2 = s 'Quorvanes'
                3 = s 'QuorvaneOfficeAutomator'
            }
            DefaultIcon = s '%MODULE%, 1'
            DocObject
            Insertable
            LocalServer32 = s '%MODULE%'
            Verb
            {
                0 = s '&Edit,0,2'
            }
        }
    }
    ForceRemove QuorvaneOfficeAutomator.Document = s 'Quorvanes Document'
    {
        val EditFlags = d '65536'
        Insertable
    }
}
)";
  ASSERT_EQ(registrar_->AddReplacement(u"Module", u"/opt/qdw/automator"), S_OK);
  ASSERT_EQ(registrar_->StringRegister(script), S_OK);
  const std::u16string key = u"CLSID\\{C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB}";
  // %%1 comes out as %1 while %MODULE% is replaced, so the stored command keeps its own argument
  // placeholder.
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u"Quorvanes.qdrw\\shell\\open\\command"),
            u"\"/opt/qdw/automator\" \"%1\"");
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, key + u"\\AuxUserType\\3"), u"QuorvaneOfficeAutomator");
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, key + u"\\DefaultIcon"), u"/opt/qdw/automator, 1");
  EXPECT_TRUE(Exists(HKEY_CLASSES_ROOT, key + u"\\DocObject"));
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, key + u"\\Verb\\0"), u"&Edit,0,2");
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u"QuorvaneOfficeAutomator.Document", u"EditFlags"), u"65536");

  ASSERT_EQ(registrar_->StringUnregister(script), S_OK);
  HKEY root = nullptr;
  // An empty path opens the root itself and gives a handle that can be enumerated and closed.
  ASSERT_EQ(platform::RegOpenKeyExW(HKEY_CLASSES_ROOT, u"", 0, KEY_READ, &root), ERROR_SUCCESS);
  char16_t name[64];
  // Goes in as the capacity of name in characters and comes back as the length without the
  // terminating 0.
  DWORD chars = 64;
  ASSERT_EQ(platform::RegEnumKeyExW(root, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, chars), u"CLSID");  // the only key left, and empty
  // The call before has overwritten chars with a name length, so the capacity is set again.
  chars = 64;
  EXPECT_EQ(platform::RegEnumKeyExW(root, 1, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  platform::RegCloseKey(root);
  EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, key));
}

TEST_F(RegistrarTest, ForceRemoveReplacesTheWholeKey) {
  const std::u16string key = kLineKey;
  // Leftovers of both kinds, a subtree and a value of the key itself, since ForceRemove has to
  // clear both before the script writes.
  Put(HKEY_CLASSES_ROOT, key + u"\\Stale\\Deeper", u"Old", u"leftover");
  Put(HKEY_CLASSES_ROOT, key, u"OldValue", u"leftover");
  ASSERT_EQ(registrar_->AddReplacement(u"MODULE", u"/m.so"), S_OK);
  ASSERT_EQ(registrar_->StringRegister(kLineScript), S_OK);
  EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, key + u"\\Stale"));
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, key, u"OldValue"), u"<missing>");
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, key + u"\\InprocServer32"), u"/m.so");

  // Unregistering removes the class key whole, whatever was added below it since.
  Put(HKEY_CLASSES_ROOT, key + u"\\Added", nullptr, u"later");
  ASSERT_EQ(registrar_->StringUnregister(kLineScript), S_OK);
  EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, key));
}

TEST_F(RegistrarTest, UnregisterSparesNoRemoveKeysAndKeysOthersStillUse) {
  // Two root blocks, one with a short root name and one with a long one, and numbers in decimal
  // and hexadecimal: d 0x10 reads back as 16.
  const char16_t script[] =
      uR"(HKCU
{
  NoRemove Software
  {
    Shared
    {
      val Mine = d 5
      Own
    }
    Private = s 'p'
    {
      val Count = d 0x10
    }
    Delete Obsolete
  }
}
HKEY_LOCAL_MACHINE { Machine = s 'm' }
)";
  // The key below it makes Obsolete a tree, so Delete has to remove more than a single empty key.
  Put(HKEY_CURRENT_USER, u"Software\\Obsolete\\Inner", nullptr, u"old");
  ASSERT_EQ(registrar_->StringRegister(script), S_OK);
  EXPECT_EQ(Get(HKEY_CURRENT_USER, u"Software\\Shared", u"Mine"), u"5");
  EXPECT_EQ(Get(HKEY_CURRENT_USER, u"Software\\Private", u"Count"), u"16");
  EXPECT_FALSE(Exists(HKEY_CURRENT_USER, u"Software\\Obsolete"));
  EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, u"Machine"), u"m");

  // A foreign key below Shared, which the script itself made without any flag. Unregistering must
  // take back Mine and Own but leave Shared standing, whereas Private, with nothing foreign in it,
  // goes altogether.
  Put(HKEY_CURRENT_USER, u"Software\\Shared\\Foreign", nullptr, u"someone else");
  Put(HKEY_CURRENT_USER, u"Software\\Obsolete", nullptr, u"back");
  ASSERT_EQ(registrar_->StringUnregister(script), S_OK);
  EXPECT_TRUE(Exists(HKEY_CURRENT_USER, u"Software"));
  EXPECT_TRUE(Exists(HKEY_CURRENT_USER, u"Software\\Shared\\Foreign"));
  EXPECT_FALSE(Exists(HKEY_CURRENT_USER, u"Software\\Shared\\Own"));
  EXPECT_EQ(Get(HKEY_CURRENT_USER, u"Software\\Shared", u"Mine"), u"<missing>");
  EXPECT_FALSE(Exists(HKEY_CURRENT_USER, u"Software\\Private"));
  EXPECT_TRUE(Exists(HKEY_CURRENT_USER, u"Software\\Obsolete"));  // Delete acts on registering only
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"Machine"));
}

TEST_F(RegistrarTest, PercentSignsQuotesAndNumbers) {
  // Two apostrophes give one and %Name% gives x%y, so the key 'It''s %Name%' is stored as It's
  // x%y; likewise 'it''s 100%%' becomes it's 100%.
  const char16_t script[] =
      uR"(HKCR
{
  Quorvanes.qasm
  {
    shell
    {
      open
      {
        command = s '"%MODULE%" "%%1"'
      }
    }
  }
  'It''s %Name%' = s 'it''s 100%%'
  {
    val 'Odd name' = d '4294967295'
    val Hex = d 0xFFFFFFFF
    val Zero = d 0
  }
}
)";
  // The list goes straight to RunRegistryScript together with its length 2; true asks for
  // registering. The item NAME serves %Name%, since case does not matter.
  const platform::RegistryReplacement items[] = {{u"MODULE", u"/opt/qdw/automator"},
                                                 {u"NAME", u"x%y"}};
  ASSERT_EQ(platform::RunRegistryScript(script, items, 2, true), S_OK);
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u"Quorvanes.qasm\\shell\\open\\command"),
            u"\"/opt/qdw/automator\" \"%1\"");
  // A replacement's text is not expanded again.
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u"It's x%y"), u"it's 100%");
  // 4294967295 is 2^32 - 1, the largest DWORD. It is written once in decimal and once as
  // 0xFFFFFFFF, and with Zero both ends of the range are covered.
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u"It's x%y", u"Odd name"), u"4294967295");
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u"It's x%y", u"Hex"), u"4294967295");
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u"It's x%y", u"Zero"), u"0");
}

TEST_F(RegistrarTest, MalformedScriptsWriteNothing) {
  // Apart from the last one, the scripts put a valid Good key ahead of the fault, so a runner that
  // wrote while still parsing would leave Good behind.
  const struct {
    const char* what;
    const char16_t* script;
  } cases[] = {
      {"unknown replacement", u"HKCR { Good = s 'x' Bad = s '%NOPE%' }"},
      {"lone percent", u"HKCR { Good = s 'x' Bad = s '100%' }"},
      {"unterminated quote", u"HKCR { Good = s 'x' Bad = s 'open }"},
      {"missing closing brace", u"HKCR { Good = s 'x' { }"},
      {"extra closing brace", u"HKCR { Good = s 'x' } }"},
      {"unknown root", u"HKCR { Good = s 'x' } HKXX { A }"},
      {"value in a root block", u"HKCR { Good = s 'x' val V = s 'y' }"},
      {"missing value type", u"HKCR { Good = s 'x' Bad = 'y' }"},
      {"unsupported value type", u"HKCR { Good = s 'x' Bad = b '00' }"},
      {"string without quotes", u"HKCR { Good = s 'x' Bad = s y }"},
      {"number not a number", u"HKCR { Good = s 'x' { val N = d 'abc' } }"},
      {"number too large", u"HKCR { Good = s 'x' { val N = d 0x100000000 } }"},
      {"value without equals", u"HKCR { Good = s 'x' { val N d 1 } }"},
      {"flag without name", u"HKCR { Good = s 'x' ForceRemove }"},
      {"two flags", u"HKCR { Good = s 'x' NoRemove ForceRemove Bad }"},
      {"backslash in key name", u"HKCR { Good = s 'x' 'A\\B' }"},
      {"empty key name", u"HKCR { Good = s 'x' '' }"},
      {"quote inside a word", u"HKCR { Good = s 'x' Ba'd }"},
      {"key without root block", u"Good = s 'x'"},
  };
  // With one replacement set, %NOPE% fails because its name is unknown and not because the list is
  // empty.
  ASSERT_EQ(registrar_->AddReplacement(u"MODULE", u"/m.so"), S_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(registrar_->StringRegister(c.script), DISP_E_EXCEPTION);
    // Unregistering checks the whole script too, so a fault is refused there with the same error.
    EXPECT_EQ(registrar_->StringUnregister(c.script), DISP_E_EXCEPTION);
    EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, u"Good"));
    // Exists asks the registry functions and the snapshot reads the files, so a change kept in
    // only one of the two places is still found.
    EXPECT_EQ(Snapshot(), "");
  }
  // Too deep a nesting is refused rather than followed.
  std::u16string deep = u"HKCU {";
  for (int i = 0; i < 600; ++i) deep += u" K {";
  // The 600 K blocks and the HKCU block need 601 closing braces. The braces balance, so depth
  // alone is the reason for the refusal.
  deep += std::u16string(601, u'}');
  EXPECT_EQ(registrar_->StringRegister(deep.c_str()), DISP_E_EXCEPTION);
  EXPECT_EQ(Snapshot(), "");
  EXPECT_EQ(registrar_->StringRegister(nullptr), E_INVALIDARG);
}

TEST_F(RegistrarTest, AScriptOverSeveralHivesIsOneChange) {
  // A corrupt HKLM hive makes the whole script fail, and HKCU is not written either.
  fs::create_directories(base_ / "registry");
  std::ofstream(base_ / "registry" / "HKEY_LOCAL_MACHINE.hive") << "garbage";
  // HKCU comes first, so a runner that stored hive by hive would have written First before it met
  // the corrupt HKLM file.
  const char16_t script[] = u"HKCU { First = s '1' } HKLM { Second = s '2' }";
  EXPECT_EQ(registrar_->StringRegister(script), HRESULT_FROM_WIN32(ERROR_BADDB));
  EXPECT_FALSE(Exists(HKEY_CURRENT_USER, u"First"));
  // The check above may have been answered from memory; after the reset the same check has to read
  // the files.
  platform::ResetRegistryForTesting();
  EXPECT_FALSE(Exists(HKEY_CURRENT_USER, u"First"));

  // Where nothing can be written, the script fails with the registry's error.
  std::ofstream(base_ / "file") << "x";
  ::setenv("QDW_REGISTRY_DIR", (base_ / "file" / "registry").c_str(), 1);
  // The directory would lie below a regular file, so it cannot be created whatever rights the user
  // has.
  EXPECT_EQ(registrar_->StringRegister(u"HKCU { First = s '1' }"),
            HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
}

TEST_F(RegistrarTest, FileFormsReadUtf8Scripts) {
  fs::path file = base_ / "script.rgs";
  // The file starts with the UTF-8 byte order mark EF BB BF, which must not become part of the
  // root name. The bytes C3 A9 are U+00E9, the letter the key is looked up with below.
  std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBFHKCU\n{\n  Caf\xC3\xA9 = s '%MODULE%'\n}\n";
  ASSERT_EQ(registrar_->AddReplacement(u"MODULE", u"first"), S_OK);
  ASSERT_EQ(registrar_->AddReplacement(u"module", u"second"),
            S_OK);  // the same name again replaces it
  const std::string path = file.string();
  // Widens byte by byte, which keeps the path intact as long as it is plain ASCII.
  const std::u16string name(path.begin(), path.end());
  ASSERT_EQ(registrar_->FileRegister(name.c_str()), S_OK);
  EXPECT_EQ(Get(HKEY_CURRENT_USER, u"Caf\u00e9"), u"second");
  ASSERT_EQ(registrar_->FileUnregister(name.c_str()), S_OK);
  EXPECT_FALSE(Exists(HKEY_CURRENT_USER, u"Caf\u00e9"));

  EXPECT_EQ(registrar_->FileRegister(u"/nonexistent/script.rgs"),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(registrar_->ClearReplacements(), S_OK);
  EXPECT_EQ(registrar_->FileRegister(name.c_str()), DISP_E_EXCEPTION);  // %MODULE% is unknown now
  // The form that takes a script from a module's resources is refused as not implemented, whatever
  // its arguments name here.
  EXPECT_EQ(registrar_->ResourceRegister(u"module", 101, u"REGISTRY"), E_NOTIMPL);
}

}  // namespace
