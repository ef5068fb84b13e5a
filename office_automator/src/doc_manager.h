// The document manager and file dialog for a template whose filter holds several extensions
// (".qasm;.qprt;.qdrw"): templates rated against each of them, one filter entry listing all,
// and a typed name without extension completed to the first existing file of the filter.
#pragma once

#include "office_automator/framework/doc.h"
#include "office_automator/framework/filedialog.h"

namespace oa {

inline constexpr UINT WM_CLEAR_MUST_EXIST = 0x8500;

class CMultiExtFilterFileDialog : public CFileDialog {
 public:
  using CFileDialog::CFileDialog;
  int DoModal() override;
  // The filter entries the dialog counts (the framework's custom-filter count).
  int m_nCustomFilters = 0;

 protected:
  BOOL OnFileNameOK() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // Only an open dialog with one selection and no default extension is handled here.
  bool Special() const;
  int m_nSavedMustExist = 0;
};

class CDocManagerEx : public CDocManager {
 public:
  CDocument* OpenDocumentFile(const char* path) override;
  BOOL DoPromptFileName(CString& fileName, UINT titleId, DWORD flags, BOOL openFileDialog,
                        CDocTemplate* tmpl) override;
  // The filter text and the dialog's filter index and count that DoPromptFileName builds.
  static void AppendFilterSuffix(CString& filter, CMultiExtFilterFileDialog& dialog,
                                 CDocTemplate* tmpl, CString* defaultExt);
};

}  // namespace oa
