// Proxies and stubs of the platform's own interfaces (class objects, dispatch, running
// objects, streams and storages), and the marshaling of the automation call frame.
#include <cstring>

#include "oleauto_internal.h"
#include "platform/marshal.h"

namespace platform::marshal {

namespace detail {

namespace {

// Checked by the writer and again by the reader, where it bounds the allocation that a received
// count can cause.
constexpr std::uint32_t kMaxDispatchArgs = 64;

// Points a BYREF argument at the storage of its target variant.
void PointAt(VARIANT& arg, VARIANT& target) {
  // A VARIANT keeps its pointers and values in one union, so the member set here must be the one
  // that the callee will read for this vt. target has to stay at its address as long as arg is in
  // use.
  switch (arg.vt & VT_TYPEMASK) {
    case VT_VARIANT:
      arg.pvarVal = &target;
      break;
    case VT_I2:
      arg.piVal = &target.iVal;
      break;
    case VT_I4:
      arg.plVal = &target.lVal;
      break;
    case VT_R8:
      arg.pdblVal = &target.dblVal;
      break;
    case VT_BOOL:
      arg.pboolVal = &target.boolVal;
      break;
    case VT_ERROR:
      arg.pscode = &target.scode;
      break;
    case VT_BSTR:
      arg.pbstrVal = &target.bstrVal;
      break;
    default:
      // VT_UNKNOWN and VT_DISPATCH come here: both store one interface pointer in the same place
      // of the union, so one member serves for both.
      arg.ppunkVal = &target.punkVal;
      break;
  }
}

}  // namespace

// Writes a presence flag, both counts, the named ids, and then the vt and value of each argument.
// ReadDispParams reads in the same order, so a change to one needs the same change in the other.
void WriteDispParams(Writer& w, const DISPPARAMS* params) {
  w.Flag(params != nullptr);
  if (!params) return;
  // Null arrays are accepted only with a count of 0. Nothing of the arguments has been written
  // when this check fails.
  if (params->cArgs > kMaxDispatchArgs || params->cNamedArgs > params->cArgs ||
      (params->cArgs && !params->rgvarg) || (params->cNamedArgs && !params->rgdispidNamedArgs))
    return w.Fail(E_INVALIDARG);
  w.Pod(params->cArgs);
  w.Pod(params->cNamedArgs);
  for (UINT i = 0; i < params->cNamedArgs; ++i) w.Pod(params->rgdispidNamedArgs[i]);
  for (UINT i = 0; i < params->cArgs; ++i) {
    const VARIANT& arg = params->rgvarg[i];
    // The original vt goes ahead of the value because the value alone no longer shows that it was
    // passed by reference: a BYREF long is sent as 0x4003 followed by a plain VT_I4.
    w.Pod(arg.vt);
    if (!(arg.vt & VT_BYREF)) {
      w.Variant(arg);
      continue;
    }
    VARIANT value;
    if (!platform::detail::ReadThroughReference(arg, value)) return w.Fail(DISP_E_BADVARTYPE);
    w.Variant(value);
  }
}

DispParamsLocal::~DispParamsLocal() {
  // A BYREF argument only points into targets and owns nothing; its content is released once,
  // through targets.
  for (VARIANT& v : args)
    if (!(v.vt & VT_BYREF)) VariantClear(&v);
  for (VARIANT& v : targets) VariantClear(&v);
}

bool ReadDispParams(Reader& r, DispParamsLocal& l) {
  if (!r.Flag(l.present)) return false;
  // A null DISPPARAMS on the calling side is a valid message; l.params is then left as it was, and
  // present tells the two cases apart.
  if (!l.present) return true;
  UINT count = 0, named = 0;
  if (!r.Pod(count) || !r.Pod(named) || count > kMaxDispatchArgs || named > count)
    return r.Fail(RPC_E_INVALID_DATA);
  l.named.resize(named);
  for (DISPID& id : l.named)
    if (!r.Pod(id)) return false;
  l.args.resize(count);
  l.targets.resize(count);  // sized once: BYREF arguments point into it
  // All variants are initialized before the first one is read, because the destructor clears every
  // one of them even when reading stops halfway.
  for (VARIANT& v : l.args) VariantInit(&v);
  for (VARIANT& v : l.targets) VariantInit(&v);
  for (UINT i = 0; i < count; ++i) {
    VARTYPE vt;
    if (!r.Pod(vt)) return false;
    if (!(vt & VT_BYREF)) {
      if (!r.Variant(&l.args[i])) return false;
      // The type was sent twice, ahead of the value and inside it, and the two must agree.
      if (l.args[i].vt != vt) return r.Fail(RPC_E_INVALID_DATA);
      continue;
    }
    const VARTYPE base = vt & VT_TYPEMASK;
    // References to arrays, or with other modifier bits, are refused, and so are VT_EMPTY and
    // VT_NULL, which have no storage to point at.
    if ((vt & ~(VT_BYREF | VT_TYPEMASK)) || base <= VT_NULL) return r.Fail(RPC_E_INVALID_DATA);
    if (!r.Variant(&l.targets[i])) return false;
    // The callee will write through a pointer of type base, so the target must really hold that
    // type. A VT_VARIANT reference points at the whole variant, which may hold whatever was sent.
    if (base != VT_VARIANT && l.targets[i].vt != base) return r.Fail(RPC_E_INVALID_DATA);
    // The BYREF type is set only after the target has passed its checks; until then the argument
    // stays VT_EMPTY. For 0x4003, base is VT_I4, the target holds the long, and plVal points at
    // it.
    l.args[i].vt = vt;
    PointAt(l.args[i], l.targets[i]);
  }
  // The pointers lead into the vectors of l, so l must outlive the call and its vectors must not
  // be resized.
  l.params = {l.args.data(), l.named.data(), count, named};
  return true;
}

// Runs after the call and sends only the BYREF values, in argument order and without an index.
// ReadDispParamsBack finds their places by walking the caller's own arguments in the same order.
void WriteDispParamsBack(Writer& w, DispParamsLocal& l) {
  for (std::size_t i = 0; i < l.args.size(); ++i)
    if (l.args[i].vt & VT_BYREF) w.Variant(l.targets[i]);
}

void ReadDispParamsBack(Reader& r, DISPPARAMS* params) {
  if (!params) return;
  // A failure part of the way leaves the earlier arguments updated and the rest with their old
  // values.
  for (UINT i = 0; i < params->cArgs; ++i) {
    VARIANT& arg = params->rgvarg[i];
    if (!(arg.vt & VT_BYREF)) continue;
    platform::Variant value;
    if (!r.Variant(&value)) return;
    const VARTYPE base = arg.vt & VT_TYPEMASK;
    if (base == VT_VARIANT) {
      // The old content is released before the new one takes its place, and Detach hands over
      // ownership without a copy.
      VariantClear(arg.pvarVal);
      value.Detach(arg.pvarVal);
      continue;
    }
    // The caller's storage has a fixed type, so a value of another type cannot be stored there.
    if (value.vt != base) return void(r.Fail(RPC_E_INVALID_DATA));
    switch (base) {
      case VT_I2:
        *arg.piVal = value.iVal;
        break;
      case VT_I4:
        *arg.plVal = value.lVal;
        break;
      case VT_R8:
        *arg.pdblVal = value.dblVal;
        break;
      case VT_BOOL:
        *arg.pboolVal = value.boolVal;
        break;
      case VT_ERROR:
        *arg.pscode = value.scode;
        break;
      case VT_BSTR:
        // The caller's old string is freed and the received one moves in. Its place in value is
        // emptied and the type reset, so that the string has a single owner.
        SysFreeString(*arg.pbstrVal);
        *arg.pbstrVal = std::exchange(value.bstrVal, nullptr);
        value.vt = VT_EMPTY;
        break;
      default:
        // The caller's old reference is given up, and the one held by value passes to the caller
        // without an AddRef.
        if (*arg.ppunkVal) (*arg.ppunkVal)->Release();
        *arg.ppunkVal = std::exchange(value.punkVal, nullptr);
        value.vt = VT_EMPTY;
        break;
    }
  }
}

void WriteExcepInfo(Writer& w, EXCEPINFO& info) {
  // The callback is a function address of this process and useless to the receiver, so the
  // deferred fields have to be filled in before they are written.
  if (info.pfnDeferredFillIn) {
    info.pfnDeferredFillIn(&info);
    info.pfnDeferredFillIn = nullptr;
  }
  w.Pod(info.wCode);
  w.Pod(info.scode);
  w.Pod(info.dwHelpContext);
  w.Bstr(info.bstrSource);
  w.Bstr(info.bstrDescription);
  w.Bstr(info.bstrHelpFile);
  // info is used up here: its strings are freed once written, and the zeroed structure leaves no
  // pointers that a later cleanup could free again.
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  std::memset(&info, 0, sizeof info);
}

void ReadExcepInfo(Reader& r, EXCEPINFO* info) {
  EXCEPINFO got{};
  // info is tested last, so that all fields are taken from the message even when the caller passed
  // null and data after them is still read from the right place. On success the strings pass to
  // the caller.
  if (r.Pod(got.wCode) && r.Pod(got.scode) && r.Pod(got.dwHelpContext) && r.Bstr(&got.bstrSource) &&
      r.Bstr(&got.bstrDescription) && r.Bstr(&got.bstrHelpFile) && info) {
    *info = got;
    return;
  }
  // Frees the strings that arrived before a failure, or all of them when info is null. Those not
  // reached are still null, which SysFreeString ignores.
  SysFreeString(got.bstrSource);
  SysFreeString(got.bstrDescription);
  SysFreeString(got.bstrHelpFile);
}

void WriteStatStg(Writer& w, STATSTG& stat) {
  w.String(stat.pwcsName);
  // The name was allocated by the Stat call on this side, so it is freed here once written; the
  // null pointer keeps a later cleanup from freeing it twice.
  CoTaskMemFree(stat.pwcsName);
  stat.pwcsName = nullptr;
  w.Pod(stat.type);
  w.Pod(stat.cbSize);
  w.Pod(stat.mtime);
  w.Pod(stat.ctime);
  w.Pod(stat.atime);
  w.Pod(stat.grfMode);
  w.Pod(stat.grfLocksSupported);
  w.Pod(stat.clsid);
  w.Pod(stat.grfStateBits);
}

void ReadStatStg(Reader& r, STATSTG* stat) {
  STATSTG got{};
  std::u16string name;
  bool named = false;
  // The fields follow the order of WriteStatStg. On failure the caller's structure is left
  // untouched.
  if (!(r.String(name, named) && r.Pod(got.type) && r.Pod(got.cbSize) && r.Pod(got.mtime) &&
        r.Pod(got.ctime) && r.Pod(got.atime) && r.Pod(got.grfMode) &&
        r.Pod(got.grfLocksSupported) && r.Pod(got.clsid) && r.Pod(got.grfStateBits)) ||
      !stat)
    return;
  // Allocated only after every read has succeeded, so the early return has nothing to free. A
  // missing name stays null and does not become an empty string.
  if (named) got.pwcsName = TaskMemWideCopy(name);
  *stat = got;
}

}  // namespace detail

// The position in Methods is the number that the proxy gives to Call, so the two have to be kept
// in step. IidIs<1> refers to a parameter counted from 0: riid, which tells the type of the
// interface returned in ppv.
template <>
struct InterfaceMarshal<IClassFactory> {
  using Methods = MethodList<Method<&IClassFactory::CreateInstance, In, In, IidIs<1>>,
                             Method<&IClassFactory::LockServer, In>>;
  class Proxy final : public marshal::Proxy<IClassFactory> {
   public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
      if (outer) {  // an object in another process cannot be aggregated
        if (ppv) *ppv = nullptr;
        return CLASS_E_NOAGGREGATION;
      }
      return Call<0>(outer, riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override { return Call<1>(lock); }
  };
};

template <>
struct InterfaceMarshal<IRunnableObject> {
  using Methods =
      MethodList<Method<&IRunnableObject::GetRunningClass, Out>,
                 Method<&IRunnableObject::Run, Reserved>, Method<&IRunnableObject::IsRunning>,
                 Method<&IRunnableObject::LockRunning, In, In>,
                 Method<&IRunnableObject::SetContainedObject, In>>;
  class Proxy final : public marshal::Proxy<IRunnableObject> {
   public:
    HRESULT STDMETHODCALLTYPE GetRunningClass(CLSID* clsid) override { return Call<0>(clsid); }
    HRESULT STDMETHODCALLTYPE Run(void* bindContext) override { return Call<1>(bindContext); }
    // IsRunning returns a BOOL and has no way to report an error, so a result other than TRUE
    // reads as not running.
    BOOL STDMETHODCALLTYPE IsRunning() override { return Call<2>() == TRUE; }
    HRESULT STDMETHODCALLTYPE LockRunning(BOOL lock, BOOL lastUnlockCloses) override {
      return Call<3>(lock, lastUnlockCloses);
    }
    HRESULT STDMETHODCALLTYPE SetContainedObject(BOOL contained) override {
      return Call<4>(contained);
    }
  };
};

// The numbers are parameter positions counted from 0: for Read, the buffer's capacity is parameter
// 1 and the count actually read is parameter 2; for Write, parameter 1 gives the length of the
// bytes to send.
template <>
struct InterfaceMarshal<ISequentialStream> {
  using Methods = MethodList<Method<&ISequentialStream::Read, OutBytes<1, 2>, In, Out>,
                             Method<&ISequentialStream::Write, InBytes<1>, In, Out>>;
  // Only declared here, because its base class StreamProxyBase comes after this specialization.
  class Proxy;
};

// The stream methods of a proxy of ISequentialStream or of an interface derived from it.
template <class I>
class StreamProxyBase : public Proxy<I> {
 public:
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
    // Indexes 0 and 1 hold for both interfaces, since IStream's list extends that of
    // ISequentialStream and keeps its methods in front. The template keyword is needed because the
    // base class depends on I.
    return this->template Call<0>(buffer, size, read);
  }
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* written) override {
    return this->template Call<1>(buffer, size, written);
  }
};
class InterfaceMarshal<ISequentialStream>::Proxy final : public StreamProxyBase<ISequentialStream> {
};

