// IDispatch from one table per dispatch interface, and a client-side driver.
//
// Server side: a class lists its members once,
//
//   static std::span<const platform::DispatchMember<Doc>> DispatchMembers() {
//     static constexpr platform::DispatchMember<Doc> kMembers[] = {
//         {1, u"Filename", platform::DispatchKind::kPropertyPut, {VT_BSTR}, VT_EMPTY,
//         &Doc::PutFilename}, {7, u"Resize", platform::DispatchKind::kMethod, {VT_I4, VT_I4},
//         VT_EMPTY, &Doc::Resize},
//     };
//     return kMembers;
//   }
//
// and derives from DispatchImpl<Doc> (listed among its ComObject interfaces). GetIDsOfNames
// (case-insensitive) and Invoke follow from the table: argument counts are checked, arguments
// are coerced to the declared types (DISP_E_TYPEMISMATCH names the failing rgvarg index),
// missing members and kinds answer DISP_E_MEMBERNOTFOUND, reading a property that only has a
// put (or writing one that only has a get) raises an exception with the usual text. A handler
// sees its arguments left to right in DispatchCall and sets the result there.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/oleauto.h"

namespace platform {

enum class DispatchKind { kMethod, kPropertyGet, kPropertyPut };

inline constexpr UINT kMaxDispatchParams = 8;

// Declared parameter types, left to right. A BYREF type is passed through uncoerced.
struct DispatchParams {
  VARTYPE types[kMaxDispatchParams] = {};
  UINT count = 0;
  constexpr DispatchParams() = default;
  constexpr DispatchParams(std::initializer_list<VARTYPE> list) {
    for (VARTYPE t : list)
      if (count < kMaxDispatchParams) types[count++] = t;
  }
};

// One call's arguments, coerced to the declared types, in declaration order.
class QDW_PLATFORM_API DispatchCall {
 public:
  UINT Count() const { return static_cast<UINT>(args_.size()); }
  VARIANT& Arg(UINT i) { return args_[i]; }
  LONG Long(UINT i) const { return args_[i].lVal; }
  SHORT Short(UINT i) const { return args_[i].iVal; }
  double Double(UINT i) const { return args_[i].dblVal; }
  bool Bool(UINT i) const { return args_[i].boolVal != VARIANT_FALSE; }
  BSTR String(UINT i) const { return args_[i].bstrVal; }
  IDispatch* Dispatch(UINT i) const { return args_[i].pdispVal; }
  IUnknown* Unknown(UINT i) const { return args_[i].punkVal; }

  // Set it to the declared result type (it is coerced if it differs).
  Variant& Result() { return result_; }
  // Fails the call with an exception carrying this text; returns DISP_E_EXCEPTION.
  HRESULT Raise(std::string_view description, SCODE scode = E_FAIL);

  // Used by DispatchImpl.
  std::vector<Variant> args_;
  Variant result_;
  std::u16string description_;
  SCODE scode_ = S_OK;
  bool raised_ = false;
};

template <class T>
struct DispatchMember {
  DISPID id;
  const char16_t* name;
  DispatchKind kind;
  DispatchParams params;
  VARTYPE result;  // VT_EMPTY: none; VT_VARIANT: any
  HRESULT (T::*handler)(DispatchCall& call);
};

namespace detail {

struct DispatchEntry {
  DispatchKind kind;
  const DispatchParams* params;
  VARTYPE result;
};

QDW_PLATFORM_API bool SameMemberName(std::u16string_view a, std::u16string_view b);
// Checks the frame against the chosen member and fills call.args_; on failure fills the
// exception or argument index as Invoke reports them.
QDW_PLATFORM_API HRESULT PrepareDispatchCall(const DispatchEntry& entry, DISPPARAMS* params,
                                             DispatchCall& call, UINT* argError);
// Chooses the member for the requested kind among the ones with the DISPID (any may be null).
QDW_PLATFORM_API HRESULT SelectDispatchMember(WORD flags, const void* method, const void* get,
                                              const void* put, const void** chosen,
                                              EXCEPINFO* exception);
// Hands out the result or the raised exception.
QDW_PLATFORM_API HRESULT FinishDispatchCall(const DispatchEntry& entry, DispatchCall& call,
                                            HRESULT hr, VARIANT* result, EXCEPINFO* exception);
QDW_PLATFORM_API void FillException(EXCEPINFO* exception, std::u16string_view description,
                                    SCODE scode);

}  // namespace detail

template <class T, class I = IDispatch>
class DispatchImpl : public I {
 public:
  using ComInterface = I;

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids) return E_POINTER;
    if (count == 0) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    // Members have no named parameters: only the first name can be known.
    const HRESULT hr = count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
    if (!names[0]) return DISP_E_UNKNOWNNAME;
    for (const auto& m : T::DispatchMembers())
      if (detail::SameMemberName(m.name, names[0])) {
        ids[0] = m.id;
        return hr;
      }
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
    if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!params) return E_INVALIDARG;
    if (result) VariantInit(result);
    const DispatchMember<T>*method = nullptr, *get = nullptr, *put = nullptr;
    for (const auto& m : T::DispatchMembers()) {
      if (m.id != id) continue;
      (m.kind == DispatchKind::kMethod        ? method
       : m.kind == DispatchKind::kPropertyGet ? get
                                              : put) = &m;
    }
    const void* chosen = nullptr;
    HRESULT hr = detail::SelectDispatchMember(flags, method, get, put, &chosen, exception);
    if (FAILED(hr)) return hr;
    const auto& member = *static_cast<const DispatchMember<T>*>(chosen);
    const detail::DispatchEntry entry{member.kind, &member.params, member.result};
    DispatchCall call;
    hr = detail::PrepareDispatchCall(entry, params, call, argError);
    if (FAILED(hr)) return hr;
    hr = (static_cast<T*>(this)->*member.handler)(call);
    return detail::FinishDispatchCall(entry, call, hr, result, exception);
  }
};

