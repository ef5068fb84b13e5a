// Connection points and their container.
#include "platform/connection_points.h"

namespace platform {

HRESULT ConnectionPoint::Create(IConnectionPointContainer* owner, REFIID eventIid,
                                ComPtr<ConnectionPoint>* out) {
  if (!out) return E_POINTER;
  // The new point goes straight into the caller's pointer; owner and interface id are filled in
  // afterwards, so they are not yet set while Instantiate runs.
  HRESULT hr = Instantiate(nullptr, IidOf<IConnectionPoint>(), out->PutVoid());
  if (FAILED(hr)) return hr;
  (*out)->owner_ = owner;
  (*out)->iid_ = eventIid;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  *container = owner_;
  // The owner is null once the container is gone; the caller then gets a null pointer along with
  // the error.
  if (!owner_) return E_UNEXPECTED;
  owner_->AddRef();
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  ComPtr<IDispatch> dispatch;
  // Event sinks often answer only to IDispatch and not to the event interface's own id, so that is
  // the second try. Either way the pointer is kept as IDispatch, which Fire calls through; the
  // event interface must therefore derive from it.
  if (FAILED(sink->QueryInterface(iid_, dispatch.PutVoid())) &&
      FAILED(sink->QueryInterface(IidOf<IDispatch>(), dispatch.PutVoid())))
    return CONNECT_E_CANNOTCONNECT;
  *cookie = nextCookie_++;
  sinks_.push_back({*cookie, std::move(dispatch)});
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
    if (it->cookie == cookie) {
      // Releasing the sink can run its destructor, which may call Unadvise or Advise again; by
      // then the entry is already out of the list.
      ComPtr<IDispatch> going = std::move(it->dispatch);  // released after the list is consistent
      sinks_.erase(it);
      return S_OK;
    }
  return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (connections) *connections = nullptr;
  return E_NOTIMPL;
}

// Every sink is called even if an earlier one fails, and the first failure is returned. With
// results S_OK, E_FAIL, E_POINTER the caller sees E_FAIL.
HRESULT ConnectionPoint::Fire(DISPID id, std::span<const Variant> args) {
  // A sink may unadvise (or advise others) from inside the event: fire on a snapshot.
  std::vector<ComPtr<IDispatch>> sinks;
  sinks.reserve(sinks_.size());
  // The copies hold references, so a sink that is unadvised during the event stays alive and still
  // gets this event; one added meanwhile waits for the next.
  for (const Sink& s : sinks_) sinks.push_back(s.dispatch);
  HRESULT first = S_OK;
  for (const auto& sink : sinks) {
    DispatchDriver driver;
    // False because the snapshot owns the reference; the driver only borrows it.
    driver.AttachDispatch(sink.Get(), false);
    HRESULT hr = driver.Invoke(id, DISPATCH_METHOD, args, nullptr);
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  return first;
}

HRESULT ConnectionPointContainerImpl::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (points) *points = nullptr;
  return E_NOTIMPL;
}

HRESULT ConnectionPointContainerImpl::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  ConnectionPoint* found = FindPoint(riid);
  if (!found) return CONNECT_E_NOCONNECTION;
  found->AddRef();
  *point = found;
  return S_OK;
}

ConnectionPoint* ConnectionPointContainerImpl::AddConnectionPoint(REFIID eventIid) {
  ComPtr<ConnectionPoint> point;
  if (FAILED(ConnectionPoint::Create(this, eventIid, &point))) return nullptr;
  // The list keeps the owning reference. The returned pointer is borrowed and needs an AddRef if
  // it is to outlive the container.
  points_.push_back(point);
  return point.Get();
}

ConnectionPoint* ConnectionPointContainerImpl::FindPoint(REFIID eventIid) const {
  // The first match wins, so a second point added for the same interface is not found through
  // here.
  for (const auto& p : points_)
    if (p->EventIid() == eventIid) return p.Get();
  return nullptr;
}

ConnectionPointContainerImpl::~ConnectionPointContainerImpl() {
  // Clients may hold a point longer than its container, so each point is told to forget its owner
  // first.
  for (auto& p : points_) p->DisconnectOwner();
}

}  // namespace platform
