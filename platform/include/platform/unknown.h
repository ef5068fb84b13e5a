// IUnknown and IClassFactory: the first slots of every interface and the class-object contract.
#pragma once

#include "platform/guid.h"

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
QDW_INTERFACE(IUnknown, void, "{00000000-0000-0000-C000-000000000046}");

struct IClassFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};
QDW_INTERFACE(IClassFactory, IUnknown, "{00000001-0000-0000-C000-000000000046}");

// Exported by every in-process server module.
using DllGetClassObjectFn = HRESULT(QDW_STDCALL*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT(QDW_STDCALL*)();
using DllRegisterServerFn = HRESULT(QDW_STDCALL*)();
