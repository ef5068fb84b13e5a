// The shared implementation of ILodestarSavableObject: class id, version, and the record
// frame over the class's one Transfer declaration.
#pragma once

#include "format/record.h"
#include "orvexqdw/persistence.h"

namespace model {

// Impl provides kClsid, kClassVersion and template <class Io> void Transfer(Io&, SHORT).
template <class Impl>
class Savable : public ILodestarSavableObject {
 public:
  using ComInterface = ILodestarSavableObject;

  HRESULT STDMETHODCALLTYPE GetCLSID(CLSID* outCLSID) override {
    if (!outCLSID) return E_POINTER;
    *outCLSID = Impl::kClsid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClassVersion(SHORT* outClassVersion) override {
    if (!outClassVersion) return E_POINTER;
    *outClassVersion = Impl::kClassVersion;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Read(ILodestarStream* inStream, SHORT inVersion) override {
    return format::ReadRecord(static_cast<Impl&>(*this), inStream, inVersion, Impl::kClassVersion);
  }
  HRESULT STDMETHODCALLTYPE Write(ILodestarStream* inStream) override {
    return format::WriteRecord(static_cast<Impl&>(*this), inStream, Impl::kClassVersion);
  }
};

}  // namespace model
