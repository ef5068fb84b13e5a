#include "document/line_style.h"

#include "format/enumerator.h"

namespace model {

HRESULT LineStyle::SetSegmentLengths(IEnumDouble* inSegmentLengths) {
  if (!inSegmentLengths) return E_POINTER;
  // Gathered first and appended at the end: an enumerator over this line style's own
  // lengths would otherwise never reach its end.
  std::vector<double> fetchedLengths;
  for (;;) {
    double length = 0;
    ULONG fetched = 0;
    HRESULT hr = inSegmentLengths->RemoteNext(1, &length, &fetched);
    if (FAILED(hr)) return hr;
    if (fetched == 0) break;
    fetchedLengths.push_back(length);
  }
  lengths_.insert(lengths_.end(), fetchedLengths.begin(), fetchedLengths.end());
  return S_OK;
}

HRESULT LineStyle::EnumSegmentLengths(IEnumDouble** outSegmentLengths) {
  return format::Enumerator<IEnumDouble>::Make(&lengths_, nullptr, outSegmentLengths);
}

HRESULT LineStyle::GetNumSegments(int* outNumSegments) {
  if (!outNumSegments) return E_POINTER;
  *outNumSegments = static_cast<int>(lengths_.size());
  return S_OK;
}

}  // namespace model
