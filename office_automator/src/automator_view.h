// The view: a form that hosts the viewer's display control (control 1000) and hands it the
// document's files; the control's finishing events end the document's waits.
#pragma once

#include <string>

#include "office_automator/framework/wnd.h"
#include "platform/dispatch.h"

namespace oa {

class CQuorvaneOfficeAutomatorDoc;

class CQuorvaneOfficeAutomatorView : public CFormView {
 public:
  CQuorvaneOfficeAutomatorView();
  CQuorvaneOfficeAutomatorDoc* GetDocument() const;

  BOOL Create(CWnd* parent, UINT id) override;
  void OnInitialUpdate() override;
  void OnDraw(CDC* dc) override;
  void OnPrepareDC(CDC* dc, void* printInfo = nullptr) override;
  BOOL OnCommand(UINT id) override;
  void OnControlEvent(UINT controlId, DISPID eventId,
                      const std::vector<platform::Variant>& args) override;

  // Opens a path in the control (DISPID 16 with the path, false, false, flag, ""); an empty
  // path does nothing.
  void OpenInControl(const std::string& path, bool fourth);
  // Places control 1000 at the view's origin with the given size.
  void ResizeControl(LONG cx, LONG cy);
  void UpdateScrollSizes();

  platform::DispatchDriver m_pControl;
};

// The form: dialog template 101 with the display control.
const DialogTemplate& FormTemplate();

}  // namespace oa
