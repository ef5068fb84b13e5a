// The table-independent parts of DispatchImpl, and the client-side driver.
#include "platform/dispatch.h"

#include <cstring>

#include "platform/com_runtime.h"
#include "platform/system.h"

namespace platform {

// Returns the code the member should pass on, so it can end with "return call.Raise(...)".
// FinishDispatchCall turns the stored text and code into the caller's EXCEPINFO.
HRESULT DispatchCall::Raise(std::string_view description, SCODE scode) {
  description_ = Widen(description);
  scode_ = scode;
  raised_ = true;
  return DISP_E_EXCEPTION;
}

namespace detail {

namespace {

char16_t Fold(char16_t c) {
  // Covers ASCII and Latin-1 capitals, whose small letters lie 32 higher: 0xC0 becomes 0xE0. 0xD7
  // is the multiplication sign and would turn into the division sign. Other characters must match
  // exactly.
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
    return static_cast<char16_t>(c + 32);
  return c;
}

}  // namespace

bool SameMemberName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

void FillException(EXCEPINFO* exception, std::u16string_view description, SCODE scode) {
  if (!exception) return;
  // Overwrites without freeing, so strings already in the structure would be lost. The new
  // description belongs to the caller, who frees it as Invoke does below.
  std::memset(exception, 0, sizeof *exception);
  exception->bstrDescription =
      SysAllocStringLen(description.data(), static_cast<UINT>(description.size()));
  exception->scode = scode;
}

HRESULT SelectDispatchMember(WORD flags, const void* method, const void* get, const void* put,
                             const void** chosen, EXCEPINFO* exception) {
  const bool wantsPut = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  // Script callers often set METHOD and PROPERTYGET together because they cannot tell a call from
  // a read. The method is tried first, then the getter, then the setter. On failure chosen is left
  // as it was.
  if ((flags & DISPATCH_METHOD) && method) {
    *chosen = method;
  } else if ((flags & DISPATCH_PROPERTYGET) && get) {
    *chosen = get;
  } else if (wantsPut && put) {
    *chosen = put;
  } else if ((flags & DISPATCH_PROPERTYGET) && put && !method) {
    FillException(exception, u"Unable to read write-only property.", DISP_E_MEMBERNOTFOUND);
    return DISP_E_EXCEPTION;
  } else if (wantsPut && get) {
    FillException(exception, u"Unable to write read-only property.", DISP_E_MEMBERNOTFOUND);
    return DISP_E_EXCEPTION;
  } else {
    return DISP_E_MEMBERNOTFOUND;
  }
  return S_OK;
}

HRESULT PrepareDispatchCall(const DispatchEntry& entry, DISPPARAMS* params, DispatchCall& call,
                            UINT* argError) {
  const DispatchParams& declared = *entry.params;
  // The shape of the argument block is checked before any element of it is read.
  if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;
  if (params->cNamedArgs > params->cArgs || (params->cNamedArgs > 0 && !params->rgdispidNamedArgs))
    return E_INVALIDARG;
  // The value of a put may come as the named argument DISPID_PROPERTYPUT; nothing else is named.
  const bool put = entry.kind == DispatchKind::kPropertyPut;
  if (params->cNamedArgs > 1 ||
      (params->cNamedArgs == 1 && (!put || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)))
    return DISP_E_NONAMEDARGS;
  if (params->cArgs != declared.count) return DISP_E_BADPARAMCOUNT;

  const UINT n = declared.count;
  call.args_.resize(n);
  for (UINT i = 0; i < n; ++i) {
    // rgvarg holds the arguments last first; a named put value (the last declared
    // parameter) comes first as well.
    const UINT slot = n - 1 - i;
    const VARIANT& given = params->rgvarg[slot];
    const VARTYPE want = declared.types[i];
    HRESULT hr;
    if (want == VT_VARIANT)
      hr = VariantCopy(&call.args_[i], &given);
    else if (want & VT_BYREF)
      hr = given.vt == want && given.byref ? VariantCopy(&call.args_[i], &given)
                                           : DISP_E_TYPEMISMATCH;
    else
      hr = VariantChangeType(&call.args_[i], &given, 0, want);
    if (FAILED(hr)) {
      // The position reported is the one in rgvarg, not the parameter number;
      // DispatchDriver::Invoke turns it back.
      if (argError) *argError = slot;
      return hr == DISP_E_OVERFLOW || hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH;
    }
  }
  return S_OK;
}

HRESULT FinishDispatchCall(const DispatchEntry& entry, DispatchCall& call, HRESULT hr,
                           VARIANT* result, EXCEPINFO* exception) {
  // A raised error wins even if the member went on to return success. A member that returns
  // DISP_E_EXCEPTION without raising is reported with E_FAIL.
  if (call.raised_ || hr == DISP_E_EXCEPTION) {
    FillException(exception, call.description_, call.raised_ ? call.scode_ : E_FAIL);
    return DISP_E_EXCEPTION;
  }
  if (FAILED(hr)) return hr;
  if (!result || entry.result == VT_EMPTY) return hr;
  if (entry.result != VT_VARIANT && call.result_.vt != entry.result) {
    // Converted in place to the declared type, so the caller gets that type whatever the member
    // stored; if this fails, result stays untouched.
    HRESULT coerced = VariantChangeType(&call.result_, &call.result_, 0, entry.result);
    if (FAILED(coerced)) return coerced;
  }
  // Hands the value over without a copy, leaving call nothing to free.
  call.result_.Detach(result);
  return hr;
}

}  // namespace detail

// Takes the pointer without AddRef. With autoRelease true the driver takes over the caller's
// reference; with false the caller must keep the object alive while it is attached.
void DispatchDriver::AttachDispatch(IDispatch* dispatch, bool autoRelease) {
  ReleaseDispatch();
  dispatch_ = dispatch;
  autoRelease_ = autoRelease;
}

// Does not release, so a reference the driver owned passes to the caller.
IDispatch* DispatchDriver::DetachDispatch() {
  IDispatch* d = dispatch_;
  dispatch_ = nullptr;
  return d;
}

void DispatchDriver::ReleaseDispatch() {
  if (dispatch_ && autoRelease_) dispatch_->Release();
  dispatch_ = nullptr;
}

HRESULT DispatchDriver::CreateDispatch(REFCLSID clsid) {
  IDispatch* d = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IidOf<IDispatch>(),
                                reinterpret_cast<void**>(&d));
  // Attached only on success, so a failed creation leaves the previous object in place.
  if (SUCCEEDED(hr)) AttachDispatch(d, true);
  return hr;
}

