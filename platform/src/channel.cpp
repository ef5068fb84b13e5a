// Frames between two processes, the exported objects and the proxy managers of a connection.
//
// A frame is a uint32 length, then a type byte and its body:
//   call          u32 call id, u64 object, IID, u32 method, arguments
//   reply         u32 call id, payload (a call's: i32 result, u8 outs present, outs)
//   query         u32 call id, u64 object, IID                     -> reply i32
//   release       u64 object, u32 count                            (no reply)
//   class object  u32 call id, CLSID, IID                          -> reply i32, object
// Calls wait for their reply while serving the frames that arrive meanwhile, so either side
// can call back into the other during a call (as a single-threaded apartment does).
#include "channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

#include "event_loop.h"
#include "platform/messages.h"

namespace platform::detail {

namespace {

// These values travel on the wire, so both processes must agree on them; HandleFrame breaks the
// connection on a type it does not know.
enum : std::uint8_t { kCall = 1, kReply = 2, kQuery = 3, kRelease = 4, kClassObject = 5 };
// Leaves 1 MiB above the largest marshaled block for the headers and the other arguments.
// ProcessInbox takes a longer announced length as a protocol error, before it waits for that much
// data.
constexpr std::size_t kMaxFrame = marshal::kMaxBlock + (std::size_t{1} << 20);

// The connections of this thread that are open; each keeps itself alive through this list.
thread_local std::vector<std::shared_ptr<Connection>> t_connections;

// Copies the value's raw bytes in host order and layout, so T must be trivially copyable and both
// processes must lay it out alike.
template <class T>
void Append(std::vector<char>& out, const T& v) {
  const char* p = reinterpret_cast<const char*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

// Moves p forward only on success, so a chain of calls joined with || stops at the first field
// that is cut short. The copy goes through memcpy because fields in a frame are not aligned.
template <class T>
bool Take(const char*& p, const char* end, T& v) {
  if (static_cast<std::size_t>(end - p) < sizeof v) return false;
  std::memcpy(&v, p, sizeof v);
  p += sizeof v;
  return true;
}

// The length counts the type byte but not itself. A release has a 12-byte body (8 for the object,
// 4 for the count), so its length field says 13 and the whole frame takes 17 bytes.
std::vector<char> Frame(std::uint8_t type, const std::vector<char>& body) {
  std::vector<char> frame;
  frame.reserve(5 + body.size());
  Append(frame, static_cast<std::uint32_t>(body.size() + 1));
  frame.push_back(static_cast<char>(type));
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

// A deque's push_back leaves references to its elements valid, which lets FindInterface return a
// pointer that outlives the lock.
struct InterfaceRegistry {
  std::mutex mutex;
  std::deque<marshal::InterfaceEntry> entries;  // entries keep their address
};
InterfaceRegistry& Interfaces() {
  static InterfaceRegistry* registry = new InterfaceRegistry();  // lives as long as the process
  return *registry;
}

}  // namespace

// Returns null for an interface that nobody registered; callers here answer that with
// E_NOINTERFACE, as there is neither a stub nor a proxy for it.
const marshal::InterfaceEntry* FindInterface(REFIID iid) {
  InterfaceRegistry& r = Interfaces();
  std::lock_guard lock(r.mutex);
  for (const auto& e : r.entries)
    if (e.iid == iid) return &e;
  return nullptr;
}

// ---- Connection ----

Connection::Connection(int fd, Role role) : fd_(fd), thread_(GetCurrentThreadId()), role_(role) {}

// Has to run on the thread that will use the connection: the constructor records that thread, the
// list is thread-local, and Request refuses any other thread.
std::shared_ptr<Connection> Connection::Open(int fd, Role role, Process child) {
  std::shared_ptr<Connection> c(new Connection(fd, role));
  c->child_ = std::move(child);
  c->lastActivity_ = std::chrono::steady_clock::now();
  std::weak_ptr<Connection> weak = c;
  // A strong pointer in this callback would keep the connection alive through its own watch. With
  // the weak one, a late event finds nothing and does nothing.
  c->watch_ = AddIoWatch(fd, POLLIN, [weak](short revents) {
    if (auto self = weak.lock()) self->OnReadable(revents);
  });
  t_connections.push_back(c);
  return c;
}

// An open connection goes only with its thread, whose event sources go as well; its watch
// holds it weakly.
Connection::~Connection() {
  ::close(fd_);
}

// Ends the connection once; later calls return at the flag. The flag is set before anything is
// released, so code that re-enters from a destructor finds Send and Request refusing. The local
// self keeps the object alive after it leaves the thread's list.
void Connection::Break() {
  if (broken_) return;
  broken_ = true;
  auto self = shared_from_this();
  // Leaves watch_ at zero, which Send and ProcessInbox test before they mark the watch ready.
  RemoveIoWatch(std::exchange(watch_, 0));
  ::shutdown(fd_, SHUT_RDWR);
  // Answers that came before the end stay for their callers, which take them before they
  // look at the end: a server may answer and quit at once (its last object went with the
  // call), and a client slow to read then gets the answer and the end in one read.
  auto exports = std::move(exports_);
  // A moved-from container has an unspecified state, so it is emptied explicitly before foreign
  // code can look at it.
  exports_.clear();
  exportIds_.clear();
  std::erase(t_connections, self);
  // The other side's references are gone with it; releasing may run destructors that call
  // back into the runtime, so it happens after the tables are consistent.
  for (auto& [id, e] : exports) {
    for (auto& [iid, p] : e.interfaces) p->Release();
    e.identity->Release();
  }
  if (child_.Started()) child_.Wait(0);
  if (role_ == Role::kServer) OnServerConnectionGone();
}

// A fresh connection has empty tables too, so used_ keeps it open until a first object has crossed
// in either direction. After that, both tables being empty means that neither side holds anything
// of the other.
void Connection::MaybeClose() {
  if (used_ && exports_.empty() && proxies_.empty()) Break();
}

// Writes the whole frame or breaks the connection, because after a partial frame the other side
// could not find the start of the next one. The deadline covers the frame as a whole and is not
// extended by progress.
bool Connection::Send(const std::vector<char>& frame) {
  if (broken_) return false;
  std::size_t at = 0;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(CurrentComSettings().callTimeoutMs);
  while (at < frame.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE could
    // end the process.
    const ssize_t n =
        ::send(fd_, frame.data() + at, frame.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The other side may be writing to us as well: keep reading while the write waits, so
      // that neither side blocks the other.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLOUT | POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
      // Incoming bytes are only stored here, not handled: handling a frame could send a reply into
      // the middle of the one being written.
      if ((p.revents & POLLIN) && !ReadAvailable()) break;
      // The stored bytes have left the socket, so poll would not report them again. Marking the
      // watch ready makes the event loop come back for them.
      if (inboxStart_ < inbox_.size() && watch_) MarkIoReady(watch_);
      continue;
    }
    break;
  }
  if (at < frame.size()) {
    Break();
    return false;
  }
  return true;
}

// Drains the socket into the inbox. False means end of stream or an error, but bytes read before
// that stay in the inbox, so callers can still process them.
bool Connection::ReadAvailable() {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      inbox_.insert(inbox_.end(), buffer, buffer + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;  // end of stream or error
  }
}

// Handles the complete frames in the inbox and stops at a partial one, after a reply, or when a
// handler breaks the connection. It can be re-entered, since a handled call may itself make a
// request that waits here.
void Connection::ProcessInbox() {
  auto self = shared_from_this();
  while (!broken_) {
    const std::size_t available = inbox_.size() - inboxStart_;
    if (available < 4) break;
    std::uint32_t length;
    std::memcpy(&length, inbox_.data() + inboxStart_, 4);
    // A zero length would leave no type byte, which HandleFrame reads without checking.
    if (length == 0 || length > kMaxFrame) {
      Break();  // not our protocol
      return;
    }
    if (available < 4 + std::size_t{length}) break;
    // The frame is copied out because a nested request during HandleFrame can append to, compact
    // or clear inbox_ and so invalidate pointers into it.
    std::vector<char> frame(inbox_.begin() + static_cast<std::ptrdiff_t>(inboxStart_ + 4),
                            inbox_.begin() + static_cast<std::ptrdiff_t>(inboxStart_ + 4 + length));
    // Consumed before it is handled, so that a nested ProcessInbox starts at the next frame and
    // does not run this one twice.
    inboxStart_ += 4 + length;
    if (inboxStart_ == inbox_.size()) {
      inbox_.clear();
      inboxStart_ = 0;
    } else if (inboxStart_ > (std::size_t{1} << 20)) {
      // Handled bytes are dropped only once more than 1 MiB has piled up, which avoids shifting
      // the rest of the buffer after every small frame.
      inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(inboxStart_));
      inboxStart_ = 0;
    }
    lastActivity_ = std::chrono::steady_clock::now();
    HandleFrame(frame.data(), frame.size());
    // A reply goes to its waiter, which reads the objects in it before anything that came
    // after it (a release of one of them) is handled.
    if (static_cast<std::uint8_t>(frame[0]) == kReply) {
      if (inboxStart_ < inbox_.size() && watch_) MarkIoReady(watch_);
      break;
    }
  }
}

void Connection::OnReadable(short) {
  auto self = shared_from_this();
  const bool open = ReadAvailable();
  // Runs before Break so that an answer received together with the end of the stream still gets
  // into replies_.
  ProcessInbox();
  if (!open) Break();
}

void Connection::HandleFrame(const char* data, std::size_t size) {
  const char* p = data + 1;
  const std::size_t rest = size - 1;
  switch (static_cast<std::uint8_t>(data[0])) {
    case kReply: {
      std::uint32_t id;
      const char* q = p;
      // Only answers to calls made on this connection, and never more than are waiting.
      if (!Take(q, p + rest, id) || id == 0 || id >= nextCall_ || replies_.size() > 4096)
        return Break();
      // Kept under its call id until the matching Request picks it up. With nested calls, an outer
      // call's answer can arrive while an inner one is still waiting.
      replies_[id].assign(q, p + rest);
      return;
    }
    case kCall:
      return HandleCall(p, rest);
    case kQuery:
      return HandleQueryInterface(p, rest);
    case kRelease:
      return HandleRelease(p, rest);
    case kClassObject:
      return HandleGetClassObject(p, rest);
    default:
      return Break();
  }
}

void Connection::SendReply(std::uint32_t callId, const std::vector<char>& payload) {
  std::vector<char> body;
  Append(body, callId);
  body.insert(body.end(), payload.begin(), payload.end());
  Send(Frame(kReply, body));
}

// Runs one incoming call: finds the exported object, checks the interface and the method index,
// and lets the stub read the arguments and write the results. A header that is cut short breaks
// the connection; an unknown object or interface is only answered with an error.
void Connection::HandleCall(const char* p, std::size_t size) {
  const char* end = p + size;
  std::uint32_t callId, method;
  std::uint64_t object;
  IID iid;
  if (!Take(p, end, callId) || !Take(p, end, object) || !Take(p, end, iid) || !Take(p, end, method))
    return Break();
  auto self = shared_from_this();
  // Until Sent is called, the writer's destructor takes back the exports made for this reply, so
  // an early return does not leave references that the other side never received.
  marshal::Writer out(this);
  HRESULT hr = RPC_E_INVALID_DATA;
  auto it = exports_.find(object);
  const marshal::InterfaceEntry* entry = FindInterface(iid);
  if (it == exports_.end()) {
    hr = CO_E_OBJNOTCONNECTED;
  } else if (!entry || method >= entry->methodCount) {
    hr = E_NOINTERFACE;
  } else {
    IUnknown* target = nullptr;
    // Only an interface already obtained through Export or HandleQueryInterface can be called;
    // there is no implicit QueryInterface here.
    for (auto& [i, ptr] : it->second.interfaces)
      if (i == iid) target = ptr;
    if (!target) {
      hr = E_NOINTERFACE;
    } else {
      // The call may release the object's last reference held by the other side: hold it.
      ComPtr<IUnknown> hold(target);
      marshal::Reader in(this, p, static_cast<std::size_t>(end - p));
      // The stub may run code that calls back and changes exports_, so the iterator must not be
      // used after this line.
      hr = entry->stubs[method](target, in, out);
    }
  }
  lastActivity_ = std::chrono::steady_clock::now();
  if (broken_) return;
  std::vector<char> payload;
  Append(payload, hr);
  // Without results the payload is five bytes: the i32 result and a zero flag. Otherwise the
  // stub's buffer follows the result directly, so its first byte is the flag that Transact checks.
  if (out.Buffer().empty() || FAILED(out.Error())) {
    payload.push_back(0);
    if (FAILED(out.Error())) {
      const HRESULT failed = out.Error();
      // A failure to marshal the results replaces the method's own result, even a successful one,
      // since the caller will not get its outs.
      std::memcpy(payload.data(), &failed, sizeof failed);
    }
  } else {
    payload.insert(payload.end(), out.Buffer().begin(), out.Buffer().end());
  }
  SendReply(callId, payload);
  if (!broken_ && SUCCEEDED(out.Error())) out.Sent();
}

// Adds the interface to the object's list, where HandleCall looks for it. One already listed is
// answered with S_OK and takes no further reference.
void Connection::HandleQueryInterface(const char* p, std::size_t size) {
  const char* end = p + size;
  std::uint32_t callId;
  std::uint64_t object;
  IID iid;
  if (!Take(p, end, callId) || !Take(p, end, object) || !Take(p, end, iid)) return Break();
  HRESULT hr = CO_E_OBJNOTCONNECTED;
  auto it = exports_.find(object);
  if (it != exports_.end()) {
    Exported& e = it->second;
    hr = S_OK;
    if (std::none_of(e.interfaces.begin(), e.interfaces.end(),
                     [&](auto& x) { return x.first == iid; })) {
      IUnknown* ptr = nullptr;
      hr = FindInterface(iid) ? e.identity->QueryInterface(iid, reinterpret_cast<void**>(&ptr))
                              : E_NOINTERFACE;
      if (SUCCEEDED(hr)) e.interfaces.push_back({iid, ptr});
    }
  }
  std::vector<char> payload;
  Append(payload, hr);
  SendReply(callId, payload);
}

// Gives back several references at once. An id that is no longer exported is ignored, not treated
// as a protocol error.
void Connection::HandleRelease(const char* p, std::size_t size) {
  const char* end = p + size;
  std::uint64_t object;
  std::uint32_t count;
  if (!Take(p, end, object) || !Take(p, end, count)) return Break();
  auto it = exports_.find(object);
  if (it == exports_.end()) return;
  Exported& e = it->second;
  // Clamped so that the unsigned count cannot wrap: with 2 references left, a count of 5 gives 0.
  e.refs -= std::min(e.refs, count);
  if (e.refs > 0) return;
  // Both tables forget the object before its references are released, because a destructor may
  // call back into this connection.
  Exported gone = std::move(e);
  exports_.erase(it);
  exportIds_.erase(gone.identity);
  auto self = shared_from_this();
  for (auto& [iid, ptr] : gone.interfaces) ptr->Release();
  gone.identity->Release();
  MaybeClose();
}

void Connection::HandleGetClassObject(const char* p, std::size_t size) {
  const char* end = p + size;
  std::uint32_t callId;
  CLSID clsid;
  IID iid;
  if (!Take(p, end, callId) || !Take(p, end, clsid) || !Take(p, end, iid)) return Break();
  marshal::Writer out(this);
  HRESULT hr = REGDB_E_CLASSNOTREG;
  // Only the server end hands out class objects; a client that is asked answers
  // REGDB_E_CLASSNOTREG.
  if (role_ == Role::kServer) {
    if (IUnknown* object = TakeLocalServerClassObject(clsid)) {
      ComPtr<IUnknown> typed;
      hr = object->QueryInterface(iid, typed.PutVoid());
      if (SUCCEEDED(hr)) {
        out.Object(typed.Get(), iid);
        hr = out.Error();
      }
      object->Release();
    }
  }
  std::vector<char> payload;
  Append(payload, hr);
  if (SUCCEEDED(hr)) payload.insert(payload.end(), out.Buffer().begin(), out.Buffer().end());
  SendReply(callId, payload);
  if (!broken_ && SUCCEEDED(hr)) out.Sent();
}

// Sends a request and serves the connection until its reply arrives. The body must begin with four
// spare bytes, which are overwritten with the call id. S_OK means only that a reply came; the
// remote result is inside it.
HRESULT Connection::Request(std::uint8_t type, std::vector<char>& body, std::vector<char>& reply) {
  if (broken_) return RPC_E_DISCONNECTED;
  if (GetCurrentThreadId() != thread_) return RPC_E_WRONG_THREAD;
  auto self = shared_from_this();
  const std::uint32_t id = nextCall_++;
  std::memcpy(body.data(), &id, sizeof id);
  if (!Send(Frame(type, body))) return RPC_E_DISCONNECTED;
  lastActivity_ = std::chrono::steady_clock::now();
  const auto timeout = std::chrono::milliseconds(CurrentComSettings().callTimeoutMs);
  for (bool read = false;; read = true) {
    // Looked for before broken_ is tested, so a reply that came just before the connection ended
    // still reaches its caller.
    if (auto it = replies_.find(id); it != replies_.end()) {
      reply = std::move(it->second);
      replies_.erase(it);
      return S_OK;
    }
    if (broken_) return RPC_E_DISCONNECTED;
    if (!read) {  // frames that came in while the request was written
      ProcessInbox();
      continue;
    }
    // The limit is on silence, not on the length of the call, as each handled frame moves
    // lastActivity_. With a timeout of 60 s, a callback arriving at second 50 allows waiting until
    // at least second 110.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        lastActivity_ + timeout - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      Break();  // a late answer could no longer be matched with its call
      return RPC_E_TIMEOUT;
    }
    WaitForEvents(static_cast<int>(left.count()), false);
  }
}

HRESULT Connection::GetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  std::vector<char> body(sizeof(std::uint32_t));
  Append(body, clsid);
  Append(body, iid);
  std::vector<char> reply;
  HRESULT hr = Request(kClassObject, body, reply);
  if (FAILED(hr)) return hr;
  HRESULT result;
  const char* p = reply.data();
  if (!Take(p, p + reply.size(), result)) return RPC_E_INVALID_DATA;
  // The object follows only a successful result, so on failure nothing more is read.
  if (FAILED(result)) return result;
  marshal::Reader r(this, p, static_cast<std::size_t>(reply.data() + reply.size() - p));
  return r.Object(iid, ppv) ? S_OK : r.Error();
}

