// The module loaded into the host stand-in as the host loads it: initialisation, the menu per
// drawing, unloading, and its COM entry points and registration.
#include <gtest/gtest.h>

#include "autocad/host/cad_host.h"
#include "autocad/testing/support.h"
#include "menu.h"
#include "platform/modules.h"
#include "registration.h"

namespace {

using namespace acad_test;

constexpr CLSID kAnyClass = platform::Guid("{0E3C1A52-7D44-4B8B-9E0F-2A61D5C3B7E9}");
constexpr char kMenu[] = "***MENUGROUP=QDWPUBLISHER\n***POP1\n";

// A copy of the module in a folder of the test's choice, as an installation would place it.
fs::path InstallModule(const fs::path& folder, bool withMenu = true) {
  fs::create_directories(folder);
  const fs::path module = folder / "QDWAutoCAD2006.arx";
  fs::copy_file(QDW_ACAD_MODULE, module, fs::copy_options::overwrite_existing);
  if (withMenu) WriteFile(folder / "qdw.mns", kMenu);
  return module;
}

// The module installed in a folder of its own and loaded into a host.
struct Loaded {
  explicit Loaded(const std::string& folder = "Add ins", bool withMenu = true)
      : module(InstallModule(sandbox.Folder(folder), withMenu)) {}
  void Load() {
    std::string error;
    ASSERT_TRUE(host.LoadApplication(module.string(), &error)) << error;
  }
  Sandbox sandbox;
  fs::path module;
  cad_host::Host host;
};

std::string TypeLibValue(const std::string& subKey) {
  HKEY key = nullptr;
  const std::string path = "TypeLib\\{68F0D5AB-4A9C-11D3-AEC2-00C04F610D45}\\1.0" + subKey;
  if (platform::RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "(missing)";
  char value[4096] = {};
  DWORD type = 0, size = sizeof value - 1;
  platform::RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  platform::RegCloseKey(key);
  return value;
}

TEST(Entry, InitialisationUnlocksRegistersTheTypeLibraryAndAddsTheCommandsInOrder) {
  Loaded loaded;
  ASSERT_NO_FATAL_FAILURE(loaded.Load());
  const cad_host::Host& host = loaded.host;
  const std::vector<std::string> expected = {
      "unlockApplication",
      "registerAppMDIAware",
      "addCommand qMaker qdw qdw flags=0 context=null fcode=-1 resource=null command=null",
      "addCommand qMaker qdwhelp qdwhelp flags=0 context=null fcode=-1 resource=null command=null",
  };
  EXPECT_EQ(host.Calls(), expected);
  EXPECT_TRUE(host.HasCommand("QDW") && host.HasCommand("qdwhelp"));
  EXPECT_EQ(TypeLibValue(""), "QDWAutoCAD 1.0 Type Library");
  EXPECT_EQ(TypeLibValue("\\0\\win32"), loaded.module.string());
}

TEST(Entry, TheMenuIsQueuedForTheFirstDrawingAndNotAgainOnceLoaded) {
  Loaded loaded;
  ASSERT_NO_FATAL_FAILURE(loaded.Load());
  cad_host::Host& host = loaded.host;
  host.ClearCalls();
  host.OpenDocument((loaded.sandbox.Root() / "Plan.dwg").string(), "PLAN");
  const std::string expected =
      "(command \"_.menuload\" \"" + (loaded.module.parent_path() / "qdw.mns").string() + "\")\n";
  ASSERT_EQ(host.QueuedExpressions(), std::vector<std::string>{expected});
  host.RunIdle();
  EXPECT_TRUE(host.IsMenuGroupLoaded("QDWPUBLISHER"));

  host.ClearCalls();
  host.OpenDocument((loaded.sandbox.Root() / "Second.dwg").string(), "SECOND");
  EXPECT_EQ(host.Calls(), std::vector<std::string>{"acedIsMenuGroupLoaded QDWPUBLISHER"});
  EXPECT_TRUE(host.QueuedExpressions().empty());
}

TEST(Entry, NoFolderNameCanEndTheQueuedStringOrAddAnExpression) {
  struct Case {
    const char* folder;
    const char* quoted;  // how the folder appears inside the queued string
  };
  const Case cases[] = {
      {"C:\\Addins", "C:\\\\Addins"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"x\") (command \"_.quit", "x\\\") (command \\\"_.quit"},
      {"tail\\", "tail\\\\"},
      {"line\nbreak", "line\\012break"},
  };
  for (const Case& c : cases) {
    Loaded loaded(c.folder);
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    cad_host::Host& host = loaded.host;
    const fs::path& module = loaded.module;
    host.OpenDocument("Drawing1.dwg", "");
    const std::string expected =
        "(command \"_.menuload\" \"" + loaded.sandbox.Root().string() + "/" + c.quoted + "/qdw.mns\")\n";
    ASSERT_EQ(host.QueuedExpressions(), std::vector<std::string>{expected}) << c.folder;
    host.ClearCalls();
    host.RunIdle();
    // The host reads back exactly the menu's path, as one string of one expression.
    EXPECT_EQ(host.Calls(), std::vector<std::string>{"menuload " + (module.parent_path() / "qdw.mns").string() +
                                                     ": group QDWPUBLISHER"})
        << c.folder;
  }
}

TEST(Entry, WithoutTheMenuFileBesideTheModuleTheBareNameIsQueued) {
  for (const bool folderInstead : {false, true}) {
    Loaded loaded("Add ins", false);
    cad_host::Host& host = loaded.host;
    if (folderInstead) fs::create_directories(loaded.module.parent_path() / "qdw.mns");
    host.AddSupportFolder(loaded.sandbox.Folder("Support").string());
    WriteFile(loaded.sandbox.Root() / "Support" / "qdw.mns", kMenu);
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    host.OpenDocument("Drawing1.dwg", "");
    EXPECT_EQ(host.QueuedExpressions(), std::vector<std::string>{"(command \"_.menuload\" \"qdw.mns\")\n"});
    host.RunIdle();
    EXPECT_TRUE(host.IsMenuGroupLoaded("QDWPUBLISHER"));  // found by the host's own search
  }
}

TEST(Entry, UnloadingDropsTheCommandGroupSoNoCommandLeadsIntoUnloadedCode) {
  Loaded loaded;
  ASSERT_NO_FATAL_FAILURE(loaded.Load());
  cad_host::Host& host = loaded.host;
  host.ClearCalls();
  std::string error;
  ASSERT_TRUE(host.UnloadApplication(loaded.module.string(), &error)) << error;
  EXPECT_EQ(host.Calls(), std::vector<std::string>{"removeGroup qMaker"});
  EXPECT_FALSE(host.HasCommand("qdw"));
  EXPECT_FALSE(host.RunCommand("qdwhelp"));
  EXPECT_FALSE(platform::GetModuleHandleA("QDWAutoCAD2006.arx"));
}

TEST(Entry, ComEntryPointsServeNoClassAndRegisterTheTypeLibrary) {
  Sandbox sandbox;
  const fs::path path = InstallModule(sandbox.Folder("Add ins"));
  HMODULE module = platform::LoadLibraryA(path.c_str());
  ASSERT_TRUE(module);
  auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(platform::GetProcAddress(module, "DllGetClassObject"));
  auto canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(platform::GetProcAddress(module, "DllCanUnloadNow"));
  auto registerServer = reinterpret_cast<DllRegisterServerFn>(platform::GetProcAddress(module, "DllRegisterServer"));
  auto unregisterServer = reinterpret_cast<DllRegisterServerFn>(platform::GetProcAddress(module, "DllUnregisterServer"));
  ASSERT_TRUE(getClassObject && canUnloadNow && registerServer && unregisterServer);

  EXPECT_EQ(getClassObject(kAnyClass, platform::IidOf<IClassFactory>(), nullptr), E_POINTER);
  void* object = &object;
  EXPECT_EQ(getClassObject(kAnyClass, platform::IidOf<IClassFactory>(), &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(canUnloadNow(), S_OK);

  EXPECT_EQ(registerServer(), S_OK);
  EXPECT_EQ(TypeLibValue(""), "QDWAutoCAD 1.0 Type Library");
  EXPECT_EQ(TypeLibValue("\\0\\win32"), path.string());
  EXPECT_EQ(unregisterServer(), S_OK);
  EXPECT_EQ(TypeLibValue(""), "(missing)");

  std::string version;
  ASSERT_TRUE(platform::ReadModuleResource(path.c_str(), "VERSION", 1, &version));
  for (const char* fact : {"FileDescription=QDWAutoCAD ObjectARX application", "InternalName=QDWAutoCAD",
                           "OriginalFilename=QDWAutoCAD.arx", "ProductName=QDWAutoCAD Application",
                           "FileVersion=7.1.0.153", "ProductVersion=7.1.0.153"})
    EXPECT_NE(version.find(fact), std::string::npos) << fact;
  platform::FreeLibrary(module);
}

TEST(Entry, TheTypeLibraryComesFromTheTlbBesideAModuleWithoutOne) {
  Sandbox sandbox;
  const fs::path folder = sandbox.Folder("Other");
  WriteFile(folder / "Other.arx", "not a module");
  EXPECT_EQ(acad::RegisterTypeLibraryOf((folder / "Other.arx").string()), TYPE_E_CANTLOADLIBRARY);
  WriteFile(folder / "Other.tlb",
            "library QDWAUTOCADLib {68F0D5AB-4A9C-11D3-AEC2-00C04F610D45} 1.0 \"QDWAutoCAD 1.0 Type Library\"\n");
  EXPECT_EQ(acad::RegisterTypeLibraryOf((folder / "Other.arx").string()), S_OK);
  EXPECT_EQ(TypeLibValue("\\0\\win32"), (folder / "Other.tlb").string());
  EXPECT_EQ(acad::RegisterTypeLibraryOf("/" + std::string(300, 'x') + ".arx"),
            HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
}

}  // namespace
