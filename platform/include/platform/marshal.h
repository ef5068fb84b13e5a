// Calls between processes: a proxy in the caller's process stands for an object in another;
// a stub there makes the call. Adding an interface is one declaration per method:
//
//   template <> struct platform::marshal::InterfaceMarshal<IFoo> {
//     using Methods = ExtendMethods<InterfaceMarshal<IDispatch>::Methods,   // the base's, first
//         Method<&IFoo::GetName, Out>,                                      // BSTR*
//         Method<&IFoo::Open, In, In, IidIs<1>>>;                           // IUnknown*, REFIID,
//         void**
//     class Proxy;
//   };
//   class platform::marshal::InterfaceMarshal<IFoo>::Proxy final : public DispatchProxy<IFoo> {
//     HRESULT STDMETHODCALLTYPE GetName(BSTR* name) override { return Call<4>(name); }
//     HRESULT STDMETHODCALLTYPE Open(IUnknown* a, REFIID riid, void** ppv) override { return
//     Call<5>(a, riid, ppv); }
//   };
//   QDW_MARSHAL_INTERFACE(IFoo);   // in one source file of the module
//
// Method K is the interface's vtable slot K + 3 (IUnknown's three are the runtime's own). The
// direction of each parameter says what travels:
//   In            a value: numbers, enums, plain structs (RECT, SIZEL, GUID) by value, by
//                 const reference or by const pointer (may be null); strings (const WCHAR*,
//                 BSTR); interface pointers; VARIANT (by value or pointer); DISPPARAMS* (its
//                 BYREF arguments are written back)
//   Out, InOut    a pointer to any of these: numbers and plain structs, BSTR*, VARIANT*,
//                 interface pointers (I**), EXCEPINFO*, STATSTG*
//   IidIs<K>      a void** whose interface is the IID in parameter K
//   Reserved      a reserved value: nothing travels, the callee gets 0
//   Strings<K>    an array of K-counted strings (GetIDsOfNames' names)
//   OutArray<K>   an array of K-counted plain values filled by the callee
//   InBytes<K>    a buffer of K bytes the callee reads
//   OutBytes<K,L> a buffer of K bytes the callee fills, L (a pointer) its count of bytes filled
//   OutTaskString a WCHAR** filled with a string in task memory
// NotRemoted<&I::M> keeps a method's slot without remoting it (E_NOTIMPL).
// Interface pointers travel by reference: the receiver gets a proxy, so either side can call
// back into the other. A proxy is used on the thread that received it.
#pragma once

#include <cstring>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/oleauto.h"
#include "platform/storage.h"
#include "platform/system.h"

namespace platform::detail {
class Connection;
class ProxyManager;
}  // namespace platform::detail

namespace platform::marshal {

// The largest buffer or string one call carries.
inline constexpr std::size_t kMaxBlock = std::size_t{256} << 20;

class QDW_PLATFORM_API Writer {
 public:
  explicit Writer(::platform::detail::Connection* connection) : connection_(connection) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // A message never sent gives back the references its objects took.
  ~Writer();

  void Bytes(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    buffer_.insert(buffer_.end(), p, p + size);
  }
  template <class T>
  void Pod(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    Bytes(&value, sizeof value);
  }
  void Flag(bool on) { Pod<std::uint8_t>(on ? 1 : 0); }
  void String(const WCHAR* text);  // may be null
  void Bstr(BSTR text);            // may be null; keeps embedded zeros
  void Variant(const VARIANT& value);
  void Object(IUnknown* object, REFIID iid);  // may be null

  void Fail(HRESULT hr) {
    if (SUCCEEDED(error_)) error_ = hr;
  }
  HRESULT Error() const { return error_; }
  std::vector<char>& Buffer() { return buffer_; }
  ::platform::detail::Connection* Connection() const { return connection_; }
  // The message went: the references its objects took now belong to the receiver.
  void Sent() { exported_.clear(); }

 private:
  ::platform::detail::Connection* connection_;
  std::vector<char> buffer_;
  HRESULT error_ = S_OK;
  std::vector<std::uint64_t> exported_;
  // Proxies sent home: held until the message has gone, so that their release cannot
  // overtake it.
  std::vector<ComPtr<IUnknown>> sentHome_;
};

class QDW_PLATFORM_API Reader {
 public:
  Reader(::platform::detail::Connection* connection, const char* data, std::size_t size)
      : connection_(connection), data_(data), size_(size) {}

