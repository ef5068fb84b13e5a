// The connection between two processes that carries COM calls both ways: frames over a
// Unix-domain stream socket, the table of objects this side exported to the other, and the
// proxy managers standing for the other side's objects.
#pragma once

#include <chrono>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/marshal.h"
#include "platform/process.h"

namespace platform::detail {

class ProxyManager;

class QDW_PLATFORM_API Connection : public std::enable_shared_from_this<Connection> {
 public:
  enum class Role { kClient, kServer };
  // Takes over fd and serves it on the calling thread.
  static std::shared_ptr<Connection> Open(int fd, Role role, Process child = {});
  ~Connection();

  bool Broken() const { return broken_; }
  Role GetRole() const { return role_; }

  // Requests to the other side; each waits for its answer, serving incoming calls meanwhile.
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** ppv);
  HRESULT RemoteQueryInterface(std::uint64_t object, REFIID iid);
  HRESULT CallMethod(std::uint64_t object, REFIID iid, std::uint32_t index, marshal::Writer& args,
                     std::vector<char>& reply);

  // Object references in messages: kind 0 none, 1 an object of the sender, 2 an object of
  // the receiver (a proxy going home).
  HRESULT Export(IUnknown* object, REFIID iid, std::uint8_t& kind, std::uint64_t& id);
  void UndoExport(std::uint64_t id);
  HRESULT Import(std::uint8_t kind, std::uint64_t id, REFIID iid, void** out);
  void ProxyGone(ProxyManager* manager);

  void Break();

 private:
  Connection(int fd, Role role);
  struct Exported {
    IUnknown* identity;                                 // holds a reference
    std::uint32_t refs;                                 // references the other side holds
    std::vector<std::pair<IID, IUnknown*>> interfaces;  // each holds a reference
  };

  HRESULT Request(std::uint8_t type, std::vector<char>& body, std::vector<char>& reply);
  bool Send(const std::vector<char>& frame);
  bool ReadAvailable();
  void ProcessInbox();
  void OnReadable(short revents);
  void HandleFrame(const char* data, std::size_t size);
  void HandleCall(const char* data, std::size_t size);
  void HandleQueryInterface(const char* data, std::size_t size);
  void HandleRelease(const char* data, std::size_t size);
  void HandleGetClassObject(const char* data, std::size_t size);
  void SendReply(std::uint32_t callId, const std::vector<char>& payload);
  void MaybeClose();

  int fd_;
  int watch_ = 0;
  DWORD thread_;
  Role role_;
  bool broken_ = false;
  bool used_ = false;
  std::vector<char> inbox_;
  std::size_t inboxStart_ = 0;
  std::unordered_map<std::uint32_t, std::vector<char>> replies_;
  std::uint32_t nextCall_ = 1;
  std::chrono::steady_clock::time_point lastActivity_;
  std::unordered_map<std::uint64_t, Exported> exports_;
  std::unordered_map<IUnknown*, std::uint64_t> exportIds_;
  std::uint64_t nextExport_ = 1;
  std::unordered_map<std::uint64_t, ProxyManager*> proxies_;
  Process child_;
};

// The identity of a remote object in this process: answers IUnknown, makes one interface
// proxy per interface asked for, and tells the other side when the last reference goes.
class ProxyManager final : public IUnknown {
 public:
  ProxyManager(std::shared_ptr<Connection> connection, std::uint64_t id)
      : connection_(std::move(connection)), id_(id) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT GetInterface(REFIID iid, void** ppv, bool askRemote);
  void DropIfUnused();

  std::shared_ptr<Connection> connection_;
  std::uint64_t id_;
  std::uint32_t remoteRefs_ = 0;

 private:
  ~ProxyManager();
  struct Entry {
    IID iid;
    marshal::detail::ProxyCore* core;
    void* object;
  };
  ULONG refs_ = 0;
  std::vector<Entry> interfaces_;
};

struct ComSettings {
  int callTimeoutMs;
  int activationTimeoutMs;
};
ComSettings CurrentComSettings();
bool PeerAllowed(int fd);
// The per-user folder of the sockets, made or checked; false when it cannot be trusted.
bool SocketFolder(std::string& folder);
const marshal::InterfaceEntry* FindInterface(REFIID iid);

// What the activation machinery needs from the runtime and gives it.
HRESULT ActivateLocalServer(REFCLSID clsid, REFIID iid, void** ppv);
void OnLocalServerRegistered();
void OnServerConnectionGone();
// The class object registered for other processes, or null; a single-use one only once.
IUnknown* TakeLocalServerClassObject(REFCLSID clsid);

}  // namespace platform::detail
