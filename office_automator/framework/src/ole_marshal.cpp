// Proxies and stubs of the container interfaces, for an embedded object in another process:
// its storage, verbs, extent, in-place activation with the container's site, its picture.
#include <cstring>

#include "office_automator/framework/ole.h"
#include "platform/marshal.h"

namespace platform::marshal {

// A storage medium travels as its kind and contents: a metafile picture as its mapping mode,
// extent and metafile bytes, global memory as its bytes. The receiver owns fresh copies.
template <>
struct Arg<STGMEDIUM*, Out> : OutArg<STGMEDIUM, Out> {
  template <class A>
  static void ClientIn(Writer& w, const A&, STGMEDIUM* v) {
    // Only whether the caller gave a pointer is sent. The medium's contents are output, so
    // whatever it holds before the call stays behind.
    w.Flag(v != nullptr);
  }
  // The reply carries a medium even when the caller passed null, so it has to be read in either
  // case to keep the reader in step with ServerOut. It is read into a local first: a failed read
  // leaves the caller's structure alone, and a medium nobody wants is released instead of leaking
  // its fresh copies.
  template <class A>
  static void ClientOut(Reader& r, const A&, STGMEDIUM* v) {
    STGMEDIUM got{};
    if (!ReadMedium(r, got)) return;
    if (v)
      *v = got;
    else
      oa::win::ReleaseStgMedium(&got);
  }
  // After a failed call the caller finds a zeroed medium, which is TYMED_NULL with no handle, so
  // releasing it frees nothing.
  static void ClientFail(STGMEDIUM* v) {
    if (v) std::memset(v, 0, sizeof *v);
  }
  // Holds the medium for the length of one call on the server side. The object fills it, ServerOut
  // copies its contents into the reply, and the destructor then releases the object's handles.
  // Copying is deleted because two holders would release the same handle.
  struct Local {
    Local() = default;
    Local(const Local&) = delete;
    ~Local() { oa::win::ReleaseStgMedium(&value); }
    bool present = false;
    STGMEDIUM value{};
  };
  static bool ServerIn(Reader& r, Local& l) { return r.Flag(l.present); }
  // A null pointer from the caller reaches the object as null, so the object's own argument check
  // decides the result.
  static STGMEDIUM* ServerArg(Local& l) { return l.present ? &l.value : nullptr; }
  template <class L>
  static void ServerOut(Writer& w, Local& l, L&) {
    // With a null argument the value is still zeroed, so what goes out is the single word
    // TYMED_NULL.
    WriteMedium(w, l.value);
  }