  bool Bytes(void* out, std::size_t size) {
    if (FAILED(error_) || size > size_ - at_) return Fail(RPC_E_INVALID_DATA);
    if (size) std::memcpy(out, data_ + at_, size);
    at_ += size;
    return true;
  }
  template <class T>
  bool Pod(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    return Bytes(&value, sizeof value);
  }
  bool Flag(bool& on) {
    std::uint8_t b = 0;
    if (!Pod(b) || b > 1) return Fail(RPC_E_INVALID_DATA);
    on = b != 0;
    return true;
  }
  // A count of elements of at least elementSize bytes each, all of which must still follow.
  bool Count(std::uint32_t& n, std::size_t elementSize) {
    if (!Pod(n)) return false;
    if (elementSize && n > (size_ - at_) / elementSize) return Fail(RPC_E_INVALID_DATA);
    return true;
  }
  bool String(std::u16string& text, bool& present);
  bool Bstr(BSTR* out);                 // allocated for the caller
  bool Variant(VARIANT* out);           // owned by the caller
  bool Object(REFIID iid, void** out);  // a reference for the caller

  bool Fail(HRESULT hr) {
    if (SUCCEEDED(error_)) error_ = hr;
    return false;
  }
  bool Ok() const { return SUCCEEDED(error_); }
  HRESULT Error() const { return error_; }
  ::platform::detail::Connection* Connection() const { return connection_; }