HRESULT DispatchDriver::CreateDispatch(std::u16string_view progId) {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(std::u16string(progId).c_str(), &clsid);
  return FAILED(hr) ? hr : CreateDispatch(clsid);
}

HRESULT DispatchDriver::Invoke(DISPID id, WORD flags, std::span<const Variant> args,
                               VARIANT* result) {
  description_.clear();
  scode_ = S_OK;
  argError_ = 0;
  if (!dispatch_) return E_POINTER;
  std::vector<VARIANT> reversed(args.size());
  for (std::size_t i = 0; i < args.size(); ++i)
    reversed[args.size() - 1 - i] = args[i];  // borrowed, not owned
  DISPID named = DISPID_PROPERTYPUT;
  const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  // A put names its value DISPID_PROPERTYPUT. Names belong to the first slots, and after the
  // reversal slot 0 holds the last argument, which is the value.
  DISPPARAMS params{reversed.data(), put ? &named : nullptr, static_cast<UINT>(reversed.size()),
                    put ? 1u : 0u};
  // Receives a result the caller did not ask for, so that it is freed here.
  Variant scratch;
  EXCEPINFO exception{};
  UINT argError = 0;
  HRESULT hr = dispatch_->Invoke(id, GUID_NULL, 0, flags, &params, result ? result : &scratch,
                                 &exception, &argError);
  if (hr == DISP_E_EXCEPTION) {
    // The object may put off filling in the details, so this has to run before they are read.
    if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
    description_ = Utf8FromBstr(exception.bstrDescription);
    // Servers may give only the short wCode: 1000 (0x3E8) becomes 0x800403E8.
    scode_ = exception.scode ? exception.scode : MakeHResult(0x80040000u + exception.wCode);
  }
  // Turns the reversed slot back into the caller's index: with three arguments, slot 0 is argument
  // 2. The range test keeps the unsigned subtraction from wrapping on a bad slot.
  if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND) && argError < args.size())
    argError_ = static_cast<UINT>(args.size()) - 1 - argError;
  // The caller of Invoke owns these strings, and they are freed whatever the result; SysFreeString
  // accepts null.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return hr;
}

HRESULT DispatchDriver::GetProperty(DISPID id, VARTYPE vt, VARIANT* result) {
  if (!result) return E_POINTER;
  Variant value;
  HRESULT hr = Invoke(id, DISPATCH_PROPERTYGET, {}, &value);
  if (FAILED(hr)) return hr;
  // Treats result as uninitialised memory, so a value already in it is not freed. If the read
  // itself fails, result is not touched.
  VariantInit(result);
  return VariantChangeType(result, &value, 0, vt);
}

}  // namespace platform
