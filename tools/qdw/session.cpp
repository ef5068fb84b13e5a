#include "session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/utf8.h"
#include "platform/system.h"
#include "text_escape.h"

namespace qdw::tool {

namespace fs = std::filesystem;

std::string ModulePath() {
  if (const char* env = std::getenv("QDW_MODULE"); env && *env) return env;
  std::error_code ec;
  if (const std::string self = platform::ProgramFileName(); !self.empty()) {
    const fs::path beside = fs::path(self).parent_path().parent_path() / "lib" / "libOrvexQDW.so";
    if (fs::exists(beside, ec)) return beside.string();
  }
  return QDW_DEFAULT_MODULE;
}

// Ends a command whose work is complete and written. The segment tree and the model of a
// large drawing take a tenth of a second to free, memory the kernel takes back at once, so
// the process leaves without freeing them; nothing the process wrote waits on a destructor
// (outputs are renamed into place and the registry commits as it changes). Sanitized builds
// free everything, so that their leak checker still sees the whole teardown.
#if defined(__SANITIZE_ADDRESS__)
#define QDW_FREES_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QDW_FREES_AT_EXIT 1
#endif
#endif
int Finished(int code) {
#if !defined(QDW_FREES_AT_EXIT)
  if (std::fflush(stdout) != 0 && code == 0) code = kFailed;
  std::fflush(stderr);
  std::_Exit(code);
#endif
  return code;
}

int FileFailed(const std::string& file, const std::string& why) {
  std::fprintf(stderr, "qdw: %s: %s\n", qdw::MessageEscape(file).c_str(),
               qdw::MessageEscape(why).c_str());
  return kFailed;
}

int Failed(const std::string& why) {
  std::fprintf(stderr, "qdw: %s\n", qdw::MessageEscape(why).c_str());
  return kFailed;
}

bool Host::Load(const Options& o, std::string* error) {
  if (!app.LoadAddInModule(module, error)) return false;
  // The module stays mapped until the process ends: unloading it when the host goes leaves
  // its thread-local storage behind, which the leak checker of sanitized builds trips over.
  HMODULE handle = platform::LoadLibraryA(module.c_str());
  using SetLimit = BOOL (*)(const char*, DWORD);
  auto setLimit =
      handle ? reinterpret_cast<SetLimit>(platform::GetProcAddress(handle, "OrvexSetLimit"))
             : nullptr;
  for (const auto& [name, value] : o.limits)
    if (!setLimit || !setLimit(name.c_str(), value)) {
      *error = module + " does not take the limit " + name;
      return false;
    }
  return true;
}

host_api::HostModel* LoadIntoHost(Host& host, const std::string& file, std::string* why,
                                  HRESULT* result) {
  std::vector<host_api::ViewerAddIn*> addIns;
  if (host_api::ViewerAddIn* byName = host.app.Registry().ForFile(file)) addIns.push_back(byName);
  for (const auto& entry : host.app.Registry().Entries())
    if (std::find(addIns.begin(), addIns.end(), entry.addIn) == addIns.end())
      addIns.push_back(entry.addIn);
  qdw::host::ServiceEntryImpl& service = host.app.RegisterCurrentThread();
  std::optional<qdw::host::ServiceEntryImpl::LoadFailure> failure;
  for (host_api::ViewerAddIn* addIn : addIns) {
    host_api::HostModel* model = host.app.CreateModel();
    service.TakeLoadFailure();
    if (addIn->LoadFile(file.c_str(), nullptr, model, nullptr)) return model;
    failure = service.TakeLoadFailure();
    if (!failure || failure->result != ILodestarFile_E_INVALIDQDW) break;
  }
  if (result) *result = failure ? failure->result : E_FAIL;
  *why = addIns.empty()                        ? "no add-in is loaded"
         : failure && !failure->reason.empty() ? failure->reason
                                               : std::string("the add-in could not load it");
  return nullptr;
}

std::string ModelPath(Host& host, host_api::HostModel* model) {
  char path[4096] = {};
  host.app.GetGraphicsInterface(host_api::CurrentThreadId())
      ->ShowSegment(model->GetModelSegmentKey(), path, sizeof path);
  return path;
}

OpenedDrawing::OpenedDrawing(const std::string& path) {
  result = platform::CoCreateInstance(CLSID_LodestarFile, nullptr, CLSCTX_INPROC_SERVER,
                                      platform::IidOf<ILodestarFile>(), file.PutVoid());
  if (FAILED(result)) return;
  ComPtr<ILodestarSavableObject> object;
  result = file->OpenQuorvane(base::WidenFileName(path).c_str(), object.Put());
  if (FAILED(result)) systemError = platform::GetLastError();
  if (SUCCEEDED(result) && !object) result = E_POINTER;
  if (SUCCEEDED(result))
    result = object->QueryInterface(platform::IidOf<IQuorvane>(), document.PutVoid());
}

OpenedDrawing::~OpenedDrawing() {
  document = nullptr;
  if (file) file->Close();
}

}  // namespace qdw::tool
