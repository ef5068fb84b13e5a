// BSTRs, VARIANT coercions, table-driven IDispatch with its client driver, connection points.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

#include "platform/com_object.h"
#include "platform/connection_points.h"
#include "platform/dispatch.h"
#include "platform/oleauto.h"

namespace {

using platform::Variant;

// The literal has a zero in the middle, so the length has to be passed: a scan for the terminator
// would stop after one character.
TEST(Bstr, KeepsItsByteLengthBeforeTheCharactersAndEmbeddedZeros) {
  const char16_t text[] = u"a\0bc";
  BSTR b = platform::SysAllocStringLen(text, 4);
  ASSERT_NE(b, nullptr);
  // A BSTR keeps its length in bytes, not characters, in the four bytes before its text: four
  // UTF-16 units give 8. The terminator checked below is not part of that count.
  std::uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
  EXPECT_EQ(prefix, 8u);
  EXPECT_EQ(platform::SysStringLen(b), 4u);
  EXPECT_EQ(b[4], 0);
  EXPECT_EQ(platform::BstrView(b), std::u16string_view(text, 4));

  // The source lies inside the string being replaced, so the old block must not be freed before
  // its characters are copied. Skipping "a" and the zero leaves "bc".
  ASSERT_TRUE(platform::SysReAllocString(&b, b + 2));  // from its own characters
  EXPECT_EQ(platform::BstrView(b), u"bc");
  platform::SysFreeString(b);

  EXPECT_EQ(platform::SysStringLen(nullptr), 0u);  // null is the empty string
  EXPECT_EQ(platform::SysAllocString(nullptr), nullptr);
  // At two bytes each, this many units need 0x1FFFFFFE0 bytes, which the 32-bit prefix can't hold.
  // A wrapped size would give a block far smaller than the string claims.
  EXPECT_EQ(platform::SysAllocStringLen(nullptr, 0xFFFFFFF0u),
            nullptr);  // length overflows the prefix
  // Without a source the length still counts: the string has three units, all of them zero.
  BSTR zeros = platform::SysAllocStringLen(nullptr, 3);
  EXPECT_EQ(platform::BstrView(zeros), std::u16string_view(u"\0\0\0", 3));
  platform::SysFreeString(zeros);
  platform::SysFreeString(nullptr);
}

// An object whose value property answers 42, and which counts its references.
struct Valued final : platform::ComObject<Valued, platform::DispatchImpl<Valued>> {
  HRESULT Value(platform::DispatchCall& call) {
    call.Result() = Variant::Long(42);
    return S_OK;
  }
  static std::span<const platform::DispatchMember<Valued>> DispatchMembers() {
    // DISPID_VALUE marks the default property, the one a coercion reads when it meets an object
    // where a plain value is wanted.
    static constexpr platform::DispatchMember<Valued> kMembers[] = {
        {DISPID_VALUE, u"Value", platform::DispatchKind::kPropertyGet, {}, VT_I4, &Valued::Value}};
    return kMembers;
  }
};

// Each row converts one variant and gives the expected result code and value. The failing rows
// leave the expected value empty because it is not compared.
TEST(Variant, ChangeTypeCoercesAsInvokeNeeds) {
  struct Case {
    Variant from;
    VARTYPE to;
    HRESULT hr;
    Variant expected;
  };
  // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Overflow is an error and
  // never wraps: 70000 is above the VT_I2 limit of 32767, and 1e10 is above that of VT_I4. True is
  // stored as -1, so that is its value as a number, while any nonzero number, such as 2, becomes
  // true. A boolean turns into digits here because VARIANT_ALPHABOOL is not passed.
  const Case cases[] = {
      {Variant::Long(7), VT_BSTR, S_OK, Variant::String(u"7")},
      {Variant::String(u" -12 "), VT_I4, S_OK, Variant::Long(-12)},
      {Variant::String(u"2.5"), VT_I4, S_OK, Variant::Long(2)},  // half to even
      {Variant::Double(3.5), VT_I2, S_OK, Variant::Short(4)},
      {Variant::Double(1e10), VT_I4, DISP_E_OVERFLOW, {}},
      {Variant::Long(70000), VT_I2, DISP_E_OVERFLOW, {}},
      {Variant::String(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Variant::String(u""), VT_R8, DISP_E_TYPEMISMATCH, {}},
      {Variant::String(u"tRuE"), VT_BOOL, S_OK, Variant::Bool(true)},
      {Variant::Long(2), VT_BOOL, S_OK, Variant::Bool(true)},
      {Variant::Bool(true), VT_I4, S_OK, Variant::Long(-1)},
      {Variant::Bool(false), VT_BSTR, S_OK, Variant::String(u"0")},
      {Variant::Double(0.1), VT_BSTR, S_OK, Variant::String(u"0.1")},
      {Variant(), VT_I4, S_OK, Variant::Long(0)},
      {Variant(), VT_BSTR, S_OK, Variant::String(u"")},
      {Variant::Error(DISP_E_PARAMNOTFOUND), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Variant::Long(1), VT_DISPATCH, DISP_E_TYPEMISMATCH, {}},
      {Variant::Long(1), 0x77, DISP_E_BADVARTYPE, {}},
  };
  for (const Case& c : cases) {
    // Starts as a VT_I4 so that the check below can see whether a failed conversion changed the
    // type of the destination.
    Variant out = Variant::Long(99);
    EXPECT_EQ(platform::VariantChangeType(&out, &c.from, 0, c.to), c.hr)
        << c.from.vt << " -> " << c.to;
    if (FAILED(c.hr)) {
      EXPECT_EQ(out.vt, VT_I4);  // untouched
      continue;
    }
    Variant expectedText, outText;
    ASSERT_EQ(out.vt, c.expected.vt == VT_EMPTY ? c.to : c.expected.vt);
    // Both sides are compared as text, so one comparison serves all result types. The type is
    // checked first because a VT_I4 of 7 and the string "7" would look the same here.
    ASSERT_EQ(platform::VariantChangeType(&outText, &out, 0, VT_BSTR), S_OK);
    ASSERT_EQ(platform::VariantChangeType(&expectedText, &c.expected, 0, VT_BSTR), S_OK);
    EXPECT_EQ(platform::Utf8FromBstr(outText.bstrVal),
              platform::Utf8FromBstr(expectedText.bstrVal));
  }
}

TEST(Variant, ReadsThroughReferencesObjectsAndCopiesDeeply) {
  LONG target = 5;
  // A plain VARIANT that refers to target owns nothing, so it needs no clearing; target only has
  // to outlive it.
  VARIANT ref;
  platform::VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &target;
  Variant text;
  ASSERT_EQ(platform::VariantChangeType(&text, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(platform::BstrView(text.bstrVal), u"5");

  // A variant referring to itself is refused, not followed forever.
  VARIANT loop;
  loop.vt = VT_BYREF | VT_VARIANT;
  loop.pvarVal = &loop;
  EXPECT_EQ(platform::VariantChangeType(&text, &loop, 0, VT_I4), DISP_E_BADVARTYPE);

  IDispatch* object = nullptr;
  ASSERT_EQ(Valued::Create(&object), S_OK);
  // The holder takes a reference of its own besides the one from Create, as the count of 4 further
  // down shows.
  Variant holder = Variant::Object(object);
  Variant value;
  ASSERT_EQ(platform::VariantChangeType(&value, &holder, 0, VT_I4), S_OK);  // the value property
  EXPECT_EQ(value.lVal, 42);
  // The flag forbids reading the value property, and without it an object has no number to offer,
  // so the same conversion that gave 42 now fails.
  EXPECT_EQ(platform::VariantChangeType(&value, &holder, VARIANT_NOVALUEPROP, VT_I4),
            DISP_E_TYPEMISMATCH);
  {
    Variant copy(holder);
    // AddRef returns the new count, which makes the number of owners visible; the Release after it
    // undoes the probe. The earlier conversions must have left no reference behind, or the count
    // would be higher.
    EXPECT_EQ(object->AddRef(), 4u);  // ours, holder's, copy's, this one
    object->Release();
    Variant s1 = Variant::String(u"x");
    Variant s2(s1);
    // Each variant frees its own string, so a copy that shared the pointer would lead to a double
    // free.
    EXPECT_NE(s1.bstrVal, s2.bstrVal);
  }
  holder = Variant();
  // Reaching zero shows that both the copy and the holder gave their references back.
  EXPECT_EQ(object->Release(), 0u);
}

// A dispatch interface as a component declares it.
class Document final : public platform::ComObject<Document, platform::DispatchImpl<Document>> {
 public:
  std::u16string filename;
  LONG cx = 0, cy = 0;
  std::vector<std::u16string> opened;

  HRESULT PutFilename(platform::DispatchCall& call) {
    filename = platform::BstrView(call.String(0));
    return S_OK;
  }
  HRESULT OpenDoc(platform::DispatchCall& call) {
    // The second argument decides whether the call fails. The raise comes before the text is
    // recorded, so a refused document never appears in opened.
    if (!call.Bool(1)) return call.Raise("Cannot open.", E_ACCESSDENIED);
    opened.emplace_back(platform::BstrView(call.String(0)));
    return S_OK;
  }
  HRESULT Resize(platform::DispatchCall& call) {
    cx = call.Long(0);
    cy = call.Long(1);
    return S_OK;
  }
  HRESULT GetArea(platform::DispatchCall& call) {
    // Widened before the multiplication, so large sides can't overflow a LONG.
    call.Result() = Variant::Double(static_cast<double>(cx) * cy);
    return S_OK;
  }
  HRESULT Twice(platform::DispatchCall& call) {
    *call.Arg(0).plVal *= 2;
    return S_OK;
  }
  static std::span<const platform::DispatchMember<Document>> DispatchMembers() {
    using K = platform::DispatchKind;
    // The rows differ on purpose. Filename can only be put and Area only be read, which gives the
    // tests both wrong directions. Area yields a double but is declared VT_BSTR, so its result has
    // to be coerced.
    static constexpr platform::DispatchMember<Document> kMembers[] = {
        {1, u"Filename", K::kPropertyPut, {VT_BSTR}, VT_EMPTY, &Document::PutFilename},
        {2, u"OpenDoc", K::kMethod, {VT_BSTR, VT_BOOL}, VT_EMPTY, &Document::OpenDoc},
        {7, u"Resize", K::kMethod, {VT_I4, VT_I4}, VT_EMPTY, &Document::Resize},
        {8, u"Area", K::kPropertyGet, {}, VT_BSTR, &Document::GetArea},
        {9, u"Twice", K::kMethod, {VT_BYREF | VT_I4}, VT_EMPTY, &Document::Twice},
    };
    return kMembers;
  }
};

// Uses EXPECT because ASSERT returns without a value and so can't be used in a function that
// returns one.
ComPtr<Document> MakeDocument() {
  ComPtr<Document> doc;
  EXPECT_EQ(Document::Instantiate(nullptr, platform::IidOf<IDispatch>(), doc.PutVoid()), S_OK);
  return doc;
}

TEST(Dispatch, NamesResolveWithoutRegardToCase) {
  auto doc = MakeDocument();
  struct Case {
    std::vector<const char16_t*> names;
    HRESULT hr;
    DISPID first;
  };
  // In the last row the member itself is found and keeps its id 7 although the call as a whole
  // fails; only the parameter name stays unknown.
  const Case cases[] = {
      {{u"resize"}, S_OK, 7},
      {{u"FILENAME"}, S_OK, 1},
      {{u"Nothing"}, DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
      {{u"Resize", u"cx"}, DISP_E_UNKNOWNNAME, 7},  // no named parameters
  };
  for (const Case& c : cases) {
    std::vector<LPOLESTR> names;
    for (auto* n : c.names) names.push_back(const_cast<LPOLESTR>(n));
    // Filled with a number that no member uses, so an entry left unwritten would show up.
    std::vector<DISPID> ids(names.size(), 1234);
    EXPECT_EQ(
        doc->GetIDsOfNames(GUID_NULL, names.data(), static_cast<UINT>(names.size()), 0, ids.data()),
        c.hr);
    EXPECT_EQ(ids[0], c.first);
    if (ids.size() > 1) {
      EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    }
  }
  DISPID id;
  LPOLESTR name = const_cast<LPOLESTR>(u"Resize");
  // The interface id argument is reserved and must be the null GUID; any real one is refused even
  // when the name is known.
  EXPECT_EQ(doc->GetIDsOfNames(platform::IidOf<IUnknown>(), &name, 1, 0, &id),
            DISP_E_UNKNOWNINTERFACE);
}

TEST(Dispatch, InvokeChecksCountsTypesAndKinds) {
  auto doc = MakeDocument();
  platform::DispatchDriver driver;
  driver.AttachDispatch(doc.Get(), false);

  // The text "320" and the double 229.4 reach Resize as 320 and 229. The failing calls below must
  // not change this size, since the area read later depends on it.
  EXPECT_EQ(driver.Call(7, u"320", 229.4), S_OK);  // coerced to the declared VT_I4
  EXPECT_EQ(doc->cx, 320);
  EXPECT_EQ(doc->cy, 229);
  EXPECT_EQ(driver.Call(7, 1), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(driver.Call(7, 1, u"wide"), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(driver.LastArgError(), 1u);  // the second argument, left to right
  EXPECT_EQ(driver.Call(99), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(driver.Call(1, u"x"), DISP_E_MEMBERNOTFOUND);  // a property is no method

  EXPECT_EQ(driver.SetProperty(1, u"part.qprt"), S_OK);
  EXPECT_EQ(doc->filename, u"part.qprt");
  Variant got;
  // Using a property in the direction it lacks raises an exception with a text. This differs from
  // calling it as a method, which finds no member.
  EXPECT_EQ(driver.GetProperty(1, VT_BSTR, &got), DISP_E_EXCEPTION);
  EXPECT_EQ(driver.LastDescription(), "Unable to read write-only property.");
  EXPECT_EQ(driver.SetProperty(8, u"1"), DISP_E_EXCEPTION);
  EXPECT_EQ(driver.LastDescription(), "Unable to write read-only property.");

  // The size from the first call is still in place, and 320 * 229 is 73280.
  ASSERT_EQ(driver.GetProperty(8, VT_BSTR, &got), S_OK);  // the double result coerced to VT_BSTR
  EXPECT_EQ(platform::BstrView(got.bstrVal), u"73280");

  EXPECT_EQ(driver.Call(2, u"a.qdrw", false), DISP_E_EXCEPTION);
  EXPECT_EQ(driver.LastDescription(), "Cannot open.");
  EXPECT_EQ(driver.LastScode(), E_ACCESSDENIED);
  EXPECT_EQ(driver.Call(2, u"a.qdrw", true), S_OK);
  // One entry proves that the refused call before it recorded nothing.
  EXPECT_EQ(doc->opened, std::vector<std::u16string>{u"a.qdrw"});

  LONG n = 21;
  VARIANT ref;
  platform::VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &n;
  // The method writes through the reference, so the result shows up in n itself.
  EXPECT_EQ(driver.Call(9, ref), S_OK);
  EXPECT_EQ(n, 42);
  EXPECT_EQ(driver.Call(9, 21), DISP_E_TYPEMISMATCH);  // a reference parameter takes no value

  // Named arguments other than a put's value are refused.
  DISPID named = 5;
  Variant arg = Variant::Long(1);
  // One argument that is also named. Resize wants two, yet the expected error is the one for named
  // arguments, so that check has to come before the count.
  DISPPARAMS params{&arg, &named, 1, 1};
  EXPECT_EQ(doc->Invoke(7, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
}

// Slots as a C client reaches them: IUnknown 0-2, IDispatch 3-6; IConnectionPointContainer
// 3-4; IConnectionPoint 3-7.
template <class... Args>
HRESULT CallSlot(IUnknown* object, int slot, Args... args) {
  using Fn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, Args...);
  // The first word of a COM object points to its table of functions, and the object itself is
  // passed as the first argument. The argument types are deduced from the call, so they must match
  // the slot's signature exactly: references are passed as pointers, and null pointers and
  // integers need a definite type.
  return reinterpret_cast<Fn>((*reinterpret_cast<void***>(object))[slot])(object, args...);
}

TEST(Dispatch, SlotsOfTheNewInterfaces) {
  auto doc = MakeDocument();
  // Starts nonzero so that the expected 0 has to come from the call.
  UINT count = 9;
  EXPECT_EQ(CallSlot(doc.Get(), 3, &count), S_OK);  // GetTypeInfoCount
  EXPECT_EQ(count, 0u);
  LPOLESTR name = const_cast<LPOLESTR>(u"Resize");
  DISPID id = 0;
  EXPECT_EQ(CallSlot(doc.Get(), 5, &GUID_NULL, &name, 1u, LCID{0}, &id), S_OK);  // GetIDsOfNames
  EXPECT_EQ(id, 7);
  // Invoke takes its arguments in reverse, so the 3 is the first parameter, cx, and the 4 is cy.
  Variant args[2] = {Variant::Long(4), Variant::Long(3)};  // last first
  DISPPARAMS params{args, nullptr, 2, 0};
  EXPECT_EQ(CallSlot(doc.Get(), 6, DISPID{7}, &GUID_NULL, LCID{0}, WORD{DISPATCH_METHOD}, &params,
                     static_cast<VARIANT*>(nullptr), static_cast<EXCEPINFO*>(nullptr),
                     static_cast<UINT*>(nullptr)),
            S_OK);  // Invoke
  EXPECT_EQ(doc->cx, 3);
  EXPECT_EQ(doc->cy, 4);
}

const IID kEvents = platform::Guid("{7A1D2E44-0B5C-4B43-9C51-3D1E2E9A0001}");

// A source of events for the sinks below. Its dispatch methods all answer E_NOTIMPL because the
// test uses IDispatch only to create the object and compare its identity.
class Control final
    : public platform::ComObject<Control, IDispatch, platform::ConnectionPointContainerImpl> {
 public:
  // The point is added at construction, so Events and FindConnectionPoint can find it from the
  // start.
  Control() { AddConnectionPoint(kEvents); }
  platform::ConnectionPoint* Events() { return FindPoint(kEvents); }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
};

// An event sink that records what it was told; it can unadvise itself from inside an event.
class Sink final : public platform::ComObject<Sink, platform::DispatchImpl<Sink>> {
 public:
  std::vector<std::string> events;
  // A borrowed pointer without a reference; the test keeps the connection point alive while events
  // are fired.
  IConnectionPoint* point = nullptr;
  DWORD cookie = 0;
  HRESULT Finished(platform::DispatchCall& call) {
    events.push_back(platform::Utf8FromBstr(call.String(0)) + ":" + std::to_string(call.Long(1)));
    // The cookie is zeroed before Unadvise is called, so a later or nested event can't unadvise
    // the same connection twice.
    if (point && cookie) point->Unadvise(std::exchange(cookie, 0));
    return S_OK;
  }
  static std::span<const platform::DispatchMember<Sink>> DispatchMembers() {
    static constexpr platform::DispatchMember<Sink> kMembers[] = {{5,
                                                                   u"Finished",
                                                                   platform::DispatchKind::kMethod,
                                                                   {VT_BSTR, VT_I4},
                                                                   VT_EMPTY,
                                                                   &Sink::Finished}};
    return kMembers;
  }
};

TEST(ConnectionPoints, AdviseFireAndUnadviseFromInsideAnEvent) {
  ComPtr<Control> control;
  ASSERT_EQ(Control::Instantiate(nullptr, platform::IidOf<IDispatch>(), control.PutVoid()), S_OK);
  ComPtr<IConnectionPointContainer> container = control.As<IConnectionPointContainer>();
  ASSERT_TRUE(container);
  ComPtr<IConnectionPoint> point;
  EXPECT_EQ(container->FindConnectionPoint(platform::IidOf<IDispatch>(), point.Put()),
            CONNECT_E_NOCONNECTION);
  ASSERT_EQ(CallSlot(container.Get(), 4, &kEvents, point.Put()), S_OK);  // FindConnectionPoint
  ComPtr<IConnectionPointContainer> back;
  ASSERT_EQ(point->GetConnectionPointContainer(back.Put()), S_OK);
  // The two pointers are of different interfaces, so they are compared by object identity and not
  // by address.
  EXPECT_TRUE(platform::SameObject(back.Get(), static_cast<IDispatch*>(control.Get())));

  ComPtr<Sink> a, b;
  ASSERT_EQ(Sink::Instantiate(nullptr, platform::IidOf<IDispatch>(), a.PutVoid()), S_OK);
  ASSERT_EQ(Sink::Instantiate(nullptr, platform::IidOf<IDispatch>(), b.PutVoid()), S_OK);
  DWORD cookieB = 0;
  ASSERT_EQ(CallSlot(point.Get(), 5, static_cast<IUnknown*>(static_cast<IDispatch*>(a.Get())),
                     &a->cookie),
            S_OK);  // Advise
  ASSERT_EQ(point->Advise(static_cast<IDispatch*>(b.Get()), &cookieB), S_OK);
  EXPECT_NE(a->cookie, cookieB);
  // Set only after Advise has stored the cookie, because the sink leaves only when it has both.
  a->point = point.Get();  // a leaves during the first event

  // The list of sinks changes while the event is being delivered. The other sink must still
  // receive this event, and the next one must reach it alone.
  EXPECT_EQ(control->Events()->FireEvent(5, u"open", 1), S_OK);
  EXPECT_EQ(control->Events()->FireEvent(5, u"save", 2), S_OK);
  EXPECT_EQ(a->events, std::vector<std::string>{"open:1"});
  EXPECT_EQ(b->events, (std::vector<std::string>{"open:1", "save:2"}));
  // Only b is connected now, and its table holds just event 5, so the error comes from b and is
  // passed back by FireEvent.
  EXPECT_EQ(control->Events()->FireEvent(6), DISP_E_MEMBERNOTFOUND);  // the sink's own answer

  EXPECT_EQ(point->Unadvise(cookieB), S_OK);
  // A cookie is good for one Unadvise. With b gone and a having removed itself, no sinks are left.
  EXPECT_EQ(point->Unadvise(cookieB), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(control->Events()->SinkCount(), 0u);

  IUnknown* none = nullptr;
  // An object without IDispatch can't receive events, so Advise refuses it and sets the cookie to
  // 0, overwriting the 7.
  struct NoDispatch final : platform::ComObject<NoDispatch, IUnknown> {};
  ASSERT_EQ(NoDispatch::Create(&none), S_OK);
  DWORD cookie = 7;
  EXPECT_EQ(point->Advise(none, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  none->Release();

  // All three pointers hold the control, so each has to go before it is destroyed. The connection
  // point lives on through the test's own reference and must then report that its container is
  // gone instead of returning a dangling pointer.
  control.Reset();
  container.Reset();
  back.Reset();
  EXPECT_EQ(point->GetConnectionPointContainer(back.Put()), E_UNEXPECTED);  // the owner is gone
}

}  // namespace