 private:
  ::platform::detail::Connection* connection_;
  const char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  HRESULT error_ = S_OK;
};

// Directions.
struct In {};
struct Out {};
struct InOut {};
struct Reserved {};
struct OutTaskString {};
template <std::size_t K>
struct IidIs {};
template <std::size_t K>
struct Strings {};
template <std::size_t K>
struct OutArray {};
template <std::size_t K>
struct InBytes {};
template <std::size_t K, std::size_t L>
struct OutBytes {};

namespace detail {

template <class T>
concept Interface = std::is_class_v<T> && std::is_base_of_v<IUnknown, T>;
template <class T>
concept Special = std::is_same_v<std::remove_cv_t<T>, VARIANT> ||
    std::is_same_v<std::remove_cv_t<T>, DISPPARAMS> ||
    std::is_same_v<std::remove_cv_t<T>, EXCEPINFO> ||
    std::is_same_v<std::remove_cv_t<T>, STATSTG> ||
    std::is_same_v<std::remove_cv_t<T>, platform::Variant>;
// Values that travel as their bytes: numbers, enums, structs without pointers.
template <class T>
concept Plain = std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> && !Special<T> &&
                !Interface<T> && !std::is_void_v<T>;

template <class F>
struct MemberTraits;
template <class C, class... P>
struct MemberTraits<HRESULT (STDMETHODCALLTYPE C::*)(P...)> {
  using Class = C;
  using Params = std::tuple<P...>;
};

// The value of a server-side local that other parameters refer to (counts, IIDs).
template <class L>
auto LocalValue(const L& local) {
  return local.value;
}

// DISPPARAMS and EXCEPINFO travel through these.
QDW_PLATFORM_API void WriteDispParams(Writer& w, const DISPPARAMS* params);
QDW_PLATFORM_API void ReadDispParamsBack(Reader& r, DISPPARAMS* params);
struct QDW_PLATFORM_API DispParamsLocal {
  DispParamsLocal() = default;
  DispParamsLocal(const DispParamsLocal&) = delete;
  ~DispParamsLocal();
  bool present = false;
  DISPPARAMS params{};
  std::vector<VARIANT> args;     // what rgvarg points at
  std::vector<VARIANT> targets;  // what BYREF arguments point at
  std::vector<DISPID> named;
};
QDW_PLATFORM_API bool ReadDispParams(Reader& r, DispParamsLocal& local);
QDW_PLATFORM_API void WriteDispParamsBack(Writer& w, DispParamsLocal& local);
QDW_PLATFORM_API void WriteExcepInfo(Writer& w, EXCEPINFO& info);  // frees its strings
QDW_PLATFORM_API void ReadExcepInfo(Reader& r, EXCEPINFO* info);
QDW_PLATFORM_API void WriteStatStg(Writer& w, STATSTG& stat);  // frees its name
QDW_PLATFORM_API void ReadStatStg(Reader& r, STATSTG* stat);

// Default parts of a parameter's marshaling: nothing travels.
template <class T>
struct ArgBase {
  template <class A>
  static void ClientIn(Writer&, const A&, T) {}
  template <class A>
  static void ClientOut(Reader&, const A&, T) {}
  static void ClientFail(T) {}
  template <class Local, class L>
  static bool ServerPrepare(Local&, L&) {
    return true;
  }
};

}  // namespace detail

template <class T, class Direction>
struct Arg;

// ---- In ----
template <detail::Plain T>
struct Arg<T, In> : detail::ArgBase<T> {
  template <class A>
  static void ClientIn(Writer& w, const A&, T v) {
    w.Pod(v);
  }
  struct Local {
    T value{};
  };
  static bool ServerIn(Reader& r, Local& l) { return r.Pod(l.value); }
  static T ServerArg(Local& l) { return l.value; }
  template <class L>
  static void ServerOut(Writer&, Local&, L&) {}
};

template <detail::Plain T>
struct Arg<const T&, In> : detail::ArgBase<const T&> {
  template <class A>
  static void ClientIn(Writer& w, const A&, const T& v) {
    w.Pod(v);
  }
  struct Local {
    T value{};
  };
  static bool ServerIn(Reader& r, Local& l) { return r.Pod(l.value); }
  static const T& ServerArg(Local& l) { return l.value; }
  template <class L>
  static void ServerOut(Writer&, Local&, L&) {}
};

template <detail::Plain T>
requires(!std::is_same_v<T, WCHAR>) struct Arg<const T*, In> : detail::ArgBase<const T*> {
  template <class A>
  static void ClientIn(Writer& w, const A&, const T* v) {
    w.Flag(v != nullptr);
    if (v) w.Pod(*v);
  }
  struct Local {
    bool present = false;
    T value{};
  };
  static bool ServerIn(Reader& r, Local& l) {
    return r.Flag(l.present) && (!l.present || r.Pod(l.value));
  }
  static const T* ServerArg(Local& l) { return l.present ? &l.value : nullptr; }
  template <class L>
  static void ServerOut(Writer&, Local&, L&) {}
};

// Strings in: the callee gets a BSTR (also a valid null-terminated string).
template <class S>
requires(std::is_same_v<S, const WCHAR*> || std::is_same_v<S, WCHAR*>) struct Arg<S, In>
    : detail::ArgBase<S> {
  template <class A>
  static void ClientIn(Writer& w, const A&, S v) {
    w.String(v);
  }
  struct Local {
    Local() = default;
    Local(const Local&) = delete;
    ~Local() { SysFreeString(value); }
    BSTR value = nullptr;
  };
  static bool ServerIn(Reader& r, Local& l) { return r.Bstr(&l.value); }
  static S ServerArg(Local& l) { return l.value; }
  template <class L>
  static void ServerOut(Writer&, Local&, L&) {}
};

template <detail::Interface I>
struct Arg<I*, In> : detail::ArgBase<I*> {
  template <class A>
  static void ClientIn(Writer& w, const A&, I* v) {
    w.Object(v, IidOf<I>());
  }
  struct Local {
    Local() = default;
    Local(const Local&) = delete;
    ~Local() {
      if (value) value->Release();
    }
    I* value = nullptr;
  };
  static bool ServerIn(Reader& r, Local& l) {
    return r.Object(IidOf<I>(), reinterpret_cast<void**>(&l.value));
  }
  static I* ServerArg(Local& l) { return l.value; }
  template <class L>
  static void ServerOut(Writer&, Local&, L&) {}
};

template <class V>
requires(std::is_same_v<V, VARIANT> || std::is_same_v<V, VARIANT*> ||
         std::is_same_v<V, const VARIANT*>) struct Arg<V, In> : detail::ArgBase<V> {
  template <class A>
  static void ClientIn(Writer& w, const A&, V v) {
    if constexpr (std::is_pointer_v<V>) {
      w.Flag(v != nullptr);
      if (v) w.Variant(*v);
    } else {
      w.Flag(true);
      w.Variant(v);
    }
  }
  struct Local {
    bool present = false;
    platform::Variant value;
  };
  static bool ServerIn(Reader& r, Local& l) {
    return r.Flag(l.present) && (!l.present || r.Variant(&l.value));
  }
  static V ServerArg(Local& l) {
    if constexpr (std::is_pointer_v<V>)
      return l.present ? &l.value : nullptr;
    else
      return l.value;
  }
  template <class L>
  static void ServerOut(Writer&, Local&, L&) {}
};

template <>
struct Arg<DISPPARAMS*, In> : detail::ArgBase<DISPPARAMS*> {
  template <class A>
  static void ClientIn(Writer& w, const A&, DISPPARAMS* v) {
    detail::WriteDispParams(w, v);
  }
  template <class A>
  static void ClientOut(Reader& r, const A&, DISPPARAMS* v) {
    detail::ReadDispParamsBack(r, v);
  }
  using Local = detail::DispParamsLocal;
  static bool ServerIn(Reader& r, Local& l) { return detail::ReadDispParams(r, l); }
  static DISPPARAMS* ServerArg(Local& l) { return l.present ? &l.params : nullptr; }
  template <class L>
  static void ServerOut(Writer& w, Local& l, L&) {
    detail::WriteDispParamsBack(w, l);
  }
};

// ---- Out and InOut: a pointer the callee fills; null stays null ----
template <class T, class D>
requires(std::is_same_v<D, Out> || std::is_same_v<D, InOut>) struct OutArg : detail::ArgBase<T*> {
  static constexpr bool kIn = std::is_same_v<D, InOut>;
};

template <detail::Plain T, class D>
requires(std::is_same_v<D, Out> || std::is_same_v<D, InOut>) struct Arg<T*, D> : OutArg<T, D> {
  template <class A>
  static void ClientIn(Writer& w, const A&, T* v) {
    w.Flag(v != nullptr);
    if (OutArg<T, D>::kIn && v) w.Pod(*v);
  }
  template <class A>
  static void ClientOut(Reader& r, const A&, T* v) {
    T got{};
    if (r.Pod(got) && v) *v = got;
  }
  static void ClientFail(T* v) {
    if (v && !OutArg<T, D>::kIn) *v = T{};
  }
  struct Local {
    bool present = false;
    T value{};
  };
  static bool ServerIn(Reader& r, Local& l) {
    return r.Flag(l.present) && (!OutArg<T, D>::kIn || !l.present || r.Pod(l.value));
  }
  static T* ServerArg(Local& l) { return l.present ? &l.value : nullptr; }
  template <class L>
  static void ServerOut(Writer& w, Local& l, L&) {
    w.Pod(l.value);
  }
};

template <class D>
requires(std::is_same_v<D, Out> || std::is_same_v<D, InOut>) struct Arg<BSTR*, D>
    : OutArg<WCHAR*, D> {
  template <class A>
  static void ClientIn(Writer& w, const A&, BSTR* v) {
    w.Flag(v != nullptr);
    if (OutArg<WCHAR*, D>::kIn && v) w.Bstr(*v);
  }
  template <class A>
  static void ClientOut(Reader& r, const A&, BSTR* v) {
    BSTR got = nullptr;
    r.Bstr(&got);
    if (!v) return SysFreeString(got);
    if (OutArg<WCHAR*, D>::kIn) SysFreeString(*v);
    *v = got;
  }
  static void ClientFail(BSTR* v) {
    if (v && !OutArg<WCHAR*, D>::kIn) *v = nullptr;
  }
  struct Local {
    Local() = default;
    Local(const Local&) = delete;
    ~Local() { SysFreeString(value); }
    bool present = false;
    BSTR value = nullptr;
  };
  static bool ServerIn(Reader& r, Local& l) {
    return r.Flag(l.present) && (!OutArg<WCHAR*, D>::kIn || !l.present || r.Bstr(&l.value));
  }
  static BSTR* ServerArg(Local& l) { return l.present ? &l.value : nullptr; }
  template <class L>
  static void ServerOut(Writer& w, Local& l, L&) {
    w.Bstr(l.value);
  }
};

template <detail::Interface I, class D>
requires(std::is_same_v<D, Out> || std::is_same_v<D, InOut>) struct Arg<I**, D> : OutArg<I*, D> {
  template <class A>
  static void ClientIn(Writer& w, const A&, I** v) {
    w.Flag(v != nullptr);
    if (OutArg<I*, D>::kIn && v) w.Object(*v, IidOf<I>());
  }
  template <class A>
  static void ClientOut(Reader& r, const A&, I** v) {
    I* got = nullptr;
    r.Object(IidOf<I>(), reinterpret_cast<void**>(&got));
    if (!v) {
      if (got) got->Release();
      return;
    }
    if (OutArg<I*, D>::kIn && *v) (*v)->Release();
    *v = got;
  }
  static void ClientFail(I** v) {
    if (v && !OutArg<I*, D>::kIn) *v = nullptr;
  }
  struct Local {
    Local() = default;
    Local(const Local&) = delete;
    ~Local() {
      if (value) value->Release();
    }
    bool present = false;
    I* value = nullptr;
  };
  static bool ServerIn(Reader& r, Local& l) {
    return r.Flag(l.present) && (!OutArg<I*, D>::kIn || !l.present ||
                                 r.Object(IidOf<I>(), reinterpret_cast<void**>(&l.value)));
  }
  static I** ServerArg(Local& l) { return l.present ? &l.value : nullptr; }
  template <class L>
  static void ServerOut(Writer& w, Local& l, L&) {
    w.Object(l.value, IidOf<I>());
  }
};

template <class D>
requires(std::is_same_v<D, Out> || std::is_same_v<D, InOut>) struct Arg<VARIANT*, D>
    : OutArg<VARIANT, D> {
  template <class A>
  static void ClientIn(Writer& w, const A&, VARIANT* v) {
    w.Flag(v != nullptr);
    if (OutArg<VARIANT, D>::kIn && v) w.Variant(*v);
  }
  template <class A>
  static void ClientOut(Reader& r, const A&, VARIANT* v) {
    platform::Variant got;
    if (!r.Variant(&got) || !v) return;
    if (OutArg<VARIANT, D>::kIn) VariantClear(v);
    got.Detach(v);
  }
  static void ClientFail(VARIANT* v) {
    if (v && !OutArg<VARIANT, D>::kIn) VariantInit(v);
  }
  struct Local {
    bool present = false;
    platform::Variant value;
  };
  static bool ServerIn(Reader& r, Local& l) {
    return r.Flag(l.present) && (!OutArg<VARIANT, D>::kIn || !l.present || r.Variant(&l.value));
  }
  static VARIANT* ServerArg(Local& l) { return l.present ? &l.value : nullptr; }
  template <class L>
  static void ServerOut(Writer& w, Local& l, L&) {
    w.Variant(l.value);
  }
};

template <>
struct Arg<EXCEPINFO*, Out> : OutArg<EXCEPINFO, Out> {
  template <class A>
  static void ClientIn(Writer& w, const A&, EXCEPINFO* v) {
    w.Flag(v != nullptr);
  }
  template <class A>
  static void ClientOut(Reader& r, const A&, EXCEPINFO* v) {
    detail::ReadExcepInfo(r, v);
  }
  static void ClientFail(EXCEPINFO* v) {
    if (v) std::memset(v, 0, sizeof *v);
  }
  struct Local {
    bool present = false;
    EXCEPINFO value{};
  };
  static bool ServerIn(Reader& r, Local& l) { return r.Flag(l.present); }
  static EXCEPINFO* ServerArg(Local& l) { return l.present ? &l.value : nullptr; }
  template <class L>
  static void ServerOut(Writer& w, Local& l, L&) {
    detail::WriteExcepInfo(w, l.value);
  }
};

template <>
struct Arg<STATSTG*, Out> : OutArg<STATSTG, Out> {
  template <class A>
  static void ClientIn(Writer& w, const A&, STATSTG* v) {
    w.Flag(v != nullptr);
  }
  template <class A>
  static void ClientOut(Reader& r, const A&, STATSTG* v) {
    detail::ReadStatStg(r, v);
  }
  static void ClientFail(STATSTG* v) {
    if (v) std::memset(v, 0, sizeof *v);
  }
  struct Local {
    bool present = false;
    STATSTG value{};
  };
  static bool ServerIn(Reader& r, Local& l) { return r.Flag(l.present); }
  static STATSTG* ServerArg(Local& l) { return l.present ? &l.value : nullptr; }
  template <class L>
  static void ServerOut(Writer& w, Local& l, L&) {
    detail::WriteStatStg(w, l.value);
  }
};

template <>
struct Arg<WCHAR**, OutTaskString> : detail::ArgBase<WCHAR**> {
  template <class A>
  static void ClientIn(Writer& w, const A&, WCHAR** v) {
    w.Flag(v != nullptr);
  }
  template <class A>
  static void ClientOut(Reader& r, const A&, WCHAR** v) {
    std::u16string text;
    bool present = false;
    if (!r.String(text, present) || !v) return;
    *v = present ? TaskMemWideCopy(text) : nullptr;
  }
  static void ClientFail(WCHAR** v) {
    if (v) *v = nullptr;
  }
  struct Local {
    Local() = default;
    Local(const Local&) = delete;
    ~Local() { CoTaskMemFree(value); }
    bool present = false;
    WCHAR* value = nullptr;
  };
  static bool ServerIn(Reader& r, Local& l) { return r.Flag(l.present); }
  static WCHAR** ServerArg(Local& l) { return l.present ? &l.value : nullptr; }
  template <class L>
  static void ServerOut(Writer& w, Local& l, L&) {
    w.String(l.value);
  }
};

// ---- References to other parameters ----
template <std::size_t K>
struct Arg<void**, IidIs<K>> : detail::ArgBase<void**> {
  template <class A>
  static void ClientIn(Writer& w, const A&, void** v) {
    w.Flag(v != nullptr);
  }
  template <class A>
  static void ClientOut(Reader& r, const A& args, void** v) {
    void* got = nullptr;
    r.Object(std::get<K>(args), &got);
    if (v)
      *v = got;
    else if (got)
      static_cast<IUnknown*>(got)->Release();
  }
  static void ClientFail(void** v) {
    if (v) *v = nullptr;
  }
  struct Local {
    Local() = default;
    Local(const Local&) = delete;
    ~Local() {
      if (value) static_cast<IUnknown*>(value)->Release();
    }
    bool present = false;
    void* value = nullptr;
    IID iid{};
  };
  static bool ServerIn(Reader& r, Local& l) { return r.Flag(l.present); }
  template <class L>
  static bool ServerPrepare(Local& l, L& locals) {
    l.iid = detail::LocalValue(std::get<K>(locals));
    return true;
  }
  static void** ServerArg(Local& l) { return l.present ? &l.value : nullptr; }
  template <class L>
  static void ServerOut(Writer& w, Local& l, L&) {
    w.Object(static_cast<IUnknown*>(l.value), l.iid);
  }
};

template <class T>
struct Arg<T, Reserved> : detail::ArgBase<T> {
  struct Local {};
  static bool ServerIn(Reader&, Local&) { return true; }
  static T ServerArg(Local&) { return T{}; }
  template <class L>
  static void ServerOut(Writer&, Local&, L&) {}
};

template <std::size_t K>
struct Arg<WCHAR**, Strings<K>> : detail::ArgBase<WCHAR**> {
  template <class A>
  static void ClientIn(Writer& w, const A& args, WCHAR** v) {
    const auto n = static_cast<std::uint32_t>(std::get<K>(args));
    if (n && !v) return w.Fail(E_POINTER);
    w.Pod(n);
    for (std::uint32_t i = 0; i < n; ++i) w.String(v[i]);
  }
  struct Local {
    Local() = default;
    Local(const Local&) = delete;
    ~Local() {
      for (BSTR s : strings) SysFreeString(s);
    }
    std::vector<BSTR> strings;
  };
  static bool ServerIn(Reader& r, Local& l) {
    std::uint32_t n = 0;
    if (!r.Count(n, 1)) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
      l.strings.push_back(nullptr);
      if (!r.Bstr(&l.strings.back())) return false;
    }
    return true;
  }
  template <class L>
  static bool ServerPrepare(Local& l, L& locals) {
    return l.strings.size() == static_cast<std::size_t>(detail::LocalValue(std::get<K>(locals)));
  }
  static WCHAR** ServerArg(Local& l) { return l.strings.data(); }
  template <class L>
  static void ServerOut(Writer&, Local&, L&) {}
};

