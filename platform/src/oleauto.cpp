// BSTR allocation and VARIANT handling with the coercions IDispatch::Invoke needs.
#include "platform/oleauto.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "oleauto_internal.h"
#include "platform/com_ptr.h"
#include "platform/system.h"

namespace platform {

namespace detail {

// A source value read through any BYREF, in plain (non-owning) form.
bool ReadThroughReference(const VARIANT& src, VARIANT& plain) {
  if (!(src.vt & VT_BYREF)) {
    // A bitwise copy: a string or object pointer in it still belongs to src, so plain must not be
    // cleared.
    plain = src;
    return true;
  }
  if (!src.byref) return false;
  VariantInit(&plain);
  const VARTYPE base = src.vt & VT_TYPEMASK;
  plain.vt = base;
  switch (base) {
    case VT_I2:
      plain.iVal = *src.piVal;
      break;
    case VT_I4:
      plain.lVal = *src.plVal;
      break;
    case VT_R8:
      plain.dblVal = *src.pdblVal;
      break;
    case VT_BOOL:
      plain.boolVal = *src.pboolVal;
      break;
    case VT_ERROR:
      plain.scode = *src.pscode;
      break;
    case VT_BSTR:
      plain.bstrVal = *src.pbstrVal;
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      plain.punkVal = *src.ppunkVal;
      break;
    case VT_VARIANT:
      if (src.pvarVal->vt == (VT_BYREF | VT_VARIANT)) return false;  // no chains, no cycles
      // A referenced variant may itself hold a reference, such as VT_BYREF | VT_I4, which this
      // second pass resolves.
      return ReadThroughReference(*src.pvarVal, plain);
    default:
      return false;
  }
  return true;
}

}  // namespace detail

namespace {

// A BSTR points just past a 32-bit byte count, so its block starts kPrefix bytes before it.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);
// Byte lengths are stored in 32 bits; this keeps length, prefix and terminator within them.
constexpr UINT kMaxBstrChars = (0xFFFFFFFFu - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR);

std::uint32_t* PrefixOf(BSTR b) {
  return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(b) - kPrefix);
}

}  // namespace

// The block holds count, text and terminator: 3 characters take 4 + 6 + 2 = 12 bytes, with 6
// stored as the count. The length bounds the text, so embedded zeros survive; a null text gives
// zeroed characters. The result is null when the length is too large or memory runs out.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > kMaxBstrChars) return nullptr;
  const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
  char* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  const auto byteLength = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &byteLength, kPrefix);
  BSTR b = reinterpret_cast<BSTR>(block + kPrefix);
  if (text)
    std::memcpy(b, text, bytes);
  else
    std::memset(b, 0, bytes);
  b[length] = 0;
  return b;
}

BSTR SysAllocString(LPCOLESTR text) {
  if (!text) return nullptr;
  const std::size_t n = WideLength(text);
  if (n > kMaxBstrChars) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(n));
}

INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length) {
  if (!bstr) return FALSE;
  BSTR fresh = SysAllocStringLen(text, length);  // text may point into *bstr
  if (!fresh) return FALSE;
  // The old string goes only once the new one exists, so a failure leaves *bstr usable.
  SysFreeString(*bstr);
  *bstr = fresh;
  return TRUE;
}

// A null text leaves an empty string in *bstr, not a null one, because length 0 still allocates.
INT SysReAllocString(BSTR* bstr, LPCOLESTR text) {
  const std::size_t n = text ? WideLength(text) : 0;
  if (n > kMaxBstrChars) return FALSE;
  return SysReAllocStringLen(bstr, text, static_cast<UINT>(n));
}

void SysFreeString(BSTR bstr) {
  if (bstr) std::free(PrefixOf(bstr));
}

// A null BSTR counts as empty. The count is in bytes and leaves out the terminator.
UINT SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  std::uint32_t n;
  std::memcpy(&n, PrefixOf(bstr), kPrefix);
  return n;
}

UINT SysStringLen(BSTR bstr) {
  return SysStringByteLen(bstr) / sizeof(OLECHAR);
}

BSTR SysAllocStringUtf8(std::string_view text) {
  std::u16string wide = Widen(text);
  if (wide.size() > kMaxBstrChars) return nullptr;
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string Utf8FromBstr(BSTR bstr) {
  return Narrow(BstrView(bstr));
}

void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

namespace {

bool KnownType(VARTYPE vt) {
  switch (vt & VT_TYPEMASK) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R8:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
      // Bits beyond the type and VT_BYREF are refused, and so is a reference to VT_EMPTY or
      // VT_NULL, which have no value to point at.
      return (vt & ~(VT_TYPEMASK | VT_BYREF)) == 0 &&
             !((vt & VT_BYREF) && (vt & VT_TYPEMASK) <= VT_NULL);
    case VT_VARIANT:
      return (vt & VT_BYREF) != 0;
    default:
      return false;
  }
}

}  // namespace

