// The process's COM runtime: task memory, class objects registered in this process, modules
// serving classes from inside this process, and in-process servers found in the registry.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "channel.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/registrar.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "registrar_internal.h"

namespace {

using CreateFn = HRESULT (*)(IUnknown*, REFIID, void**);

// A class object for a class of this library, created by a plain function.
class FunctionClassFactory final : public platform::ComObject<FunctionClassFactory, IClassFactory> {
 public:
  // Must run before the first CreateInstance, which calls create_ without a check; create_ starts
  // as null.
  void SetCreator(CreateFn create) { create_ = create; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return create_(outer, riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    // Locks and unlocks go to the count of the whole module, not to one kept by this factory, so
    // every TRUE needs a matching FALSE.
    lock ? platform::ModuleLock() : platform::ModuleUnlock();
    return S_OK;
  }

 private:
  CreateFn create_ = nullptr;
};

struct RegisteredClass {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object;  // holds a reference
  // CLSCTX bits, tested with a bitwise AND: one bit shared with the request is enough for a match.
  DWORD clsctx;
  DWORD flags;       // REGCLS
  bool handedOut;    // to another process; a single-use object goes once
};
struct RegisteredModule {
  DWORD cookie;
  DllGetClassObjectFn getClassObject;
};
struct LoadedServer {
  HMODULE handle;
  // Null when the module has no such export; CoFreeUnusedLibraries then keeps the module loaded.
  DllCanUnloadNowFn canUnloadNow;
};

struct Runtime {
  std::mutex mutex;
  // Classes and modules draw from this one counter, so a class cookie passed to
  // RevokeInProcessModule matches nothing there.
  DWORD nextCookie = 1;
  std::vector<RegisteredClass> classes;
  std::vector<RegisteredModule> modules;
  // Loading a module runs its start-up code, which may itself register with this runtime, so
  // modules are loaded under a lock of their own, never under the one above.
  std::recursive_mutex loaderMutex;
  // The key is the path text as read from the registry, so two spellings of one path make two
  // entries.
  std::map<std::string, LoadedServer> servers;  // by module path
};

// The object is never deleted, so its mutexes stay usable for code that runs during process exit,
// such as destructors of other statics.
Runtime& TheRuntime() {
  static Runtime* runtime = new Runtime();  // lives as long as the process
  return *runtime;
}

// The default value of HKEY_CLASSES_ROOT\<path>, or nothing.
bool ReadClassesRootDefault(const std::u16string& path, std::u16string& value) {
  HKEY key = nullptr;
  if (platform::RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  bool ok = false;
  // The first query fetches only type and size in bytes, the second the data. Any type but REG_SZ
  // counts as no value, and so does a size below one character.
  if (platform::RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ &&
      size >= sizeof(WCHAR)) {
    std::u16string buffer(size / sizeof(WCHAR), u'\0');
    if (platform::RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
        ERROR_SUCCESS) {
      // The stored size normally includes the terminator: "ab" takes 6 bytes, giving a buffer of 3
      // units that is cut to 2 here. Left in, the zero would become part of the path or class id.
      buffer.resize(platform::WideLength(buffer.c_str()));
      value = std::move(buffer);
      ok = true;
    }
  }
  platform::RegCloseKey(key);
  return ok;
}

HRESULT GetBuiltInClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  // This code tells CoGetClassObject to go on searching; any other result ends the search there.
  if (clsid != CLSID_Registrar) return CLASS_E_CLASSNOTAVAILABLE;
  ComPtr<FunctionClassFactory> factory;
  HRESULT hr = FunctionClassFactory::Instantiate(nullptr, platform::IidOf<IClassFactory>(), factory.PutVoid());
  if (FAILED(hr)) return hr;
  factory->SetCreator(&platform::CreateRegistrarInstance);
  // The caller gets a reference of its own in the interface it asked for, while the one in factory
  // goes when the function returns.
  return factory->QueryInterface(riid, ppv);
}

HRESULT GetInprocServerClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  std::u16string path;
  if (!ReadClassesRootDefault(u"CLSID\\" + platform::FormatGuidW(clsid) + u"\\InprocServer32", path))
    return REGDB_E_CLASSNOTREG;
  std::string file = platform::Narrow(path);
  DllGetClassObjectFn getClassObject = nullptr;
  {
    Runtime& rt = TheRuntime();
    // Held from lookup to insertion, so two threads asking for the same path do not both load it.
    // It is recursive because start-up code of the module may come back here on the same thread.
    std::lock_guard lock(rt.loaderMutex);
    auto it = rt.servers.find(file);
    HMODULE module = it != rt.servers.end() ? it->second.handle : platform::LoadLibraryA(file.c_str());
    if (!module) return CO_E_DLLNOTFOUND;
    getClassObject = reinterpret_cast<DllGetClassObjectFn>(platform::GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject) {
      // Only a module loaded by this call is freed; one found in the map still belongs to its
      // entry.
      if (it == rt.servers.end()) platform::FreeLibrary(module);
      return CO_E_ERRORINDLL;
    }
    if (it == rt.servers.end())
      rt.servers[file] = {module, reinterpret_cast<DllCanUnloadNowFn>(platform::GetProcAddress(module, "DllCanUnloadNow"))};
  }
  // Called after the loader lock is released, so server code does not run under it here.
  return getClassObject(clsid, riid, ppv);
}

}  // namespace

