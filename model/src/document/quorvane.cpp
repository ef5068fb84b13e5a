/*
 * Keeps the drawing's sheets and text attributes in insertion order, and answers lookups by index,
 * by COM identity or through enumerators over the lists. The active sheet is a separate reference,
 * set independently of the sheet list.
 */
#include "document/quorvane.h"

#include <new>

#include "document/support.h"
#include "format/enumerator.h"

namespace model {

HRESULT Quorvane::GetBackgroundColor(ULONG* outBackgroundColor) {
  return CopyOut(backgroundColor_, outBackgroundColor);
}

HRESULT Quorvane::SetBackgroundColor(ULONG inBackgroundColor) {
  backgroundColor_ = inBackgroundColor;
  return S_OK;
}

HRESULT Quorvane::AddTextAttributes(ITextAttributes* inTextAttributes) {
  return Append(textAttributes_, inTextAttributes);
}

HRESULT Quorvane::EnumTextAttributes(IEnumTextAttributes** outTextAttributes) {
  return format::Enumerator<IEnumTextAttributes>::Make(&textAttributes_, nullptr,
                                                       outTextAttributes);
}

HRESULT Quorvane::AddSheet(ISheet* inSheet) {
  return Append(sheets_, inSheet);
}

// A null entry at a valid index comes back as null with S_OK.
HRESULT Quorvane::GetSheetAtIndex(int inIndex, ISheet** outSheet) {
  if (!outSheet) return E_POINTER;
  *outSheet = nullptr;
  // With three sheets, 0 to 2 pass, while -1 and 3 give E_FAIL with the output already null.
  if (inIndex < 0 || static_cast<std::size_t>(inIndex) >= sheets_.size()) return E_FAIL;
  return sheets_[static_cast<std::size_t>(inIndex)].CopyTo(outSheet);
}

// A sheet that is not in the list is no error: the index is -1 and the result still S_OK.
HRESULT Quorvane::GetSheetIndex(ISheet* inSheet, int* outIndex) {
  if (!outIndex) return E_POINTER;
  *outIndex = IndexOfSame(sheets_, inSheet);
  return S_OK;
}

HRESULT Quorvane::EnumSheets(IEnumSheets** outSheets) {
  return format::Enumerator<IEnumSheets>::Make(&sheets_, nullptr, outSheets);
}

HRESULT Quorvane::GetActiveSheet(ISheet** outSheet) {
  return activeSheet_.CopyTo(outSheet);
}

// Membership in sheets_ is not checked, and AddSheet does not set the active sheet.
HRESULT Quorvane::SetActiveSheet(ISheet* inSheet) {
  activeSheet_ = inSheet;
  return S_OK;
}

// The active sheet needs its own release, since emptying sheets_ would leave that reference held.
HRESULT Quorvane::ReleaseLinks() {
  ReleaseField(textAttributes_);
  ReleaseField(sheets_);
  ReleaseField(activeSheet_);
  return S_OK;
}

}  // namespace model
