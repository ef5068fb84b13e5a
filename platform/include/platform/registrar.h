// The registrar: runs registry scripts (nested keys with default and named values,
// ForceRemove/NoRemove/Delete, %NAME% replacements) in register and unregister mode.
#pragma once

#include "platform/com_runtime.h"
#include "platform/unknown.h"

struct IRegistrar : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddReplacement(LPCWSTR key, LPCWSTR item) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearReplacements() = 0;
  virtual HRESULT STDMETHODCALLTYPE ResourceRegisterSz(LPCWSTR resFileName, LPCWSTR id, LPCWSTR type) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResourceUnregisterSz(LPCWSTR resFileName, LPCWSTR id, LPCWSTR type) = 0;
  virtual HRESULT STDMETHODCALLTYPE FileRegister(LPCWSTR fileName) = 0;
  virtual HRESULT STDMETHODCALLTYPE FileUnregister(LPCWSTR fileName) = 0;
  virtual HRESULT STDMETHODCALLTYPE StringRegister(LPCWSTR data) = 0;
  virtual HRESULT STDMETHODCALLTYPE StringUnregister(LPCWSTR data) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResourceRegister(LPCWSTR resFileName, UINT id, LPCWSTR type) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResourceUnregister(LPCWSTR resFileName, UINT id, LPCWSTR type) = 0;
};
QDW_INTERFACE(IRegistrar, IUnknown, "{44EC053B-400F-11D0-9DCD-00A0C90391D3}");
QDW_CLSID(Registrar, "{44EC053A-400F-11D0-9DCD-00A0C90391D3}");

namespace platform {
// Runs one script directly (what the registrar object does for StringRegister/Unregister).
// Replacements map NAME to text for %NAME%; "%%" is a literal percent sign. A script that
// does not parse is an error and changes nothing.
struct RegistryReplacement {
  const char16_t* name;
  const char16_t* value;
};
QDW_PLATFORM_API HRESULT RunRegistryScript(const char16_t* script, const RegistryReplacement* replacements,
                                           std::size_t replacementCount, bool doRegister);
}  // namespace platform