// The two inherited methods take indexes 0 and 1, so IStream's own methods start with Seek at 2
// and end with Clone at 10. A method inserted in between shifts all the Call numbers after it.
template <>
struct InterfaceMarshal<IStream> {
  using Methods =
      ExtendMethods<InterfaceMarshal<ISequentialStream>::Methods,
                    Method<&IStream::Seek, In, In, Out>, Method<&IStream::SetSize, In>,
                    Method<&IStream::CopyTo, In, In, Out, Out>, Method<&IStream::Commit, In>,
                    Method<&IStream::Revert>, Method<&IStream::LockRegion, In, In, In>,
                    Method<&IStream::UnlockRegion, In, In, In>, Method<&IStream::Stat, Out, In>,
                    Method<&IStream::Clone, Out>>;
  class Proxy final : public StreamProxyBase<IStream> {
   public:
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER* position) override {
      return Call<2>(move, origin, position);
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override { return Call<3>(size); }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                                     ULARGE_INTEGER* written) override {
      // target is passed as an In interface, and the copying is done by the stream behind the
      // proxy, not by a loop of Read and Write calls here.
      return Call<4>(target, size, read, written);
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override { return Call<5>(flags); }
    HRESULT STDMETHODCALLTYPE Revert() override { return Call<6>(); }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size,
                                         DWORD type) override {
      return Call<7>(offset, size, type);
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size,
                                           DWORD type) override {
      return Call<8>(offset, size, type);
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
      return Call<9>(stat, flags);
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override { return Call<10>(clone); }
  };
};