template <detail::Plain T, std::size_t K>
struct Arg<T*, OutArray<K>> : detail::ArgBase<T*> {
  static constexpr std::uint32_t kMax = 1u << 16;
  template <class A>
  static void ClientIn(Writer& w, const A& args, T* v) {
    if (std::get<K>(args) && !v) w.Fail(E_POINTER);
  }
  template <class A>
  static void ClientOut(Reader& r, const A& args, T* v) {
    std::uint32_t n = 0;
    if (!r.Count(n, sizeof(T))) return;
    if (n > static_cast<std::uint32_t>(std::get<K>(args))) return void(r.Fail(RPC_E_INVALID_DATA));
    for (std::uint32_t i = 0; i < n; ++i) r.Pod(v[i]);
  }
  struct Local {
    std::vector<T> values;
  };
  static bool ServerIn(Reader&, Local&) { return true; }
  template <class L>
  static bool ServerPrepare(Local& l, L& locals) {
    const auto n = static_cast<std::uint32_t>(detail::LocalValue(std::get<K>(locals)));
    if (n > kMax) return false;
    l.values.resize(n);
    return true;
  }
  static T* ServerArg(Local& l) { return l.values.data(); }
  template <class L>
  static void ServerOut(Writer& w, Local& l, L&) {
    w.Pod(static_cast<std::uint32_t>(l.values.size()));
    for (const T& t : l.values) w.Pod(t);
  }
};

