// LodestarStream: reads and writes object references over its file.
#pragma once

#include <array>
#include <unordered_map>
#include <vector>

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
    ForgetClasses();
  }

 private:
  HRESULT ReadExact(void* buffer, ULONG size);
  HRESULT WriteExact(const void* buffer, ULONG size);
  HRESULT CreateObject(REFCLSID clsid, ILodestarSavableObject** out);
  void ForgetClasses() {
    classesFixed_ = false;
    saveClasses_ = {};
    readClasses_.clear();
  }

  ILodestarFile* file_ = nullptr;  // not counted: the file owns the stream
  int depth_ = 0;
  // Class look-ups remembered while the file's class table is fixed (see BindToOpenFile):
  // for saving, by the object's class id, direct-mapped on its first word; for loading, the
  // class created for each short id met.
  struct SaveClass {
    CLSID created;
    const CLSID* stored;  // null: entry unused
    SHORT shortId;
    bool shortIdKnown;
  };
  std::array<SaveClass, 64> saveClasses_{};
  std::vector<const CLSID*> readClasses_;
  bool classesFixed_ = false;  // see BindToOpenFile
  std::unordered_map<CLSID, ComPtr<IClassFactory>, platform::GuidHash> factories_;
};

}  // namespace format
