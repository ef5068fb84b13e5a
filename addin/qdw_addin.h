// The file-type add-in the viewer loads for legacy drawings ("qDw").
#pragma once

#include <string>

#include "host/api/addin.h"
#include "platform/unknown.h"

namespace addin {

class QdwAddIn final : public host_api::AddInBase, public host_api::ViewerAddIn {
 public:
  QdwAddIn();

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

 private:
  std::string name_ = "QDW AddIn";
  std::string extension_ = "qDw";
  std::string second_;  // nothing reads it
  std::string filter_;
};

// The host object handed to OrvexInitAddIn; every graphics request goes through it.
host_api::HostApplication* Host();

}  // namespace addin

// The result code of the last LoadFile in this process (S_OK before any), so that a front
// end can say why a load failed: the add-in contract itself carries only true or false.
QDW_EXPORT HRESULT QDW_STDCALL OrvexLastLoadResult();

// Sets a limit of this process by its registry value's name ("MaxExpandedSize",
// "MaxSceneElements"; see format/settings.h), above what the registry says; 0 forgets it.
// FALSE for a name that is no limit.
QDW_EXPORT BOOL QDW_STDCALL OrvexSetLimit(const char* name, DWORD value);
