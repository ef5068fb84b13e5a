// Proxies and stubs of the publisher's interfaces, for a publisher in its own process. Linked
// into the module (which calls through proxies) and into any server of the interfaces.
#include "autocad/publisher.h"
#include "platform/marshal.h"

// The order in Methods fixes the number by which a call is sent, so proxy and stub must be built
// from the same list.
template <>
struct platform::marshal::InterfaceMarshal<IQDrwViewer> {
  using Methods = ExtendMethods<InterfaceMarshal<IDispatch>::Methods, Method<&IQDrwViewer::GetPublisher, Out>>;
  class Proxy;
};
class platform::marshal::InterfaceMarshal<IQDrwViewer>::Proxy final : public DispatchProxy<IQDrwViewer> {
 public:
  // IDispatch's four methods take numbers 0 to 3, which makes GetPublisher number 4.
  HRESULT STDMETHODCALLTYPE GetPublisher(IUnknown** publisher) override { return Call<4>(publisher); }
};

// The three reserved methods are not carried across processes but still hold numbers 4 to 6.
// Removing one would shift Publish away from 7.
template <>
struct platform::marshal::InterfaceMarshal<IQDrwPublisher> {
  using Methods = ExtendMethods<InterfaceMarshal<IDispatch>::Methods, NotRemoted<&IQDrwPublisher::Reserved1>,
                                NotRemoted<&IQDrwPublisher::Reserved2>, NotRemoted<&IQDrwPublisher::Reserved3>,
                                Method<&IQDrwPublisher::Publish, In, In, In, In, In, In>>;
  class Proxy;
};
class platform::marshal::InterfaceMarshal<IQDrwPublisher>::Proxy final : public DispatchProxy<IQDrwPublisher> {
 public:
  // Answered locally with E_NOTIMPL, without a call to the other process.
  HRESULT STDMETHODCALLTYPE Reserved1() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Publish(BSTR drawingPath, BSTR outputName, BSTR reserved1, BSTR reserved2, LONG option1,
                                    LONG option2) override {
    // The number must match the place of Publish in Methods; arguments go in declaration order,
    // all six as inputs.
    return Call<7>(drawingPath, outputName, reserved1, reserved2, option1, option2);
  }
};

QDW_MARSHAL_INTERFACE(IQDrwViewer);
QDW_MARSHAL_INTERFACE(IQDrwPublisher);