namespace platform {

// malloc(0) may return null, which callers would take for lack of memory, so an empty request
// still gets one byte.
void* QDW_STDCALL CoTaskMemAlloc(std::size_t size) { return std::malloc(size ? size : 1); }
// Size 0 shrinks the block to one byte instead of freeing it, so the caller must still free the
// result.
void* QDW_STDCALL CoTaskMemRealloc(void* p, std::size_t size) { return std::realloc(p, size ? size : 1); }
void QDW_STDCALL CoTaskMemFree(void* p) { std::free(p); }

// No state is kept per thread or per process, so the other functions work without this call and
// nothing has to balance it.
HRESULT QDW_STDCALL CoInitialize(void*) { return S_OK; }
void QDW_STDCALL CoUninitialize() {}

// Searches in a fixed order: built-in classes, objects registered in this process, registered
// modules, the in-process server from the registry, and last a local server. The first source that
// knows the class decides, even if its answer is an error such as a missing interface.
HRESULT QDW_STDCALL CoGetClassObject(REFCLSID clsid, DWORD clsctx, void*, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsctx & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) {
    HRESULT hr = GetBuiltInClassObject(clsid, riid, ppv);
    if (hr != CLASS_E_CLASSNOTAVAILABLE) return hr;
  }
  Runtime& rt = TheRuntime();
  ComPtr<IUnknown> registered;
  std::vector<DllGetClassObjectFn> modules;
  {
    // Only copies are taken under the lock. QueryInterface and the module functions run foreign
    // code that may register or revoke classes, and this mutex is not recursive, so calling them
    // here could deadlock.
    std::lock_guard lock(rt.mutex);
    for (const RegisteredClass& c : rt.classes)
      if (c.clsid == clsid && (c.clsctx & clsctx)) {
        // Holds the object through the QueryInterface below, even if another thread revokes the
        // class in between.
        registered = c.object;
        break;
      }
    for (const RegisteredModule& m : rt.modules) modules.push_back(m.getClassObject);
  }
  if (registered) return registered->QueryInterface(riid, ppv);
  // Starting from "not registered" lets a request for CLSCTX_LOCAL_SERVER alone skip the
  // in-process part and still reach the activation below.
  HRESULT hr = REGDB_E_CLASSNOTREG;
  if (clsctx & CLSCTX_INPROC_SERVER) {
    for (DllGetClassObjectFn getClassObject : modules) {
      hr = getClassObject(clsid, riid, ppv);
      // A module that does not know the class passes the turn to the next one; success or another
      // error is final.
      if (hr != CLASS_E_CLASSNOTAVAILABLE) return hr;
    }
    hr = GetInprocServerClassObject(clsid, riid, ppv);
  }
  // A class without an in-process server may have a program that serves it.
  if ((hr == REGDB_E_CLASSNOTREG || hr == CLASS_E_CLASSNOTAVAILABLE) && (clsctx & CLSCTX_LOCAL_SERVER))
    return platform::detail::ActivateLocalServer(clsid, riid, ppv);
  return hr;
}

HRESULT QDW_STDCALL CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ComPtr<IClassFactory> factory;
  // The class object is needed only for this one call; the smart pointer drops it on return,
  // whether or not CreateInstance succeeds.
  HRESULT hr = CoGetClassObject(clsid, clsctx, nullptr, platform::IidOf<IClassFactory>(), factory.PutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, riid, ppv);
}

HRESULT QDW_STDCALL CoRegisterClassObject(REFCLSID clsid, IUnknown* object, DWORD clsctx, DWORD flags,
                                          DWORD* cookie) {
  if (!object || !cookie) return E_INVALIDARG;
  {
    Runtime& rt = TheRuntime();
    std::lock_guard lock(rt.mutex);
    // This reference belongs to the table entry and is given back by CoRevokeClassObject.
    object->AddRef();
    *cookie = rt.nextCookie++;
    rt.classes.push_back({*cookie, clsid, object, clsctx, flags, false});
  }
  // The first class served to other processes meets the client that started this one.
  if (clsctx & CLSCTX_LOCAL_SERVER) platform::detail::OnLocalServerRegistered();
  return S_OK;
}

HRESULT QDW_STDCALL CoRevokeClassObject(DWORD cookie) {
  IUnknown* object = nullptr;
  {
    Runtime& rt = TheRuntime();
    std::lock_guard lock(rt.mutex);
    for (auto it = rt.classes.begin(); it != rt.classes.end(); ++it)
      if (it->cookie == cookie) {
        object = it->object;
        rt.classes.erase(it);
        break;
      }
  }
  if (!object) return E_INVALIDARG;
  // Released outside the lock: if this is the last reference, the object's destructor runs and may
  // call back into this runtime.
  object->Release();
  return S_OK;
}

