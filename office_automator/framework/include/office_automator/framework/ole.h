// The interfaces between an OLE container and an embedded object, in their slot order:
// persistence in the container's storage, the object's verbs and extent, in-place activation
// and its site, the object's data (its picture) and drawing. Methods that this system never
// calls keep their slots and answer E_NOTIMPL.
#pragma once

#include "office_automator/framework/win.h"
#include "platform/oleauto.h"

// Declares COM contracts as abstract structs whose virtual functions form the vtables that a
// container and an object call each other through. Control starts with the container: it hands the
// object a storage through IPersistStorage and a site through IOleObject, then runs verbs on it.
// During a verb the object calls back through the site, asking IOleInPlaceSite for a window and a
// position. Pictures travel the other way, through IDataObject or, inside one process,
// IViewObject. The one concrete part is a partial IDataObject that fills in the unsupported
// methods. The types named first are used here solely through pointers, so forward declarations
// are enough.
struct IMoniker;
struct IOleContainer;
struct IAdviseSink;
struct IEnumOLEVERB;
struct IEnumSTATDATA;
struct IEnumFORMATETC;
struct LOGPALETTE;
// The caller sets cb to the size of this struct before passing it to GetWindowContext, and the
// site fills in the rest. The accelerator table is an untyped pointer here, with its entry count
// beside it.
struct OLEINPLACEFRAMEINFO {
  UINT cb;
  BOOL fMDIApp;
  HWND hwndFrame;
  void* haccel;
  UINT cAccelEntries;
};

// Zero and the negative numbers are the standard verbs; an object numbers its own extra verbs from
// 1 upwards. OPEN asks for a separate window, while INPLACEACTIVATE activates in place without the
// menus and tools that UIACTIVATE also brings.
inline constexpr LONG OLEIVERB_PRIMARY = 0;
inline constexpr LONG OLEIVERB_SHOW = -1;
inline constexpr LONG OLEIVERB_OPEN = -2;
inline constexpr LONG OLEIVERB_HIDE = -3;
inline constexpr LONG OLEIVERB_UIACTIVATE = -4;
inline constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
inline constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
inline constexpr DWORD OLECLOSE_NOSAVE = 1;
// The top bit marks failure, the next field the facility and the low 16 bits the code. 0x800300FB
// is thus failure, facility 3 (storage), code 0xFB. The 0x8004 values belong to the interface
// facility, where a code has its meaning only in the context of the interface that returned it.
inline constexpr HRESULT OLE_E_NOTRUNNING = MakeHResult(0x80040005u);
inline constexpr HRESULT OLEOBJ_E_INVALIDVERB = MakeHResult(0x80040181u);
inline constexpr HRESULT DV_E_FORMATETC = MakeHResult(0x80040064u);
inline constexpr HRESULT DV_E_DVASPECT = MakeHResult(0x8004006Bu);
inline constexpr HRESULT STG_E_INVALIDHEADER = MakeHResult(0x800300FBu);

struct IPersist : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) = 0;
};
QDW_INTERFACE(IPersist, IUnknown, "{0000010C-0000-0000-C000-000000000046}");

// Slots follow declaration order after the inherited ones: IUnknown takes 0 to 2, GetClassID 3, so
// IsDirty is 4. Inserting or reordering a method here would make a separately built caller reach
// the wrong function.
struct IPersistStorage : IPersist {
  // Answers S_OK for changed and S_FALSE for unchanged. Both are success codes, so compare with
  // S_OK instead of testing for success.
  virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
  // An object gets either InitNew or Load, once, before it is asked to save.
  virtual HRESULT STDMETHODCALLTYPE InitNew(IStorage* storage) = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(IStorage* storage) = 0;
  // With sameAsLoad true the storage is the one the object was loaded from or initialised with;
  // otherwise it is a copy or a new place. After Save the object must not write to its storage
  // until SaveCompleted arrives.
  virtual HRESULT STDMETHODCALLTYPE Save(IStorage* storage, BOOL sameAsLoad) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveCompleted(IStorage* storage) = 0;
  // The object releases its storage and whatever streams it holds open in it. It gets a storage
  // back through SaveCompleted, whose argument is then the one to keep.
  virtual HRESULT STDMETHODCALLTYPE HandsOffStorage() = 0;
};
QDW_INTERFACE(IPersistStorage, IPersist, "{0000010A-0000-0000-C000-000000000046}");

