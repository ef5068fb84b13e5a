// Where a curve's line style and line width come from, packed in one byte as curves and
// geometry blocks store it: the line style's location in the low nibble, the width's in the
// high nibble (a byte below 0x10 gives the width from the layer).
#pragma once

#include <cstdint>

#include "orvexqdw/types.h"

namespace model {

inline HRESULT GetCurveLocation(std::uint8_t packed, ECurveAttribute attribute, EAttributeLocation* out) {
  if (!out) return E_POINTER;
  int location;
  if (attribute == eCurveLineStyle) {
    location = packed & 0x0F;
  } else if (attribute == eCurveLineWidth) {
    location = packed < 0x10 ? eLayer : packed >> 4;
  } else {
    return E_FAIL;
  }
  if (location > eBlock) return E_FAIL;
  *out = static_cast<EAttributeLocation>(location);
  return S_OK;
}

inline HRESULT SetCurveLocation(std::uint8_t& packed, ECurveAttribute attribute, EAttributeLocation location) {
  if (location < eLayer || location > eBlock) return E_FAIL;
  auto value = static_cast<std::uint8_t>(location);
  if (attribute == eCurveLineStyle) {
    packed = static_cast<std::uint8_t>((packed & 0xF0) | value);
  } else if (attribute == eCurveLineWidth) {
    packed = static_cast<std::uint8_t>((packed & 0x0F) | value << 4);
  } else {
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace model