HRESULT Connection::RemoteQueryInterface(std::uint64_t object, REFIID iid) {
  std::vector<char> body(sizeof(std::uint32_t));
  Append(body, object);
  Append(body, iid);
  std::vector<char> reply;
  HRESULT hr = Request(kQuery, body, reply);
  if (FAILED(hr)) return hr;
  HRESULT result;
  const char* p = reply.data();
  return Take(p, p + reply.size(), result) ? result : RPC_E_INVALID_DATA;
}

// Returns how the transport went; the method's own result is left in the reply for Transact to
// unpack.
HRESULT Connection::CallMethod(std::uint64_t object, REFIID iid, std::uint32_t index,
                               marshal::Writer& args, std::vector<char>& reply) {
  std::vector<char> body(sizeof(std::uint32_t));
  Append(body, object);
  Append(body, iid);
  Append(body, index);
  body.insert(body.end(), args.Buffer().begin(), args.Buffer().end());
  // Request makes the same two tests, but they are needed before Sent: a call refused here has not
  // left the process, so the writer must still take its exports back.
  if (broken_) return RPC_E_DISCONNECTED;
  if (GetCurrentThreadId() != thread_) return RPC_E_WRONG_THREAD;
  args.Sent();  // from here on the other side may hold what the arguments exported
  return Request(kCall, body, reply);
}

