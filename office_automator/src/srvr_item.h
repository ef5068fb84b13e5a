// The server item: the object's picture and size for the container, and its verbs.
#pragma once

#include "office_automator/framework/oleserver.h"

namespace oa {

class CQuorvaneOfficeAutomatorDoc;

class CQuorvaneOfficeAutomatorSrvrItem : public COleDocObjectItem {
 public:
  explicit CQuorvaneOfficeAutomatorSrvrItem(CQuorvaneOfficeAutomatorDoc* doc);
  CQuorvaneOfficeAutomatorDoc* GetDocument() const;

  void Serialize(CArchive& ar) override;
  BOOL OnDraw(CDC* dc, SIZE& size) override;
  BOOL OnGetExtent(DWORD aspect, SIZE& size) override;
  void OnDoVerb(LONG verb) override;
  BOOL OnRenderData(const FORMATETC* format, STGMEDIUM* medium) override;

  bool m_bRendering = false;
  // The viewer command line of the last fallback launch, for the record.
  std::string m_strViewerCommandLine;
};

}  // namespace oa
