/*
 * Accessors over a layer's fields: getters copy a member out through the caller's pointer, setters
 * overwrite it as given and return S_OK. The name is handed out as task memory the caller frees,
 * while the line style is a counted pointer shared with whoever else holds it.
 */
#include "document/layer.h"

#include "document/support.h"

namespace model {

HRESULT Layer::GetLayerName(LPWSTR* outLayerName) {
  return CopyOut(name_, outLayerName);
}
HRESULT Layer::SetLayerName(LPCWSTR inLayerName) {
  CopyIn(inLayerName, name_);
  return S_OK;
}
HRESULT Layer::GetVisibility(LONG* outVisibility) {
  return CopyOut(visible_, outVisibility);
}
// The value is not reduced to 0 or 1: after SetVisibility(5), GetVisibility yields 5.
HRESULT Layer::SetVisibility(LONG inVisibility) {
  visible_ = inVisibility;
  return S_OK;
}
HRESULT Layer::GetLocked(LONG* outLocked) {
  return CopyOut(locked_, outLocked);
}
HRESULT Layer::SetLocked(LONG inLocked) {
  locked_ = inLocked;
  return S_OK;
}
HRESULT Layer::GetFrozen(LONG* outFrozen) {
  return CopyOut(frozen_, outFrozen);
}
HRESULT Layer::SetFrozen(LONG inFrozen) {
  frozen_ = inFrozen;
  return S_OK;
}
HRESULT Layer::GetColor(ULONG* outColor) {
  return CopyOut(color_, outColor);
}
HRESULT Layer::SetColor(ULONG inColor) {
  color_ = inColor;
  return S_OK;
}
HRESULT Layer::GetLineStyle(ILineStyle** outLineStyle) {
  return lineStyle_.CopyTo(outLineStyle);
}
HRESULT Layer::SetLineStyle(ILineStyle* inLineStyle) {
  lineStyle_ = inLineStyle;
  return S_OK;
}
HRESULT Layer::GetLineWidth(LONG* outLineWidth) {
  return CopyOut(lineWidth_, outLineWidth);
}
HRESULT Layer::SetLineWidth(LONG inLineWidth) {
  lineWidth_ = inLineWidth;
  return S_OK;
}

// The line style is the only counted pointer here, so the name and numeric fields stay intact.
HRESULT Layer::ReleaseLinks() {
  ReleaseField(lineStyle_);
  return S_OK;
}

}  // namespace model
