// A local server for the out-of-process tests. Started by the COM runtime with "-Embedding";
// QDW_TEST_SERVER_MODE=never-register makes it never register its class, =refuse-peer makes
// it refuse every client, =refuse-create fails the object's creation with E_ACCESSDENIED.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <thread>

#include "platform/com_object.h"
#include "platform/dispatch.h"
#include "platform/local_server.h"
#include "platform/messages.h"
#include "platform/storage.h"
#include "platform/testing/test_objects.h"

namespace {

using platform::DispatchCall;
using platform::Variant;

// Set by main before the class is registered, so no object can be created before its value is
// final.
bool g_refuseCreate = false;

// Can be called in two ways: through the virtual methods of IQdwTestCustom, and by DISPID through
// the member table. The two GetName overloads belong to different ways and read different state:
// the virtual one returns published_, the table one returns name_.
class TestObject final
    : public platform::ComObject<TestObject, platform::DispatchImpl<TestObject, IQdwTestCustom>> {
 public:
  HRESULT STDMETHODCALLTYPE GetName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = platform::SysAllocStringUtf8(published_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Open(IUnknown* site, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // QueryInterface adds the reference that the caller receives, so nothing is released here. The
    // output was cleared first, so a null site leaves it null.
    return site ? site->QueryInterface(riid, ppv) : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE Measure(TestRect rect, TestSize* size) override {
    if (!size) return E_POINTER;
    *size = {rect.right - rect.left, rect.bottom - rect.top};
    return S_OK;
  }
  // Publish("a", "b", "c", "d", 5, 6) stores "a,b,c,d,5,6" for GetName to return. A first text of
  // "fail" returns before the clear, so the previous result survives.
  HRESULT STDMETHODCALLTYPE Publish(BSTR a, BSTR b, BSTR c, BSTR d, LONG e, LONG f) override {
    if (platform::BstrView(a) == u"fail") return E_FAIL;
    published_.clear();
    for (BSTR s : {a, b, c, d}) published_ += platform::Utf8FromBstr(s) + ",";
    published_ += std::to_string(e) + "," + std::to_string(f);
    return S_OK;
  }
  // Each object holds one count on the server process for its whole life. The count is taken in
  // the constructor, so an object that FinalConstruct refuses has taken it too, and its destructor
  // gives it back.
  TestObject() { platform::CoAddRefServerProcess(); }
  ~TestObject() { platform::CoReleaseServerProcess(); }
  // Failing, the object goes at once, and the server with it: it was the only one.
  HRESULT FinalConstruct() { return g_refuseCreate ? E_ACCESSDENIED : S_OK; }

  // For the text "hi" and a VT_I4 of 7 the answer is "hi|7|3", 3 being the type tag that arrived.
  // The tag shows whether the value kept its type on the way. A value that has no text form is
  // shown as "?".
  HRESULT Echo(DispatchCall& call) {
    Variant text;
    std::string shown = "?";
    if (SUCCEEDED(platform::VariantChangeType(&text, &call.Arg(1), VARIANT_ALPHABOOL, VT_BSTR)))
      shown = platform::Utf8FromBstr(text.bstrVal);
    call.Result() = Variant::String(platform::Utf8FromBstr(call.String(0)) + "|" + shown + "|" +
                                    std::to_string(call.Arg(1).vt));
    return S_OK;
  }
  HRESULT ProcessId(DispatchCall& call) {
    call.Result() = Variant::Long(static_cast<LONG>(::getpid()));
    return S_OK;
  }
  // Exercises a client's storage from this side: creates a stream in it, writes, seeks back,
  // reads, checks the name and commits. A failed call returns its own HRESULT, while a wrong
  // result raises an exception with a text, so the client can tell the two apart.
  HRESULT SaveTo(DispatchCall& call) {
    ComPtr<IStorage> storage;
    if (!call.Unknown(0) ||
        FAILED(call.Unknown(0)->QueryInterface(platform::IidOf<IStorage>(), storage.PutVoid())))
      return call.Raise("No storage.");
    ComPtr<IStream> stream;
    HRESULT hr = storage->CreateStream(
        u"Contents", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stream.Put());
    if (FAILED(hr)) return hr;
    const std::string content = platform::Utf8FromBstr(call.String(1));
    ULONG written = 0;
    if (FAILED(hr = stream->Write(content.data(), static_cast<ULONG>(content.size()), &written)))
      return hr;
    // Read it back through the caller's stream, as a server loading its storage does.
    LARGE_INTEGER start{};
    if (FAILED(hr = stream->Seek(start, STREAM_SEEK_SET, nullptr))) return hr;
    // The buffer is eight bytes larger than the content, so a stream that returns too much is
    // caught by the comparison as well as one that returns too little.
    std::string back(content.size() + 8, '\0');
    ULONG read = 0;
    if (FAILED(hr = stream->Read(back.data(), static_cast<ULONG>(back.size()), &read))) return hr;
    back.resize(read);
    if (back != content) return call.Raise("Read back differs.");
    STATSTG stat{};
    if (FAILED(hr = stream->Stat(&stat, STATFLAG_DEFAULT))) return hr;
    // STATFLAG_DEFAULT makes Stat allocate the name. It is compared first and then freed, before
    // either way out of the method.
    const bool named = stat.pwcsName && std::u16string_view(stat.pwcsName) == u"Contents";
    platform::CoTaskMemFree(stat.pwcsName);
    if (!named) return call.Raise("Stream name lost.");
    call.Result() = Variant::Long(static_cast<LONG>(stat.cbSize.QuadPart));
    return stream->Commit(0);
  }
  // The reference from Create passes to the result variant, so it is not released here.
  HRESULT Child(DispatchCall& call) {
    IDispatch* child = nullptr;
    HRESULT hr = TestObject::Create<IDispatch>(&child);
    if (FAILED(hr)) return hr;
    call.Result().vt = VT_DISPATCH;
    call.Result().pdispVal = child;
    return S_OK;
  }
  // Calls into the client while the client is still waiting for this call to return, so the client
  // must be able to serve the nested call. A failure of the sink is passed on unchanged.
  HRESULT CallBack(DispatchCall& call) {
    platform::DispatchDriver sink;
    sink.AttachDispatch(call.Dispatch(0), false);
    Variant told;
    HRESULT hr = sink.CallWithResult(1, &told, call.String(1));
    if (FAILED(hr)) return hr;
    call.Result() = Variant::String(platform::Utf8FromBstr(told.bstrVal) + "!");
    return S_OK;
  }
  // _exit runs no destructors or exit handlers, so the process ends without revoking the class or
  // answering the call.
  HRESULT Crash(DispatchCall&) { ::_exit(3); }
  HRESULT Sleep(DispatchCall& call) {
    std::this_thread::sleep_for(std::chrono::milliseconds(call.Long(0)));
    return S_OK;
  }
  HRESULT Same(DispatchCall& call) {
    call.Result() =
        Variant::Bool(platform::SameObject(call.Dispatch(0), static_cast<IDispatch*>(this)));
    return S_OK;
  }
  // Both arguments refer to the caller's variables: 21 and "a" become 42 and "a+". The longer text
  // is built before the old BSTR is freed, because it is read from it.
  HRESULT Twice(DispatchCall& call) {
    *call.Arg(0).plVal *= 2;
    BSTR* text = call.Arg(1).pbstrVal;
    const std::string grown = platform::Utf8FromBstr(*text) + "+";
    platform::SysFreeString(*text);
    *text = platform::SysAllocStringUtf8(grown);
    return S_OK;
  }
  HRESULT Fail(DispatchCall& call) { return call.Raise("Server says no.", E_ACCESSDENIED); }
  HRESULT GetName(DispatchCall& call) {
    call.Result() = Variant::String(std::u16string_view(name_));
    return S_OK;
  }
  HRESULT PutName(DispatchCall& call) {
    name_ = platform::BstrView(call.String(0));
    return S_OK;
  }

  // The table is static, so the returned span stays valid. Name has two rows with one DISPID, told
  // apart by their kind, get or put.
  static std::span<const platform::DispatchMember<TestObject>> DispatchMembers() {
    using K = platform::DispatchKind;
    static constexpr platform::DispatchMember<TestObject> kMembers[] = {
        {kEcho, u"Echo", K::kMethod, {VT_BSTR, VT_VARIANT}, VT_BSTR, &TestObject::Echo},
        {kProcessId, u"ProcessId", K::kPropertyGet, {}, VT_I4, &TestObject::ProcessId},
        {kSaveTo, u"SaveTo", K::kMethod, {VT_UNKNOWN, VT_BSTR}, VT_I4, &TestObject::SaveTo},
        {kChild, u"Child", K::kPropertyGet, {}, VT_DISPATCH, &TestObject::Child},
        {kCallBack,
         u"CallBack",
         K::kMethod,
         {VT_DISPATCH, VT_BSTR},
         VT_BSTR,
         &TestObject::CallBack},
        {kCrash, u"Crash", K::kMethod, {}, VT_EMPTY, &TestObject::Crash},
        {kSleep, u"Sleep", K::kMethod, {VT_I4}, VT_EMPTY, &TestObject::Sleep},
        {kSame, u"Same", K::kMethod, {VT_DISPATCH}, VT_BOOL, &TestObject::Same},
        {kTwice,
         u"Twice",
         K::kMethod,
         {VT_BYREF | VT_I4, VT_BYREF | VT_BSTR},
         VT_EMPTY,
         &TestObject::Twice},
        {kFail, u"Fail", K::kMethod, {}, VT_EMPTY, &TestObject::Fail},
        {kName, u"Name", K::kPropertyGet, {}, VT_BSTR, &TestObject::GetName},
        {kName, u"Name", K::kPropertyPut, {VT_BSTR}, VT_EMPTY, &TestObject::PutName},
    };
    return kMembers;
  }

 private:
  std::u16string name_;
  std::string published_;
};

}  // namespace

QDW_MARSHAL_INTERFACE(IQdwTestCustom);

int main(int argc, char** argv) {
  bool embedding = false;
  for (int i = 1; i < argc; ++i)
    embedding |= std::strcmp(argv[i], "-Embedding") == 0 || std::strcmp(argv[i], "/Embedding") == 0;
  // COM passes the switch when it starts a server; without it the program has no client to serve
  // and exits.
  if (!embedding) return 2;
  const char* mode = std::getenv("QDW_TEST_SERVER_MODE");
  const std::string how = mode ? mode : "";
  // The process stays alive but offers no class, which leaves the client waiting. The sleep is
  // limited so that the process ends by itself.
  if (how == "never-register") {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  }
  // Both settings must be in place before CoRegisterClassObject, after which a client can arrive.
  if (how == "refuse-peer") platform::SetPeerUserCheck([](std::uint32_t) { return false; });
  g_refuseCreate = how == "refuse-create";

  platform::CoInitialize(nullptr);
  IClassFactory* factory = nullptr;
  if (FAILED(platform::ClassFactory<TestObject>::Create(&factory))) return 4;
  DWORD cookie = 0;
  if (FAILED(platform::CoRegisterClassObject(CLSID_QdwTestServer, factory, CLSCTX_LOCAL_SERVER,
                                   REGCLS_SINGLEUSE, &cookie)))
    return 5;
  // The registration keeps its own reference to the factory until it is revoked.
  factory->Release();
  MSG msg;
  // Calls from clients are served from this loop; it ends when a quit message makes GetMessage
  // return 0.
  while (platform::GetMessage(&msg, nullptr, 0, 0)) {
    platform::TranslateMessage(&msg);
    platform::DispatchMessage(&msg);
  }
  platform::CoRevokeClassObject(cookie);
  platform::CoUninitialize();
  return 0;
}
