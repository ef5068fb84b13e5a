/*
 * Counts what a drawing document holds by walking it through its COM interfaces, and loads a saved
 * file back into such a document. The walk goes from the document to its sheets, views and nested
 * blocks, and from a view's model down to parts, bodies, faces and strips, with all steps adding
 * to one shared Census. It keeps no record of objects already met, so an object reached along two
 * paths is counted twice. Loading yields the document together with the file object behind it, and
 * the destructor of that pair takes them down in a fixed order.
 */
#include "tools/qdwgen/inspect.h"

#include <sstream>
#include <type_traits>

#include "base/utf8.h"
#include "format/lodestar_file.h"
#include "model/core/release_links.h"
#include "platform/system.h"

namespace qdwgen {
namespace {

// Calls fn with each element an enumerator yields, until it yields none.
template <class IEnum, class Fn>
void ForEach(IEnum* items, Fn fn) {
  using Element = typename IEnum::ElementType;
  using Interface = std::remove_pointer_t<Element>;
  // A null enumerator counts as an empty one, so callers need not test for it.
  if (!items) return;
  for (;;) {
    Element item = nullptr;
    ULONG fetched = 0;
    // COM enumerators signal the end with S_FALSE, which is a success code, so the end is read
    // from fetched. A failed call ends the loop in the same way.
    if (FAILED(items->RemoteNext(1, &item, &fetched)) || fetched == 0) return;
    // Takes over the reference the enumerator handed out and releases it after fn, even if fn
    // throws. A callback that wants to keep the item needs a reference of its own.
    ComPtr<Interface> held = ComPtr<Interface>::Attach(item);
    fn(held.Get());
  }
}

// Asks an object for its class ID through its saving interface. A null object, or one without that
// interface, gives the zero ID set at the start.
CLSID ClassOf(IUnknown* object) {
  ComPtr<ILodestarSavableObject> savable;
  CLSID clsid{};
  if (object && SUCCEEDED(object->QueryInterface(platform::IidOf<ILodestarSavableObject>(),
                                                 savable.PutVoid())))
    savable->GetCLSID(&clsid);
  return clsid;
}

// Holds nothing but a reference to the caller's Census, which must outlive it. Depth travels as an
// argument, so sibling blocks start again from the same level.
class Counter {
 public:
  explicit Counter(Census& census) : c_(census) {}

  void Document(IQuorvane* document) {
    ComPtr<IEnumTextAttributes> sets;
    // A document that cannot list its text attributes leaves this count at 0, while failures to
    // list sheets and views go to Check.
    if (SUCCEEDED(document->EnumTextAttributes(sets.Put())))
      ForEach(sets.Get(), [&](ITextAttributes*) { ++c_.textAttributeSets; });
    ComPtr<IEnumSheets> sheets;
    Check(document->EnumSheets(sheets.Put()), "enumerating sheets");
    ForEach(sheets.Get(), [&](ISheet* sheet) {
      ++c_.sheets;
      // A null entry still counts as a sheet but has nothing to descend into.
      if (!sheet) return;
      ComPtr<IEnumViews> views;
      Check(sheet->EnumViews(views.Put()), "enumerating views");
      ForEach(views.Get(), [&](IView* view) {
        if (view) View(view);
      });
    });
  }

 private:
  void View(IView* view) {
    ++c_.views;
    // Items directly in a view are at depth 1, and so are those directly in one of its hyperlinks.
    Items(view, 1);
    ComPtr<IEnumHyperLinks> links;
    if (SUCCEEDED(view->EnumHyperLinks(links.Put())))
      ForEach(links.Get(), [&](IHyperLink* link) {
        ++c_.hyperLinks;
        if (link) Items(link, 1);
      });
    ComPtr<IModel> model;
    // The model is walked again for each view that shows it: one part of two bodies behind five
    // views adds 5 parts and 10 bodies.
    if (SUCCEEDED(view->GetModel(model.Put())) && model) Model(model.Get());
    ComPtr<IEnumBodies> visible;
    if (SUCCEEDED(view->EnumVisibleBodies(visible.Put())))
      ForEach(visible.Get(), [&](IBody*) { ++c_.visibleBodies; });
  }

  void Items(IGeoBlock* block, int depth) {
    // Raised before the items are listed, so an empty block still counts towards the depth.
    if (depth > c_.maxDepth) c_.maxDepth = depth;
    ComPtr<IEnumGeometry> items;
    Check(block->EnumParts(items.Put()), "enumerating items");
    ForEach(items.Get(), [&](IGeometry* item) { Item(item, depth); });
  }

  void Item(IGeometry* item, int depth) {
    // Sorting goes by exact class ID, and the interfaces are asked for later, where the contents
    // are needed.
    CLSID clsid = ClassOf(item);
    if (clsid == CLSID_Line) {
      ++c_.lines;
    } else if (clsid == CLSID_LDArc) {
      ++c_.arcs;
    } else if (clsid == CLSID_Circle) {
      ++c_.circles;
    } else if (clsid == CLSID_LDPolyline) {
      ++c_.polylines;
      ComPtr<IPolyline> polyline;
      ComPtr<IEnumVector2D> vertices;
      if (SUCCEEDED(item->QueryInterface(platform::IidOf<IPolyline>(), polyline.PutVoid())) &&
          SUCCEEDED(polyline->EnumPoints(vertices.Put()))) {
        // Vertices are plain values with no reference to release, so ForEach, which attaches each
        // element to a ComPtr, does not fit here.
        Vector2D v;
        ULONG fetched = 0;
        while (SUCCEEDED(vertices->RemoteNext(1, &v, &fetched)) && fetched == 1)
          ++c_.polylineVertices;
      }
    } else if (clsid == CLSID_Point) {
      ++c_.points;
    } else if (clsid == CLSID_Text) {
      ++c_.texts;
    } else if (clsid == CLSID_FilledPolygon) {
      ++c_.filledPolygons;
    } else if (auto* counter = BlockCounter(clsid)) {
      ++*counter;
      ComPtr<IGeoBlock> block;
      // A container that does not offer IGeoBlock is counted but not entered.
      if (SUCCEEDED(item->QueryInterface(platform::IidOf<IGeoBlock>(), block.PutVoid())))
        Items(block.Get(), depth + 1);
    } else {
      ++c_.other;
    }
  }