// Decides how an object crosses: kind 0 is null, 1 is an object of this side under an export id,
// and 2 is a proxy for one of the other side's objects. On success, kind 1 adds one reference that
// the other side must return.
HRESULT Connection::Export(IUnknown* object, REFIID iid, std::uint8_t& kind, std::uint64_t& id) {
  kind = 0;
  id = 0;
  if (!object) return S_OK;
  if (broken_) return RPC_E_DISCONNECTED;
  ComPtr<IUnknown> identity;
  // COM gives an object the same IUnknown pointer on every query, so this pointer serves as the
  // key that recognises an object sent before.
  HRESULT hr = object->QueryInterface(IidOf<IUnknown>(), identity.PutVoid());
  if (FAILED(hr)) return hr;
  for (auto& [remoteId, manager] : proxies_)
    if (static_cast<IUnknown*>(manager) == identity.Get()) {
      kind = 2;  // the other side's own object goes home
      id = remoteId;
      return S_OK;
    }
  if (iid != IidOf<IUnknown>() && !FindInterface(iid)) return E_NOINTERFACE;
  auto found = exportIds_.find(identity.Get());
  if (found == exportIds_.end()) {
    const std::uint64_t fresh = nextExport_++;
    // Detach passes the reference to the table entry, which keeps the object alive and its address
    // valid as a key in exportIds_.
    exports_[fresh] = Exported{identity.Detach(), 0, {}};
    found = exportIds_.emplace(exports_[fresh].identity, fresh).first;
  }
  Exported& e = exports_[found->second];
  if (iid != IidOf<IUnknown>() && std::none_of(e.interfaces.begin(), e.interfaces.end(),
                                               [&](auto& x) { return x.first == iid; })) {
    IUnknown* ptr = nullptr;
    hr = e.identity->QueryInterface(iid, reinterpret_cast<void**>(&ptr));
    if (FAILED(hr)) {
      // An entry with no references was created by this attempt, and no release would ever arrive
      // to remove it.
      if (e.refs == 0) UndoExport(found->second);
      return hr;
    }
    e.interfaces.push_back({iid, ptr});
  }
  ++e.refs;
  used_ = true;
  kind = 1;
  id = found->second;
  return S_OK;
}

