// The test local server's class, shared by the server program and the tests that drive it.
#pragma once

#include "platform/marshal.h"

QDW_CLSID(QdwTestServer, "{5E1A7C3B-9D42-4F0B-A6E8-1C2D3E4F5A6B}");
inline constexpr char16_t kQdwTestServerProgId[] = u"QdwTest.LocalServer";

// DISPIDs of the test object.
enum TestDispid : int {
  kEcho = 1,       // (BSTR text, VARIANT value) -> BSTR "text|value as text|vt"
  kProcessId = 2,  // get -> I4
  kSaveTo = 3,     // (IUnknown storage, BSTR content) -> I4 size of the stream written
  kChild = 4,      // get -> IDispatch, another object of this process
  kCallBack = 5,   // (IDispatch sink, BSTR text) -> BSTR: the sink's method 1 with text, then "!"
  kCrash = 6,      // ends the server process with status 3 during the call
  kSleep = 7,      // (I4 ms): blocks without serving anything
  kSame = 8,       // (IDispatch) -> BOOL: is it this very object
  kTwice = 9,      // (BYREF I4, BYREF BSTR): doubles the number, appends "+" to the text
  kFail = 10,      // raises "Server says no." with E_ACCESSDENIED
  kName = 11,      // BSTR property, get and put
};

// A custom interface as a component declares one, with its marshaling.
struct TestRect {
  LONG left, top, right, bottom;
};
struct TestSize {
  LONG cx, cy;
};

struct IQdwTestCustom : IDispatch {
  // The arguments of the last Publish, joined with ",".
  virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* name) = 0;
  // Asks `site` for riid and hands that out.
  virtual HRESULT STDMETHODCALLTYPE Open(IUnknown* site, REFIID riid, void** ppv) = 0;
  virtual HRESULT STDMETHODCALLTYPE Measure(TestRect rect, TestSize* size) = 0;
  // Fails with E_FAIL when the first text is "fail".
  virtual HRESULT STDMETHODCALLTYPE Publish(BSTR a, BSTR b, BSTR c, BSTR d, LONG e, LONG f) = 0;
};
QDW_INTERFACE(IQdwTestCustom, IDispatch, "{5E1A7C3B-9D42-4F0B-A6E8-1C2D3E4F5A6C}");

template <>
struct platform::marshal::InterfaceMarshal<IQdwTestCustom> {
  using Methods =
      ExtendMethods<InterfaceMarshal<IDispatch>::Methods, Method<&IQdwTestCustom::GetName, Out>,
                    Method<&IQdwTestCustom::Open, In, In, IidIs<1>>,
                    Method<&IQdwTestCustom::Measure, In, Out>,
                    Method<&IQdwTestCustom::Publish, In, In, In, In, In, In>>;
  class Proxy;
};
class platform::marshal::InterfaceMarshal<IQdwTestCustom>::Proxy final
    : public DispatchProxy<IQdwTestCustom> {
 public:
  HRESULT STDMETHODCALLTYPE GetName(BSTR* name) override { return Call<4>(name); }
  HRESULT STDMETHODCALLTYPE Open(IUnknown* site, REFIID riid, void** ppv) override {
    return Call<5>(site, riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE Measure(TestRect rect, TestSize* size) override {
    return Call<6>(rect, size);
  }
  HRESULT STDMETHODCALLTYPE Publish(BSTR a, BSTR b, BSTR c, BSTR d, LONG e, LONG f) override {
    return Call<7>(a, b, c, d, e, f);
  }
};