  // Returns the field to raise for a class that can hold items, so that Item needs one branch for
  // all of them. The pointer leads into the shared Census; null sends the item to the "other"
  // count.
  std::int64_t* BlockCounter(REFCLSID clsid) {
    if (clsid == CLSID_GeoBlock) return &c_.blocks;
    if (clsid == CLSID_GeoRef) return &c_.references;
    if (clsid == CLSID_Dimension) return &c_.dimensions;
    if (clsid == CLSID_CrossHatch) return &c_.crossHatches;
    if (clsid == CLSID_Leader) return &c_.leaders;
    if (clsid == CLSID_HyperLink) return &c_.hyperLinks;
    if (clsid == CLSID_GTol) return &c_.tolerances;
    if (clsid == CLSID_View) return &c_.views;
    return nullptr;
  }

  // Assemblies add no count of their own; their children are walked recursively until parts are
  // reached. A model that is neither a part nor an assembly adds nothing.
  void Model(IModel* model) {
    if (ComPtr<IPart> part = ComPtr<IModel>(model).As<IPart>()) {
      ++c_.parts;
      ComPtr<IEnumBodies> bodies;
      if (SUCCEEDED(part->EnumBodies(bodies.Put())))
        ForEach(bodies.Get(), [&](IBody* body) {
          ++c_.bodies;
          if (body) Body(body);
        });
    } else if (ComPtr<IAssembly> assembly = ComPtr<IModel>(model).As<IAssembly>()) {
      ComPtr<IEnumModels> models;
      if (SUCCEEDED(assembly->EnumModels(models.Put())))
        ForEach(models.Get(), [&](IModel* child) {
          if (child) Model(child);
        });
    }
  }

  void Body(IBody* body) {
    ComPtr<IEnumFaces> faces;
    if (FAILED(body->EnumFaces(faces.Put()))) return;
    ForEach(faces.Get(), [&](IFace* face) {
      ++c_.faces;
      ComPtr<IEnumStrips> strips;
      if (!face || FAILED(face->EnumStrips(strips.Put()))) return;
      ForEach(strips.Get(), [&](IStrip* strip) {
        ++c_.strips;
        int n = 0;
        // A null strip, or one that cannot tell its size, counts as a strip with no vertices.
        if (strip && SUCCEEDED(strip->GetNumVertices(&n))) c_.stripVertices += n;
      });
    });
  }

  Census& c_;
};

}  // namespace

LoadedDrawing::~LoadedDrawing() {
  // This object's own reference to the document goes first, then the links inside the graph, and
  // the file is closed last.
  document.Reset();
  if (!file) return;
  // Loaded graphs may refer back to themselves; dropping every link lets each object go.
  model::ReleaseGraph(file.Get());
  file->Close();
}

LoadedDrawing LoadDrawing(const std::filesystem::path& path) {
  // Declared before the first call that can fail, so an exception on the way out still runs the
  // destructor and closes a file already created.
  LoadedDrawing drawing;
  Check(format::LodestarFile::Create(drawing.file.Put()), "creating a file object");
  ComPtr<ILodestarSavableObject> top;
  std::u16string name = base::WidenFileName(path.string());
  HRESULT hr = drawing.file->OpenQuorvane(name.c_str(), top.Put());
  // Thrown directly so that the message can carry the path.
  if (FAILED(hr)) throw BuildError("opening " + path.string(), hr);
  Check(top.As(&drawing.document), "asking the top object for the document");
  return drawing;
}

Census Count(IQuorvane* document) {
  Census census;
  // Refused here because Document calls through the pointer without testing it.
  if (!document) throw BuildError("counting without a document", E_POINTER);
  Counter(census).Document(document);
  return census;
}

// Gives one line without a newline at its end; vertex and shown-body counts stand in brackets
// after the count they belong to.
std::string Census::ToString() const {
  std::ostringstream out;
  out << "sheets " << sheets << ", views " << views << ", blocks " << blocks << ", references "
      << references << ", dimensions " << dimensions << ", cross-hatches " << crossHatches
      << ", leaders " << leaders << ", hyperlinks " << hyperLinks << ", tolerances " << tolerances
      << ", lines " << lines << ", arcs " << arcs << ", circles " << circles << ", polylines "
      << polylines << " (" << polylineVertices << " vertices), points " << points << ", texts "
      << texts << ", filled polygons " << filledPolygons << ", text attribute sets "
      << textAttributeSets << ", parts " << parts << ", bodies " << bodies << " (" << visibleBodies
      << " shown), faces " << faces << ", strips " << strips << " (" << stripVertices
      << " vertices), other " << other << ", depth " << maxDepth;
  return out.str();
}

}  // namespace qdwgen
