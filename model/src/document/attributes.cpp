/*
 * Implements the accessors of the attribute sets and the member copying that Clone in
 * AttributesCore relies on. Setters store what they are given and return S_OK, with the underline
 * flag alone being normalised. Colour is handled in the shared base, so the copy routines here
 * leave it out. CurveAttributes is the one set that refers to another object, its line style, and
 * so has a link to release.
 */
#include "document/attributes.h"

namespace model {

// ---- CurveAttributes ----

HRESULT CurveAttributes::GetLineStyle(ILineStyle** outLineStyle) {
  return lineStyle_.CopyTo(outLineStyle);
}
HRESULT CurveAttributes::SetLineStyle(ILineStyle* inLineStyle) {
  // The ComPtr takes its own reference and drops the one to the previous style; null leaves the
  // set without a style.
  lineStyle_ = inLineStyle;
  return S_OK;
}
HRESULT CurveAttributes::GetLineWidth(LONG* outLineWidth) {
  return CopyOut(lineWidth_, outLineWidth);
}
HRESULT CurveAttributes::SetLineWidth(LONG inLineWidth) {
  // No range check is made, so negative widths are kept too.
  lineWidth_ = inLineWidth;
  return S_OK;
}
HRESULT CurveAttributes::GetLineStyleScale(double* outLineStyleScale) {
  return CopyOut(lineStyleScale_, outLineStyleScale);
}
HRESULT CurveAttributes::SetLineStyleScale(double inLineStyleScale) {
  lineStyleScale_ = inLineStyleScale;
  return S_OK;
}

void CurveAttributes::CopyMembersFrom(const CurveAttributes& source) {
  lineWidth_ = source.lineWidth_;
  lineStyleScale_ = source.lineStyleScale_;
  // Copies the pointer, so both sets then refer to one line style object and a change to that
  // style shows in both.
  lineStyle_ = source.lineStyle_;
}

// Lets go of the line style, the one reference this class holds itself; width and scale keep their
// values.
HRESULT CurveAttributes::ReleaseLinks() {
  ReleaseField(lineStyle_);
  return S_OK;
}

// ---- TextAttributes ----

HRESULT TextAttributes::GetFontName(LPWSTR* outFontName) {
  return CopyOut(fontName_, outFontName);
}
HRESULT TextAttributes::SetFontName(LPCWSTR inFontName) {
  CopyIn(inFontName, fontName_);
  return S_OK;
}
HRESULT TextAttributes::GetFontStyle(EFontStyle* outFontStyle) {
  return CopyOut(fontStyle_, outFontStyle);
}
HRESULT TextAttributes::SetFontStyle(EFontStyle inFontStyle) {
  // The value is held in full here, but the record keeps just its low byte, so a value above 255
  // would not survive saving and loading.
  fontStyle_ = inFontStyle;
  return S_OK;
}
HRESULT TextAttributes::GetFontIsUnderlined(LONG* outFontIsUnderlined) {
  return CopyOut(underlined_, outFontIsUnderlined);
}
HRESULT TextAttributes::SetFontIsUnderlined(LONG inFontIsUnderlined) {
  // Any nonzero value becomes 1: both 5 and -1 read back as 1. This also keeps the flag intact in
  // its one-byte record, where an unreduced 256 would be stored as 0.
  underlined_ = inFontIsUnderlined != 0 ? 1 : 0;
  return S_OK;
}

// The font name is a string copy, so later changes to either set do not reach the other.
void TextAttributes::CopyMembersFrom(const TextAttributes& source) {
  fontName_ = source.fontName_;
  fontStyle_ = source.fontStyle_;
  underlined_ = source.underlined_;
}

// ---- FaceAttributes ----

HRESULT FaceAttributes::Init(float inAmbient, float inDiffuse, float inSpecular, float inShininess,
                             float inTransparency, float inEmission) {
  // The six values are taken as given, without clamping to a range, and the colour is not touched.
  ambient_ = inAmbient;
  diffuse_ = inDiffuse;
  specular_ = inSpecular;
  shininess_ = inShininess;
  transparency_ = inTransparency;
  emission_ = inEmission;
  return S_OK;
}

HRESULT FaceAttributes::GetAmbient(float* outAmbient) {
  return CopyOut(ambient_, outAmbient);
}
HRESULT FaceAttributes::SetAmbient(float inAmbient) {
  ambient_ = inAmbient;
  return S_OK;
}
HRESULT FaceAttributes::GetDiffuse(float* outDiffuse) {
  return CopyOut(diffuse_, outDiffuse);
}
HRESULT FaceAttributes::SetDiffuse(float inDiffuse) {
  diffuse_ = inDiffuse;
  return S_OK;
}
HRESULT FaceAttributes::GetSpecular(float* outSpecular) {
  return CopyOut(specular_, outSpecular);
}
HRESULT FaceAttributes::SetSpecular(float inSpecular) {
  specular_ = inSpecular;
  return S_OK;
}
HRESULT FaceAttributes::GetShininess(float* outShininess) {
  return CopyOut(shininess_, outShininess);
}
HRESULT FaceAttributes::SetShininess(float inShininess) {
  shininess_ = inShininess;
  return S_OK;
}
HRESULT FaceAttributes::GetTransparency(float* outTransparency) {
  return CopyOut(transparency_, outTransparency);
}
HRESULT FaceAttributes::SetTransparency(float inTransparency) {
  transparency_ = inTransparency;
  return S_OK;
}
HRESULT FaceAttributes::GetEmission(float* outEmission) {
  return CopyOut(emission_, outEmission);
}
HRESULT FaceAttributes::SetEmission(float inEmission) {
  emission_ = inEmission;
  return S_OK;
}

// A member added to the class has to be added here as well, or clones will carry its default value
// instead.
void FaceAttributes::CopyMembersFrom(const FaceAttributes& source) {
  ambient_ = source.ambient_;
  diffuse_ = source.diffuse_;
  specular_ = source.specular_;
  shininess_ = source.shininess_;
  transparency_ = source.transparency_;
  emission_ = source.emission_;
}

}  // namespace model