 private:
  // Writes a 32-bit length and then the raw bytes: a block of 3 bytes goes out as the number 3
  // followed by those bytes. ReadBlock depends on this order.
  static void WriteBlock(Writer& w, HGLOBAL block) {
    const std::uint32_t size = static_cast<std::uint32_t>(oa::win::GlobalSize(block));
    w.Pod(size);
    w.Bytes(oa::win::GlobalLock(block), size);
  }
  // Allocates the global block only after all its bytes have arrived, so a false result leaves
  // nothing for the caller to free. A failed allocation is recorded in the reader as
  // E_OUTOFMEMORY.
  static bool ReadBlock(Reader& r, HGLOBAL* block) {
    std::uint32_t size = 0;
    if (!r.Count(size, 1)) return false;
    std::vector<char> bytes(size);
    if (!r.Bytes(bytes.data(), size)) return false;
    *block = oa::win::GlobalFromBytes(bytes.data(), size);
    return *block != nullptr || r.Fail(E_OUTOFMEMORY);
  }
  // Sends the contents instead of the handles, since a handle belongs to the process that made it.
  // The release interface of the medium is not sent either; the receiver's copy is freed on its
  // own.
  static void WriteMedium(Writer& w, const STGMEDIUM& m) {
    const auto* pict = m.tymed == TYMED_MFPICT
                           ? static_cast<const METAFILEPICT*>(oa::win::GlobalLock(m.hMetaFilePict))
                           : nullptr;
    // A kind other than these two, such as a stream, and a picture whose handle cannot be locked
    // both go out as TYMED_NULL. So TYMED_MFPICT below implies that pict is not null, which the
    // field reads rely on.
    const DWORD tymed = m.tymed == TYMED_HGLOBAL || pict ? m.tymed : TYMED_NULL;
    w.Pod(tymed);
    if (tymed == TYMED_HGLOBAL) WriteBlock(w, m.hGlobal);
    if (tymed == TYMED_MFPICT) {
      w.Pod(pict->mm);
      w.Pod(pict->xExt);
      w.Pod(pict->yExt);
      // The picture structure holds a second handle, to the metafile itself, so that block has to
      // be copied as well.
      WriteBlock(w, pict->hMF);
    }
  }
  // Mirrors WriteMedium field by field; a change to one needs the same change to the other. On
  // failure it must free whatever it has allocated, because ClientOut returns without releasing a
  // medium that was only partly read.
  static bool ReadMedium(Reader& r, STGMEDIUM& m) {
    DWORD tymed = 0;
    if (!r.Pod(tymed)) return false;
    if (tymed == TYMED_HGLOBAL) {
      if (!ReadBlock(r, &m.hGlobal)) return false;
    } else if (tymed == TYMED_MFPICT) {
      METAFILEPICT pict{};
      // The metafile block is read last, so a failure in an earlier field happens before anything
      // is allocated.
      if (!r.Pod(pict.mm) || !r.Pod(pict.xExt) || !r.Pod(pict.yExt) || !ReadBlock(r, &pict.hMF))
        return false;
      m.hMetaFilePict = oa::win::GlobalFromBytes(&pict, sizeof pict);
      if (!m.hMetaFilePict) {
        // The metafile belongs only to the local structure at this point, so nothing else would
        // free it.
        oa::win::GlobalFree(pict.hMF);
        return r.Fail(E_OUTOFMEMORY);
      }
    } else if (tymed != TYMED_NULL) {
      // The length of an unknown kind is not known either, so the rest of the reply could not be
      // read in step.
      return r.Fail(RPC_E_INVALID_DATA);
    }
    // Set last, when the handle is valid, because ReleaseStgMedium chooses what to free by this
    // field.
    m.tymed = tymed;
    return true;
  }
};

// An entry's position in Methods is the number its proxy method passes to Call, counted from 0 in
// the interface's own method order with the inherited GetClassID first. Inserting or moving an
// entry shifts the numbers after it, and the proxy must follow.
template <>
struct InterfaceMarshal<IPersistStorage> {
  using Methods =
      MethodList<Method<&IPersistStorage::GetClassID, Out>, Method<&IPersistStorage::IsDirty>,
                 Method<&IPersistStorage::InitNew, In>, Method<&IPersistStorage::Load, In>,
                 Method<&IPersistStorage::Save, In, In>,
                 Method<&IPersistStorage::SaveCompleted, In>,
                 Method<&IPersistStorage::HandsOffStorage>>;
  class Proxy final : public marshal::Proxy<IPersistStorage> {
   public:
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override { return Call<0>(clsid); }
    // The answer is the result code itself, S_OK for changed and S_FALSE for unchanged, so there
    // are no arguments to carry.
    HRESULT STDMETHODCALLTYPE IsDirty() override { return Call<1>(); }
    HRESULT STDMETHODCALLTYPE InitNew(IStorage* s) override { return Call<2>(s); }
    HRESULT STDMETHODCALLTYPE Load(IStorage* s) override { return Call<3>(s); }
    HRESULT STDMETHODCALLTYPE Save(IStorage* s, BOOL same) override { return Call<4>(s, same); }
    HRESULT STDMETHODCALLTYPE SaveCompleted(IStorage* s) override { return Call<5>(s); }
    HRESULT STDMETHODCALLTYPE HandsOffStorage() override { return Call<6>(); }
  };
};

// NotRemoted entries still take up a position: GetMoniker and GetContainer hold 1 and 2, which is
// why ShowObject is call 3.
template <>
struct InterfaceMarshal<IOleClientSite> {
  using Methods =
      MethodList<Method<&IOleClientSite::SaveObject>, NotRemoted<&IOleClientSite::GetMoniker>,
                 NotRemoted<&IOleClientSite::GetContainer>, Method<&IOleClientSite::ShowObject>,
                 Method<&IOleClientSite::OnShowWindow, In>,
                 Method<&IOleClientSite::RequestNewObjectLayout>>;
  class Proxy final : public marshal::Proxy<IOleClientSite> {
   public:
    HRESULT STDMETHODCALLTYPE SaveObject() override { return Call<0>(); }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** m) override {
      // COM expects an output interface pointer to be null on failure, so a caller that releases
      // what it got does not touch a stray value.
      if (m) *m = nullptr;
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** c) override {
      if (c) *c = nullptr;
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return Call<3>(); }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL show) override { return Call<4>(show); }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return Call<5>(); }
  };
};