// Calls an IDispatch by DISPID with typed arguments, left to right. Failures keep the
// exception text and the failing argument of the last call.
class QDW_PLATFORM_API DispatchDriver {
 public:
  DispatchDriver() = default;
  DispatchDriver(const DispatchDriver&) = delete;
  DispatchDriver& operator=(const DispatchDriver&) = delete;
  ~DispatchDriver() { ReleaseDispatch(); }

  // Takes over the caller's reference; with autoRelease false it never releases it.
  void AttachDispatch(IDispatch* dispatch, bool autoRelease = true);
  IDispatch* DetachDispatch();
  void ReleaseDispatch();
  IDispatch* Get() const { return dispatch_; }
  // Creates the object by CLSID or ProgID (any server context) and attaches its IDispatch.
  HRESULT CreateDispatch(REFCLSID clsid);
  HRESULT CreateDispatch(std::u16string_view progId);

  // The core call: args left to right; put forms pass the value as the named argument.
  HRESULT Invoke(DISPID id, WORD flags, std::span<const Variant> args, VARIANT* result);

  template <class... A>
  HRESULT Call(DISPID id, const A&... args) {
    const Variant values[] = {Variant(), ToVariant(args)...};
    return Invoke(id, DISPATCH_METHOD, std::span(values).subspan(1), nullptr);
  }
  template <class... A>
  HRESULT CallWithResult(DISPID id, VARIANT* result, const A&... args) {
    const Variant values[] = {Variant(), ToVariant(args)...};
    return Invoke(id, DISPATCH_METHOD, std::span(values).subspan(1), result);
  }
  // Gets a property coerced to vt.
  HRESULT GetProperty(DISPID id, VARTYPE vt, VARIANT* result);
  // Puts a property: leading index arguments, then the value.
  template <class... A>
  HRESULT SetProperty(DISPID id, const A&... indicesThenValue) {
    const Variant values[] = {ToVariant(indicesThenValue)...};
    return Invoke(id, DISPATCH_PROPERTYPUT, values, nullptr);
  }

  const std::string& LastDescription() const { return description_; }
  SCODE LastScode() const { return scode_; }
  UINT LastArgError() const { return argError_; }

  static Variant ToVariant(bool v) { return Variant::Bool(v); }
  static Variant ToVariant(LONG v) { return Variant::Long(v); }
  static Variant ToVariant(SHORT v) { return Variant::Short(v); }
  static Variant ToVariant(double v) { return Variant::Double(v); }
  static Variant ToVariant(std::u16string_view v) { return Variant::String(v); }
  static Variant ToVariant(const char16_t* v) {
    return Variant::String(std::u16string_view(v ? v : u""));
  }
  static Variant ToVariant(const std::u16string& v) {
    return Variant::String(std::u16string_view(v));
  }
  static Variant ToVariant(std::string_view v) { return Variant::String(v); }
  static Variant ToVariant(const char* v) { return Variant::String(std::string_view(v ? v : "")); }
  static Variant ToVariant(const std::string& v) { return Variant::String(std::string_view(v)); }
  static Variant ToVariant(IDispatch* v) { return Variant::Object(v); }
  static Variant ToVariant(IUnknown* v) { return Variant::Object(v); }
  static Variant ToVariant(const VARIANT& v) {
    Variant copy;
    VariantCopy(&copy, &v);
    return copy;
  }

 private:
  IDispatch* dispatch_ = nullptr;
  bool autoRelease_ = true;
  std::string description_;
  SCODE scode_ = S_OK;
  UINT argError_ = 0;
};

}  // namespace platform
