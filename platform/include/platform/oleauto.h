// Automation types: BSTR strings with their length prefix, VARIANT values, IDispatch with its
// call frame (DISPPARAMS, EXCEPINFO). Types keep the layout a Windows client expects; the
// calls live in namespace platform.
#pragma once

#include <string>
#include <string_view>

#include "platform/unknown.h"

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
// Points at the characters; a uint32 byte length sits just before them, a 0 unit after them.
// A null BSTR is the empty string.
using BSTR = OLECHAR*;
using VARTYPE = USHORT;
using VARIANT_BOOL = SHORT;
using SCODE = LONG;
using DISPID = LONG;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_ERROR = 10;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_BYREF = 0x4000;
inline constexpr VARTYPE VT_TYPEMASK = 0x0FFF;

// VariantChangeType flags.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;

struct IDispatch;
struct ITypeInfo;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    SHORT iVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SHORT* piVal;
    LONG* plVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    void* byref;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } brecVal;
  };
};
using VARIANTARG = VARIANT;

// Arguments of IDispatch::Invoke: rgvarg holds them last first; named arguments come first
// in rgvarg and are identified by rgdispidNamedArgs.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT(QDW_STDCALL* pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

struct IDispatch : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count,
                                                  LCID lcid, DISPID* ids) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                           DISPPARAMS* params, VARIANT* result,
                                           EXCEPINFO* exception, UINT* argError) = 0;
};
QDW_INTERFACE(IDispatch, IUnknown, "{00020400-0000-0000-C000-000000000046}");

namespace platform {

QDW_PLATFORM_API BSTR SysAllocString(LPCOLESTR text);
// text may be null: then the string holds `length` zero units. Null when out of memory.
QDW_PLATFORM_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
QDW_PLATFORM_API INT SysReAllocString(BSTR* bstr, LPCOLESTR text);
QDW_PLATFORM_API INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length);
QDW_PLATFORM_API void SysFreeString(BSTR bstr);
QDW_PLATFORM_API UINT SysStringLen(BSTR bstr);
QDW_PLATFORM_API UINT SysStringByteLen(BSTR bstr);

// Conversions for code that holds 8-bit (UTF-8) text.
QDW_PLATFORM_API BSTR SysAllocStringUtf8(std::string_view text);
QDW_PLATFORM_API std::string Utf8FromBstr(BSTR bstr);
inline std::u16string_view BstrView(BSTR bstr) {
  return {bstr ? bstr : u"", SysStringLen(bstr)};
}

QDW_PLATFORM_API void VariantInit(VARIANT* v);
// Frees what the variant owns (string, interface reference) and leaves it VT_EMPTY.
QDW_PLATFORM_API HRESULT VariantClear(VARIANT* v);
// Clears dest, then copies src with its own string and an added reference (a BYREF variant
// copies the reference itself).
QDW_PLATFORM_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Coerces src to vt into dest (dest may be src) among EMPTY, I2, I4, R8, BOOL, BSTR, ERROR,
// DISPATCH and UNKNOWN; a BYREF source is read through. An object becomes a scalar through
// its value property (DISPID_VALUE) unless VARIANT_NOVALUEPROP is given. Results:
// DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW, DISP_E_BADVARTYPE; dest is unchanged on failure.
QDW_PLATFORM_API HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags,
                                           VARTYPE vt);

// An owning VARIANT: clears itself when it goes.
class QDW_PLATFORM_API Variant : public VARIANT {
 public:
  Variant() { VariantInit(this); }
  Variant(const Variant& o) : Variant() { VariantCopy(this, &o); }
  Variant& operator=(const Variant& o) {
    if (this != &o) VariantCopy(this, &o);
    return *this;
  }
  ~Variant() { VariantClear(this); }

  static Variant Long(LONG value);
  static Variant Short(SHORT value);
  static Variant Double(double value);
  static Variant Bool(bool value);
  static Variant Error(SCODE value);
  static Variant String(std::u16string_view text);
  static Variant String(std::string_view utf8);
  static Variant Object(IDispatch* object);  // adds a reference
  static Variant Object(IUnknown* object);

  // Gives up the value to the caller's variant (which must be empty or cleared).
  void Detach(VARIANT* out) {
    *out = *this;
    vt = VT_EMPTY;
  }
};

}  // namespace platform
