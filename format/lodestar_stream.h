// LodestarStream: reads and writes object references over its file.
#pragma once

#include <unordered_map>

#include "orvexqdw/persistence.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

namespace format {

// Object references nest depth first through recursion; deeper nesting fails cleanly.
inline constexpr int kMaxObjectDepth = 2000;

class LodestarStream final : public platform::ComObject<LodestarStream, ILodestarStream> {
 public:
  HRESULT STDMETHODCALLTYPE Init(ILodestarFile* inFile) override;
  HRESULT STDMETHODCALLTYPE GetFile(ILodestarFile** outFile) override;
  HRESULT STDMETHODCALLTYPE LoadObject(ILodestarSavableObject** outObject) override;
  HRESULT STDMETHODCALLTYPE SaveObject(ILodestarSavableObject* inObject) override;
  HRESULT STDMETHODCALLTYPE RemoteRead(BYTE* outBuffer, ULONG inNumToRead, ULONG* outNumRead) override;
  HRESULT STDMETHODCALLTYPE RemoteWrite(const BYTE* inBuffer, ULONG inNumToWrite, ULONG* outNumWritten) override;

  // Called by the file when it closes: the stream no longer reaches it.
  void Detach() { file_ = nullptr; }

 private:
  HRESULT ReadExact(void* buffer, ULONG size);
  HRESULT WriteExact(const void* buffer, ULONG size);
  HRESULT CreateObject(REFCLSID clsid, ILodestarSavableObject** out);

  ILodestarFile* file_ = nullptr;  // not counted: the file owns the stream
  int depth_ = 0;
  CLSID lastCreated_{};
  const CLSID* lastStored_ = nullptr;
  std::unordered_map<CLSID, ComPtr<IClassFactory>, platform::GuidHash> factories_;
};

}  // namespace format
