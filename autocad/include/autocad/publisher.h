// The viewer's publisher, a COM server of the viewer installation: the class is found by its
// ProgID; its creation interface hands out the object that publishes.
#pragma once

#include "platform/oleauto.h"

namespace acad {

// "OrvexViewer.QDrwViewer.%d" with this version; no other is tried.
inline constexpr int kPublisherVersion = 7;
inline constexpr char kPublisherProgIdFormat[] = "OrvexViewer.QDrwViewer.%d";
// The version-independent ProgID, through which the viewer's folder is found.
inline constexpr char16_t kViewerProgId[] = u"OrvexViewer.QDrwViewer";

}  // namespace acad

struct IQDrwViewer : IDispatch {
  // Hands out the publishing object.
  virtual HRESULT STDMETHODCALLTYPE GetPublisher(IUnknown** publisher) = 0;
};
QDW_INTERFACE(IQDrwViewer, IDispatch, "{2AAC6183-2F4C-44BB-96F8-853E804D9A64}");

struct IQDrwPublisher : IDispatch {
  // Three operations this module never calls; they keep their slots.
  virtual HRESULT STDMETHODCALLTYPE Reserved1() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved2() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;
  // Publishes the drawing file: where the result goes and what is shown is the publisher's.
  virtual HRESULT STDMETHODCALLTYPE Publish(BSTR drawingPath, BSTR outputName, BSTR reserved1, BSTR reserved2,
                                            LONG option1, LONG option2) = 0;
};
QDW_INTERFACE(IQDrwPublisher, IDispatch, "{5BDD79B0-A613-4C29-AAF9-AC43CAEEEC29}");