template <std::size_t K>
struct Arg<const void*, InBytes<K>> : detail::ArgBase<const void*> {
  template <class A>
  static void ClientIn(Writer& w, const A& args, const void* v) {
    const auto n = static_cast<std::size_t>(std::get<K>(args));
    if (n && !v) return w.Fail(E_POINTER);
    if (n > kMaxBlock) return w.Fail(E_OUTOFMEMORY);
    w.Pod(static_cast<std::uint32_t>(n));
    w.Bytes(v, n);
  }
  struct Local {
    std::vector<char> bytes;
  };
  static bool ServerIn(Reader& r, Local& l) {
    std::uint32_t n = 0;
    if (!r.Count(n, 1)) return false;
    l.bytes.resize(n);
    return r.Bytes(l.bytes.data(), n);
  }
  template <class L>
  static bool ServerPrepare(Local& l, L& locals) {
    return l.bytes.size() == static_cast<std::size_t>(detail::LocalValue(std::get<K>(locals)));
  }
  static const void* ServerArg(Local& l) { return l.bytes.data(); }
  template <class L>
  static void ServerOut(Writer&, Local&, L&) {}
};

template <std::size_t K, std::size_t L>
struct Arg<void*, OutBytes<K, L>> : detail::ArgBase<void*> {
  template <class A>
  static void ClientIn(Writer& w, const A& args, void* v) {
    const auto n = static_cast<std::size_t>(std::get<K>(args));
    if (n && !v) return w.Fail(E_POINTER);
    if (n > kMaxBlock) w.Fail(E_OUTOFMEMORY);
  }
  template <class A>
  static void ClientOut(Reader& r, const A& args, void* v) {
    std::uint32_t n = 0;
    if (!r.Count(n, 1)) return;
    if (n > static_cast<std::size_t>(std::get<K>(args))) return void(r.Fail(RPC_E_INVALID_DATA));
    r.Bytes(v, n);
  }
  struct Local {
    std::vector<char> bytes;
  };
  static bool ServerIn(Reader&, Local&) { return true; }
  template <class Ls>
  static bool ServerPrepare(Local& l, Ls& locals) {
    const auto n = static_cast<std::size_t>(detail::LocalValue(std::get<K>(locals)));
    if (n > kMaxBlock) return false;
    l.bytes.resize(n);
    return true;
  }
  static void* ServerArg(Local& l) { return l.bytes.data(); }
  template <class Ls>
  static void ServerOut(Writer& w, Local& l, Ls& locals) {
    std::size_t n = l.bytes.size();
    const auto& filled = std::get<L>(locals);
    if (filled.present) n = std::min<std::size_t>(n, filled.value);
    w.Pod(static_cast<std::uint32_t>(n));
    w.Bytes(l.bytes.data(), n);
  }
};

