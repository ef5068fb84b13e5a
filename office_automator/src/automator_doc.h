// The embedded document: the document file kept as bytes in the container's storage
// ("Contents") and as a temporary working copy on disk that the view's display control shows;
// a small automation interface forwards to the control.
#pragma once

#include <span>

#include "office_automator/framework/oleserver.h"
#include "platform/dispatch.h"

namespace oa {

class CQuorvaneOfficeAutomatorView;
class DocAutomation;

class CQuorvaneOfficeAutomatorDoc : public COleServerDoc {
 public:
  CQuorvaneOfficeAutomatorDoc();
  ~CQuorvaneOfficeAutomatorDoc() override;

  void Serialize(CArchive& ar) override;
  BOOL OnOpenDocument(const char* path) override;
  void OnCloseDocument() override;
  COleServerItem* OnGetEmbeddedItem() override;
  IUnknown* GetDocObjectServer(IUnknown* documentSite) override;
  void OnDeactivateUI(BOOL undoable) override;
  void OnSetItemRects(LPCRECT position, LPCRECT clip) override;
  void OnResizeBorder(LPCRECT border) override { COleServerDoc::OnResizeBorder(border); }

  // While m_bBusy is set and the document is active in place: take, translate and dispatch
  // the thread's messages; a quit message clears m_bBusy and ends it.
  void WaitLoop();
  CQuorvaneOfficeAutomatorView* GetView() const;

  // The automation interface, by DISPID.
  HRESULT PutFilename(platform::DispatchCall& call);
  HRESULT GetFilename(platform::DispatchCall& call);
  HRESULT OpenDoc(platform::DispatchCall& call);
  HRESULT Save(platform::DispatchCall& call);
  HRESULT OpenMarkupFile(platform::DispatchCall& call);
  HRESULT Print2(platform::DispatchCall& call);
  HRESULT GetViewerControl(platform::DispatchCall& call);
  HRESULT Resize(platform::DispatchCall& call);

  SIZE m_sizeExtent{320, 229};
  bool m_bEmbeddedRun = false;
  CString m_strSourcePath;
  CString m_strWorkingPath;
  CString m_strOpenCopyPath;
  bool m_bBusy = false;
  SIZE m_sizeStoredExtent{0, 0};

  // How long storing waits for the control to write the working copy.
  static constexpr DWORD kStoreWaitMs = 60000;

 private:
  friend class DocAutomation;
  // A control call that waits: m_bBusy set, the call, the wait loop.
  HRESULT CallAndWait(DISPID id, std::span<const platform::Variant> args);
  // Storing must not read the working copy before the control has written it: the control's
  // messages are served until it has finished, in place or not, within kStoreWaitMs.
  bool WaitUntilIdle(DWORD timeoutMs);
  // A new private temporary file with the given extension (made safe), or empty.
  static CString MakeTempName(const CString& extension);

 public:
  DocAutomation* m_pAutomation = nullptr;  // not held: the OLE object owns it
};

}  // namespace oa