void Connection::UndoExport(std::uint64_t id) {
  auto it = exports_.find(id);
  if (it == exports_.end()) return;
  // The test allows for Export's failure path, which comes here with the count still at zero.
  if (it->second.refs > 0) --it->second.refs;
  if (it->second.refs > 0) return;
  Exported gone = std::move(it->second);
  exports_.erase(it);
  exportIds_.erase(gone.identity);
  for (auto& [iid, ptr] : gone.interfaces) ptr->Release();
  gone.identity->Release();
}

// The counterpart of Export, with the same kinds. Kind 2 returns this side's real object instead
// of a proxy, and an id that is not in the table counts as invalid data.
HRESULT Connection::Import(std::uint8_t kind, std::uint64_t id, REFIID iid, void** out) {
  *out = nullptr;
  if (kind == 0) return S_OK;
  if (kind == 2) {
    auto it = exports_.find(id);
    if (it == exports_.end()) return RPC_E_INVALID_DATA;
    return it->second.identity->QueryInterface(iid, out);
  }
  if (kind != 1) return RPC_E_INVALID_DATA;
  ProxyManager* manager;
  // One manager per remote id makes proxies of the same object share a single identity and
  // reference count.
  if (auto it = proxies_.find(id); it != proxies_.end()) {
    manager = it->second;
  } else {
    manager = new (std::nothrow) ProxyManager(shared_from_this(), id);
    if (!manager) return E_OUTOFMEMORY;
    proxies_[id] = manager;
    used_ = true;
  }
  // Mirrors the reference that Export added for this transfer. It is counted before the proxy is
  // made, so that a failure below still returns it.
  ++manager->remoteRefs_;
  // The sender's Export has already checked that the object supports iid, so no round trip is
  // needed to ask again.
  HRESULT hr = iid == IidOf<IUnknown>() ? manager->QueryInterface(iid, out)
                                        : manager->GetInterface(iid, out, false);
  if (FAILED(hr)) manager->DropIfUnused();
  return hr;
}

