// The COM runtime of a process: task memory, object creation by CLSID or ProgID, and the
// in-process table of class objects. One instance per process (this library is shared).
#pragma once

#include "platform/unknown.h"


enum CLSCTX : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
  CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER,
};

enum REGCLS : DWORD { REGCLS_SINGLEUSE = 0, REGCLS_MULTIPLEUSE = 1, REGCLS_MULTI_SEPARATE = 2 };

// Objects that can be put into the running state (OleRun).
struct IRunnableObject : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetRunningClass(CLSID* clsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE Run(void* bindContext) = 0;
  virtual BOOL STDMETHODCALLTYPE IsRunning() = 0;
  virtual HRESULT STDMETHODCALLTYPE LockRunning(BOOL lock, BOOL lastUnlockCloses) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetContainedObject(BOOL contained) = 0;
};
QDW_INTERFACE(IRunnableObject, IUnknown, "{00000126-0000-0000-C000-000000000046}");

namespace platform {
QDW_PLATFORM_API void* QDW_STDCALL CoTaskMemAlloc(std::size_t size);
QDW_PLATFORM_API void* QDW_STDCALL CoTaskMemRealloc(void* p, std::size_t size);
QDW_PLATFORM_API void QDW_STDCALL CoTaskMemFree(void* p);

QDW_PLATFORM_API HRESULT QDW_STDCALL CoInitialize(void* reserved);
QDW_PLATFORM_API void QDW_STDCALL CoUninitialize();

// Finds the class object: objects registered in this process first (CoRegisterClassObject),
// then the registry's InprocServer32 module, loaded and asked through DllGetClassObject.
QDW_PLATFORM_API HRESULT QDW_STDCALL CoGetClassObject(REFCLSID clsid, DWORD clsctx, void* server,
                                                      REFIID riid, void** ppv);
QDW_PLATFORM_API HRESULT QDW_STDCALL CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx,
                                                      REFIID riid, void** ppv);
QDW_PLATFORM_API HRESULT QDW_STDCALL CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject,
                                                           DWORD clsctx, DWORD flags, DWORD* cookie);
QDW_PLATFORM_API HRESULT QDW_STDCALL CoRevokeClassObject(DWORD cookie);
// Unloads in-process server modules whose DllCanUnloadNow answers S_OK.
QDW_PLATFORM_API void QDW_STDCALL CoFreeUnusedLibraries();

QDW_PLATFORM_API HRESULT QDW_STDCALL CLSIDFromProgID(LPCWSTR progId, CLSID* clsid);
QDW_PLATFORM_API HRESULT QDW_STDCALL CLSIDFromString(LPCWSTR text, CLSID* clsid);
QDW_PLATFORM_API HRESULT QDW_STDCALL ProgIDFromCLSID(REFCLSID clsid, LPWSTR* progId);
// Hands out the braced form in task memory.
QDW_PLATFORM_API HRESULT QDW_STDCALL StringFromCLSID(REFCLSID clsid, LPWSTR* text);
QDW_PLATFORM_API int QDW_STDCALL StringFromGUID2(REFGUID guid, LPWSTR buffer, int cchMax);
// Puts an object into the running state: IRunnableObject::Run when it has it, else nothing.
QDW_PLATFORM_API HRESULT QDW_STDCALL OleRun(IUnknown* object);
}  // namespace platform

namespace platform {

// A module that serves classes from inside this process without a registry entry (a module
// calls this while it is loaded, so that its classes stay creatable even when the registry
// cannot be written). Asked after CoRegisterClassObject entries and before the registry.
QDW_PLATFORM_API HRESULT RegisterInProcessModule(DllGetClassObjectFn getClassObject, DWORD* cookie);
QDW_PLATFORM_API HRESULT RevokeInProcessModule(DWORD cookie);

}  // namespace platform
