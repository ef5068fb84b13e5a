// The display control stand-in: drawings rendered into its window's pixels, other documents
// as a labelled placeholder, save and print, and a finishing event for every call.
#include "office_automator/framework/gdi.h"
#include "office_automator/ids.h"
#include "office_automator/testing/test_support.h"
#include "platform/com_object.h"
#include "platform/connection_points.h"
#include "platform/dispatch.h"

namespace oa {
namespace {

// Creates the registered display control through COM, calls it by dispatch id, and checks the
// pixels, files and events that come back. The sink stores each event as its id and its arguments
// in text form. Finish ties a call to its outcome by serving messages until a finishing event, one
// with an id of 3 or more, has arrived. The control has to be registered before it is created, and
// the sink connected before the first call, or that call's events would be missed.
class EventSink final : public platform::ComObject<EventSink, IDispatch> {
 public:
  std::vector<std::pair<DISPID, std::vector<std::string>>> events;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    std::vector<std::string> args;
    // DISPPARAMS holds the arguments last first, so counting down restores their declared order:
    // for three of them the indexes are 2, 1, 0. Testing before the decrement also ends the loop
    // properly for an unsigned index and for no arguments at all.
    for (UINT i = p->cArgs; i-- > 0;) {
      platform::Variant text;
      // Everything becomes text, so numbers and strings compare alike; a result code of 0 is
      // stored as "0".
      platform::VariantChangeType(&text, &p->rgvarg[i], 0, VT_BSTR);
      args.push_back(platform::Utf8FromBstr(text.bstrVal));
    }
    events.emplace_back(id, args);
    return S_OK;
  }
};

class DisplayControlTest : public testing::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    RegisterControl();
    ASSERT_GE(platform::CoCreateInstance(CLSID_DisplayControl, nullptr, CLSCTX_INPROC_SERVER,
                               platform::IidOf<IDispatch>(), control_.PutVoid()),
              0);
    // control_ keeps the reference; false leaves its release out of the driver's hands.
    driver_.AttachDispatch(control_.Get(), false);
    sink_ = ComPtr<EventSink>::Attach(new EventSink());
    sink_->AddRef();
    ComPtr<IConnectionPoint> point;
    ASSERT_GE(control_.As<IConnectionPointContainer>()->FindConnectionPoint(
                  DIID_DisplayControlEvents, point.Put()),
              0);
    DWORD cookie = 0;
    ASSERT_GE(point->Advise(static_cast<IDispatch*>(sink_.Get()), &cookie), 0);
  }
  // Makes the call and serves the queue until its finishing event.
  std::pair<DISPID, std::vector<std::string>> Finish(const std::function<HRESULT()>& call) {
    // Earlier events stay in the list, so the search starts here and cannot take an old finishing
    // event for this call's.
    const std::size_t before = sink_->events.size();
    EXPECT_GE(call(), 0);
    EXPECT_TRUE(WaitFor([&] {
      for (std::size_t i = before; i < sink_->events.size(); ++i)
        if (sink_->events[i].first >= 3) return true;
      return false;
    }));
    for (std::size_t i = before; i < sink_->events.size(); ++i)
      if (sink_->events[i].first >= 3) return sink_->events[i];
    // Reached only after the wait has failed. The empty pair has id 0, so the caller's check of
    // the id fails as well.
    return {};
  }
  // Draws at any size without showing a window and returns a copy of the pixels, because the
  // bitmap ends with this function. The bitmap is declared before the device context, so the
  // context that has it selected is destroyed first.
  Surface Draw(int w, int h) {
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(nullptr, w, h);
    CDC dc;
    dc.SelectObject(&bitmap);
    const RECT bounds{0, 0, w, h};
    EXPECT_GE(control_.As<IViewObject>()->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, &dc,
                                               &bounds, nullptr, nullptr, 0),
              0);
    return *bitmap.Pixels();
  }

  ComPtr<IDispatch> control_;
  platform::DispatchDriver driver_;
  ComPtr<EventSink> sink_;
};

TEST_F(DisplayControlTest, DrawingsPlaceholdersSaveAndPrint) {
  Write(P("notes.qprt"), "not a drawing");
  auto opened =
      Finish([&] { return driver_.Call(16, P("notes.qprt"), false, false, true, std::string()); });
  EXPECT_EQ(opened.first, 3);
  EXPECT_EQ(Draw(200, 100).At(100, 80), 0xD9D9D9u);  // the grey placeholder
  auto printed =
      Finish([&] { return driver_.Call(49, false, P("notes.pdf"), false, false, false, LONG{1}); });
  // Event 6 ends a print call, and its second argument is the result code. at() throws if the
  // event carries fewer arguments, which fails the test instead of reading past the end.
  EXPECT_EQ(printed.first, 6);
  EXPECT_EQ(printed.second.at(1), "1");  // nothing to print: a failure code

  // Everything below compares with this generated file, so the test stops here if the generator
  // fails.
  ASSERT_EQ(std::system(
                (std::string(QDWGEN_PATH) + " sample " + P("sample.qdrw") + " >/dev/null").c_str()),
            0);
  opened =
      Finish([&] { return driver_.Call(16, P("sample.qdrw"), false, false, true, std::string()); });
  EXPECT_EQ(opened.first, 3);
  const Surface shown = Draw(400, 300);
  // Counts pixels with red, green and blue all below 96: 0x404040 counts, while white and pure red
  // 0xFF0000 do not.
  int dark = 0;
  for (std::uint32_t px : shown.pixels)
    dark += (px & 0xFF) < 96 && ((px >> 8) & 0xFF) < 96 && ((px >> 16) & 0xFF) < 96;
  // Of 400 x 300 = 120000 pixels, more than 400 must be dark; a blank page would give 0.
  EXPECT_GT(dark, 400);
  EXPECT_EQ(shown.At(0, 0), 0xFFFFFFu);

  auto saved = Finish([&] { return driver_.Call(18, P("saved.qdrw"), false, std::string()); });
  EXPECT_EQ(saved.first, 5);
  EXPECT_EQ(saved.second.at(1), "0");
  EXPECT_EQ(Read(P("saved.qdrw")), Read(P("sample.qdrw")));
  printed = Finish(
      [&] { return driver_.Call(49, false, P("sample.pdf"), false, false, false, LONG{1}); });
  EXPECT_EQ(printed.second.at(1), "0");
  // Only the signature with which a PDF file begins is checked, not the page.
  EXPECT_EQ(Read(P("sample.pdf")).substr(0, 5), "%PDF-");

  auto failed = Finish(
      [&] { return driver_.Call(16, P("missing.qdrw"), false, false, true, std::string()); });
  // A missing file is reported by event 7 and not by the call's result, which Finish expects to be
  // a success.
  EXPECT_EQ(failed.first, 7);
}

}  // namespace
}  // namespace oa
