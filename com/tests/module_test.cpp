// The module as a COM client sees it: loaded from its file, its exports, its registration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "orvexqdw/model.h"
#include "orvexqdw/persistence.h"
#include "platform/com_ptr.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace {

constexpr CLSID kLodestarFile = platform::Guid("{168E5E85-1F89-4CC6-A55D-12FA8F30641A}");
constexpr CLSID kLine = platform::Guid("{3E10F659-F634-4F94-9B22-4BA7A1AFFE3F}");
// Must stay absent from the module's class list, since the refusal check depends on it.
constexpr CLSID kUnknown = platform::Guid("{01234567-89AB-CDEF-0123-456789ABCDEF}");

// Members are initialised in declaration order, so the handle has to come first: the entry points
// below are looked up in it.
struct Module {
  HMODULE handle = platform::LoadLibraryA(QDW_MODULE_PATH);
  DllGetClassObjectFn getClassObject =
      reinterpret_cast<DllGetClassObjectFn>(platform::GetProcAddress(handle, "DllGetClassObject"));
  DllCanUnloadNowFn canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(platform::GetProcAddress(handle, "DllCanUnloadNow"));
  DllRegisterServerFn registerServer =
      reinterpret_cast<DllRegisterServerFn>(platform::GetProcAddress(handle, "DllRegisterServer"));
  DllRegisterServerFn unregisterServer =
      reinterpret_cast<DllRegisterServerFn>(platform::GetProcAddress(handle, "DllUnregisterServer"));
};

Module& TheModule() {
  static Module module;  // loaded once for the process, as a host would
  return module;
}