// Expects an initialised variant, since vt decides what is freed. An unknown type is refused and
// left untouched.
HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (!KnownType(v->vt)) return DISP_E_BADVARTYPE;
  // The whole vt is compared, so a VT_BYREF value falls to the default: what it refers to is not
  // owned, and only the fields are reset.
  switch (v->vt) {
    case VT_BSTR:
      SysFreeString(v->bstrVal);
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (v->punkVal) v->punkVal->Release();
      break;
    default:
      break;
  }
  VariantInit(v);
  return S_OK;
}

// The copy is complete before dest is cleared, so running out of memory leaves dest as it was.
// Strings are duplicated and objects gain a reference; a VT_BYREF value copies just the pointer,
// and both variants then refer to the same storage.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!KnownType(src->vt)) return DISP_E_BADVARTYPE;
  VARIANT copy = *src;
  if (src->vt == VT_BSTR && src->bstrVal) {
    copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if ((src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) && src->punkVal) {
    src->punkVal->AddRef();
  }
  if (dest != src) {
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) {
      // Gives back the duplicate string or the added reference, as dest never took it over.
      VariantClear(&copy);
      return hr;
    }
  }
  *dest = copy;
  return S_OK;
}

namespace {

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char16_t>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Text to a number as a user would type it: surrounding blanks allowed, "C" notation.
HRESULT ParseNumber(BSTR text, double& out) {
  std::string s = Utf8FromBstr(text);
  std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  if (b == std::string::npos) return DISP_E_TYPEMISMATCH;
  const char* first = s.data() + b;
  const char* last = s.data() + e + 1;
  // from_chars does not accept a leading plus sign.
  if (*first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, out);
  if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  // The number must reach the last non-blank: "12x" stops at x and is a mismatch.
  if (ec != std::errc() || end != last) return DISP_E_TYPEMISMATCH;
  return S_OK;
}

// A numeric view of a scalar source, for coercion to another scalar.
HRESULT AsDouble(const VARIANT& v, double& out) {
  switch (v.vt) {
    case VT_EMPTY:
      out = 0;
      return S_OK;
    case VT_I2:
      out = v.iVal;
      return S_OK;
    case VT_I4:
      out = v.lVal;
      return S_OK;
    case VT_R8:
      out = v.dblVal;
      return S_OK;
    case VT_BOOL:
      // True counts as -1, the value VARIANT_TRUE itself has.
      out = v.boolVal ? -1 : 0;
      return S_OK;
    case VT_BSTR:
      return ParseNumber(v.bstrVal, out);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Rounds half to even, as conversions of reals to integers do.
template <class T>
HRESULT ToInteger(double d, T& out) {
  if (std::isnan(d)) return DISP_E_OVERFLOW;
  const double r = std::nearbyint(d);
  // The check follows the rounding: for a 16-bit T, 32767.4 becomes 32767 and fits, while 32767.5
  // becomes 32768 and overflows. Casting an out-of-range double would be undefined.
  if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
      r > static_cast<double>(std::numeric_limits<T>::max()))
    return DISP_E_OVERFLOW;
  out = static_cast<T>(r);
  return S_OK;
}

std::u16string FormatDouble(double d) {
  char buffer[40];
  // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 gives 0.3; large values get an
  // exponent, as in 1E+20.
  std::snprintf(buffer, sizeof buffer, "%.15G", d);
  return Widen(buffer);
}

}  // namespace

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (!KnownType(src->vt) || !KnownType(vt) || (vt & VT_BYREF)) {
    // Conversion does not create references; only a source of exactly that reference type is
    // accepted, and it is copied as it is.
    if (vt & VT_BYREF && src->vt == vt) return VariantCopy(dest, src);
    return (vt & VT_BYREF) ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
  }
  VARIANT plain;
  if (!detail::ReadThroughReference(*src, plain)) return DISP_E_BADVARTYPE;

  // The new value is built here and reaches dest only at the end, through VariantCopy. A failed
  // conversion therefore leaves dest unchanged, and dest may be src, whose string or object plain
  // still borrows.
  Variant result;
  // An object as a scalar: the value of its default property.
  if ((plain.vt == VT_DISPATCH) && vt != VT_DISPATCH && vt != VT_UNKNOWN && vt != VT_EMPTY) {
    if ((flags & VARIANT_NOVALUEPROP) || !plain.pdispVal) return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Variant value;
    HRESULT hr = plain.pdispVal->Invoke(DISPID_VALUE, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                                        &value, nullptr, nullptr);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    if (value.vt == VT_DISPATCH) return DISP_E_TYPEMISMATCH;  // no chains of default properties
    // The property's value takes the object's place: a VT_I4 of 42 asked for as VT_BSTR gives
    // "42".
    hr = VariantChangeType(&result, &value, flags, vt);
    if (FAILED(hr)) return hr;
    return VariantCopy(dest, &result);
  }