// ---- Methods and interfaces ----
template <auto PM, class... Directions>
struct Method {
  using Traits = detail::MemberTraits<decltype(PM)>;
  using Class = typename Traits::Class;
  using Params = typename Traits::Params;
  static constexpr auto kMember = PM;
  static constexpr bool kRemoted = true;
  static_assert(sizeof...(Directions) == std::tuple_size_v<Params>, "one direction per parameter");
  template <std::size_t J>
  using ArgOf =
      Arg<std::tuple_element_t<J, Params>, std::tuple_element_t<J, std::tuple<Directions...>>>;
};

template <auto PM>
struct NotRemoted {
  using Traits = detail::MemberTraits<decltype(PM)>;
  using Class = typename Traits::Class;
  using Params = typename Traits::Params;
  static constexpr bool kRemoted = false;
};

template <class... M>
struct MethodList {
  using Tuple = std::tuple<M...>;
  static constexpr std::size_t kCount = sizeof...(M);
};
template <class Base, class... M>
struct ExtendMethodsT;
template <class... B, class... M>
struct ExtendMethodsT<MethodList<B...>, M...> {
  using type = MethodList<B..., M...>;
};
template <class Base, class... M>
using ExtendMethods = typename ExtendMethodsT<Base, M...>::type;

// Specialised per interface: Methods (a MethodList) and Proxy (the proxy class).
template <class I>
struct InterfaceMarshal;

