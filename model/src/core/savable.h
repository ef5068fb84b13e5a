// The shared implementation of ILodestarSavableObject (and of the module's IDescribedRecord):
// class id, version, and the record frames over the class's one Transfer declaration.
#pragma once

#include "format/record.h"
#include "orvexqdw/persistence.h"

namespace model {

// Impl provides kClsid, kClassVersion and template <class Io> void Transfer(Io&, SHORT).
template <class Impl>
class Savable : public IDescribedRecord {
 public:
  // Answers IDescribedRecord and, through it, ILodestarSavableObject: the same vtable, whose
  // ILodestarSavableObject slots come first.
  using ComInterface = IDescribedRecord;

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
  HRESULT STDMETHODCALLTYPE Describe(ILodestarStream* inStream,
                                     format::IRecordFields* inFields) override {
    return format::DescribeRecord(static_cast<Impl&>(*this), inStream, inFields,
                                  Impl::kClassVersion);
  }
};

}  // namespace model
