// Connection points: an object that fires events (a control) hands its container a
// connection point per outgoing interface; the container advises its sink there, and the
// object fires an event as a method call on each sink's IDispatch.
#pragma once

#include <span>
#include <vector>

#include "platform/com_object.h"
#include "platform/dispatch.h"

struct IConnectionPointContainer;
struct IEnumConnections;
struct IEnumConnectionPoints;

struct CONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
};

struct IConnectionPoint : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) = 0;
};
QDW_INTERFACE(IConnectionPoint, IUnknown, "{B196B286-BAB4-101A-B69C-00AA00341D07}");

struct IConnectionPointContainer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) = 0;
};
QDW_INTERFACE(IConnectionPointContainer, IUnknown, "{B196B284-BAB4-101A-B69C-00AA00341D07}");

namespace platform {

// One outgoing interface of an object. Sinks are held as IDispatch (asked for the event
// interface first, then for IDispatch). Enumerating connections is not offered.
class QDW_PLATFORM_API ConnectionPoint final : public ComObject<ConnectionPoint, IConnectionPoint> {
 public:
  // owner: the container that hands this point out; it must call DisconnectOwner when it goes.
  static HRESULT Create(IConnectionPointContainer* owner, REFIID eventIid,
                        ComPtr<ConnectionPoint>* out);

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
  HRESULT STDMETHODCALLTYPE
  GetConnectionPointContainer(IConnectionPointContainer** container) override;
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override;

  const IID& EventIid() const { return iid_; }
  std::size_t SinkCount() const { return sinks_.size(); }
  void DisconnectOwner() { owner_ = nullptr; }

  // Calls event `id` on every sink advised when the firing starts, arguments left to right.
  // Failures of single sinks do not stop the others; the first one is returned.
  HRESULT Fire(DISPID id, std::span<const Variant> args);
  template <class... A>
  HRESULT FireEvent(DISPID id, const A&... args) {
    const Variant values[] = {Variant(), DispatchDriver::ToVariant(args)...};
    return Fire(id, std::span<const Variant>(values).subspan(1));
  }

 private:
  struct Sink {
    DWORD cookie;
    ComPtr<IDispatch> dispatch;
  };
  IID iid_{};
  IConnectionPointContainer* owner_ = nullptr;  // not held: the owner holds this point
  std::vector<Sink> sinks_;
  DWORD nextCookie_ = 1;
};

// The container side, as a mixin of the firing object's ComObject class:
//   class Control : public ComObject<Control, IDispatch, ConnectionPointContainerImpl> {...}
// The object adds its points at construction (AddConnectionPoint).
class QDW_PLATFORM_API ConnectionPointContainerImpl : public IConnectionPointContainer {
 public:
  using ComInterface = IConnectionPointContainer;

  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

  // Creates the point for eventIid; null when out of memory.
  ConnectionPoint* AddConnectionPoint(REFIID eventIid);
  ConnectionPoint* FindPoint(REFIID eventIid) const;

 protected:
  ConnectionPointContainerImpl() = default;
  ~ConnectionPointContainerImpl();

 private:
  std::vector<ComPtr<ConnectionPoint>> points_;
};

}  // namespace platform