void QDW_STDCALL CoFreeUnusedLibraries() {
  Runtime& rt = TheRuntime();
  std::lock_guard lock(rt.loaderMutex);
  for (auto it = rt.servers.begin(); it != rt.servers.end();) {
    // A server goes only if it exports DllCanUnloadNow and answers S_OK. Its entry is erased with
    // it, so a later request loads the module afresh instead of using a dead handle.
    if (it->second.canUnloadNow && it->second.canUnloadNow() == S_OK) {
      FreeLibrary(it->second.handle);
      it = rt.servers.erase(it);
    } else {
      ++it;
    }
  }
}

HRESULT QDW_STDCALL CLSIDFromString(LPCWSTR text, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  if (!text) return CO_E_CLASSSTRING;
  auto parsed = platform::ParseGuid(platform::Narrow(text));
  // Only the braced form passes: 32 digits, 4 hyphens and 2 braces make 38 characters. The length
  // test turns away other forms the parser might accept.
  if (!parsed || platform::WideLength(text) != 38) return CO_E_CLASSSTRING;
  *clsid = *parsed;
  return S_OK;
}

HRESULT QDW_STDCALL CLSIDFromProgID(LPCWSTR progId, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  if (!progId || !*progId) return CO_E_CLASSSTRING;
  std::u16string text;
  // The ProgID's CLSID key holds the class id as text, so a missing key and malformed text both
  // end as CO_E_CLASSSTRING.
  if (!ReadClassesRootDefault(std::u16string(progId) + u"\\CLSID", text)) return CO_E_CLASSSTRING;
  return CLSIDFromString(text.c_str(), clsid);
}

HRESULT QDW_STDCALL ProgIDFromCLSID(REFCLSID clsid, LPWSTR* progId) {
  if (!progId) return E_POINTER;
  *progId = nullptr;
  std::u16string text;
  if (!ReadClassesRootDefault(u"CLSID\\" + platform::FormatGuidW(clsid) + u"\\ProgID", text))
    return REGDB_E_CLASSNOTREG;
  *progId = platform::TaskMemWideCopy(text);
  return *progId ? S_OK : E_OUTOFMEMORY;
}

HRESULT QDW_STDCALL StringFromCLSID(REFCLSID clsid, LPWSTR* text) {
  if (!text) return E_POINTER;
  *text = platform::TaskMemWideCopy(platform::FormatGuidW(clsid));
  return *text ? S_OK : E_OUTOFMEMORY;
}

int QDW_STDCALL StringFromGUID2(REFGUID guid, LPWSTR buffer, int cchMax) {
  std::u16string s = platform::FormatGuidW(guid);
  // cchMax counts characters including the terminator. The text has 38, so a buffer of 38 gives 0
  // and stays untouched, while 39 is enough and 39 is returned.
  if (!buffer || cchMax < static_cast<int>(s.size()) + 1) return 0;
  std::memcpy(buffer, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
  return static_cast<int>(s.size()) + 1;
}

HRESULT QDW_STDCALL OleRun(IUnknown* object) {
  if (!object) return E_INVALIDARG;
  ComPtr<IRunnableObject> runnable;
  // An object without IRunnableObject has no separate running state to enter, so this counts as
  // success.
  if (FAILED(object->QueryInterface(platform::IidOf<IRunnableObject>(), runnable.PutVoid()))) return S_OK;
  return runnable->Run(nullptr);
}

}  // namespace platform

namespace platform {

namespace detail {

IUnknown* TakeLocalServerClassObject(REFCLSID clsid) {
  Runtime& rt = TheRuntime();
  std::lock_guard lock(rt.mutex);
  for (RegisteredClass& c : rt.classes) {
    if (c.clsid != clsid || !(c.clsctx & CLSCTX_LOCAL_SERVER)) continue;
    // REGCLS_SINGLEUSE is zero, so it has to be compared as a whole value; a bit test would never
    // match. A used entry is skipped, not fatal: a second registration of the same class can still
    // serve.
    if (c.flags == REGCLS_SINGLEUSE && c.handedOut) continue;
    c.handedOut = true;
    // Taken under the lock, so a revoke on another thread cannot drop the last reference first.
    // The caller must release it.
    c.object->AddRef();
    return c.object;
  }
  return nullptr;
}

}  // namespace detail

HRESULT RegisterInProcessModule(DllGetClassObjectFn getClassObject, DWORD* cookie) {
  if (!getClassObject || !cookie) return E_INVALIDARG;
  Runtime& rt = TheRuntime();
  std::lock_guard lock(rt.mutex);
  *cookie = rt.nextCookie++;
  // Only the function pointer is stored and nothing keeps its module loaded, so the module has to
  // stay until it is revoked.
  rt.modules.push_back({*cookie, getClassObject});
  return S_OK;
}

HRESULT RevokeInProcessModule(DWORD cookie) {
  Runtime& rt = TheRuntime();
  std::lock_guard lock(rt.mutex);
  for (auto it = rt.modules.begin(); it != rt.modules.end(); ++it)
    if (it->cookie == cookie) {
      rt.modules.erase(it);
      return S_OK;
    }
  return E_INVALIDARG;
}

}  // namespace platform
