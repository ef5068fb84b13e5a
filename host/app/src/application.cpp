/*
 * Loads add-in modules, records which file patterns their add-ins handle, and opens a file by
 * giving a new model to the first add-in that matches its name. Every registered thread has its
 * own service entry, with its own graphics object over one shared segment tree, so lookups for an
 * unregistered thread give null. LoadAddInModule and OpenFile register the calling thread
 * themselves. An add-in reports why a load failed through its thread's service entry, and OpenFile
 * picks the reason up from there.
 */
#include "host/app/application.h"

#include "host/graphics/options.h"
#include "platform/error_text.h"
#include "platform/system.h"

namespace qdw::host {

bool AddInRegistryImpl::RegisterAddIn(host_api::ViewerAddIn* addIn, const char* filter) {
  // With "Both (*.a;*.b)|*.a;*.b|" field 0 is the description and field 1 gives the two patterns
  // "*.a" and "*.b".
  if (!addIn || !filter) return false;
  // "Description (*.a;*.b)|*.a;*.b|": the odd fields hold the patterns.
  Entry entry{addIn, filter, {}};
  std::vector<std::string> fields;
  std::string field;
  for (const char* p = filter; *p; ++p) {
    if (*p == '|') fields.push_back(field), field.clear();
    else field += *p;
  }
  if (!field.empty()) fields.push_back(field);
  for (std::size_t i = 1; i < fields.size(); i += 2) {
    std::string pattern;
    // The added ';' flushes the last pattern, which has no separator of its own.
    for (char c : fields[i] + ";") {
      if (c == ';') {
        if (!pattern.empty()) entry.patterns.push_back(ToLower(pattern));
        pattern.clear();
      } else if (c != ' ') {
        pattern += c;
      }
    }
  }
  // A filter without a bar has just field 0, so it yields no patterns and is refused.
  if (entry.patterns.empty()) return false;
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
  return true;
}

host_api::ViewerAddIn* AddInRegistryImpl::ForFile(const std::string& fileName) const {
  const std::string name = ToLower(fileName);
  std::lock_guard lock(mutex_);
  for (const Entry& entry : entries_)
    for (const std::string& pattern : entry.patterns) {
      // Patterns are "*.ext".
      if (pattern.size() < 2 || pattern[0] != '*') continue;
      // "*.b" leaves ".b", compared with the end of the lower-cased name, so "x.B" matches. The
      // size test keeps the subtraction from wrapping on names shorter than the suffix. The
      // earliest registration wins.
      const std::string suffix = pattern.substr(1);
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return entry.addIn;
    }
  return nullptr;
}

std::vector<AddInRegistryImpl::Entry> AddInRegistryImpl::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

ServiceEntryImpl::ServiceEntryImpl(HostApplicationImpl& app, SegmentTree& tree) : app_(app), graphics_(tree) {}

host_api::AddInRegistry* ServiceEntryImpl::GetAddInRegistry() { return &app_.Registry(); }

host_api::Cursor ServiceEntryImpl::SetCursor(host_api::Cursor cursor) {
  const host_api::Cursor previous = cursor_;
  cursor_ = cursor;
  return previous;
}

void ServiceEntryImpl::ReportLoadFailure(std::int32_t result, std::uint32_t systemError, const char* reason) {
  loadFailure_ = LoadFailure{result, systemError, reason ? reason : ""};
}

HostApplicationImpl::HostApplicationImpl() = default;

HostApplicationImpl::~HostApplicationImpl() {
  // Add-ins go before their modules, and before the tree they draw into.
  for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) {
    // Deleting the add-in runs code that lives in the module, so it has to happen while the module
    // is still mapped. Modules go in reverse load order.
    if (it->addIn) {
      it->addIn->OnUnload();
      delete it->addIn;
    }
    if (it->handle) platform::FreeLibrary(it->handle);
  }
  std::lock_guard lock(threadsMutex_);
  threads_.clear();
}