// The 21 entries run from SetClientSite at 0 to SetColorScheme at 20. Methods listed as NotRemoted
// are answered in the proxy with E_NOTIMPL and cleared outputs, without a call to the other
// process.
template <>
struct InterfaceMarshal<IOleObject> {
  using O = IOleObject;
  using Methods =
      MethodList<Method<&O::SetClientSite, In>, Method<&O::GetClientSite, Out>,
                 Method<&O::SetHostNames, In, In>, Method<&O::Close, In>,
                 NotRemoted<&O::SetMoniker>, NotRemoted<&O::GetMoniker>,
                 NotRemoted<&O::InitFromData>, NotRemoted<&O::GetClipboardData>,
                 Method<&O::DoVerb, In, In, In, In, Reserved, In>, NotRemoted<&O::EnumVerbs>,
                 Method<&O::Update>, Method<&O::IsUpToDate>, Method<&O::GetUserClassID, Out>,
                 Method<&O::GetUserType, In, OutTaskString>, Method<&O::SetExtent, In, In>,
                 Method<&O::GetExtent, In, Out>, NotRemoted<&O::Advise>, NotRemoted<&O::Unadvise>,
                 NotRemoted<&O::EnumAdvise>, Method<&O::GetMiscStatus, In, Out>,
                 NotRemoted<&O::SetColorScheme>>;
  class Proxy final : public marshal::Proxy<IOleObject> {
   public:
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* s) override { return Call<0>(s); }
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** s) override { return Call<1>(s); }
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR a, LPCOLESTR b) override {
      return Call<2>(a, b);
    }
    HRESULT STDMETHODCALLTYPE Close(DWORD option) override { return Call<3>(option); }
    HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** m) override {
      if (m) *m = nullptr;
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE InitFromData(IUnknown*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IUnknown** d) override {
      if (d) *d = nullptr;
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, const MSG* message, IOleClientSite* site,
                                     LONG index, void* parent, LPCRECT position) override {
      // All six arguments are passed so that they line up with the six markers in the list. The
      // parent window is marked Reserved there, not In.
      return Call<8>(verb, message, site, index, parent, position);
    }
    HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** v) override {
      if (v) *v = nullptr;
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Update() override { return Call<10>(); }
    HRESULT STDMETHODCALLTYPE IsUpToDate() override { return Call<11>(); }
    HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* clsid) override { return Call<12>(clsid); }
    HRESULT STDMETHODCALLTYPE GetUserType(DWORD form, LPOLESTR* type) override {
      // The string is task memory, so the caller frees it with CoTaskMemFree.
      return Call<13>(form, type);
    }
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, const SIZEL* size) override {
      return Call<14>(aspect, size);
    }
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) override {
      return Call<15>(aspect, size);
    }
    HRESULT STDMETHODCALLTYPE Advise(IAdviseSink*, DWORD* c) override {
      // A zero connection tells the caller that there is nothing to unadvise later.
      if (c) *c = 0;
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** a) override {
      if (a) *a = nullptr;
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD* status) override {
      return Call<19>(aspect, status);
    }
    HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }
  };
};