// The NotRemoted entries hold their places in the list: CopyTo is 4 and EnumElements is 8, so
// MoveElementTo is 5 and DestroyElement is 9. Removing one would renumber the methods after it.
template <>
struct InterfaceMarshal<IStorage> {
  using Methods = MethodList<
      Method<&IStorage::CreateStream, In, In, Reserved, Reserved, Out>,
      Method<&IStorage::OpenStream, In, Reserved, In, Reserved, Out>,
      Method<&IStorage::CreateStorage, In, In, Reserved, Reserved, Out>,
      Method<&IStorage::OpenStorage, In, In, In, Reserved, Reserved, Out>,
      NotRemoted<&IStorage::CopyTo>, Method<&IStorage::MoveElementTo, In, In, In, In>,
      Method<&IStorage::Commit, In>, Method<&IStorage::Revert>, NotRemoted<&IStorage::EnumElements>,
      Method<&IStorage::DestroyElement, In>, Method<&IStorage::RenameElement, In, In>,
      Method<&IStorage::SetElementTimes, In, In, In, In>, Method<&IStorage::SetClass, In>,
      Method<&IStorage::SetStateBits, In, In>, Method<&IStorage::Stat, Out, In>>;
  class Proxy final : public marshal::Proxy<IStorage> {
   public:
    HRESULT STDMETHODCALLTYPE CreateStream(const WCHAR* name, DWORD mode, DWORD r1, DWORD r2,
                                           IStream** stream) override {
      return Call<0>(name, mode, r1, r2, stream);
    }
    HRESULT STDMETHODCALLTYPE OpenStream(const WCHAR* name, void* r1, DWORD mode, DWORD r2,
                                         IStream** stream) override {
      return Call<1>(name, r1, mode, r2, stream);
    }
    HRESULT STDMETHODCALLTYPE CreateStorage(const WCHAR* name, DWORD mode, DWORD r1, DWORD r2,
                                            IStorage** storage) override {
      return Call<2>(name, mode, r1, r2, storage);
    }
    HRESULT STDMETHODCALLTYPE OpenStorage(const WCHAR* name, IStorage* priority, DWORD mode,
                                          SNB exclude, DWORD reserved,
                                          IStorage** storage) override {
      // exclude is listed as Reserved, like the reserved number after it, while priority is an
      // ordinary In interface.
      return Call<3>(name, priority, mode, exclude, reserved, storage);
    }
    HRESULT STDMETHODCALLTYPE CopyTo(DWORD, const IID*, SNB, IStorage*) override {
      // Answered in the proxy without a call, in keeping with the NotRemoted entry at index 4.
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE MoveElementTo(const WCHAR* name, IStorage* target,
                                            const WCHAR* newName, DWORD flags) override {
      return Call<5>(name, target, newName, flags);
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override { return Call<6>(flags); }
    HRESULT STDMETHODCALLTYPE Revert() override { return Call<7>(); }
    HRESULT STDMETHODCALLTYPE EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** elements) override {
      // The out pointer is cleared even though the method is refused, so the caller does not go on
      // to use or release an uninitialized enumerator.
      if (elements) *elements = nullptr;
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DestroyElement(const WCHAR* name) override { return Call<9>(name); }
    HRESULT STDMETHODCALLTYPE RenameElement(const WCHAR* oldName, const WCHAR* newName) override {
      return Call<10>(oldName, newName);
    }
    HRESULT STDMETHODCALLTYPE SetElementTimes(const WCHAR* name, const FILETIME* created,
                                              const FILETIME* accessed,
                                              const FILETIME* modified) override {
      return Call<11>(name, created, accessed, modified);
    }
    HRESULT STDMETHODCALLTYPE SetClass(REFCLSID clsid) override { return Call<12>(clsid); }
    HRESULT STDMETHODCALLTYPE SetStateBits(DWORD bits, DWORD mask) override {
      return Call<13>(bits, mask);
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
      return Call<14>(stat, flags);
    }
  };
};

}  // namespace platform::marshal

// These lines stand at global scope after the specializations above. ISequentialStream has a line
// of its own next to IStream, as each interface is named separately.
QDW_MARSHAL_INTERFACE(IDispatch);
QDW_MARSHAL_INTERFACE(IClassFactory);
QDW_MARSHAL_INTERFACE(IRunnableObject);
QDW_MARSHAL_INTERFACE(ISequentialStream);
QDW_MARSHAL_INTERFACE(IStream);
QDW_MARSHAL_INTERFACE(IStorage);
