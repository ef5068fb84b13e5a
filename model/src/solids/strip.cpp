/*
 * Holds the vertices of a strip in the order they were added and hands them out by count or
 * enumerator; only adding can allocate here, so it runs inside Guarded.
 */
#include "solids/strip.h"

#include "format/enumerator.h"
#include "solids/guarded.h"

namespace model {

HRESULT Strip::AddVertex(Vertex inVertex) {
  return solids::Guarded([&] {
    vertices_.push_back(inVertex);
    return S_OK;
  });
}

HRESULT Strip::GetNumVertices(int* outNumVertices) {
  if (!outNumVertices) return E_POINTER;
  *outNumVertices = static_cast<int>(vertices_.size());
  return S_OK;
}

HRESULT Strip::EnumVertices(IEnumVertex** outVertices) {
  return format::Enumerator<IEnumVertex>::Make(&vertices_, nullptr, outVertices);
}

}  // namespace model
