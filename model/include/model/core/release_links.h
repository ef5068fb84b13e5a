// Object graphs read from a file may refer back to themselves (a block containing itself),
// which counted references alone never free. Every class of the model implements this
// module-private interface; whoever is done with a whole graph (the add-in after building a
// scene, the fuzzers after each input) calls it on every object the file processed.
#pragma once

#include "platform/unknown.h"

namespace model {

struct IReleaseLinks : IUnknown {
  // Releases every interface pointer the object holds (children, layer, attributes, ...).
  virtual HRESULT STDMETHODCALLTYPE ReleaseLinks() = 0;
};

}  // namespace model
QDW_INTERFACE(model::IReleaseLinks, IUnknown, "{7A0C5E21-3B4F-4E59-9C1D-5F2A8B6E0D13}");

struct ILodestarFile;

namespace model {

// Releases the links of every object a file has processed (call before closing it).
void ReleaseGraph(ILodestarFile* file);

}  // namespace model
