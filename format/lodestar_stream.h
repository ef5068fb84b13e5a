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

  // Called by the file that made this stream for its open: the file's class table stays as
  // it is until the file closes (Detach), so class look-ups may be remembered meanwhile.
  void BindToOpenFile() { classesFixed_ = true; }
  // Called by the file when it closes: the stream no longer reaches it.
  void Detach() {
    file_ = nullptr;
    classesFixed_ = false;
  }

 private:
  HRESULT ReadExact(void* buffer, ULONG size);
  HRESULT WriteExact(const void* buffer, ULONG size);
  HRESULT CreateObject(REFCLSID clsid, ILodestarSavableObject** out);

  ILodestarFile* file_ = nullptr;  // not counted: the file owns the stream
  int depth_ = 0;
  CLSID lastCreated_{};
  const CLSID* lastStored_ = nullptr;
  SHORT lastShortId_ = 0;  // the file's short id of *lastStored_, once asked for
  bool lastShortIdKnown_ = false;
  SHORT lastReadShortId_ = 0;  // the short id last read, and the class it creates
  const CLSID* lastReadCreated_ = nullptr;
  bool classesFixed_ = false;  // see BindToOpenFile
  std::unordered_map<CLSID, ComPtr<IClassFactory>, platform::GuidHash> factories_;
};

}  // namespace format
