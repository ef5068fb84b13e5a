// A container's site for one embedded object, as tests play the container: it allows or
// refuses in-place activation, gives the object its place, and counts what it is told.
#pragma once

#include "office_automator/framework/ole.h"
#include "platform/com_object.h"

namespace oa::testing {

// Plays the container's side of in-place activation. An embedded object calls these methods
// through IOleClientSite and IOleInPlaceSite; a test sets the public fields before the call and
// reads the counters after it. CanInPlaceActivate decides whether activation goes on, and
// GetWindowContext then hands over the rectangle. No window, frame, moniker or container object is
// offered, so the object has to manage without them.
class ContainerSite final
    : public platform::ComObject<ContainerSite, IOleClientSite, IOleInPlaceSite> {
 public:
  bool allowInPlace = true;
  RECT position{0, 0, 320, 229};
  int inPlaceActivations = 0, uiActivations = 0, uiDeactivations = 0, inPlaceDeactivations = 0;

  HRESULT STDMETHODCALLTYPE SaveObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** m) override {
    // The out pointer is cleared although the call fails, as COM expects, so a caller never
    // releases a stale pointer.
    if (m) *m = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** c) override {
    if (c) *c = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetWindow(HWND* w) override {
    if (w) *w = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // S_FALSE is a success code too: the refusal shows only to a caller that compares with S_OK, not
  // to one that uses SUCCEEDED.
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return allowInPlace ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override {
    ++inPlaceActivations;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override {
    ++uiActivations;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                             LPRECT pos, LPRECT clip,
                                             OLEINPLACEFRAMEINFO* info) override {
    if (frame) *frame = nullptr;
    if (doc) *doc = nullptr;
    if (pos) *pos = position;
    // Position and clip are the same rectangle, so nothing is cut off: {10, 20, 410, 320} gives a
    // fully visible object of 400 x 300.
    if (clip) *clip = position;
    // Zero entries tell the object that there are no container accelerators to translate; the
    // other members stay as the caller set them.
    if (info) info->cAccelEntries = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override {
    ++uiDeactivations;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override {
    ++inPlaceDeactivations;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }
};

}  // namespace oa::testing
