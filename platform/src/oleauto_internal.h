// What the platform's own code shares of the VARIANT handling.
#pragma once

#include "platform/oleauto.h"

namespace platform::detail {

// The value a variant holds, read through a BYREF (and one BYREF VARIANT) into a plain,
// non-owning copy; false for a null reference or a type that cannot be read.
bool ReadThroughReference(const VARIANT& src, VARIANT& plain);

}  // namespace platform::detail
