// ComObject: the shared implementation of IUnknown for every COM class of a module.
//
//   class Line : public platform::ComObject<Line, ILine, ILodestarSavableObject> { ... };
//
// QueryInterface answers the listed interfaces and their base interfaces (first match wins); a
// listed base may also be an implementation mixin that names the interface it implements;
// IUnknown maps through the first listed interface so that identity is stable. The reference
// count is atomic once the process has threads; every live object holds the module lock count. Aggregation is supported:
// an aggregated object delegates its IUnknown to the outer object and is owned through a
// separate non-delegating inner unknown.
#pragma once

#include <atomic>
#include <new>
#include <type_traits>

#include "base/small_objects.h"
#include "base/thread_mode.h"
#include "platform/unknown.h"

namespace platform {

// The lock count of the module that compiles this header. Modules are built with hidden
// visibility, so every shared object has its own count.
inline std::atomic<LONG> g_moduleLockCount{0};

inline void ModuleLock() { base::AddToCount(g_moduleLockCount, LONG{1}, std::memory_order_relaxed); }
inline void ModuleUnlock() { base::AddToCount(g_moduleLockCount, LONG{-1}, std::memory_order_acq_rel); }
inline LONG ModuleLockCount() { return g_moduleLockCount.load(std::memory_order_acquire); }

namespace detail {

template <class L, class I>
void* CastThroughChain(L* listed, REFIID riid) {
  if (riid == IidOf<I>()) return static_cast<I*>(listed);
  if constexpr (!std::is_void_v<typename InterfaceTraits<I>::Base>)
    return CastThroughChain<L, typename InterfaceTraits<I>::Base>(listed, riid);
  else
    return nullptr;
}

// The interface a base of a COM class stands for: an implementation mixin names it as
// ComInterface (it derives from that interface), an interface stands for itself.
template <class B>
struct ComInterfaceOf {
  using type = B;
};
template <class B>
  requires requires { typename B::ComInterface; }
struct ComInterfaceOf<B> {
  using type = typename B::ComInterface;
};

template <class B, class Self>
void* CastBase(Self* self, REFIID riid) {
  using I = typename ComInterfaceOf<B>::type;
  return CastThroughChain<I, I>(static_cast<I*>(static_cast<B*>(self)), riid);
}

// A small lock that fits into the padding of the reference count.
class SpinLock {
 public:
  void lock() {
    while (flag_.test_and_set(std::memory_order_acquire)) flag_.wait(true, std::memory_order_relaxed);
  }
  void unlock() {
    flag_.clear(std::memory_order_release);
    flag_.notify_one();
  }

 private:
  std::atomic_flag flag_;
};

}  // namespace detail

template <class Impl, class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  using ComObjectBase = ComObject;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (outer_) return outer_->QueryInterface(riid, ppv);
    return InternalQueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    if (outer_) return outer_->AddRef();
    return InternalAddRef();
  }
  ULONG STDMETHODCALLTYPE Release() override {
    if (outer_) return outer_->Release();
    return InternalRelease();
  }

  // Objects come from the small-object slabs (a drawing holds a great many of them). Every
  // object is deleted through its most derived type, so the size given back is the right one.
  static void* operator new(std::size_t size) {
    if (void* p = base::SmallObjectAllocate(size)) return p;
    throw std::bad_alloc();
  }
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return base::SmallObjectAllocate(size);
  }
  static void operator delete(void* p, std::size_t size) noexcept { base::SmallObjectFree(p, size); }
  static void operator delete(void* p, const std::nothrow_t&) noexcept {
    // Only reached when a constructor throws from a nothrow new; the size is not known here.
    base::SmallObjectFree(p, sizeof(Impl));
  }

  // The object's own lock, for methods that must not interleave on one object.
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }

  // The controlling unknown: the outer object when aggregated, else this object.
  IUnknown* ControllingUnknown() { return outer_ ? outer_ : Identity(); }

  // Creates an object and answers riid. Runs the class's FinalConstruct when it has one.
  // With a non-null outer, riid must be IUnknown and *ppv receives the inner unknown.
  static HRESULT Instantiate(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer && riid != IidOf<IUnknown>()) return CLASS_E_NOAGGREGATION;
    Impl* obj = new (std::nothrow) Impl();
    if (!obj) return E_OUTOFMEMORY;
    obj->InternalAddRef();  // holds the object through construction
    HRESULT hr = S_OK;
    InnerUnknown* inner = nullptr;
    if (outer) {
      inner = new (std::nothrow) InnerUnknown(obj);
      if (!inner) hr = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr)) {
      if constexpr (requires { obj->FinalConstruct(); }) hr = obj->FinalConstruct();
    }
    if (SUCCEEDED(hr)) {
      if (inner) {
        obj->outer_ = outer;
        *ppv = static_cast<IUnknown*>(inner);
        return S_OK;  // the inner unknown now owns the construction reference
      }
      hr = obj->InternalQueryInterface(riid, ppv);
    }
    delete inner;
    obj->InternalRelease();
    return hr;
  }

  // Creates an object and hands out interface I, for code of the same module.
  template <class I = typename detail::ComInterfaceOf<First>::type>
  static HRESULT Create(I** out) {
    return Instantiate(nullptr, IidOf<I>(), reinterpret_cast<void**>(out));
  }

 protected:
  ComObject() { ModuleLock(); }
  ~ComObject() { ModuleUnlock(); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  IUnknown* Identity() {
    using I = typename detail::ComInterfaceOf<First>::type;
    return static_cast<I*>(static_cast<First*>(this));
  }

 private:
  // Owns an aggregated object; answers IUnknown itself and everything else for the object.
  struct InnerUnknown final : IUnknown {
    explicit InnerUnknown(Impl* o) : obj(o) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
      if (!ppv) return E_POINTER;
      if (riid == IidOf<IUnknown>()) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
      }
      return obj->InternalQueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return obj->InternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override {
      ULONG n = obj->InternalRelease();
      if (n == 0) delete this;
      return n;
    }
    Impl* obj;
  };

  HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    void* p = nullptr;
    if (riid == IidOf<IUnknown>()) {
      p = Identity();
    } else {
      p = detail::CastBase<First>(this, riid);
      ((p = p ? p : detail::CastBase<Rest>(this, riid)), ...);
    }
    *ppv = p;
    if (!p) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG InternalAddRef() { return base::AddToCount(refs_, ULONG{1}, std::memory_order_relaxed); }
  ULONG InternalRelease() {
    ULONG n = base::AddToCount(refs_, static_cast<ULONG>(-1), std::memory_order_acq_rel);
    if (n == 0) delete static_cast<Impl*>(this);
    return n;
  }

  std::atomic<ULONG> refs_{0};
  detail::SpinLock lock_;
  IUnknown* outer_ = nullptr;
};

// A class factory for Impl; registered classes of a module hand these out.
template <class Impl>
class ClassFactory final : public ComObject<ClassFactory<Impl>, IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return Impl::Instantiate(outer, riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    lock ? ModuleLock() : ModuleUnlock();
    return S_OK;
  }
};

}  // namespace platform
