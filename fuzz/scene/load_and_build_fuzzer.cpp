// Any bytes handed to the add-in as a drawing: LoadFile opens them (expanding a compressed
// container), builds the scene into the host's segment tree and closes the file. It must
// fail cleanly or load, never crash, hang or leak, and must leave the tree as it found it
// once the model's segments are deleted.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "host/api/addin.h"
#include "host/app/application.h"

namespace {

// The host with the add-in linked in, set up once for the whole process.
struct FuzzHost {
  qdw::host::HostApplicationImpl app;
  host_api::AddInBase* addInObject = nullptr;
  host_api::ViewerAddIn* addIn = nullptr;

  FuzzHost() {
    // Hostile drawings make the builder's requests fail by the thousand: keep them quiet.
    app.Tree().SetErrorHandler([](const std::string&) {});
    app.RegisterCurrentThread();
    addInObject = OrvexInitAddIn(&app);
    addIn = app.Registry().ForFile("input.qDw");
    if (!addInObject || !addIn) {
      std::fprintf(stderr, "load_and_build: the add-in did not register\n");
      std::abort();
    }
  }
  ~FuzzHost() {
    addInObject->OnUnload();
    delete addInObject;
  }
};

FuzzHost* host = nullptr;

// Gone before the font caches are dropped at exit (handlers run in reverse), so that the
// leak checker sees a clean process.
void DeleteHost() {
  delete host;
  host = nullptr;
}

// Segments of the tree, without the driver parents that the first build leaves for good.
std::size_t CountSegments(const qdw::host::Segment& segment, const qdw::host::Segment* drivers) {
  if (&segment == drivers) return 0;
  std::size_t count = 1;
  for (const auto& child : segment.children) count += CountSegments(*child, drivers);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::RegisterClasses();
  if (!host) {
    host = new FuzzHost;
    std::atexit(DeleteHost);
  }
  qdw::host::Graphics& g = host->app.RegisterCurrentThread().graphics();
  qdw::host::SegmentTree& tree = host->app.Tree();
  const std::string& name = fuzzing::WriteScratch(data, size, ".qDw");

  const host_api::HKey key = g.KOpenSegment("/models/fuzz");
  g.CloseSegment();
  // Without the model's own segment.
  const std::size_t before = CountSegments(*tree.Root(), tree.Find("/driver")) - 1;
  host_api::HostModel model(key);
  host->addIn->LoadFile(name.c_str(), nullptr, &model, nullptr);

  // What the load built goes again: the model's segment and the shared include library.
  g.DeleteByKey(key);
  if (tree.Find("/include library")) g.DeleteSegment("/include library");
  // A segment left open, a stray segment outside the model or a driver segment left behind
  // shows here.
  const std::size_t after = CountSegments(*tree.Root(), tree.Find("/driver"));
  if (after != before || tree.Find("/driver/null/1") || tree.Find("/driver/opengl/image")) {
    std::fprintf(stderr, "load_and_build: %zu segments before the load, %zu after it\n", before,
                 after);
    std::abort();
  }
  return 0;
}
