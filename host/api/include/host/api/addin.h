// The viewer's add-in contract: what an add-in module implements and what it calls.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "host/api/graphics.h"
#include "host/api/model.h"

namespace host_api {

// What the host keys its per-thread entries by.
using ThreadId = std::thread::id;

inline ThreadId CurrentThreadId() { return std::this_thread::get_id(); }

// A file-type add-in. The host calls these in slot order; it destroys the add-in through
// the virtual destructor (or the base part's) when it unloads the module.
class ViewerAddIn {
 public:
  virtual const char* GetAddInName() = 0;
  virtual const char* GetFilterString() = 0;
  virtual const char* GetFileExtension() = 0;
  // fileName is UTF-8. options and context are the host's and may be null.
  virtual bool LoadFile(const char* fileName, void* options, HostModel* model, void* context) = 0;
  virtual bool QueryTextA(const char* a, const char* b, long c, long d, std::string* out) = 0;
  virtual bool QueryTextB(const char* a, long b, long c, std::string* out) = 0;
  virtual bool QueryFlagA(const char* a, long b, long c) = 0;
  virtual bool QueryPair(long* first, long* second) = 0;
  virtual long QueryValue() = 0;
  virtual bool QueryFlagB(const char* a, long b, long c) = 0;
  virtual bool QueryFlagC() = 0;
  virtual ~ViewerAddIn() = default;
};

// The part of every add-in object that the host owns: its first entry destroys the object.
// The defaults are the host's; an add-in may keep all of them.
class AddInBase {
 public:
  virtual ~AddInBase() = default;
  // Called before the host unloads the module.
  virtual void OnUnload() {}
  // The contract version the add-in was built against.
  virtual int GetContractVersion() { return 1; }
};

// Where add-ins announce the files they open.
struct AddInRegistry {
  // filter is "Description (*.ext)|*.ext|". False when the add-in or filter is unusable.
  virtual bool RegisterAddIn(ViewerAddIn* addIn, const char* filter) = 0;
};

enum class Cursor : int { kArrow = 0, kWait = 1 };

// What the host keeps for one of its threads.
struct ServiceEntry {
  virtual AddInRegistry* GetAddInRegistry() = 0;
  virtual GraphicsInterface* GetGraphics() = 0;
  // Makes cursor current and gives the one it replaced.
  virtual Cursor SetCursor(Cursor cursor) = 0;
  // Why a load failed: an add-in whose LoadFile is about to return false reports its result
  // code, the system's error code behind it (0 when none) and the reason in words (UTF-8).
  virtual void ReportLoadFailure(std::int32_t result, std::uint32_t systemError, const char* reason) = 0;
};

// The host's application object, handed to the add-in's entry.
struct HostApplication {
  // The entry of thread id, looked up under the host's lock; null for an unknown thread.
  virtual ServiceEntry* GetServiceEntry(ThreadId thread) = 0;
  virtual GraphicsInterface* GetGraphicsInterface(ThreadId thread) = 0;
};

// Shows the wait cursor for its lifetime and puts the previous one back.
class WaitCursor {
 public:
  explicit WaitCursor(ServiceEntry* entry)
      : entry_(entry), previous_(entry ? entry->SetCursor(Cursor::kWait) : Cursor::kArrow) {}
  ~WaitCursor() {
    if (entry_) entry_->SetCursor(previous_);
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  ServiceEntry* entry_;
  Cursor previous_;
};

// The module entry every add-in exports by name ("OrvexInitAddIn"): gives the add-in object,
// or null when it could not be made. The host owns the object afterwards.
using InitAddInFunction = AddInBase* (*)(HostApplication* application);
constexpr const char* kInitAddInSymbol = "OrvexInitAddIn";

}  // namespace host_api

// The entry an add-in module defines and exports; the host looks it up by name.
extern "C" __attribute__((visibility("default"))) host_api::AddInBase* OrvexInitAddIn(
    host_api::HostApplication* application);
