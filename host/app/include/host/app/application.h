// The viewer host's application object: one segment tree, a service entry per host thread
// (add-in registry, graphics interface, cursor), the loaded add-in modules and open models.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/api/addin.h"
#include "host/api/model.h"
#include "host/graphics/graphics.h"

namespace qdw::host {

class AddInRegistryImpl final : public host_api::AddInRegistry {
 public:
  struct Entry {
    host_api::ViewerAddIn* addIn;
    std::string filter;
    std::vector<std::string> patterns;  // lower-case "*.ext" patterns of the filter
  };
  bool RegisterAddIn(host_api::ViewerAddIn* addIn, const char* filter) override;
  // The add-in whose filter matches the file name, or null.
  host_api::ViewerAddIn* ForFile(const std::string& fileName) const;
  std::vector<Entry> Entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

class HostApplicationImpl;

class ServiceEntryImpl final : public host_api::ServiceEntry {
 public:
  ServiceEntryImpl(HostApplicationImpl& app, SegmentTree& tree);
  host_api::AddInRegistry* GetAddInRegistry() override;
  host_api::GraphicsInterface* GetGraphics() override { return &graphics_; }
  host_api::Cursor SetCursor(host_api::Cursor cursor) override;
  void ReportLoadFailure(std::int32_t result, std::uint32_t systemError, const char* reason) override;
  host_api::Cursor CurrentCursor() const { return cursor_; }
  Graphics& graphics() { return graphics_; }

  // What an add-in reported of a load that failed on this thread, taken (so forgotten).
  struct LoadFailure {
    std::int32_t result = 0;
    std::uint32_t systemError = 0;
    std::string reason;
  };
  std::optional<LoadFailure> TakeLoadFailure() { return std::exchange(loadFailure_, std::nullopt); }

 private:
  HostApplicationImpl& app_;
  Graphics graphics_;
  host_api::Cursor cursor_ = host_api::Cursor::kArrow;
  std::optional<LoadFailure> loadFailure_;
};

class HostApplicationImpl final : public host_api::HostApplication {
 public:
  HostApplicationImpl();
  ~HostApplicationImpl();
  HostApplicationImpl(const HostApplicationImpl&) = delete;
  HostApplicationImpl& operator=(const HostApplicationImpl&) = delete;

  host_api::ServiceEntry* GetServiceEntry(host_api::ThreadId thread) override;
  host_api::GraphicsInterface* GetGraphicsInterface(host_api::ThreadId thread) override;

  // Gives the calling thread its service entry (idempotent); a thread must have one before
  // it calls an add-in. Forget drops it when the thread is done.
  ServiceEntryImpl& RegisterCurrentThread();
  void ForgetCurrentThread();

  SegmentTree& Tree() { return tree_; }
  AddInRegistryImpl& Registry() { return registry_; }

  // Loads a module and calls its "OrvexInitAddIn"; false with *error when the module cannot
  // be loaded, lacks the entry, or gives no add-in.
  bool LoadAddInModule(const std::string& path, std::string* error);

  // A new model with its own segment below "/models".
  host_api::HostModel* CreateModel();
  // Lets the registered add-in for the file's extension load it into a new model; null with
  // *error when no add-in takes the file or the add-in reports failure, with the reason it
  // gave (the model stays, so whatever was built can still be inspected, and is given through
  // *failedModel).
  host_api::HostModel* OpenFile(const std::string& fileName, std::string* error,
                                host_api::HostModel** failedModel = nullptr);

 private:
  struct Module {
    void* handle = nullptr;
    host_api::AddInBase* addIn = nullptr;
  };

  SegmentTree tree_;
  AddInRegistryImpl registry_;
  std::mutex threadsMutex_;
  std::map<host_api::ThreadId, std::unique_ptr<ServiceEntryImpl>> threads_;
  std::vector<Module> modules_;
  std::vector<std::unique_ptr<host_api::HostModel>> models_;
  std::mutex modelsMutex_;
};

}  // namespace qdw::host