host_api::ServiceEntry* HostApplicationImpl::GetServiceEntry(host_api::ThreadId thread) {
  std::lock_guard lock(threadsMutex_);
  auto it = threads_.find(thread);
  return it == threads_.end() ? nullptr : it->second.get();
}

host_api::GraphicsInterface* HostApplicationImpl::GetGraphicsInterface(host_api::ThreadId thread) {
  host_api::ServiceEntry* entry = GetServiceEntry(thread);
  return entry ? entry->GetGraphics() : nullptr;
}

ServiceEntryImpl& HostApplicationImpl::RegisterCurrentThread() {
  std::lock_guard lock(threadsMutex_);
  // The map holds owning pointers, so an entry keeps its address while other threads come and go,
  // until ForgetCurrentThread or the destructor frees it.
  auto& slot = threads_[host_api::CurrentThreadId()];
  if (!slot) slot = std::make_unique<ServiceEntryImpl>(*this, tree_);
  return *slot;
}

void HostApplicationImpl::ForgetCurrentThread() {
  std::lock_guard lock(threadsMutex_);
  threads_.erase(host_api::CurrentThreadId());
}

bool HostApplicationImpl::LoadAddInModule(const std::string& path, std::string* error) {
  // Must precede init: an add-in looks up this thread's service entry to reach the registry, and
  // would get null without it.
  RegisterCurrentThread();
  HMODULE handle = platform::LoadLibraryA(path.c_str());
  if (!handle) {
    *error = "cannot load " + path + ": " + platform::SystemMessage(platform::GetLastError());
    return false;
  }
  auto init =
      reinterpret_cast<host_api::InitAddInFunction>(platform::GetProcAddress(handle, host_api::kInitAddInSymbol));
  if (!init) {
    platform::FreeLibrary(handle);
    *error = path + " has no " + host_api::kInitAddInSymbol;
    return false;
  }
  host_api::AddInBase* addIn = init(this);
  if (!addIn) {
    platform::FreeLibrary(handle);
    *error = path + ": the add-in could not be created";
    return false;
  }
  modules_.push_back({handle, addIn});
  return true;
}

host_api::HostModel* HostApplicationImpl::CreateModel() {
  // Held while RegisterCurrentThread takes threadsMutex_, so code holding threadsMutex_ must not
  // call in here. It also keeps the index taken from models_.size() unique: the first model is
  // "/models/model0".
  std::lock_guard lock(modelsMutex_);
  Graphics& g = RegisterCurrentThread().graphics();
  const std::string name = "/models/model" + std::to_string(models_.size());
  const host_api::HKey key = g.KOpenSegment(name.c_str());
  g.CloseSegment();
  models_.push_back(std::make_unique<host_api::HostModel>(key));
  return models_.back().get();
}

host_api::HostModel* HostApplicationImpl::OpenFile(const std::string& fileName, std::string* error,
                                                   host_api::HostModel** failedModel) {
  if (failedModel) *failedModel = nullptr;
  host_api::ViewerAddIn* addIn = registry_.ForFile(fileName);
  if (!addIn) {
    *error = "no add-in opens " + fileName;
    return nullptr;
  }
  host_api::HostModel* model = CreateModel();
  ServiceEntryImpl& entry = RegisterCurrentThread();
  // Drops a reason left by an earlier load, so that it is not reported for this file.
  entry.TakeLoadFailure();
  if (!addIn->LoadFile(fileName.c_str(), nullptr, model, nullptr)) {
    *error = std::string(addIn->GetAddInName()) + " could not load " + fileName;
    if (const auto failure = entry.TakeLoadFailure(); failure && !failure->reason.empty())
      *error += ": " + failure->reason;
    // The model stays in models_ after a failed load; the caller gets a borrowed pointer to it.
    if (failedModel) *failedModel = model;
    return nullptr;
  }
  return model;
}

}  // namespace qdw::host