void Connection::ProxyGone(ProxyManager* manager) {
  auto self = shared_from_this();
  proxies_.erase(manager->id_);
  // Returning the exact number received settles a crossing: if the object was sent three times and
  // a fourth is on its way, the exporter holds 4, subtracts 3 and keeps the object.
  if (!broken_ && manager->remoteRefs_ > 0) {
    std::vector<char> body;
    Append(body, manager->id_);
    Append(body, manager->remoteRefs_);
    Send(Frame(kRelease, body));
  }
  MaybeClose();
}

// ---- ProxyManager ----

HRESULT ProxyManager::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The manager itself is the proxy's IUnknown, so identity comparisons hold and no remote query
  // is needed. Export relies on this to recognise a proxy.
  if (riid == IidOf<IUnknown>()) {
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  return GetInterface(riid, ppv, true);
}

// Returns the proxy for one interface, creating it on first use. The count taken is the manager's,
// which the interface proxies share.
HRESULT ProxyManager::GetInterface(REFIID iid, void** ppv, bool askRemote) {
  for (const Entry& e : interfaces_)
    if (e.iid == iid) {
      *ppv = e.object;
      AddRef();
      return S_OK;
    }
  const marshal::InterfaceEntry* entry = FindInterface(iid);
  if (!entry) return E_NOINTERFACE;
  if (askRemote) {
    if (connection_->Broken()) return RPC_E_DISCONNECTED;
    HRESULT hr = connection_->RemoteQueryInterface(id_, iid);
    if (FAILED(hr)) return hr;
  }
  void* object = nullptr;
  // The core and the interface pointer are kept apart: callers get the object pointer, and the
  // destructor deletes through the core.
  marshal::detail::ProxyCore* core = entry->createProxy(&object);
  if (!core) return E_OUTOFMEMORY;
  core->Bind(this, iid);
  interfaces_.push_back({iid, core, object});
  *ppv = object;
  AddRef();
  return S_OK;
}

