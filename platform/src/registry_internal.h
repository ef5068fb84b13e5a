// Hooks of the registry for this library's tests.
#pragma once

#include "platform/com_runtime.h"

namespace platform {

// Forgets every cached hive, so that the next access reads the files again. The registry
// directory (QDW_REGISTRY_DIR) is read again on every access anyway.
QDW_PLATFORM_API void ResetRegistryForTesting();

}  // namespace platform