using StubFn = HRESULT (*)(void* object, Reader& in, Writer& out);

namespace detail {

// The transport side of a proxy (one per interface of a remote object).
class QDW_PLATFORM_API ProxyCore {
 public:
  virtual ~ProxyCore();
  void Bind(platform::detail::ProxyManager* manager, REFIID iid) {
    manager_ = manager;
    iid_ = iid;
  }

  HRESULT QueryManager(REFIID riid, void** ppv);
  ULONG AddRefManager();
  ULONG ReleaseManager();
  platform::detail::Connection* ConnectionOf() const;
  // Sends method `index` with the arguments in `args`; on success `reply` holds the callee's
  // HRESULT (in `result`) and the out values.
  HRESULT Transact(std::uint32_t index, Writer& args, std::vector<char>& reply, HRESULT& result,
                   bool& hasOuts);

  platform::detail::ProxyManager* manager_ = nullptr;
  IID iid_{};
};

template <class M, class A, std::size_t... J>
HRESULT ClientCall(ProxyCore& core, std::uint32_t index, const A& args, std::index_sequence<J...>) {
  platform::detail::Connection* connection = core.ConnectionOf();
  Writer w(connection);
  (M::template ArgOf<J>::ClientIn(w, args, std::get<J>(args)), ...);
  auto failOuts = [&] { (M::template ArgOf<J>::ClientFail(std::get<J>(args)), ...); };
  if (FAILED(w.Error())) {
    failOuts();
    return w.Error();
  }
  std::vector<char> reply;
  HRESULT result = S_OK;
  bool hasOuts = false;
  HRESULT hr = core.Transact(index, w, reply, result, hasOuts);
  if (FAILED(hr)) {
    failOuts();
    return hr;
  }
  if (!hasOuts) {
    failOuts();
    return result;
  }
  Reader r(connection, reply.data() + 5, reply.size() - 5);
  (M::template ArgOf<J>::ClientOut(r, args, std::get<J>(args)), ...);
  if (!r.Ok()) {
    failOuts();
    return r.Error();
  }
  return result;
}

template <class I, class M, std::size_t... J>
HRESULT StubCall(void* object, Reader& in, Writer& out, std::index_sequence<J...>) {
  std::tuple<typename M::template ArgOf<J>::Local...> locals;
  if (!(M::template ArgOf<J>::ServerIn(in, std::get<J>(locals)) && ...)) return RPC_E_INVALID_DATA;
  if (!(M::template ArgOf<J>::ServerPrepare(std::get<J>(locals), locals) && ...))
    return E_INVALIDARG;
  typename M::Class* target = static_cast<I*>(object);
  const HRESULT hr = (target->*M::kMember)(M::template ArgOf<J>::ServerArg(std::get<J>(locals))...);
  out.Flag(true);
  (M::template ArgOf<J>::ServerOut(out, std::get<J>(locals), locals), ...);
  return hr;
}

template <class I, class M>
HRESULT Stub(void* object, Reader& in, Writer& out) {
  if constexpr (!M::kRemoted)
    return E_NOTIMPL;
  else
    return StubCall<I, M>(object, in, out,
                          std::make_index_sequence<std::tuple_size_v<typename M::Params>>{});
}

template <class I, class List>
struct StubTable;
template <class I, class... M>
struct StubTable<I, MethodList<M...>> {
  static constexpr StubFn kStubs[sizeof...(M) + 1] = {&Stub<I, M>..., nullptr};
};

}  // namespace detail