ULONG ProxyManager::Release() {
  const ULONG n = --refs_;
  if (n == 0) {
    // ProxyGone still reads the id and the remote count, so it must run before the delete. The
    // result comes from the local n, as the members are gone by then.
    connection_->ProxyGone(this);
    delete this;
  }
  return n;
}

// For a manager whose first interface could not be made: nobody holds a reference, so no Release
// would ever free it.
void ProxyManager::DropIfUnused() {
  if (refs_ == 0) {
    connection_->ProxyGone(this);
    delete this;
  }
}

ProxyManager::~ProxyManager() {
  for (Entry& e : interfaces_) delete e.core;
}

}  // namespace platform::detail

// ---- The marshaling primitives and the proxy core ----

namespace platform::marshal {

using platform::detail::Connection;

namespace {

// The prefix counts UTF-16 units, not bytes, and no terminator is sent: three characters take 4 +
// 6 = 10 bytes.
void PutString(Writer& w, const WCHAR* text, std::size_t n) {
  if (n > kMaxBlock / sizeof(WCHAR)) return w.Fail(E_OUTOFMEMORY);
  w.Pod(static_cast<std::uint32_t>(n));
  w.Bytes(text, n * sizeof(WCHAR));
}

}  // namespace

Writer::~Writer() {
  for (std::uint64_t id : exported_) connection_->UndoExport(id);
}

void Writer::String(const WCHAR* text) {
  Flag(text != nullptr);
  if (text) PutString(*this, text, WideLength(text));
}

// The length comes from the BSTR itself, so embedded zero characters survive, and the flag keeps
// null apart from empty.
void Writer::Bstr(BSTR text) {
  Flag(text != nullptr);
  if (text) PutString(*this, text, SysStringLen(text));
}

void Writer::Object(IUnknown* object, REFIID iid) {
  std::uint8_t kind = 0;
  std::uint64_t id = 0;
  HRESULT hr = connection_->Export(object, iid, kind, id);
  if (FAILED(hr)) {
    Fail(hr);
    // A failed object is still written as a null one, so the fields keep their layout while the
    // recorded error decides the outcome.
    kind = 0;
  }
  if (kind == 1) exported_.push_back(id);
  if (kind == 2) sentHome_.emplace_back(object);
  Pod(kind);
  Pod(id);
  Pod(iid);
}

void Writer::Variant(const VARIANT& v) {
  Pod(v.vt);
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      break;
    case VT_I2:
      Pod(v.iVal);
      break;
    case VT_I4:
      Pod(v.lVal);
      break;
    case VT_R8:
      Pod(v.dblVal);
      break;
    case VT_BOOL:
      Pod(v.boolVal);
      break;
    case VT_ERROR:
      Pod(v.scode);
      break;
    case VT_BSTR:
      Bstr(v.bstrVal);
      break;
    case VT_DISPATCH:
      Object(v.pdispVal, IidOf<IDispatch>());
      break;
    case VT_UNKNOWN:
      Object(v.punkVal, IidOf<IUnknown>());
      break;
    default:
      // Types outside this list, including arrays and by-reference values, are refused;
      // Reader::Variant accepts the same set.
      Fail(DISP_E_BADVARTYPE);
  }
}

