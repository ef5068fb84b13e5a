// The registrar class of this library, created by the runtime for CLSID_Registrar.
#pragma once

#include "platform/com_runtime.h"  // registrar.h uses its export macro
#include "platform/registrar.h"

namespace platform {

// Creates a registrar object and answers riid; aggregation is supported.
HRESULT CreateRegistrarInstance(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace platform
