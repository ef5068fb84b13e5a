#include "qdw_addin.h"

#include <cstring>
#include <new>

#include "base/utf8.h"
#include "com/resources.h"
#include "format/results.h"
#include "format/settings.h"
#include "model/core/release_links.h"
#include "orvexqdw/model.h"
#include "orvexqdw/persistence.h"
#include "platform/com_ptr.h"
#include "platform/system.h"
#include "scene/scene_builder.h"
#include "scene/text.h"

namespace addin {
namespace {

// A setting of this process's scene builds, like the limits: the host asks for layer
// segments before it loads anything (OrvexSetSceneOption).
bool g_layerSegments = false;

// Segments nest at most this deep in the host; closing more than that cannot be needed.
constexpr int kMaxSegmentDepth = 512;

// A build that ended by an exception may leave segments below the root open: close them
// until the root is the open segment again, then the root itself.
void CloseDownTo(host_api::GraphicsInterface& g, const char* rootPath) {
  char path[4096];
  for (int i = 0; i < kMaxSegmentDepth; ++i) {
    g.ShowPathnameExpansion(".", path, sizeof path);
    if (std::strcmp(path, rootPath) == 0) break;
    g.CloseSegment();
  }
  g.CloseSegment();
}

// A LodestarFile through COM, from any kind of server; a server other than in-process is
// created for IUnknown, put into the running state and then asked for ILodestarFile.
HRESULT CreateLodestarFile(ComPtr<ILodestarFile>* file) {
  ComPtr<IUnknown> unknown;
  HRESULT hr = platform::CoCreateInstance(CLSID_LodestarFile, nullptr, CLSCTX_SERVER, platform::IidOf<IUnknown>(),
                                unknown.PutVoid());
  if (FAILED(hr)) return hr;
  hr = platform::OleRun(unknown.Get());
  if (FAILED(hr)) return hr;
  return unknown->QueryInterface(platform::IidOf<ILodestarFile>(), file->PutVoid());
}

}  // namespace

QdwAddIn::QdwAddIn(host_api::HostApplication* host)
    : filter_(com::ModuleString(com::kFilterString)), host_(host), textEngine_(new (std::nothrow) scene::TextEngine) {}

bool QdwAddIn::Failed(host_api::ServiceEntry* entry, HRESULT hr, DWORD systemError) {
  lastLoadResult_ = hr;
  if (entry) entry->ReportLoadFailure(hr, systemError, format::DescribeLoadResult(hr, systemError).c_str());
  return false;
}

bool QdwAddIn::QueryTextA(const char*, const char*, long, long, std::string* out) {
  if (out) out->clear();
  return true;
}

bool QdwAddIn::QueryTextB(const char*, long, long, std::string* out) {
  if (out) out->clear();
  return true;
}

bool QdwAddIn::QueryPair(long* first, long* second) {
  if (first) *first = 0;
  if (second) *second = 0;
  return false;
}

bool QdwAddIn::LoadFile(const char* fileName, void*, host_api::HostModel* model, void*) {
  lastLoadResult_ = E_POINTER;
  if (!fileName || !model || !host_) return false;
  const host_api::ThreadId thread = host_api::CurrentThreadId();
  host_api::ServiceEntry* entry = host_->GetServiceEntry(thread);
  host_api::WaitCursor wait(entry);  // the previous cursor returns on every path
  host_api::GraphicsInterface* g = host_->GetGraphicsInterface(thread);
  if (!g) return Failed(entry, E_POINTER, 0);

  g->OpenSegmentByKey(model->GetModelSegmentKey());
  char rootPath[4096];
  g->ShowPathnameExpansion(".", rootPath, sizeof rootPath);

  ComPtr<ILodestarFile> file;
  HRESULT hr = CreateLodestarFile(&file);
  ComPtr<IQuorvane> document;
  DWORD systemError = 0;
  if (SUCCEEDED(hr)) {
    ComPtr<ILodestarSavableObject> loaded;
    // The name's bytes reach the file system unchanged, whatever they are.
    hr = file->OpenQuorvane(base::WidenFileName(fileName).c_str(), loaded.Put());
    if (FAILED(hr)) systemError = platform::GetLastError();
    if (SUCCEEDED(hr) && !loaded) hr = E_POINTER;
    if (SUCCEEDED(hr)) hr = loaded->QueryInterface(platform::IidOf<IQuorvane>(), document.PutVoid());
  }
  if (FAILED(hr)) {
    // Nothing was built: the model keeps its state.
    if (file) {
      model::ReleaseGraph(file.Get());
      file->Close();
    }
    g->CloseSegment();
    // The open's reason is also the last error the host sees, as after a failed system call.
    Failed(entry, hr, systemError);
    platform::SetLastError(systemError);
    return false;
  }

  // Every legacy file lacks a stored active sheet: the first sheet becomes the active one.
  ComPtr<ISheet> sheet;
  HRESULT loadResult = document->GetActiveSheet(sheet.Put());
  if (!sheet) {
    loadResult = document->GetSheetAtIndex(0, sheet.Put());
    document->SetActiveSheet(sheet.Get());
  }

  // A build that ends early still closes the segment, restores the cursor and tells the host.
  scene::BuildResult found;
  {
    scene::SceneBuilder builder(*g, textEngine_.get(), format::LimitValue(format::Limit::kMaxSceneElements));
    builder.SetLayerSegments(g_layerSegments);
    found = builder.Build(document.Get());
  }
  const bool buildFailed = FAILED(found.result);
  if (buildFailed) {
    loadResult = found.result;
  } else {
    model->m_backgroundColor = found.backgroundColor;
    if (found.backgroundColor == 0) model->m_backgroundGradient = 0;
  }

  // The graph may hold cycles from a hostile file: its links go before the file closes, and
  // closing removes the temporary expansion of a compressed container.
  sheet = nullptr;
  document = nullptr;
  model::ReleaseGraph(file.Get());
  file->Close();
  file = nullptr;

  if (buildFailed) {
    CloseDownTo(*g, rootPath);
    return Failed(entry, loadResult, 0);
  }
  g->CloseSegment();
  model->m_fileLoaded = 1;
  model->m_is3D = found.has3DModel ? 1 : 0;
  model->SetRotateEnabled(false);
  model->m_ready = 1;
  if (FAILED(loadResult)) return Failed(entry, loadResult, 0);
  lastLoadResult_ = loadResult;
  return true;
}

}  // namespace addin

BOOL QDW_STDCALL OrvexSetLimit(const char* name, DWORD value) {
  return format::SetProcessLimit(name, value) ? TRUE : FALSE;
}

BOOL QDW_STDCALL OrvexSetSceneOption(const char* name, DWORD value) {
  if (!name || std::strcmp(name, "LayerSegments") != 0) return FALSE;
  addin::g_layerSegments = value != 0;
  return TRUE;
}

host_api::AddInBase* OrvexInitAddIn(host_api::HostApplication* application) {
  addin::QdwAddIn* addIn = nullptr;
  try {
    addIn = new addin::QdwAddIn(application);
  } catch (const std::bad_alloc&) {
    return nullptr;  // nothing registered
  }
  host_api::ServiceEntry* entry =
      application ? application->GetServiceEntry(host_api::CurrentThreadId()) : nullptr;
  host_api::AddInRegistry* registry = entry ? entry->GetAddInRegistry() : nullptr;
  if (registry) registry->RegisterAddIn(addIn, addIn->GetFilterString());
  return addIn;
}
