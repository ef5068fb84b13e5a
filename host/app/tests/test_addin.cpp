// A file-type add-in for the host tests: registers for ".qTst" and draws one line per file,
// after checking that the wait cursor shows while it loads.
#include <cstring>
#include <string>

#include "host/api/addin.h"

namespace {

// Set by OrvexInitAddIn, which has to run before LoadFile uses it.
host_api::HostApplication* host = nullptr;

class TestAddIn final : public host_api::AddInBase, public host_api::ViewerAddIn {
 public:
  const char* GetAddInName() override { return "Test AddIn"; }
  const char* GetFilterString() override { return "Test Files (*.qTst)|*.qTst|"; }
  const char* GetFileExtension() override { return "qTst"; }
  bool LoadFile(const char* fileName, void*, host_api::HostModel* model, void*) override {
    host_api::ServiceEntry* entry = host->GetServiceEntry(host_api::CurrentThreadId());
    // Holds the wait cursor for this scope, so the early return below restores the previous one
    // too.
    host_api::WaitCursor wait(entry);
    host_api::GraphicsInterface* g = host->GetGraphicsInterface(host_api::CurrentThreadId());
    // Leaves before anything is drawn or set, so a failed model keeps its initial state.
    if (!g || std::strstr(fileName, "missing")) return false;
    g->OpenSegmentByKey(model->GetModelSegmentKey());
    g->KOpenSegment("Sheet0");
    // SetCursor returns the cursor it replaces: getting kWait back shows that the guard above was
    // in force, and setting kWait again changes nothing. The answer goes into the tree, where the
    // test reads it from the dump.
    g->SetUserOptions((std::string("cursor = ") + (entry->SetCursor(host_api::Cursor::kWait) == host_api::Cursor::kWait ? "wait" : "other")).c_str());
    const float line[6] = {0, 0, 0, 10, 10, 0};
    g->InsertPolyline(2, line);
    // The two closes match the two opens, "Sheet0" first and then the model's segment.
    g->CloseSegment();
    g->CloseSegment();
    model->m_backgroundColor = 0;
    model->m_backgroundGradient = 0;
    model->m_fileLoaded = 1;
    model->m_is3D = 0;
    model->SetRotateEnabled(false);
    model->m_ready = 1;
    return true;
  }
  bool QueryTextA(const char*, const char*, long, long, std::string* out) override {
    out->clear();
    return true;
  }
  bool QueryTextB(const char*, long, long, std::string* out) override {
    out->clear();
    return true;
  }
  bool QueryFlagA(const char*, long, long) override { return false; }
  bool QueryPair(long* a, long* b) override {
    *a = *b = 0;
    return false;
  }
  long QueryValue() override { return 0; }
  bool QueryFlagB(const char*, long, long) override { return false; }
  bool QueryFlagC() override { return false; }
};

}  // namespace

// The host registers the thread before calling this, so the entry is normally found. The returned
// object passes to the host, which deletes it before unloading the module.
host_api::AddInBase* OrvexInitAddIn(host_api::HostApplication* application) {
  host = application;
  auto* addIn = new TestAddIn;
  host_api::ServiceEntry* entry = application->GetServiceEntry(host_api::CurrentThreadId());
  if (entry) entry->GetAddInRegistry()->RegisterAddIn(addIn, addIn->GetFilterString());
  return addIn;
}