bool Reader::String(std::u16string& text, bool& present) {
  text.clear();
  if (!Flag(present)) return false;
  if (!present) return true;
  std::uint32_t n = 0;
  if (!Count(n, sizeof(WCHAR))) return false;
  text.resize(n);
  return Bytes(text.data(), n * sizeof(WCHAR));
}

bool Reader::Bstr(BSTR* out) {
  *out = nullptr;
  std::u16string text;
  bool present = false;
  if (!String(text, present)) return false;
  if (!present) return true;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? true : Fail(E_OUTOFMEMORY);
}

bool Reader::Object(REFIID expected, void** out) {
  *out = nullptr;
  std::uint8_t kind;
  std::uint64_t id;
  IID iid;
  if (!Pod(kind) || !Pod(id) || !Pod(iid)) return false;
  // The caller will use the pointer as the expected interface, so another IID from the wire would
  // give it the wrong vtable. Null is exempt, since nothing is called through it.
  if (kind != 0 && iid != expected) return Fail(RPC_E_INVALID_DATA);
  HRESULT hr = connection_->Import(kind, id, iid, out);
  return SUCCEEDED(hr) ? true : Fail(hr);
}

bool Reader::Variant(VARIANT* out) {
  VariantInit(out);
  VARTYPE vt;
  if (!Pod(vt)) return false;
  // The value is built aside and copied to the caller only when complete, so on failure out stays
  // VT_EMPTY. The final copy is bitwise and hands over ownership, which is why v is not cleared on
  // success.
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  bool ok = true;
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      break;
    case VT_I2:
      ok = Pod(v.iVal);
      break;
    case VT_I4:
      ok = Pod(v.lVal);
      break;
    case VT_R8:
      ok = Pod(v.dblVal);
      break;
    case VT_BOOL:
      ok = Pod(v.boolVal);
      break;
    case VT_ERROR:
      ok = Pod(v.scode);
      break;
    case VT_BSTR:
      ok = Bstr(&v.bstrVal);
      break;
    case VT_DISPATCH:
      ok = Object(IidOf<IDispatch>(), reinterpret_cast<void**>(&v.pdispVal));
      break;
    case VT_UNKNOWN:
      ok = Object(IidOf<IUnknown>(), reinterpret_cast<void**>(&v.punkVal));
      break;
    default:
      return Fail(RPC_E_INVALID_DATA);
  }
  if (!ok) {
    VariantClear(&v);
    return false;
  }
  *out = v;
  return true;
}

