// Objects in another process: activation of a local server by CLSID and ProgID, calls with
// strings, variants and interfaces both ways, callbacks, a server that dies or hangs, the
// checks on the socket folder and the peer, and the server's end after its last object, also
// when that object's creation failed.
#include "platform/local_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "channel.h"
#include "platform/com_object.h"
#include "platform/dispatch.h"
#include "platform/marshal.h"
#include "platform/messages.h"
#include "platform/registrar.h"
#include "platform/storage.h"
#include "platform/system.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/test_objects.h"

namespace {

namespace fs = std::filesystem;
using platform::Variant;

// An in-memory stream and a storage that makes them: the client's side of a callback.
class MemoryStream final : public platform::ComObject<MemoryStream, IStream> {
 public:
  std::string data;
  // May lie past the end of data, since Seek sets no upper limit and SetSize can shrink the data
  // beneath it.
  std::size_t at = 0;
  // Lets the test see that a Commit made in the server process arrived here.
  int commits = 0;
  std::u16string name = u"Contents";

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
    // The position is limited to the size before the subtraction, so the unsigned result cannot
    // wrap: position 10 in 3 bytes gives 3 - 3 = 0. At the end fewer bytes than asked for are
    // returned, still with S_OK.
    const std::size_t n = std::min<std::size_t>(size, data.size() - std::min(at, data.size()));
    std::memcpy(buffer, data.data() + at, n);
    at += n;
    if (read) *read = static_cast<ULONG>(n);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* written) override {
    // Grows the data but does not cut it: writing 3 bytes at 4 into 10 leaves 10, writing them at
    // 9 makes 12. A gap left by seeking past the end is filled with zeros.
    if (data.size() < at + size) data.resize(at + size);
    std::memcpy(data.data() + at, buffer, size);
    at += size;
    if (written) *written = size;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* position) override {
    // An origin that is neither the start nor the current position counts from the end.
    const long long base = origin == STREAM_SEEK_SET   ? 0
                           : origin == STREAM_SEEK_CUR ? static_cast<long long>(at)
                                                       : static_cast<long long>(data.size());
    // Checked before the position is changed, so a refused seek leaves it where it was.
    if (base + move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
    at = static_cast<std::size_t>(base + move.QuadPart);
    if (position) position->QuadPart = at;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    data.resize(size.QuadPart);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override {
    ++commits;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = data.size();
    // The name is task memory that passes to the caller. With STATFLAG_NONAME there is nothing to
    // free.
    if (!(flags & STATFLAG_NONAME)) stat->pwcsName = platform::TaskMemWideCopy(name);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }
};

class MemoryStorage final : public platform::ComObject<MemoryStorage, IStorage> {
 public:
  // Keeps the stream alive after the server has released it, so the test can look at the bytes.
  ComPtr<MemoryStream> stream;
  HRESULT STDMETHODCALLTYPE CreateStream(const WCHAR* name, DWORD, DWORD, DWORD,
                                         IStream** out) override {
    // Other names are refused, which also checks that the text crossed the process boundary
    // intact.
    if (!name || std::u16string_view(name) != u"Contents") return STG_E_INVALIDPARAMETER;
    // This reference stays with the storage; the AddRef below gives the caller one of its own.
    if (FAILED(MemoryStream::Instantiate(nullptr, platform::IidOf<IStream>(), stream.PutVoid())))
      return E_FAIL;
    *out = stream.Get();
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenStream(const WCHAR*, void*, DWORD, DWORD, IStream**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateStorage(const WCHAR*, DWORD, DWORD, DWORD, IStorage**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OpenStorage(const WCHAR*, IStorage*, DWORD, SNB, DWORD,
                                        IStorage**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CopyTo(DWORD, const IID*, SNB, IStorage*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveElementTo(const WCHAR*, IStorage*, const WCHAR*, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnumElements(DWORD, void*, DWORD, IEnumSTATSTG**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DestroyElement(const WCHAR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RenameElement(const WCHAR*, const WCHAR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetElementTimes(const WCHAR*, const FILETIME*, const FILETIME*,
                                            const FILETIME*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetClass(REFCLSID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStateBits(DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
};

// The container's event sink: method 1 takes a text, calls the server back while it is
// being called, and answers.
class Sink final : public platform::ComObject<Sink, platform::DispatchImpl<Sink>> {
 public:
  std::vector<std::string> told;
  // Borrowed without a reference: the test holds the object for as long as the sink is called.
  // When null, the sink answers without calling back.
  IDispatch* server = nullptr;
  // With "ping" and a server set, the nested echo returns "nested|7|3" and the answer becomes "got
  // ping and nested|7|3". Without a server it stays "got ping".
  HRESULT Told(platform::DispatchCall& call) {
    told.push_back(platform::Utf8FromBstr(call.String(0)));
    std::string answer = "got " + told.back();
    if (server) {
      platform::DispatchDriver back;
      // The false leaves the reference with its holder: the driver must not release an object it
      // merely borrows.
      back.AttachDispatch(server, false);
      Variant echoed;
      if (FAILED(back.CallWithResult(kEcho, &echoed, u"nested", 7))) return E_FAIL;
      answer += " and " + platform::Utf8FromBstr(echoed.bstrVal);
    }
    call.Result() = Variant::String(answer);
    return S_OK;
  }
  static std::span<const platform::DispatchMember<Sink>> DispatchMembers() {
    // Static because the returned span points into the table, which has to outlive the call. The
    // id 1 is the method the test server invokes on a sink.
    static constexpr platform::DispatchMember<Sink> kMembers[] = {
        {1, u"Told", platform::DispatchKind::kMethod, {VT_BSTR}, VT_BSTR, &Sink::Told}};
    return kMembers;
  }
};

// Calls a method by its position in the function table, as a caller compiled elsewhere would:
// slots 0 to 2 are IUnknown's, so an interface's own methods start at 3. The signature is deduced
// from the arguments and not checked against the method, so callers must pass exactly the right
// types, hence their casts.
template <class... Args>
HRESULT CallSlot(IUnknown* object, int slot, Args... args) {
  using Fn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, Args...);
  // The first word of a COM object points to its function table; the object itself goes in as the
  // first argument.
  return reinterpret_cast<Fn>((*reinterpret_cast<void***>(object))[slot])(object, args...);
}

// A process that has ended (gone, or a zombie not yet reaped by its parent).
bool Ended(LONG pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The state letter follows the program name in parentheses. The name may itself contain one, so
  // the last is used: in "12 (a) b) Z 1" the letter is two places after it.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool EndsWithin(LONG pid, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (Ended(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One more look, for a process that ended during the last sleep.
  return Ended(pid);
}

// Gives each test a private runtime folder and registers the test server, so that activation
// starts the real program. Tests steer that program through QDW_TEST_SERVER_MODE in the
// environment it inherits.
class LocalServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(base_.empty());
    ::setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
    // The limits apply to the whole process, so a short one left by another test must not reach
    // this one.
    platform::SetComTimeouts(0, 0);
    const std::u16string server = platform::Widen(QDW_TEST_LOCAL_SERVER);
    // Takes the place of %SERVER% in the script. Activation follows the chain written there:
    // ProgID to CLSID, CLSID to LocalServer32, and from there to the program. The CLSID must match
    // the one in test_objects.h.
    const platform::RegistryReplacement replacements[] = {{u"SERVER", server.c_str()}};
    ASSERT_EQ(platform::RunRegistryScript(uR"(HKCR
{
  QdwTest.LocalServer = s 'Test server' { CLSID = s '{5E1A7C3B-9D42-4F0B-A6E8-1C2D3E4F5A6B}' }
  NoRemove CLSID
  {
    ForceRemove {5E1A7C3B-9D42-4F0B-A6E8-1C2D3E4F5A6B} = s 'Test server' { LocalServer32 = s '%SERVER%' }
  }
})",
                                          replacements, 1, true),
              S_OK);
  }
  // The mode is removed as well, since a server started by a later test would otherwise inherit
  // it.
  void TearDown() override {
    ::unsetenv("QDW_TEST_SERVER_MODE");
    platform::SetComTimeouts(0, 0);
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
  // the result is null, which callers have to check.
  static ComPtr<IDispatch> Create() {
    ComPtr<IDispatch> object;
    EXPECT_EQ(platform::CoCreateInstance(CLSID_QdwTestServer, nullptr, CLSCTX_LOCAL_SERVER,
                               platform::IidOf<IDispatch>(), object.PutVoid()),
              S_OK);
    return object;
  }
  static LONG ProcessIdOf(IDispatch* object) {
    platform::DispatchDriver d;
    d.AttachDispatch(object, false);
    Variant pid;
    EXPECT_EQ(d.GetProperty(kProcessId, VT_I4, &pid), S_OK);
    return pid.lVal;
  }

  // Must be declared before base_, which refers to the path inside it.
  platform::testing::TempFolder folder_{"qdw-local"};
  const fs::path& base_ = folder_.Path();
};

TEST_F(LocalServerTest, CreatedByProgIdCallsCarryStringsVariantsAndExceptions) {
  CLSID clsid{};
  ASSERT_EQ(platform::CLSIDFromProgID(kQdwTestServerProgId, &clsid), S_OK);
  platform::DispatchDriver server;
  ASSERT_EQ(server.CreateDispatch(kQdwTestServerProgId), S_OK);
  // A different process id shows that the object really lives in the server and was not created
  // here.
  EXPECT_NE(ProcessIdOf(server.Get()), static_cast<LONG>(::getpid()));

  struct Case {
    Variant value;
    std::string expected;
  };
  // The last field is the variant's type number as the server saw it, for example 3 for a Long and
  // 8 for a string. "x\xc3\xa9" is the UTF-8 form of the text sent below. One literal is split
  // because a "b" directly after \xbc would be read as another hex digit.
  const Case cases[] = {
      {Variant::Long(-5), "x\xc3\xa9|-5|3"},
      {Variant::Short(7), "x\xc3\xa9|7|2"},
      {Variant::String(u"a\u00fcb"),
       "x\xc3\xa9|a\xc3\xbc"
       "b|8"},
      {Variant::Bool(true), "x\xc3\xa9|True|11"},
      {Variant::Double(2.5), "x\xc3\xa9|2.5|5"},
      {Variant(), "x\xc3\xa9||0"},
      {Variant::Error(DISP_E_PARAMNOTFOUND), "x\xc3\xa9|?|10"},
  };
  for (const Case& c : cases) {
    Variant result;
    ASSERT_EQ(server.CallWithResult(kEcho, &result, u"x\u00e9", c.value), S_OK);
    EXPECT_EQ(platform::Utf8FromBstr(result.bstrVal), c.expected);
  }

  // Names are matched without regard to case.
  LPOLESTR name = const_cast<LPOLESTR>(u"eCHo");
  DISPID id = 0;
  EXPECT_EQ(server.Get()->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, kEcho);

  // The call itself reports just that an exception was raised; the server's text and its own code
  // travel beside it and are read from the driver.
  EXPECT_EQ(server.Call(kFail), DISP_E_EXCEPTION);
  EXPECT_EQ(server.LastDescription(), "Server says no.");
  EXPECT_EQ(server.LastScode(), E_ACCESSDENIED);
  // The method wants a number and "soon" cannot be converted to one. The error comes with the
  // index of the offending argument, here 0.
  EXPECT_EQ(server.Call(kSleep, u"soon"), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(server.LastArgError(), 0u);
  // The method takes two arguments, so a single one is refused.
  EXPECT_EQ(server.Call(kEcho, u"one"), DISP_E_BADPARAMCOUNT);

  EXPECT_EQ(server.SetProperty(kName, u"drawing"), S_OK);
  Variant got;
  ASSERT_EQ(server.GetProperty(kName, VT_BSTR, &got), S_OK);
  EXPECT_EQ(platform::BstrView(got.bstrVal), u"drawing");

  // References are written back into the caller's variables.
  LONG number = 21;
  BSTR text = platform::SysAllocString(u"grow");
  // Plain VARIANTs that point at number and text and own neither. The server cannot reach these
  // addresses, so the new values have to come back with the reply and be stored through the
  // pointers.
  VARIANT refs[2];
  platform::VariantInit(&refs[0]);
  platform::VariantInit(&refs[1]);
  refs[0].vt = VT_BYREF | VT_I4;
  refs[0].plVal = &number;
  refs[1].vt = VT_BYREF | VT_BSTR;
  refs[1].pbstrVal = &text;
  EXPECT_EQ(server.Call(kTwice, refs[0], refs[1]), S_OK);
  EXPECT_EQ(number, 42);
  EXPECT_EQ(platform::BstrView(text), u"grow+");
  // Frees what the variable holds now, which is the text that came back and not necessarily the
  // string allocated above.
  platform::SysFreeString(text);
}

TEST_F(LocalServerTest, InterfacesTravelBothWaysAndTheServerCallsBack) {
  ComPtr<IDispatch> object = Create();
  ASSERT_TRUE(object);
  platform::DispatchDriver server;
  server.AttachDispatch(object.Get(), false);

  // The server writes into, and reads back from, a stream the client makes on request.
  ComPtr<MemoryStorage> storage;
  ASSERT_EQ(MemoryStorage::Instantiate(nullptr, platform::IidOf<IStorage>(), storage.PutVoid()),
            S_OK);
  Variant size;
  // Passed as a bare IUnknown, so the server has to ask this process for the storage interface
  // before it can create the stream.
  ASSERT_EQ(server.CallWithResult(kSaveTo, &size, static_cast<IUnknown*>(storage.Get()),
                                  u"drawing bytes"),
            S_OK)
      << server.LastDescription();
  // "drawing bytes" has 13 characters and is stored as one byte each.
  EXPECT_EQ(size.lVal, 13);
  ASSERT_TRUE(storage->stream);
  EXPECT_EQ(storage->stream->data, "drawing bytes");
  EXPECT_EQ(storage->stream->commits, 1);

  // A callback that itself calls the server again while the server waits for it.
  ComPtr<Sink> sink;
  ASSERT_EQ(Sink::Instantiate(nullptr, platform::IidOf<IDispatch>(), sink.PutVoid()), S_OK);
  // The sink borrows the pointer; object outlives the call below.
  sink->server = object.Get();
  Variant answer;
  // Both sides serve calls while they wait: this process runs the sink's method during its own
  // call, and the server answers the nested echo during the callback. If either one merely blocked
  // until its reply came, the two would wait for each other.
  ASSERT_EQ(server.CallWithResult(kCallBack, &answer, static_cast<IDispatch*>(sink.Get()), u"ping"),
            S_OK);
  // The sink's answer with the "!" that the server appends.
  EXPECT_EQ(platform::Utf8FromBstr(answer.bstrVal), "got ping and nested|7|3!");
  EXPECT_EQ(sink->told, std::vector<std::string>{"ping"});

  // An object handed out by the server, and the server's own object going home.
  Variant child;
  ASSERT_EQ(server.GetProperty(kChild, VT_DISPATCH, &child), S_OK);
  ASSERT_NE(child.pdispVal, nullptr);
  EXPECT_EQ(ProcessIdOf(child.pdispVal), ProcessIdOf(object.Get()));
  Variant same;
  // The proxy sent back must arrive as the server's own object and not as a wrapper around it, or
  // the comparison inside the server would fail.
  ASSERT_EQ(server.CallWithResult(kSame, &same, object.Get()), S_OK);
  EXPECT_EQ(same.boolVal, VARIANT_TRUE);
  ASSERT_EQ(server.CallWithResult(kSame, &same, child.pdispVal), S_OK);
  EXPECT_EQ(same.boolVal, VARIANT_FALSE);

  // One identity per remote object; an interface the object lacks is refused.
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(object->QueryInterface(platform::IidOf<IUnknown>(), a.PutVoid()), S_OK);
  ASSERT_EQ(child.pdispVal->QueryInterface(platform::IidOf<IUnknown>(), b.PutVoid()), S_OK);
  EXPECT_NE(a.Get(), b.Get());
  // COM compares objects by their IUnknown pointers, so asking one object through different
  // interfaces must lead to the same identity.
  EXPECT_TRUE(platform::SameObject(a.Get(), object.Get()));
  ComPtr<IStream> none;
  EXPECT_EQ(object->QueryInterface(platform::IidOf<IStream>(), none.PutVoid()), E_NOINTERFACE);
}

TEST_F(LocalServerTest, ProxiesAndStreamsKeepTheComLayout) {
  // Goes through the function tables by slot number, so a proxy or stream whose methods stood in a
  // different order would fail here even though ordinary C++ calls still worked.
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(platform::CoGetClassObject(CLSID_QdwTestServer, CLSCTX_LOCAL_SERVER, nullptr,
                             platform::IidOf<IClassFactory>(), factory.PutVoid()),
            S_OK);
  ComPtr<IDispatch> object;
  ASSERT_EQ(CallSlot(factory.Get(), 3, static_cast<IUnknown*>(nullptr),
                     &platform::IidOf<IDispatch>(), object.PutVoid()),
            S_OK);  // IClassFactory::CreateInstance
  LPOLESTR name = const_cast<LPOLESTR>(u"ProcessId");
  DISPID id = 0;
  // IDispatch adds GetTypeInfoCount at 3 and GetTypeInfo at 4, which puts this method at 5 and
  // Invoke at 6.
  ASSERT_EQ(CallSlot(object.Get(), 5, &GUID_NULL, &name, 1u, LCID{0}, &id), S_OK);  // GetIDsOfNames
  EXPECT_EQ(id, kProcessId);
  Variant result;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The exception and argument error pointers are optional, so the proxy has to accept null for
  // both.
  ASSERT_EQ(CallSlot(object.Get(), 6, id, &GUID_NULL, LCID{0}, WORD{DISPATCH_PROPERTYGET}, &none,
                     static_cast<VARIANT*>(&result), static_cast<EXCEPINFO*>(nullptr),
                     static_cast<UINT*>(nullptr)),
            S_OK);  // Invoke
  EXPECT_EQ(result.vt, VT_I4);

  // IStream: ISequentialStream's Read 3 and Write 4, then Seek 5 ... Stat 12.
  ComPtr<MemoryStream> stream;
  ASSERT_EQ(MemoryStream::Instantiate(nullptr, platform::IidOf<IStream>(), stream.PutVoid()), S_OK);
  ULONG n = 0;
  ASSERT_EQ(CallSlot(static_cast<IStream*>(stream.Get()), 4, static_cast<const void*>("abc"),
                     ULONG{3}, &n),
            S_OK);
  LARGE_INTEGER zero{};
  // The write left the position at 3; without going back to the start the read below would find
  // nothing.
  ASSERT_EQ(CallSlot(static_cast<IStream*>(stream.Get()), 5, zero, DWORD{STREAM_SEEK_SET},
                     static_cast<ULARGE_INTEGER*>(nullptr)),
            S_OK);
  // One byte more than is read, zeroed, so that the three bytes end as a C string.
  char back[4] = {};
  ASSERT_EQ(
      CallSlot(static_cast<IStream*>(stream.Get()), 3, static_cast<void*>(back), ULONG{3}, &n),
      S_OK);
  EXPECT_STREQ(back, "abc");
  STATSTG stat{};
  ASSERT_EQ(CallSlot(static_cast<IStream*>(stream.Get()), 12, &stat, DWORD{STATFLAG_NONAME}), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 3u);
}

TEST_F(LocalServerTest, OneProcessPerObjectEachEndingAfterItsLastRelease) {
  // Two activations of the same class, which must not share a server process.
  ComPtr<IDispatch> first = Create(), second = Create();
  ASSERT_TRUE(first && second);
  const LONG a = ProcessIdOf(first.Get()), b = ProcessIdOf(second.Get());
  EXPECT_NE(a, b);
  Variant child;
  {
    // The block limits the driver's life to this one call, so that child is what keeps the first
    // server running after first is released.
    platform::DispatchDriver d;
    d.AttachDispatch(first.Get(), false);
    ASSERT_EQ(d.GetProperty(kChild, VT_DISPATCH, &child), S_OK);
  }
  first.Reset();
  // Staying alive is nothing one can poll for, so the server is given time in which it could have
  // ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(Ended(a));  // the child object still holds the first server
  // Assigning an empty variant releases the child, the last object of the first server. The second
  // server has to be unaffected.
  child = Variant();
  EXPECT_TRUE(EndsWithin(a, std::chrono::seconds(20)));
  EXPECT_FALSE(Ended(b));
  second.Reset();
  EXPECT_TRUE(EndsWithin(b, std::chrono::seconds(20)));
}

TEST_F(LocalServerTest, AServerThatDiesOrHangsFailsTheCallInsteadOfTheCaller) {
  ComPtr<IDispatch> dying = Create();
  ASSERT_TRUE(dying);
  platform::DispatchDriver d;
  d.AttachDispatch(dying.Get(), false);
  // The process ends during the call and no reply comes. The waiting caller gets an error, and
  // later calls on the same object get it too.
  EXPECT_EQ(d.Call(kCrash), RPC_E_DISCONNECTED);
  EXPECT_EQ(d.Call(kEcho, u"after", 1), RPC_E_DISCONNECTED);
  ComPtr<IUnknown> unknown;
  // The proxy has to ask the server about this interface, so the answer is the lost connection and
  // not E_NOINTERFACE.
  EXPECT_EQ(dying->QueryInterface(platform::IidOf<IStream>(), unknown.PutVoid()),
            RPC_E_DISCONNECTED);

  ComPtr<IDispatch> hanging = Create();
  ASSERT_TRUE(hanging);
  // Fetched while the server still answers; after the timeout it could no longer be asked.
  const LONG pid = ProcessIdOf(hanging.Get());
  // The first value limits a call, here to 300 ms; the second limits activation and is left at 0.
  platform::SetComTimeouts(300, 0);
  d.AttachDispatch(hanging.Get(), false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(d.Call(kSleep, 3000), RPC_E_TIMEOUT);
  // 2500 ms lies between the 300 ms limit and the 3000 ms sleep, so passing shows that the caller
  // did not wait for the server to wake.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  // A call that timed out gives up the whole connection, so a late reply cannot be taken for the
  // answer to a later call.
  EXPECT_EQ(d.Call(kEcho, u"after", 1), RPC_E_DISCONNECTED);
  // Its client gone, the server ends once it wakes.
  EXPECT_TRUE(EndsWithin(pid, std::chrono::seconds(20)));
}

TEST_F(LocalServerTest, AFailedCreationIsReportedThoughTheServerEndsWithIt) {
  // The server's only object goes with the failure, and the server right after its answer:
  // each activation still reports the failure, however late this side reads.
  ::setenv("QDW_TEST_SERVER_MODE", "refuse-create", 1);
  // Whether the answer and the server's end arrive together depends on timing, so one success
  // would prove little. A lost answer would show as a disconnection instead of E_ACCESSDENIED.
  for (int i = 0; i < 20; ++i) {
    ComPtr<IDispatch> object;
    ASSERT_EQ(platform::CoCreateInstance(CLSID_QdwTestServer, nullptr, CLSCTX_LOCAL_SERVER,
                                         platform::IidOf<IDispatch>(), object.PutVoid()),
              E_ACCESSDENIED)
        << "activation " << i;
    EXPECT_FALSE(object);
  }
}

TEST_F(LocalServerTest, ActivationIsBoundedAndOnlyTheSameUserMeets) {
  ComPtr<IDispatch> object;
  // A class that is not registered fails at the lookup, before a process is started.
  const CLSID unknown = platform::Guid("{00000000-1111-2222-3333-444444444444}");
  EXPECT_EQ(platform::CoCreateInstance(unknown, nullptr, CLSCTX_LOCAL_SERVER, platform::IidOf<IDispatch>(),
                             object.PutVoid()),
            REGDB_E_CLASSNOTREG);

  ::setenv("QDW_TEST_SERVER_MODE", "never-register", 1);
  // The second value limits how long activation waits for the server to register its class, here
  // 500 ms. The ten seconds checked below leave room for a slow machine.
  platform::SetComTimeouts(0, 500);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::CoCreateInstance(CLSID_QdwTestServer, nullptr, CLSCTX_LOCAL_SERVER,
                             platform::IidOf<IDispatch>(), object.PutVoid()),
            CO_E_SERVER_EXEC_FAILURE);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  platform::SetComTimeouts(0, 0);

  ::setenv("QDW_TEST_SERVER_MODE", "refuse-peer", 1);  // the server refuses this client
  // The refusal happens in the server, so this side just sees that activation fails; the exact
  // code is left open.
  EXPECT_TRUE(FAILED(platform::CoCreateInstance(CLSID_QdwTestServer, nullptr, CLSCTX_LOCAL_SERVER,
                                      platform::IidOf<IDispatch>(), object.PutVoid())));
  ::unsetenv("QDW_TEST_SERVER_MODE");

  // This client refuses a server of another user.
  std::vector<std::uint32_t> seen;
  // The check returns whether a user id is accepted. Expecting the own id plus one makes the
  // server, which runs as this user, look like a stranger.
  auto previous = platform::SetPeerUserCheck([&](std::uint32_t uid) {
    seen.push_back(uid);
    return uid == ::geteuid() + 1;  // as if this process ran as another user
  });
  EXPECT_EQ(platform::CoCreateInstance(CLSID_QdwTestServer, nullptr, CLSCTX_LOCAL_SERVER,
                             platform::IidOf<IDispatch>(), object.PutVoid()),
            E_ACCESSDENIED);
  // Put back before seen goes out of scope, because the lambda refers to it.
  platform::SetPeerUserCheck(std::move(previous));
  // One entry: the peer was checked once, and the id was that of the server's process.
  EXPECT_EQ(seen, std::vector<std::uint32_t>{::geteuid()});

  // A socket folder others can enter, or a link in its place, is not used.
  const fs::path folder = base_ / "qdw-com";
  // Earlier activations may already have made the folder, which create_directories accepts. The
  // mode is then widened to 0755 so that other users can enter it.
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(platform::CoCreateInstance(CLSID_QdwTestServer, nullptr, CLSCTX_LOCAL_SERVER,
                             platform::IidOf<IDispatch>(), object.PutVoid()),
            E_ACCESSDENIED);
  fs::remove(folder);
  // The link's target has the strict mode 0700, so being a link is the one reason left to refuse
  // it.
  fs::create_directories(base_ / "elsewhere");
  ::chmod((base_ / "elsewhere").c_str(), 0700);
  fs::create_directory_symlink(base_ / "elsewhere", folder);
  EXPECT_EQ(platform::CoCreateInstance(CLSID_QdwTestServer, nullptr, CLSCTX_LOCAL_SERVER,
                             platform::IidOf<IDispatch>(), object.PutVoid()),
            E_ACCESSDENIED);
  // Removes the link and not the folder it points to. Activation then has to make the folder anew.
  fs::remove(folder);
  EXPECT_TRUE(Create());  // and with a sound folder it works
}

TEST_F(LocalServerTest, ACustomInterfaceDeclaredPerMethodCrossesWithStructsAndObjects) {
  ComPtr<IDispatch> object = Create();
  ASSERT_TRUE(object);
  ComPtr<IQdwTestCustom> custom = object.As<IQdwTestCustom>();  // asked of the server
  ASSERT_TRUE(custom);

  TestSize size{};
  // The rectangle travels by value and the size comes back through the pointer: 330 - 10 = 320 and
  // 249 - 20 = 229.
  ASSERT_EQ(custom->Measure(TestRect{10, 20, 330, 249}, &size), S_OK);
  EXPECT_EQ(size.cx, 320);
  EXPECT_EQ(size.cy, 229);

  BSTR copy = platform::SysAllocString(u"C:\\Temp\\Plan.DWG"),
       output = platform::SysAllocString(u"Plan.qDRW");
  // The server records the arguments joined by commas, and GetName returns them below. The two
  // null strings show up there as empty fields.
  EXPECT_EQ(custom->Publish(copy, output, nullptr, nullptr, 1, 1), S_OK);
  BSTR published = nullptr;
  ASSERT_EQ(CallSlot(custom.Get(), 7, &published),
            S_OK);  // GetName, the first slot after IDispatch's
  EXPECT_EQ(platform::Utf8FromBstr(published), "C:\\Temp\\Plan.DWG,Plan.qDRW,,,1,1");
  // The returned string belongs to the caller.
  platform::SysFreeString(published);
  BSTR fail = platform::SysAllocString(u"fail");
  // A method of a custom interface hands back its own result code, with no exception record as in
  // a dispatch call.
  EXPECT_EQ(custom->Publish(fail, output, nullptr, nullptr, 1, 1), E_FAIL);
  for (BSTR s : {copy, output, fail}) platform::SysFreeString(s);

  // The server hands the client's own object back: the client gets it, not a proxy of a proxy.
  ComPtr<MemoryStream> stream;
  ASSERT_EQ(MemoryStream::Instantiate(nullptr, platform::IidOf<IStream>(), stream.PutVoid()), S_OK);
  ComPtr<IStream> back;
  ASSERT_EQ(
      custom->Open(static_cast<IStream*>(stream.Get()), platform::IidOf<IStream>(), back.PutVoid()),
      S_OK);
  // Equal pointers show that the reference was resolved to the local object when it came home.
  EXPECT_EQ(back.Get(), static_cast<IStream*>(stream.Get()));
  ComPtr<IStorage> none;
  // The stream does not offer the storage interface. The refusal has to leave the out pointer
  // null.
  EXPECT_EQ(custom->Open(static_cast<IStream*>(stream.Get()), platform::IidOf<IStorage>(),
                         none.PutVoid()),
            E_NOINTERFACE);
  EXPECT_FALSE(none);
}

// A frame written by hand: its length (the type byte and the body unless given), type, body.
std::vector<char> Frame(std::uint8_t type, const std::vector<char>& body,
                        std::uint32_t length = 0) {
  // Room for the length, which is filled in once it is known.
  std::vector<char> out(4);
  // For a body of 32 bytes the length is 33. A value given by the caller is written unchanged, so
  // a frame can claim more than it carries.
  length = length ? length : static_cast<std::uint32_t>(body.size() + 1);
  std::memcpy(out.data(), &length, 4);
  out.push_back(static_cast<char>(type));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Appends the raw bytes of the values in order, with no padding between them. The argument types
// therefore decide the layout, which is why callers spell them out, as in std::uint32_t{1}.
template <class... T>
std::vector<char> Fields(const T&... values) {
  std::vector<char> out;
  (out.insert(out.end(), reinterpret_cast<const char*>(&values),
              reinterpret_cast<const char*>(&values) + sizeof values),
   ...);
  return out;
}

// A client's connection whose other side's frames the test writes by hand into peer_, as a
// faulty or hostile peer would.
class Channel : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    peer_ = fds[1];
    // The connection works on one end of the pair, and the test keeps the other in peer_. That is
    // why TearDown closes peer_ alone.
    connection_ =
        platform::detail::Connection::Open(fds[0], platform::detail::Connection::Role::kClient);
  }
  void TearDown() override { ::close(peer_); }
  void Put(const std::vector<char>& frame) {
    // Nobody is reading yet, so this relies on the frames being small enough for the socket's
    // buffer.
    ASSERT_EQ(::write(peer_, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  }

  int peer_ = -1;
  std::shared_ptr<platform::detail::Connection> connection_;
};

TEST_F(Channel, UnknownObjectsAreRefusedAndMalformedFramesCloseTheConnection) {
  // The connection handles incoming frames while messages are pumped, so one PeekMessage lets it
  // read what the test has written. Whether a message was returned does not matter.
  auto pump = [] {
    MSG msg;
    platform::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE);
  };

  // A call on an object that was never handed out.
  std::vector<char> call(4 + 8 + 16 + 4, 0);
  call[0] = 7;   // call id
  call[4] = 99;  // object
  std::memcpy(call.data() + 12, &platform::IidOf<IDispatch>(), 16);
  Put(Frame(1, call));
  pump();
  char reply[14] = {};
  // Four bytes of length, the type at 4, the call id at 5, the result at 9 and one more byte.
  ASSERT_EQ(::read(peer_, reply, sizeof reply), 14);
  std::uint32_t id;
  HRESULT hr;
  std::memcpy(&id, reply + 5, 4);
  std::memcpy(&hr, reply + 9, 4);
  EXPECT_EQ(reply[4], 2);  // a reply
  EXPECT_EQ(id, 7u);
  EXPECT_EQ(hr, CO_E_OBJNOTCONNECTED);
  // An unknown object fails just that call; the connection stays usable, unlike after the
  // malformed frame below.
  EXPECT_FALSE(connection_->Broken());

  // A frame that claims more than any message may carry ends the connection.
  Put(Frame(1, {}, 0xFFFFFFF0u));
  pump();
  EXPECT_TRUE(connection_->Broken());
  // A read of 0 bytes is the end of the stream: the connection closed its socket as well as
  // marking itself broken.
  EXPECT_EQ(::read(peer_, reply, sizeof reply), 0);  // closed
}

// A server whose last object goes asks itself to quit, so its answer and the end of its
// stream may reach the client together, when the client was slow to read: the answer still
// goes to its caller. Here the peer's end is written before the client reads the answer.
TEST_F(Channel, AnAnswerThatCameWithTheEndOfTheStreamReachesItsCaller) {
  // The one-byte underlying type matters, because Fields writes as many bytes as the type has.
  enum : std::uint8_t { kReply = 2, kOtherSidesObject = 1 };

  // The class object, as the server hands it out (reply to call 1: result, then the object).
  Put(Frame(kReply, Fields(std::uint32_t{1}, S_OK, kOtherSidesObject, std::uint64_t{1},
                           platform::IidOf<IClassFactory>())));
  ComPtr<IClassFactory> factory;
  // The reply is already waiting when the call goes out. It is matched by its number: this is the
  // connection's first call, so it has id 1, and the creation below has id 2.
  ASSERT_EQ(connection_->GetClassObject(CLSID_QdwTestServer, platform::IidOf<IClassFactory>(),
                                        factory.PutVoid()),
            S_OK);
  // It fails the creation (reply to call 2: result, no outs) and the server ends.
  Put(Frame(kReply, Fields(std::uint32_t{2}, E_ACCESSDENIED, std::uint8_t{0})));
  // Ends just the direction from peer to client. The client can still send its request, and reads
  // the answer first and the end of the stream right behind it.
  ASSERT_EQ(::shutdown(peer_, SHUT_WR), 0);
  ComPtr<IDispatch> object;
  EXPECT_EQ(factory->CreateInstance(nullptr, platform::IidOf<IDispatch>(), object.PutVoid()),
            E_ACCESSDENIED);
  EXPECT_FALSE(object);
  // The end was noticed too, but it did not replace the answer that came before it.
  EXPECT_TRUE(connection_->Broken());
  // What comes after the end is a disconnection, and the release goes nowhere.
  EXPECT_EQ(factory->LockServer(TRUE), RPC_E_DISCONNECTED);
  factory.Reset();
}

TEST(Marshal, ReadingDataFromTheOtherSideIsBounded) {
  // A count larger than what follows, a string cut short, a variant of an unknown type.
  const char bigCount[] = {'\xff', '\xff', '\xff', '\x7f', 'a'};
  platform::marshal::Reader r1(nullptr, bigCount, sizeof bigCount);
  // The count reads as 0x7FFFFFFF, over two thousand million elements, while a single byte
  // follows. It has to be refused before memory is set aside for it.
  std::uint32_t n = 0;
  EXPECT_FALSE(r1.Count(n, 1));
  EXPECT_EQ(r1.Error(), RPC_E_INVALID_DATA);

  // The length field says 10, but two bytes are left. The string stays null, so there is nothing
  // to free.
  const char shortString[] = {1, 10, 0, 0, 0, 'a', 0};
  platform::marshal::Reader r2(nullptr, shortString, sizeof shortString);
  BSTR s = nullptr;
  EXPECT_FALSE(r2.Bstr(&s));
  EXPECT_EQ(s, nullptr);

  const char oddVariant[] = {0x77, 0};
  platform::marshal::Reader r3(nullptr, oddVariant, sizeof oddVariant);
  Variant v;
  EXPECT_FALSE(r3.Variant(&v));
  // The variant must stay empty after the refusal, since its destructor acts on whatever type it
  // holds.
  EXPECT_EQ(v.vt, VT_EMPTY);
}

}  // namespace

QDW_MARSHAL_INTERFACE(IQdwTestCustom);