  HRESULT hr = S_OK;
  double d = 0;
  switch (vt) {
    case VT_EMPTY:
      break;
    case VT_NULL:
      if (plain.vt != VT_NULL && plain.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
      result.vt = VT_NULL;
      break;
    case VT_I2:
    case VT_I4:
    case VT_R8:
      // Numbers pass through a double, which holds VT_I2 and VT_I4 values exactly. Text "2.5" to
      // VT_I2 gives 2, and 40000 overflows; VT_NULL and VT_ERROR are mismatches.
      if (FAILED(hr = AsDouble(plain, d))) return hr;
      result.vt = vt;
      if (vt == VT_I2 && FAILED(hr = ToInteger(d, result.iVal))) return hr;
      if (vt == VT_I4 && FAILED(hr = ToInteger(d, result.lVal))) return hr;
      if (vt == VT_R8) result.dblVal = d;
      break;
    case VT_BOOL:
      result.vt = VT_BOOL;
      if (plain.vt == VT_BSTR) {
        std::u16string_view text = BstrView(plain.bstrVal);
        if (EqualsIgnoringCase(text, u"True")) {
          result.boolVal = VARIANT_TRUE;
          break;
        }
        if (EqualsIgnoringCase(text, u"False")) {
          result.boolVal = VARIANT_FALSE;
          break;
        }
      }
      // Other text must be a number: "0" is false, "-3" is true, "yes" is a mismatch.
      if (FAILED(hr = AsDouble(plain, d))) return hr;
      result.boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_BSTR: {
      std::u16string text;
      switch (plain.vt) {
        // VT_EMPTY becomes an empty string; VT_NULL has no text and fails below.
        case VT_EMPTY:
          break;
        case VT_I2:
          text = Widen(std::to_string(plain.iVal));
          break;
        case VT_I4:
          text = Widen(std::to_string(plain.lVal));
          break;
        case VT_R8:
          text = FormatDouble(plain.dblVal);
          break;
        case VT_BOOL:
          text = (flags & VARIANT_ALPHABOOL) ? (plain.boolVal ? u"True" : u"False")
                                             : (plain.boolVal ? u"-1" : u"0");
          break;
        case VT_BSTR:
          text.assign(BstrView(plain.bstrVal));
          break;
        default:
          return DISP_E_TYPEMISMATCH;
      }
      result.vt = VT_BSTR;
      result.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      if (!result.bstrVal) return E_OUTOFMEMORY;
      break;
    }
    case VT_ERROR:
      if (plain.vt != VT_ERROR) return DISP_E_TYPEMISMATCH;
      result.vt = VT_ERROR;
      result.scode = plain.scode;
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      if (plain.vt != VT_DISPATCH && plain.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
      result.vt = vt;
      result.punkVal = nullptr;
      if (plain.punkVal) {
        // QueryInterface is called even when the type already matches, since it gives result a
        // reference of its own. A null object skips it and stays null.
        const IID& iid = vt == VT_DISPATCH ? IidOf<IDispatch>() : IidOf<IUnknown>();
        if (FAILED(plain.punkVal->QueryInterface(iid, reinterpret_cast<void**>(&result.punkVal)))) {
          // No interface was obtained, so result must not go on claiming to hold an object.
          result.vt = VT_EMPTY;
          return DISP_E_TYPEMISMATCH;
        }
      }
      break;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
  return VariantCopy(dest, &result);
}

Variant Variant::Long(LONG value) {
  Variant v;
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}
Variant Variant::Short(SHORT value) {
  Variant v;
  v.vt = VT_I2;
  v.iVal = value;
  return v;
}
Variant Variant::Double(double value) {
  Variant v;
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}
Variant Variant::Bool(bool value) {
  Variant v;
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
Variant Variant::Error(SCODE value) {
  Variant v;
  v.vt = VT_ERROR;
  v.scode = value;
  return v;
}
// Text over the limit and a failed allocation both give VT_BSTR with a null string, so a caller
// that must tell has to look at bstrVal.
Variant Variant::String(std::u16string_view text) {
  Variant v;
  v.vt = VT_BSTR;
  v.bstrVal = text.size() <= kMaxBstrChars
                  ? SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))
                  : nullptr;
  return v;
}
Variant Variant::String(std::string_view utf8) {
  return String(Widen(utf8));
}
// The variant takes its own reference and the caller keeps its own; a null object is allowed.
Variant Variant::Object(IDispatch* object) {
  Variant v;
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  if (object) object->AddRef();
  return v;
}
// Tagged VT_UNKNOWN, so VariantChangeType does not ask for a default property, and conversion to a
// number or text is a mismatch.
Variant Variant::Object(IUnknown* object) {
  Variant v;
  v.vt = VT_UNKNOWN;
  v.punkVal = object;
  if (object) object->AddRef();
  return v;
}

}  // namespace platform
