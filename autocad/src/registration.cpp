/*
 * Carries the module's COM server duties: a state object, class lookup, the unload test and type
 * library registration. AttachModule creates the state that GetClassObject needs for its lock, and
 * DetachModule destroys it. Registration does not use that state: it finds the library's text in
 * the module or in a file beside it, and registers it under the path where it was found.
 */
#include "registration.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <span>

#include "platform/com_object.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/typelib.h"

namespace acad {

namespace {

constexpr int kSysKindWin32 = 1;
constexpr std::size_t kMaxTypeLibraryFile = 1 << 20;

struct ClassEntry {
  const CLSID* clsid;
  HRESULT (*getClassObject)(REFIID riid, void** ppv);
};

// The module's classes: it serves none, so the table is empty.
constexpr std::span<const ClassEntry> kClasses{};

struct ModuleState {
  HMODULE module = nullptr;
  GUID libid{};
  std::mutex classObjectLock;  // guards class-object creation
};
// Null before AttachModule and after DetachModule.
ModuleState* g_state = nullptr;

bool ReadTypeLibraryFile(const std::string& path, std::string* text) {
  if (!platform::FileExists(path)) return false;
  std::ifstream in(path, std::ios::binary);
  // One byte more than the limit is asked for, so an oversized file shows itself: 1048577 bytes
  // read means it is too long, while exactly 1048576 is accepted.
  text->assign(kMaxTypeLibraryFile + 1, '\0');
  in.read(text->data(), static_cast<std::streamsize>(text->size()));
  text->resize(static_cast<std::size_t>(in.gcount()));
  platform::TypeLibHeader header;
  // The library id must match as well, so a ".tlb" file of another library is refused.
  return text->size() <= kMaxTypeLibraryFile && platform::ParseTypeLibHeader(*text, header) &&
         header.libid == kTypeLibraryId;
}

}  // namespace

void AttachModule(HMODULE module) {
  // A repeated call keeps the first state and its module handle.
  if (!g_state) g_state = new ModuleState{module, kTypeLibraryId, {}};
}

// No GetClassObject call may still be running, because the mutex it holds is part of the state
// deleted here.
void DetachModule() {
  delete g_state;
  g_state = nullptr;
}

// The output is nulled before any lookup, as COM callers expect on failure. With the table empty,
// every class id ends in CLASS_E_CLASSNOTAVAILABLE.
HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!g_state) return CLASS_E_CLASSNOTAVAILABLE;
  std::lock_guard lock(g_state->classObjectLock);
  for (const ClassEntry& c : kClasses)
    if (*c.clsid == clsid) return c.getClassObject(riid, ppv);
  return CLASS_E_CLASSNOTAVAILABLE;
}

bool CanUnloadNow() { return platform::ModuleLockCount() == 0; }

HRESULT RegisterTypeLibraryOf(std::string_view modulePath) {
  if (modulePath.size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  std::string path(modulePath), text;
  if (!platform::ReadModuleResource(path.c_str(), "TYPELIB", 1, &text)) {
    const platform::PathParts parts = platform::SplitPath(path);
    // From here path names the file the text comes from, so "C:\app\mod.arx" is registered as
    // "C:\app\mod.tlb".
    path = parts.folder + parts.name + ".tlb";
    if (!ReadTypeLibraryFile(path, &text)) return TYPE_E_CANTLOADLIBRARY;
  }
  const std::string folder = platform::SplitPath(path).folder;
  return platform::RegisterTypeLibText(text.data(), text.size(), platform::Widen(path).c_str(), platform::Widen(folder).c_str());
}

HRESULT RegisterTypeLibrary() {
  char path[MAX_PATH];
  // Looks the module up by the address of this function, which finds the file holding this code
  // and not the host's executable.
  if (!platform::GetModuleFileNameFromAddress(reinterpret_cast<const void*>(&RegisterTypeLibrary), path, sizeof path))
    return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  return RegisterTypeLibraryOf(path);
}

HRESULT UnregisterTypeLibrary() {
  // Works from id, version, language 0 and system kind alone, so the library's file need not exist
  // any more.
  return platform::UnRegisterTypeLib(kTypeLibraryId, kTypeLibraryMajor, kTypeLibraryMinor, 0, kSysKindWin32);
}

}  // namespace acad
