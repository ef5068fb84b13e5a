#include "html_render.h"

#include "platform/system.h"

#include <utility>
#include <vector>

namespace qdw {

bool AskForLayerSegments(const std::string& module) {
  // The module is loaded already and stays mapped until the process ends (see Host::Load).
  HMODULE handle = platform::LoadLibraryA(module.c_str());
  if (!handle) return false;
  using SetOption = BOOL (*)(const char*, DWORD);
  auto set = reinterpret_cast<SetOption>(platform::GetProcAddress(handle, "OrvexSetSceneOption"));
  return set && set("LayerSegments", 1);
}

bool RenderHtml(host::HostApplicationImpl& app, const std::string& modelPath, const std::vector<std::string>& tabs,
                const std::string& output, const host::RenderOptions& options, std::string* error) {
  host_api::GraphicsInterface* g = app.GetGraphicsInterface(host_api::CurrentThreadId());
  std::vector<std::pair<std::string, std::string>> pages;
  // Every sheet is shown, whatever the stored visibility says: the add-in hides all but the
  // active one for the viewer. The page's tabs take the names given, one per sheet.
  g->OpenSegment(modelPath.c_str());
  for (std::size_t n = 0; n < tabs.size(); ++n) {
    const std::string path = modelPath + "/sheet" + std::to_string(n);
    g->OpenSegment(path.c_str());
    g->SetVisibility("everything=on,edges=off,markers=off");
    g->UnSetOneRenderingOption("attribute lock");
    g->CloseSegment();
    pages.emplace_back(path, tabs[n]);
  }
  g->CloseSegment();
  return host::RenderHtmlPage(app.Tree(), pages, output, options, error);
}

}  // namespace qdw
