// Documents, templates and the document manager of the framework stand-in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "office_automator/framework/archive.h"
#include "office_automator/framework/wnd.h"

class CDocTemplate;
class CFileDialog;

class CDocument {
 public:
  virtual ~CDocument();
  virtual BOOL OnNewDocument();
  // Opens a named file: loads it through Serialize.
  virtual BOOL OnOpenDocument(const char* path);
  virtual void OnCloseDocument();
  virtual void Serialize(CArchive& ar) {}
  virtual BOOL IsModified() const { return m_bModified; }
  void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }

  const CString& GetPathName() const { return m_strPathName; }
  void SetPathName(const CString& path) { m_strPathName = path; }
  CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
  void AddView(CView* view) { m_views.push_back(view); }
  void RemoveView(CView* view);
  CView* GetFirstView() const { return m_views.empty() ? nullptr : m_views.front(); }
  const std::vector<CView*>& Views() const { return m_views; }
  // The failure of the last load or save, for the message that reports it.
  const CString& LastError() const { return m_strLastError; }

  CDocTemplate* m_pDocTemplate = nullptr;

 protected:
  CString m_strPathName;
  CString m_strLastError;
  BOOL m_bModified = FALSE;
  std::vector<CView*> m_views;
};

// What a template makes: its document, frame and view classes.
struct RuntimeClasses {
  std::unique_ptr<CDocument> (*newDocument)();
  std::unique_ptr<CFrameWnd> (*newFrame)();
  std::unique_ptr<CView> (*newView)();
  std::unique_ptr<CFrameWnd> (*newInPlaceFrame)();  // may be null
};

class CDocTemplate {
 public:
  enum DocStringIndex {
    windowTitle,
    docName,
    fileNewName,
    filterName,
    filterExt,
    regFileTypeId,
    regFileTypeName
  };
  enum Confidence {
    noAttempt,
    maybeAttemptForeign,
    maybeAttemptNative,
    yesAttemptForeign,
    yesAttemptNative,
    yesAlreadyOpen
  };

  CDocTemplate(UINT resourceId, const CString& docString, RuntimeClasses classes);
  virtual ~CDocTemplate() = default;

  // One newline-separated field of the template string.
  BOOL GetDocString(CString& out, DocStringIndex index) const;
  UINT GetResourceId() const { return m_nIDResource; }
  void SetServerInfo(UINT embeddingMenu, UINT inPlaceMenu);
  UINT GetServerMenu() const { return m_nIDServerResource; }
  const RuntimeClasses& Classes() const { return m_classes; }

  virtual Confidence MatchDocType(const char* path, CDocument*& match) const;
  // Opens (null: a new document); makes the frame and view, shown when makeVisible.
  virtual CDocument* OpenDocumentFile(const char* path, BOOL makeVisible = TRUE) = 0;
  virtual std::vector<CDocument*> Documents() const = 0;
  virtual void RemoveDocument(CDocument* document) = 0;

 protected:
  UINT m_nIDResource;
  UINT m_nIDServerResource = 0;
  UINT m_nIDServerResourceInPlace = 0;
  CString m_strDocStrings;
  RuntimeClasses m_classes;
};

class CSingleDocTemplate : public CDocTemplate {
 public:
  using CDocTemplate::CDocTemplate;
  ~CSingleDocTemplate() override;
  CDocument* OpenDocumentFile(const char* path, BOOL makeVisible = TRUE) override;
  std::vector<CDocument*> Documents() const override;
  void RemoveDocument(CDocument* document) override;
  CFrameWnd* Frame() const { return m_frame.get(); }

 private:
  std::unique_ptr<CDocument> m_document;
  std::unique_ptr<CFrameWnd> m_frame;
  std::unique_ptr<CView> m_view;
};

class CDocManager {
 public:
  virtual ~CDocManager() = default;
  void AddDocTemplate(std::unique_ptr<CDocTemplate> tmpl) {
    m_templateList.push_back(std::move(tmpl));
  }
  const std::vector<std::unique_ptr<CDocTemplate>>& Templates() const { return m_templateList; }

  virtual CDocument* OpenDocumentFile(const char* path);
  // Runs the file dialog on fileName; true when the user confirmed.
  virtual BOOL DoPromptFileName(CString& fileName, UINT titleId, DWORD flags, BOOL openFileDialog,
                                CDocTemplate* tmpl);
  virtual void OnFileNew();

 protected:
  std::vector<std::unique_ptr<CDocTemplate>> m_templateList;
};

// The framework's path comparison: the same file once both are made absolute and plain.
bool AfxComparePath(const CString& a, const CString& b);
// An absolute form of the path.
CString AfxFullPath(const CString& path);
