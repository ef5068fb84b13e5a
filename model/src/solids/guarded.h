// COM methods of the solids report a failed allocation as E_OUTOFMEMORY instead of throwing.
#pragma once

#include <new>

#include "platform/unknown.h"

namespace model::solids {

template <class F>
HRESULT Guarded(F&& operation) {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace model::solids
