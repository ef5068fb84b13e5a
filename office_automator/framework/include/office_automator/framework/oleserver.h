// OLE server documents and items: the document is one OLE object (IOleObject,
// IPersistStorage with its "Contents" stream, IDataObject, IOleInPlaceObject, and the
// document's own IDispatch), its server item gives the container a picture and a size, and
// in-place activation puts the view into an in-place frame inside the container's window.
#pragma once

#include <memory>

#include "office_automator/framework/doc.h"
#include "office_automator/framework/ole.h"
#include "platform/com_ptr.h"

class COleServerItem;
class COleIPFrameWnd;

class COleServerDoc : public CDocument {
 public:
  COleServerDoc();
  ~COleServerDoc() override;

  void EnableCompoundFile(BOOL enable = TRUE) { m_bCompoundFile = enable; }
  // The document's automation object: an IDispatch aggregated into the OLE object, which
  // also answers the document's own dispatch interface.
  void EnableAutomation(IUnknown* (*makeAutomation)(COleServerDoc* doc, IUnknown* outer),
                        REFIID dispatchIid);
  // The class the document's objects are stored as.
  CLSID m_clsid{};
  IID m_automationIid{};

  // The OLE object of this document with one reference for the caller.
  HRESULT GetInterface(REFIID riid, void** ppv);
  // The last external reference went: an embedded document closes.
  virtual void OnFinalRelease();

  virtual COleServerItem* OnGetEmbeddedItem() = 0;
  COleServerItem* GetEmbeddedItem();
  virtual IUnknown* GetDocObjectServer(IUnknown* documentSite) { return nullptr; }

  COleIPFrameWnd* GetInPlaceFrame() const { return m_pInPlaceFrame.get(); }
  BOOL IsInPlaceActive() const { return m_pInPlaceFrame != nullptr; }
  BOOL IsEmbedded() const { return m_bEmbedded; }
  IOleClientSite* GetClientSite() const { return m_pClientSite.Get(); }
  // The container's zoom while in place: the item's size on screen over its natural size.
  void GetZoomFactor(SIZE* num, SIZE* denom) const;

  // In-place activation through the container's site; false when the container refuses it.
  virtual BOOL ActivateInPlace();
  virtual void OnDeactivate();
  virtual void OnDeactivateUI(BOOL undoable);
  virtual void OnSetItemRects(LPCRECT position, LPCRECT clip);
  virtual void OnResizeBorder(LPCRECT) {}
  // Asks every item to send the container a new picture.
  void UpdateAllItems(COleServerItem* sender, LPARAM hint = 0, void* hintObject = nullptr,
                      DWORD aspect = DVASPECT_CONTENT);
  // How many times the items were asked for a new picture (what the container is told).
  int UpdateCount() const { return m_nUpdates; }

  // Storage: load from and save to a container's storage through Serialize.
  HRESULT LoadFromStorage(IStorage* storage);
  HRESULT SaveToStorage(IStorage* storage);

  BOOL OnOpenDocument(const char* path) override;
  BOOL OnNewDocument() override;
  void OnCloseDocument() override;

 protected:
  friend class OleDocObject;
  BOOL m_bCompoundFile = FALSE;
  BOOL m_bEmbedded = FALSE;
  ComPtr<IOleClientSite> m_pClientSite;
  std::unique_ptr<COleIPFrameWnd> m_pInPlaceFrame;
  std::unique_ptr<COleServerItem> m_pEmbeddedItem;
  IUnknown* (*m_makeAutomation)(COleServerDoc*, IUnknown*) = nullptr;
  IUnknown* m_pObject = nullptr;  // the OLE object while it exists (not held)
  RECT m_rectPosition{};
  int m_nUpdates = 0;
  BOOL m_bUIActive = FALSE;
};

class COleServerItem {
 public:
  COleServerItem(COleServerDoc* doc, BOOL autoDelete)
      : m_pDocument(doc), m_bAutoDelete(autoDelete) {}
  virtual ~COleServerItem() = default;
  COleServerDoc* GetDocument() const { return m_pDocument; }
  BOOL IsEmbeddedItem() const { return m_pDocument && m_pDocument->GetEmbeddedItem() == this; }

  virtual void Serialize(CArchive&) {}
  // Draws the item into the container's metafile; size in HIMETRIC.
  virtual BOOL OnDraw(CDC* dc, SIZE& size) = 0;
  // The item's size in HIMETRIC.
  virtual BOOL OnGetExtent(DWORD aspect, SIZE& size);
  virtual void OnDoVerb(LONG verb);
  // Renders the item: a metafile picture through OnDraw.
  virtual BOOL OnRenderData(const FORMATETC* format, STGMEDIUM* medium);
  virtual void OnShow() {}
  virtual void OnOpen() {}

 protected:
  COleServerDoc* m_pDocument;
  BOOL m_bAutoDelete;
};
using COleDocObjectItem = COleServerItem;

class COleIPFrameWnd;
