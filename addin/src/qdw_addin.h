// The file-type add-in the viewer loads for legacy drawings ("qDw").
#pragma once

#include <memory>
#include <string>

#include "host/api/addin.h"
#include "platform/unknown.h"
#include "scene/text.h"

namespace addin {

// What one OrvexInitAddIn made: the host object it was given, through which every graphics
// request goes, the text engine of its builds, and the result of its last load.
class QdwAddIn final : public host_api::AddInBase, public host_api::ViewerAddIn {
 public:
  explicit QdwAddIn(host_api::HostApplication* host);

  const char* GetAddInName() override { return name_.c_str(); }
  const char* GetFilterString() override { return filter_.c_str(); }
  const char* GetFileExtension() override { return extension_.c_str(); }
  bool LoadFile(const char* fileName, void* options, host_api::HostModel* model, void* context) override;
  bool QueryTextA(const char*, const char*, long, long, std::string* out) override;
  bool QueryTextB(const char*, long, long, std::string* out) override;
  bool QueryFlagA(const char*, long, long) override { return false; }
  bool QueryPair(long* first, long* second) override;
  long QueryValue() override { return 0; }
  bool QueryFlagB(const char*, long, long) override { return false; }
  bool QueryFlagC() override { return false; }

  // The result code of the last LoadFile (S_OK before any).
  HRESULT LastLoadResult() const { return lastLoadResult_; }

 private:
  // Ends a LoadFile that failed with hr: the host hears why, and gets false.
  bool Failed(host_api::ServiceEntry* entry, HRESULT hr, DWORD systemError);

  std::string name_ = "QDW AddIn";
  std::string extension_ = "qDw";
  std::string second_;  // nothing reads it
  std::string filter_;
  host_api::HostApplication* host_;
  std::unique_ptr<scene::TextEngine> textEngine_;  // none when there was no memory for it
  HRESULT lastLoadResult_ = S_OK;
};

}  // namespace addin

// Sets a limit of this process by its registry value's name ("MaxExpandedSize",
// "MaxSceneElements"; see format/settings.h), above what the registry says; 0 forgets it.
// FALSE for a name that is no limit.
QDW_EXPORT BOOL QDW_STDCALL OrvexSetLimit(const char* name, DWORD value);

// Sets an option of this process's scene builds by name: "LayerSegments" (non-zero puts every
// primitive and text into a segment named after its layer, for viewers that switch layers).
// FALSE for a name that is no option.
QDW_EXPORT BOOL QDW_STDCALL OrvexSetSceneOption(const char* name, DWORD value);