struct IOleClientSite : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SaveObject() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShowObject() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL show) = 0;
  virtual HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() = 0;
};
QDW_INTERFACE(IOleClientSite, IUnknown, "{00000118-0000-0000-C000-000000000046}");

struct IOleObject : IUnknown {
  // The object holds a reference to the site and drops the previous one; null detaches it.
  virtual HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR containerApp,
                                                 LPCOLESTR containerObject) = 0;
  // saveOption is one of the OLECLOSE values. A save goes back through the site's SaveObject, so
  // the site must still be set at this point.
  virtual HRESULT STDMETHODCALLTYPE Close(DWORD saveOption) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMoniker(DWORD which, IMoniker* moniker) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
  virtual HRESULT STDMETHODCALLTYPE InitFromData(IUnknown* data, BOOL creation, DWORD reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD reserved, IUnknown** data) = 0;
  // parent: the container's window handle (it means nothing in another process).
  virtual HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, const MSG* message,
                                           IOleClientSite* activeSite, LONG index, void* parent,
                                           LPCRECT position) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** verbs) = 0;
  virtual HRESULT STDMETHODCALLTYPE Update() = 0;
  virtual HRESULT STDMETHODCALLTYPE IsUpToDate() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* clsid) = 0;
  // The string is allocated with the COM task allocator and the caller frees it.
  virtual HRESULT STDMETHODCALLTYPE GetUserType(DWORD form, LPOLESTR* userType) = 0;
  // Sizes are in HIMETRIC, hundredths of a millimetre, not pixels: one inch is 2540 units, which
  // is 96 pixels on a 96 dpi screen.
  virtual HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, const SIZEL* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE Advise(IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD connection) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** advise) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE* palette) = 0;
};
QDW_INTERFACE(IOleObject, IUnknown, "{00000112-0000-0000-C000-000000000046}");

struct IOleWindow : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) = 0;
  virtual HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL enterMode) = 0;
};
QDW_INTERFACE(IOleWindow, IUnknown, "{00000114-0000-0000-C000-000000000046}");

struct IOleInPlaceObject : IOleWindow {
  virtual HRESULT STDMETHODCALLTYPE InPlaceDeactivate() = 0;
  virtual HRESULT STDMETHODCALLTYPE UIDeactivate() = 0;
  // position is the full rectangle of the object and clip the part the container lets show, both
  // in the coordinates of the container's window. The visible area is their intersection, so a
  // scrolled object keeps its scale.
  virtual HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReactivateAndUndo() = 0;
};
QDW_INTERFACE(IOleInPlaceObject, IOleWindow, "{00000113-0000-0000-C000-000000000046}");

// Adds a distinct type and IID but no slots, so through this pointer and the frame's below callers
// can reach just the IOleWindow methods.
struct IOleInPlaceUIWindow : IOleWindow {};
QDW_INTERFACE(IOleInPlaceUIWindow, IOleWindow, "{00000115-0000-0000-C000-000000000046}");
struct IOleInPlaceFrame : IOleInPlaceUIWindow {};
QDW_INTERFACE(IOleInPlaceFrame, IOleInPlaceUIWindow, "{00000116-0000-0000-C000-000000000046}");

