// The module's COM entry points: class objects, the lock count, registration, and the
// registration that runs whenever a process loads the module.
#include <string>

#include "class_table.h"
#include "com/resources.h"
#include "model/core/classes.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/registrar.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/typelib.h"

QDW_EXPORT HRESULT QDW_STDCALL DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
QDW_EXPORT HRESULT QDW_STDCALL DllCanUnloadNow();
QDW_EXPORT HRESULT QDW_STDCALL DllRegisterServer();
QDW_EXPORT HRESULT QDW_STDCALL DllUnregisterServer();

namespace com {
namespace {

DWORD g_inProcessCookie = 0;

std::string ModulePath() {
  char path[4096];
  return platform::GetModuleFileNameFromAddress(reinterpret_cast<const void*>(&DllGetClassObject), path, sizeof path) ? path
                                                                                                           : "";
}

std::u16string Replace(std::u16string text, std::u16string_view from, std::u16string_view to) {
  for (std::size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The registry script of one class: the shared template filled with the class's names.
std::u16string ClassScript(const ClassEntry& c) {
  std::u16string script = platform::Widen(ClassScriptTemplate());
  script = Replace(std::move(script), u"{{ProgID}}", platform::Widen(c.progIdBase));
  script = Replace(std::move(script), u"{{Description}}", platform::Widen(c.description));
  return Replace(std::move(script), u"{{CLSID}}", platform::FormatGuidW(c.clsid));
}

HRESULT RunScripts(bool doRegister) {
  ComPtr<IRegistrar> registrar;
  HRESULT hr = platform::CoCreateInstance(CLSID_Registrar, nullptr, CLSCTX_INPROC_SERVER, platform::IidOf<IRegistrar>(),
                                registrar.PutVoid());
  if (FAILED(hr)) return hr;
  // Apostrophes are doubled so that the path stays one quoted string in the script.
  std::u16string module = Replace(platform::Widen(ModulePath()), u"'", u"''");
  registrar->AddReplacement(u"MODULE", module.c_str());
  for (const ClassEntry& c : Classes()) {
    std::u16string script = ClassScript(c);
    hr = doRegister ? registrar->StringRegister(script.c_str()) : registrar->StringUnregister(script.c_str());
    if (FAILED(hr) && doRegister) return hr;
  }
  return S_OK;
}

HRESULT RegisterTypeLibrary() {
  std::string path = ModulePath();
  std::string_view text = TypeLibraryText();
  std::string dir = path.substr(0, path.find_last_of('/') + 1);
  return platform::RegisterTypeLibText(text.data(), text.size(), platform::Widen(path).c_str(), platform::Widen(dir).c_str());
}

// True when every class is already registered to this module file, so loading need not write.
bool RegistrationIsCurrent() {
  std::u16string module = platform::Widen(ModulePath());
  for (const ClassEntry& c : Classes()) {
    std::u16string path = u"CLSID\\" + platform::FormatGuidW(c.clsid) + u"\\InprocServer32";
    HKEY key = nullptr;
    if (platform::RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    char16_t value[4096];
    DWORD size = sizeof value - sizeof(char16_t), type = 0;
    LONG rc = platform::RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    platform::RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
    value[size / sizeof(char16_t)] = 0;
    if (module != value) return false;
  }
  HKEY key = nullptr;
  std::u16string typelib = u"TypeLib\\{20B41018-BDAD-4222-B9C4-6F6681ACCABF}\\1.0\\0\\win32";
  if (platform::RegOpenKeyExW(HKEY_CLASSES_ROOT, typelib.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  platform::RegCloseKey(key);
  return true;
}

// Process attach: the classes become creatable in this process whatever the registry allows,
// and the module registers itself (silently failing where the registry cannot be written).
__attribute__((constructor)) void OnLoad() {
  platform::RegisterInProcessModule(&DllGetClassObject, &g_inProcessCookie);
  if (!RegistrationIsCurrent()) DllRegisterServer();
}

__attribute__((destructor)) void OnUnload() {
  platform::RevokeInProcessModule(g_inProcessCookie);
  model::ReleaseClassObjects();
}

}  // namespace
}  // namespace com

HRESULT QDW_STDCALL DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return model::GetClassObject(rclsid, riid, ppv);
}

HRESULT QDW_STDCALL DllCanUnloadNow() { return platform::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

HRESULT QDW_STDCALL DllRegisterServer() {
  HRESULT hr = com::RunScripts(true);
  return FAILED(hr) ? hr : com::RegisterTypeLibrary();
}

HRESULT QDW_STDCALL DllUnregisterServer() {
  com::RunScripts(false);
  platform::UnRegisterTypeLib(platform::Guid("{20B41018-BDAD-4222-B9C4-6F6681ACCABF}"), 1, 0, 0, 1);
  return S_OK;
}