// The default value of HKEY_CLASSES_ROOT\path, or "<missing>".
std::string ClassesRootDefault(const std::u16string& path) {
  HKEY key = nullptr;
  if (platform::RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
  char16_t value[1024] = {};
  // Two bytes are held back so that the zeroed last character always ends the string: of 2048
  // bytes the query may fill 2046, which is 1023 characters.
  DWORD size = sizeof value - 2, type = 0;
  // A null value name asks for the key's default value.
  LONG rc = platform::RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  platform::RegCloseKey(key);
  // A key that exists but has no readable default gives "<no value>", so a failing comparison
  // shows which of the two was missing.
  return rc == ERROR_SUCCESS ? platform::Narrow(value) : "<no value>";
}

// Any failure to open the key counts as absent, not only a missing key.
bool KeyExists(const std::u16string& path) {
  HKEY key = nullptr;
  if (platform::RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  platform::RegCloseKey(key);
  return true;
}

TEST(Module, ExportsTheEntryPoints) {
  Module& m = TheModule();
  ASSERT_NE(m.handle, nullptr);
  EXPECT_NE(m.getClassObject, nullptr);
  EXPECT_NE(m.canUnloadNow, nullptr);
  EXPECT_NE(m.registerServer, nullptr);
  EXPECT_NE(m.unregisterServer, nullptr);
}

TEST(Module, ClassObjectsAreMadeOnceAndUnknownClassesRefused) {
  Module& m = TheModule();
  ComPtr<IClassFactory> first, second;
  ASSERT_EQ(m.getClassObject(kLodestarFile, platform::IidOf<IClassFactory>(), first.PutVoid()), S_OK);
  ASSERT_EQ(m.getClassObject(kLodestarFile, platform::IidOf<IClassFactory>(), second.PutVoid()), S_OK);
  // Equal pointers show that the second request was answered with the class object made by the
  // first.
  EXPECT_EQ(first.Get(), second.Get());
  // Starts as a non-null dummy, so that the null check after the refused call proves the module
  // cleared it.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(m.getClassObject(kUnknown, platform::IidOf<IClassFactory>(), &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(m.getClassObject(kLodestarFile, platform::IidOf<IClassFactory>(), nullptr), E_POINTER);
  // Aggregation: the inner unknown answers IUnknown; asking for anything else is refused.
  ComPtr<IUnknown> inner;
  ComPtr<IUnknown> outer;
  // An ordinary file object stands in as the outer object for the aggregation checks that follow.
  ASSERT_EQ(first->CreateInstance(nullptr, platform::IidOf<IUnknown>(), outer.PutVoid()), S_OK);
  EXPECT_EQ(first->CreateInstance(outer.Get(), platform::IidOf<ILodestarFile>(), inner.PutVoid()),
            CLASS_E_NOAGGREGATION);
  ASSERT_EQ(first->CreateInstance(outer.Get(), platform::IidOf<IUnknown>(), inner.PutVoid()), S_OK);
  ComPtr<ILodestarFile> viaInner;
  // The inner unknown is the way to the aggregated object's own interfaces, as the outer object
  // knows nothing of it. References taken on viaInner count on the outer object, so viaInner is
  // declared after outer and is released before it.
  ASSERT_EQ(inner->QueryInterface(platform::IidOf<ILodestarFile>(), viaInner.PutVoid()), S_OK);
  ComPtr<IUnknown> identity;
  viaInner->QueryInterface(platform::IidOf<IUnknown>(), identity.PutVoid());
  EXPECT_EQ(identity.Get(), outer.Get());  // the aggregated object speaks for its outer object
}

TEST(Module, CanUnloadOnlyWithoutLiveObjectsOrLocks) {
  Module& m = TheModule();
  // The count belongs to the whole module, so this also requires that tests run earlier in the
  // process left no object or lock behind.
  ASSERT_EQ(m.canUnloadNow(), S_OK);
  ComPtr<IClassFactory> factory;
  m.getClassObject(kLodestarFile, platform::IidOf<IClassFactory>(), factory.PutVoid());
  EXPECT_EQ(m.canUnloadNow(), S_OK);  // class objects live with the module and do not count
  ComPtr<ILodestarFile> file;
  ASSERT_EQ(factory->CreateInstance(nullptr, platform::IidOf<ILodestarFile>(), file.PutVoid()), S_OK);
  // One live object is enough to hold the module, and the Reset that follows must bring the count
  // back to zero.
  EXPECT_EQ(m.canUnloadNow(), S_FALSE);
  file.Reset();
  EXPECT_EQ(m.canUnloadNow(), S_OK);
  // With no object alive, the lock alone must hold the module; the matching FALSE gives it back.
  factory->LockServer(TRUE);
  EXPECT_EQ(m.canUnloadNow(), S_FALSE);
  factory->LockServer(FALSE);
  EXPECT_EQ(m.canUnloadNow(), S_OK);
}

TEST(Module, EveryRegisteredClassIsServed) {
  ComPtr<IClassFactory> first, second;
  ASSERT_EQ(TheModule().getClassObject(kLine, platform::IidOf<IClassFactory>(), first.PutVoid()), S_OK);
  ASSERT_EQ(TheModule().getClassObject(kLine, platform::IidOf<IClassFactory>(), second.PutVoid()), S_OK);
  EXPECT_EQ(first.Get(), second.Get());
  ComPtr<IUnknown> line;
  // Asks for a specific interface instead of IUnknown, so success also shows that the new line
  // supports it. The pointer is held as IUnknown because only its release matters here.
  EXPECT_EQ(first->CreateInstance(nullptr, platform::IidOf<ILodestarSavableObject>(), line.PutVoid()), S_OK);
}

TEST(Module, ALiveEnumeratorKeepsTheModuleLoaded) {
  Module& m = TheModule();
  ComPtr<IClassFactory> factory;
  m.getClassObject(CLSID_Quorvane, platform::IidOf<IClassFactory>(), factory.PutVoid());
  ComPtr<IQuorvane> document;
  ASSERT_EQ(factory->CreateInstance(nullptr, platform::IidOf<IQuorvane>(), document.PutVoid()), S_OK);
  ComPtr<IEnumSheets> sheets;
  ASSERT_EQ(document->EnumSheets(sheets.Put()), S_OK);
  // With the document released by the client, the S_FALSE below must hold for the enumerator
  // alone, whose code lies in the module.
  document.Reset();  // the enumerator must not outlive its owner in use, but it still counts
  EXPECT_EQ(m.canUnloadNow(), S_FALSE);
  sheets.Reset();
  EXPECT_EQ(m.canUnloadNow(), S_OK);
}

TEST(Module, LoadingRegistersAndUnregisteringKeepsTheClsidKey) {
  Module& m = TheModule();
  // A registry of this test's own, so that test processes running beside it see no change.
  char dir[] = "/tmp/qdw-registry-XXXXXX";
  // mkdtemp writes the chosen name over the X characters, which is why dir is a writable array and
  // not a pointer to a literal.
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("QDW_REGISTRY_DIR", dir, 1);
  // The module was already loaded by TheModule, before the new directory was set, so registration
  // is run again by hand to fill it.
  ASSERT_EQ(m.registerServer(), S_OK);
  // CurVer leads from the version-independent ProgID to the versioned one, here the same name with
  // ".1" added.
  EXPECT_EQ(ClassesRootDefault(u"OrvexQDW.Line\\CurVer"), "OrvexQDW.Line.1");
  EXPECT_EQ(ClassesRootDefault(u"OrvexQDW.Arc.1"), "Arc Class");
  EXPECT_EQ(ClassesRootDefault(u"CLSID\\{3E10F659-F634-4F94-9B22-4BA7A1AFFE3F}\\InprocServer32"),
            std::string(QDW_MODULE_PATH));
  // DllRegisterServer registers the type library only after the class scripts succeed, so this key
  // shows that both stages ran.
  EXPECT_EQ(ClassesRootDefault(u"TypeLib\\{20B41018-BDAD-4222-B9C4-6F6681ACCABF}\\1.0"),
            "OrvexQDW 1.0 Type Library");
  CLSID clsid{};
  EXPECT_EQ(platform::CLSIDFromProgID(u"OrvexQDW.LodestarFile", &clsid), S_OK);
  EXPECT_EQ(clsid, kLodestarFile);

  EXPECT_EQ(m.unregisterServer(), S_OK);
  // The CLSID key is the parent of every class's key, so unregistering may remove the module's own
  // subkeys but must leave the parent.
  EXPECT_TRUE(KeyExists(u"CLSID"));
  EXPECT_FALSE(KeyExists(u"CLSID\\{3E10F659-F634-4F94-9B22-4BA7A1AFFE3F}"));
  EXPECT_FALSE(KeyExists(u"CLSID\\{B92D8C07-89B8-4854-BB27-785CD7BF8D63}"));
  EXPECT_FALSE(KeyExists(u"OrvexQDW.Line"));
  EXPECT_FALSE(KeyExists(u"TypeLib\\{20B41018-BDAD-4222-B9C4-6F6681ACCABF}"));
  // Still creatable in this process: the module serves its classes from inside it.
  ComPtr<ILodestarFile> file;
  // The registry entries are gone by now, so this creation relies on the in-process registration
  // the module made when it was loaded.
  EXPECT_EQ(platform::CoCreateInstance(kLodestarFile, nullptr, CLSCTX_INPROC_SERVER, platform::IidOf<ILodestarFile>(),
                             file.PutVoid()),
            S_OK);
  // Registering again after a removal must restore the entries, so unregistering may leave nothing
  // that blocks it.
  EXPECT_EQ(m.registerServer(), S_OK);
  EXPECT_EQ(ClassesRootDefault(u"OrvexQDW.Line\\CLSID"), "{3E10F659-F634-4F94-9B22-4BA7A1AFFE3F}");
  std::filesystem::remove_all(dir);
}

TEST(Module, AnUnwritableRegistryNeitherFailsLoadingNorHidesTheClasses) {
  // The statement runs in a child process, so its environment change and its exit do not reach the
  // other tests. The child exits with 0 only if the module loaded, the object was created and the
  // explicit registration reported failure; any other outcome gives 1. _Exit ends it without
  // running static destructors or exit handlers.
  EXPECT_EXIT(
      {
        // A registry directory below a regular file can never be created.
        setenv("QDW_REGISTRY_DIR", "/proc/self/status/registry", 1);
        HMODULE h = platform::LoadLibraryA(QDW_MODULE_PATH);
        auto reg = reinterpret_cast<DllRegisterServerFn>(platform::GetProcAddress(h, "DllRegisterServer"));
        ComPtr<ILodestarFile> file;
        HRESULT created = platform::CoCreateInstance(kLodestarFile, nullptr, CLSCTX_ALL, platform::IidOf<ILodestarFile>(),
                                           file.PutVoid());
        file.Reset();
        std::_Exit(h && SUCCEEDED(created) && FAILED(reg()) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