// The window-handle methods stay local: window handles mean nothing in another process.
template <>
struct InterfaceMarshal<IOleInPlaceObject> {
  using P = IOleInPlaceObject;
  using Methods = MethodList<NotRemoted<&P::GetWindow>, NotRemoted<&P::ContextSensitiveHelp>,
                             Method<&P::InPlaceDeactivate>, Method<&P::UIDeactivate>,
                             Method<&P::SetObjectRects, In, In>, Method<&P::ReactivateAndUndo>>;
  // A container on this side gets no window from GetWindow even while the object is active in
  // place, though the object itself would answer with its frame.
  class Proxy final : public marshal::Proxy<IOleInPlaceObject> {
   public:
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* w) override {
      if (w) *w = nullptr;
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override { return Call<2>(); }
    HRESULT STDMETHODCALLTYPE UIDeactivate() override { return Call<3>(); }
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) override {
      return Call<4>(position, clip);
    }
    HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return Call<5>(); }
  };
};

// These calls run the other way, from the embedded object back to the container that hosts it.
// GetWindowContext is the widest, with five outputs: two interface pointers, two rectangles and
// the frame information.
template <>
struct InterfaceMarshal<IOleInPlaceSite> {
  using S = IOleInPlaceSite;
  using Methods =
      MethodList<NotRemoted<&S::GetWindow>, NotRemoted<&S::ContextSensitiveHelp>,
                 Method<&S::CanInPlaceActivate>, Method<&S::OnInPlaceActivate>,
                 Method<&S::OnUIActivate>, Method<&S::GetWindowContext, Out, Out, Out, Out, Out>,
                 Method<&S::Scroll, In>, Method<&S::OnUIDeactivate, In>,
                 Method<&S::OnInPlaceDeactivate>, Method<&S::DiscardUndoState>,
                 Method<&S::DeactivateAndUndo>, Method<&S::OnPosRectChange, In>>;
  class Proxy final : public marshal::Proxy<IOleInPlaceSite> {
   public:
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* w) override {
      if (w) *w = nullptr;
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return Call<2>(); }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return Call<3>(); }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return Call<4>(); }
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                               LPRECT position, LPRECT clip,
                                               OLEINPLACEFRAMEINFO* info) override {
      return Call<5>(frame, doc, position, clip, info);
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE extent) override { return Call<6>(extent); }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL undoable) override { return Call<7>(undoable); }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return Call<8>(); }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return Call<9>(); }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return Call<10>(); }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT position) override {
      return Call<11>(position);
    }
  };
};

// Only GetData and QueryGetData cross the process boundary, as calls 0 and 2 because GetDataHere
// holds 1. The proxy inherits the remaining methods from GetOnlyDataObject. GetData's medium goes
// through the STGMEDIUM specialization, which must stay above this point: C++ wants an explicit
// specialization declared before its first use.
template <>
struct InterfaceMarshal<IDataObject> {
  using D = IDataObject;
  using Methods =
      MethodList<Method<&D::GetData, In, Out>, NotRemoted<&D::GetDataHere>,
                 Method<&D::QueryGetData, In>, NotRemoted<&D::GetCanonicalFormatEtc>,
                 NotRemoted<&D::SetData>, NotRemoted<&D::EnumFormatEtc>, NotRemoted<&D::DAdvise>,
                 NotRemoted<&D::DUnadvise>, NotRemoted<&D::EnumDAdvise>>;
  class Proxy final : public marshal::Proxy<IDataObject, GetOnlyDataObject> {
   public:
    HRESULT STDMETHODCALLTYPE GetData(const FORMATETC* format, STGMEDIUM* medium) override {
      return Call<0>(format, medium);
    }
    HRESULT STDMETHODCALLTYPE QueryGetData(const FORMATETC* format) override {
      return Call<2>(format);
    }
  };
};

}  // namespace platform::marshal

// One line for each InterfaceMarshal specialization above, placed after them so that they are
// declared before use.
QDW_MARSHAL_INTERFACE(IPersistStorage);
QDW_MARSHAL_INTERFACE(IOleClientSite);
QDW_MARSHAL_INTERFACE(IOleObject);
QDW_MARSHAL_INTERFACE(IOleInPlaceObject);
QDW_MARSHAL_INTERFACE(IOleInPlaceSite);
QDW_MARSHAL_INTERFACE(IDataObject);