namespace detail {

ProxyCore::~ProxyCore() = default;

HRESULT ProxyCore::QueryManager(REFIID riid, void** ppv) {
  return manager_->QueryInterface(riid, ppv);
}
ULONG ProxyCore::AddRefManager() {
  return manager_->AddRef();
}
ULONG ProxyCore::ReleaseManager() {
  return manager_->Release();
}
Connection* ProxyCore::ConnectionOf() const {
  return manager_->connection_.get();
}

HRESULT ProxyCore::Transact(std::uint32_t index, Writer& args, std::vector<char>& reply,
                            HRESULT& result, bool& hasOuts) {
  HRESULT hr = manager_->connection_->CallMethod(manager_->id_, iid_, index, args, reply);
  if (FAILED(hr)) return hr;
  // Four bytes of result and one flag are the least a call's reply can hold; a flag other than 0
  // or 1 is malformed. The outs, if present, start at byte 5.
  if (reply.size() < 5 || static_cast<std::uint8_t>(reply[4]) > 1) return RPC_E_INVALID_DATA;
  std::memcpy(&result, reply.data(), sizeof result);
  hasOuts = reply[4] == 1;
  return S_OK;
}

}  // namespace detail

void RegisterInterface(const InterfaceEntry& entry) {
  auto& r = platform::detail::Interfaces();
  std::lock_guard lock(r.mutex);
  for (auto& e : r.entries)
    if (e.iid == entry.iid) {
      // Overwritten in place, so pointers already returned by FindInterface still point at the
      // entry for this IID.
      e = entry;  // the latest module's declaration wins
      return;
    }
  r.entries.push_back(entry);
}

}  // namespace platform::marshal