struct IOleInPlaceSite : IOleWindow {
  // Activation runs in order: this question, OnInPlaceActivate, GetWindowContext, then
  // OnUIActivate. Leaving undoes it in reverse, OnUIDeactivate before OnInPlaceDeactivate. A
  // refusal is S_FALSE, which a plain success test would take for consent.
  virtual HRESULT STDMETHODCALLTYPE CanInPlaceActivate() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnInPlaceActivate() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnUIActivate() = 0;
  // The frame and document pointers come back with references that the caller releases. document
  // is null when the document window is the frame window itself.
  virtual HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame,
                                                     IOleInPlaceUIWindow** document,
                                                     LPRECT position, LPRECT clip,
                                                     OLEINPLACEFRAMEINFO* frameInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE Scroll(SIZE extent) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL undoable) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() = 0;
  virtual HRESULT STDMETHODCALLTYPE DiscardUndoState() = 0;
  virtual HRESULT STDMETHODCALLTYPE DeactivateAndUndo() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT position) = 0;
};
QDW_INTERFACE(IOleInPlaceSite, IOleWindow, "{00000119-0000-0000-C000-000000000046}");

struct IDataObject : IUnknown {
  // The object allocates the medium and the caller frees it with ReleaseStgMedium. In GetDataHere,
  // by contrast, the caller supplies the medium.
  virtual HRESULT STDMETHODCALLTYPE GetData(const FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDataHere(const FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryGetData(const FORMATETC* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(const FORMATETC* in, FORMATETC* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetData(const FORMATETC* format, STGMEDIUM* medium,
                                            BOOL release) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) = 0;
  virtual HRESULT STDMETHODCALLTYPE DAdvise(const FORMATETC* format, DWORD flags, IAdviseSink* sink,
                                            DWORD* connection) = 0;
  virtual HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** advise) = 0;
};
QDW_INTERFACE(IDataObject, IUnknown, "{0000010E-0000-0000-C000-000000000046}");

// IDataObject as the server's objects offer it: data is got whole (GetData, QueryGetData are
// left to the implementer); the rest is not supported. The server document's object and its
// proxy in the container both build on it.
struct GetOnlyDataObject : IDataObject {
  using ComInterface = IDataObject;
  HRESULT STDMETHODCALLTYPE GetDataHere(const FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(const FORMATETC*, FORMATETC*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(const FORMATETC*, STGMEDIUM*, BOOL) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC** formats) override {
    // Out pointers are cleared even on failure, as COM expects, so a caller that releases whatever
    // it received, or a proxy that marshals it, does not meet an uninitialised pointer.
    if (formats) *formats = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DAdvise(const FORMATETC*, DWORD, IAdviseSink*,
                                    DWORD* connection) override {
    // Zero stands for no connection, so a caller that ignores the result has nothing to pass to
    // DUnadvise later.
    if (connection) *connection = 0;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** advise) override {
    if (advise) *advise = nullptr;
    return E_NOTIMPL;
  }
};

// Drawing of an object into a device context of the same process (the display control
// draws itself into its window this way).
struct CDC;
using HDC = CDC*;
// HDC is a plain C++ pointer to a CDC here, so it has meaning only inside the process that made
// it. A picture for another process has to go through IDataObject instead.
struct IViewObject : IUnknown {
  // cont is an optional callback that a long drawing calls now and then with continueArg; a FALSE
  // answer stops the drawing.
  virtual HRESULT STDMETHODCALLTYPE Draw(DWORD aspect, LONG index, void* aspectInfo,
                                         DVTARGETDEVICE* target, HDC targetDevice, HDC draw,
                                         LPCRECT bounds, LPCRECT metafileBounds,
                                         BOOL(QDW_STDCALL* cont)(std::uintptr_t),
                                         std::uintptr_t continueArg) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetColorSet(DWORD aspect, LONG index, void* aspectInfo,
                                                DVTARGETDEVICE* target, HDC targetDevice,
                                                LOGPALETTE** colors) = 0;
  virtual HRESULT STDMETHODCALLTYPE Freeze(DWORD aspect, LONG index, void* aspectInfo,
                                           DWORD* freeze) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unfreeze(DWORD freeze) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) = 0;
};
QDW_INTERFACE(IViewObject, IUnknown, "{0000010D-0000-0000-C000-000000000046}");
