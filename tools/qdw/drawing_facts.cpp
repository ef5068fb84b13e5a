/*
 * Opens a drawing through the object model and gathers its sheet names and a count of its
 * entities. Sheets are asked for by index until a call fails; the loaded objects are then sorted
 * by the interfaces they answer to.
 */
#include "drawing_facts.h"

#include "platform/com_runtime.h"
#include "platform/system.h"
#include "session.h"

namespace qdw::tool {
namespace {

template <class I>
bool Offers(IUnknown* object) {
  ComPtr<I> i;
  return SUCCEEDED(object->QueryInterface(platform::IidOf<I>(), i.PutVoid()));
}

bool IsEntity(IUnknown* object) {
  if (!Offers<IGeometry>(object) || Offers<IView>(object) || Offers<IFace>(object)) return false;
  // A plain IGeoBlock only groups others; one that also offers an interface below counts as one
  // entity.
  if (!Offers<IGeoBlock>(object)) return true;
  return Offers<IGeoRef>(object) || Offers<IDimension>(object) || Offers<ICrossHatch>(object) ||
         Offers<ILeader>(object) || Offers<IHyperLink>(object) || Offers<IGTol>(object);
}

}  // namespace

bool ReadDrawingFacts(const std::string& path, DrawingFacts* facts) {
  OpenedDrawing drawing(path);
  if (FAILED(drawing.result)) return false;
  *facts = DrawingFacts{};
  for (int i = 0;; ++i) {
    ComPtr<ISheet> sheet;
    if (FAILED(drawing.document->GetSheetAtIndex(i, sheet.Put()))) break;
    LPWSTR name = nullptr;
    if (sheet) sheet->GetSheetName(&name);
    // A sheet without a name still gets an entry, so positions in sheetNames match sheet indexes.
    facts->sheetNames.push_back(name ? platform::Narrow(name) : "");
    if (name) platform::CoTaskMemFree(name);
  }
  LONG count = 0;
  if (FAILED(drawing.file->GetNumObjectsProcessed(&count))) count = 0;
  for (LONG i = 1; i <= count; ++i) {
    ComPtr<ILodestarSavableObject> object;
    if (SUCCEEDED(drawing.file->GetObjectLoaded(i, object.Put())) && object &&
        IsEntity(object.Get()))
      ++facts->entities;
  }
  return true;
}

}  // namespace qdw::tool
