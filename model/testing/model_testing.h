// Helpers for tests of the object model: the module's classes creatable through COM in the
// test process, objects made by CLSID, and records written and read back through a real file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orvexqdw/model.h"
#include "orvexqdw/persistence.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"

namespace model::testing {

// Makes the module's classes creatable in this process for the life of the object.
class ScopedModule {
 public:
  ScopedModule();
  ~ScopedModule();

 private:
  DWORD cookie_ = 0;
};

// A new object of the class, asked for I; fails the test when it cannot be made.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> object;
  HRESULT hr = platform::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, platform::IidOf<I>(),
                                object.PutVoid());
  if (FAILED(hr))
    ADD_FAILURE() << "cannot create " << platform::FormatGuid(clsid) << ": " << std::hex << hr;
  return object;
}

// The text of an [out] string, freeing it.
inline std::u16string TakeString(LPWSTR s) {
  std::u16string r = s ? s : u"";
  platform::CoTaskMemFree(s);
  return r;
}

// Calls the function in slot `slot` of the object's vtable with the object first, as a client
// compiled from the type library reaches an operation: a reordered declaration shows.
template <class... Args>
HRESULT CallSlot(IUnknown* object, int slot, Args... args) {
  using Fn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, Args...);
  return reinterpret_cast<Fn>((*reinterpret_cast<void***>(object))[slot])(object, args...);
}

// Every element an enumerator still has, one at a time.
template <class I, class IEnum>
std::vector<ComPtr<I>> All(IEnum* e) {
  std::vector<ComPtr<I>> out;
  I* item = nullptr;
  ULONG n = 0;
  while (e->RemoteNext(1, &item, &n) == S_OK) out.push_back(ComPtr<I>::Attach(item));
  return out;
}

// A temporary folder removed at the end.
struct TempFolder {
  TempFolder();
  ~TempFolder();
  std::filesystem::path path;
};

// Writes object as the top object of a file and gives the file's bytes.
std::vector<std::uint8_t> SaveBytes(IUnknown* object);
// The record of the top object alone: the bytes after its tag, short id and version, up to
// the class table.
std::vector<std::uint8_t> RecordBytes(IUnknown* object);
// Writes object to a file and reads it back (through the file's LoadObject), asked for I.
// The file is closed afterwards; the result is null when loading failed.
ComPtr<ILodestarSavableObject> RoundTripObject(IUnknown* object);
template <class I>
ComPtr<I> RoundTrip(IUnknown* object) {
  ComPtr<ILodestarSavableObject> loaded = RoundTripObject(object);
  return loaded ? loaded.template As<I>() : nullptr;
}
// Loads bytes (a whole file) and gives its top object; hr receives the result of loading.
ComPtr<ILodestarSavableObject> LoadBytes(const std::vector<std::uint8_t>& bytes,
                                         HRESULT* hr = nullptr);

// Releases the links of every object of a graph a file loaded (see IReleaseLinks).
void ReleaseGraph(ILodestarFile* file);

// The shared corpus of drawings written by another implementation, or empty when absent.
std::vector<std::filesystem::path> CorpusFiles();

}  // namespace model::testing
