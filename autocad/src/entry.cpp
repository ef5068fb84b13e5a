// The module's exports: the host's application entry and contract version, the four COM
// entry points, and its resource table.
#include "autocad/host/api/arx.h"
#include "commands.h"
#include "menu.h"
#include "platform/modules.h"
#include "registration.h"

QDW_EXPORT AcRx::AppRetCode acrxEntryPoint(AcRx::AppMsgCode message, void* appId);
QDW_EXPORT int acrxGetApiVersion();
QDW_EXPORT HRESULT QDW_STDCALL DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
QDW_EXPORT HRESULT QDW_STDCALL DllCanUnloadNow();
QDW_EXPORT HRESULT QDW_STDCALL DllRegisterServer();
QDW_EXPORT HRESULT QDW_STDCALL DllUnregisterServer();
QDW_EXPORT const platform::ResourceTable* QdwModuleResources();

namespace {

void InitApplication(void* appId) {
  AcRxDictionary* registry = acrxSysRegistry();
  // Unlocking lets the host unload the module on request, and the second call declares it fit for
  // several open drawings. Without a linker both are skipped, and the type library and commands
  // are still set up.
  if (auto* linker = registry ? AcRxCast<AcRxDynamicLinker>(registry->at("DynamicLinker")) : nullptr) {
    linker->unlockApplication(appId);
    linker->registerAppMDIAware(appId);
  }
  acad::RegisterTypeLibrary();  // a failed registration is silent
  acad::AddCommands();
}

// Process attach and detach. Thread notifications have no counterpart here to switch off.
__attribute__((constructor)) void OnLoad() {
  // Runs while the library is being loaded, before the host or COM can call an export, so the
  // module is attached by the time any of them runs.
  acad::AttachModule(platform::GetModuleHandleA(acad::kModuleFileName));
}
__attribute__((destructor)) void OnUnload() { acad::DetachModule(); }

}  // namespace

AcRx::AppRetCode acrxEntryPoint(AcRx::AppMsgCode message, void* appId) {
  switch (message) {
    case AcRx::kInitAppMsg: InitApplication(appId); break;
    // The host sends this for each drawing it opens, so the call must bear repeating.
    case AcRx::kLoadDwgMsg: acad::LoadMenuIfNeeded(); break;
    case AcRx::kUnloadAppMsg: acad::RemoveCommands(); break;
    default: break;
  }
  // The answer is the same for each message, so a setup step that failed does not make the host
  // reject the module.
  return AcRx::kRetOK;
}

int acrxGetApiVersion() { return kArxApiVersion; }

HRESULT QDW_STDCALL DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return acad::GetClassObject(rclsid, riid, ppv);
}

// S_FALSE is a success code too, so callers must compare with S_OK and not use SUCCEEDED.
HRESULT QDW_STDCALL DllCanUnloadNow() { return acad::CanUnloadNow() ? S_OK : S_FALSE; }

HRESULT QDW_STDCALL DllRegisterServer() { return acad::RegisterTypeLibrary(); }

HRESULT QDW_STDCALL DllUnregisterServer() { return acad::UnregisterTypeLibrary(); }

const platform::ResourceTable* QdwModuleResources() { return &acad::ModuleResources(); }