// The base of a proxy class for interface I: IUnknown goes to the object's proxy manager;
// Call<K> marshals method K of InterfaceMarshal<I>::Methods. Base is I, or a class derived from
// I that already implements the methods the proxy shares with the object's own class.
template <class I, class Base = I>
class Proxy : public Base, public detail::ProxyCore {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return QueryManager(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefManager(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseManager(); }

 protected:
  template <std::size_t K, class... A>
  HRESULT Call(A&&... args) {
    using M = std::tuple_element_t<K, typename InterfaceMarshal<I>::Methods::Tuple>;
    using Params = typename M::Params;
    const Params tuple(std::forward<A>(args)...);  // binds reference parameters such as REFIID
    return detail::ClientCall<M>(*this, static_cast<std::uint32_t>(K), tuple,
                                 std::make_index_sequence<std::tuple_size_v<Params>>{});
  }
};

// The base of proxies of IDispatch and of interfaces derived from it.
template <class I>
class DispatchProxy : public Proxy<I> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    return this->template Call<0>(count);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) override {
    return this->template Call<2>(riid, names, count, lcid, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* argError) override {
    return this->template Call<3>(id, riid, lcid, flags, params, result, exception, argError);
  }
};

struct InterfaceEntry {
  IID iid;
  // Makes a proxy; *object receives it as the interface.
  detail::ProxyCore* (*createProxy)(void** object);
  const StubFn* stubs;
  std::uint32_t methodCount;
};
QDW_PLATFORM_API void RegisterInterface(const InterfaceEntry& entry);

template <class I>
struct Registration {
  static detail::ProxyCore* Create(void** object) {
    auto* proxy = new (std::nothrow) typename InterfaceMarshal<I>::Proxy();
    if (!proxy) return nullptr;
    *object = static_cast<I*>(proxy);
    return proxy;
  }
  Registration() {
    using Methods = typename InterfaceMarshal<I>::Methods;
    RegisterInterface({IidOf<I>(), &Create, detail::StubTable<I, Methods>::kStubs,
                       static_cast<std::uint32_t>(Methods::kCount)});
  }
};

}  // namespace platform::marshal

// Registers the proxy and stub of I when the module loads.
#define QDW_MARSHAL_INTERFACE(I) \
  static const ::platform::marshal::Registration<I> qdw_marshal_registration_##I {}

// The declarations of the platform's own interfaces, which derived interfaces extend.
template <>
struct platform::marshal::InterfaceMarshal<IDispatch> {
  using Methods =
      MethodList<Method<&IDispatch::GetTypeInfoCount, Out>, NotRemoted<&IDispatch::GetTypeInfo>,
                 Method<&IDispatch::GetIDsOfNames, In, Strings<2>, In, In, OutArray<2>>,
                 Method<&IDispatch::Invoke, In, In, In, In, In, Out, Out, Out>>;
  class Proxy;
};
class platform::marshal::InterfaceMarshal<IDispatch>::Proxy final
    : public DispatchProxy<IDispatch> {};
