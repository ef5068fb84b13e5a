// A small API that builds a legacy drawing through the object model's interfaces and saves
// it, plain or as a compressed container.
#pragma once

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvexqdw/model.h"
#include "orvexqdw/persistence.h"
#include "platform/com_ptr.h"

namespace qdwgen {

// A failed step of building, saving or loading a drawing: what was tried and its result code.
class BuildError : public std::runtime_error {
 public:
  BuildError(const std::string& what, HRESULT hr);
  HRESULT Result() const { return hr_; }

 private:
  HRESULT hr_;
};

// Throws BuildError when hr is a failure.
void Check(HRESULT hr, const char* what);

// Makes the module's classes creatable through COM in this process while it lives.
class ModuleRegistration {
 public:
  ModuleRegistration();
  ~ModuleRegistration();
  ModuleRegistration(const ModuleRegistration&) = delete;
  ModuleRegistration& operator=(const ModuleRegistration&) = delete;

 private:
  DWORD cookie_ = 0;
};

// Creates objects through the class objects of the module's classes, each asked for once: a
// drawing of a million entities would otherwise look its classes up a million times.
class ObjectFactory {
 public:
  template <class I>
  ComPtr<I> Make(REFCLSID clsid) {
    ComPtr<I> object;
    Check(FactoryFor(clsid)->CreateInstance(nullptr, platform::IidOf<I>(), object.PutVoid()),
          "creating an object");
    return object;
  }

 private:
  IClassFactory* FactoryFor(REFCLSID clsid);
  std::vector<std::pair<CLSID, ComPtr<IClassFactory>>> factories_;
};

// The same object as an attribute set (Style holds every kind of set as IAttributes).
template <class I>
ComPtr<IAttributes> AsAttributes(const ComPtr<I>& set) {
  return ComPtr<IAttributes>(set.Get());
}

// Where a geometry takes its appearance from: its layer, its own attribute set, and the
// locations that say which of layer, entity and containing block supplies each value.
struct Style {
  ComPtr<ILayer> layer{};
  ComPtr<IAttributes> attributes{};
  EAttributeLocation colourFrom = eEntity;
  EAttributeLocation lineStyleFrom = eEntity;  // curves and blocks only
  EAttributeLocation lineWidthFrom = eEntity;  // curves and blocks only
};

struct ViewSpec {
  std::u16string name{};
  EViewType type = eFrontView;
  Vector3D position{0, 0, 0};
  double scale = 1.0;  // also entry 15 of the transform, the view's uniform scale
  // Rotation part of the view transform (row-major 3x3, entries 0-2, 4-6, 8-10); identity
  // when empty.
  std::vector<double> rotation{};
  Rect modelRect{};  // bounding rectangle of the model shown, when there is one
};

struct TextSpec {
  Vector2D location{0, 0};
  std::u16string text{};
  double height = 2.5;
  double width = 0;  // 0: estimated from the character count
  double direction = 0;
  ETextJustification justification = eLeftJustified;
};

// The six surface values of a face attribute set.
struct Material {
  float ambient = 0.3f, diffuse = 0.7f, specular = 0.5f, shininess = 0.4f, transparency = 0.f,
        emission = 0.f;
};

Matrix Identity();
Matrix Translation(double x, double y, double z = 0);

// Builds one document. Every Add call creates the object, fills it and appends it to its owner.
class DrawingBuilder {
 public:
  explicit DrawingBuilder(ULONG backgroundColour = 0x00FFFFFF);

  IQuorvane* Document() const { return document_.Get(); }
  ObjectFactory& Factory() { return factory_; }

  // Appearance.
  ComPtr<ILineStyle> MakeLineStyle(std::span<const double> segmentLengths);
  ComPtr<ILayer> MakeLayer(std::u16string_view name, ULONG colour, ILineStyle* lineStyle = nullptr,
                           LONG lineWidth = 0);
  ComPtr<IAttributes> MakeAttributes(ULONG colour);
  ComPtr<ICurveAttributes> MakeCurveAttributes(ULONG colour, LONG lineWidth = 0,
                                               ILineStyle* lineStyle = nullptr,
                                               double lineStyleScale = 1.0);
  // Also entered in the document's table of text attribute sets.
  ComPtr<ITextAttributes> MakeTextAttributes(ULONG colour, std::u16string_view fontName,
                                             EFontStyle style = eRegular, bool underlined = false);
  ComPtr<IFaceAttributes> MakeFaceAttributes(ULONG colour, const Material& material = {});

  // Structure.
  ComPtr<ISheet> AddSheet(std::u16string_view name);
  ComPtr<IView> AddView(ISheet* sheet, const ViewSpec& spec, const Style& style = {});
  ComPtr<IGeoBlock> AddBlock(IGeoBlock* parent, const Style& style, std::u16string_view type = {});
  ComPtr<IGeoRef> AddReference(IGeoBlock* parent, IGeometry* referenced, const Matrix& transform,
                               const Style& style = {});
  ComPtr<IDimension> AddDimension(IGeoBlock* parent, const Style& style, Vector2D criticalPoint,
                                  double value);
  ComPtr<ICrossHatch> AddCrossHatch(IGeoBlock* parent, const Style& style);
  ComPtr<ILeader> AddLeader(IGeoBlock* parent, const Style& style);
  ComPtr<IGTol> AddGTol(IGeoBlock* parent, const Style& style, double direction);
  // A hyperlink belongs to the view's own list of hyperlinks; its items are what it shows.
  ComPtr<IHyperLink> AddHyperLink(IView* view, const Style& style, IGeometry* linkedGeometry,
                                  IView* linkedView);

  // Geometry.
  ComPtr<ILine> AddLine(IGeoBlock* parent, const Style& style, Vector2D start, Vector2D end);
  ComPtr<IArc> AddArc(IGeoBlock* parent, const Style& style, Vector2D centre, Vector2D start,
                      Vector2D end);
  ComPtr<ICircle> AddCircle(IGeoBlock* parent, const Style& style, Vector2D centre, double radius);
  ComPtr<IPolyline> AddPolyline(IGeoBlock* parent, const Style& style,
                                std::span<const Vector2D> vertices);
  ComPtr<IPoint> AddPoint(IGeoBlock* parent, const Style& style, Vector2D location);
  ComPtr<IText> AddText(IGeoBlock* parent, const Style& style, const TextSpec& spec);
  // boundaryCounts splits points into closed boundaries, one count per boundary.
  ComPtr<IFilledPolygon> AddFilledPolygon(IGeoBlock* parent, const Style& style,
                                          std::span<const Vector2D> points,
                                          std::span<const int> boundaryCounts, bool filled = true);

  // Solids: a part shown by a view, its bodies, their faces of triangle strips.
  ComPtr<IPart> AddPart(IView* view, std::u16string_view name,
                        std::u16string_view configuration = u"Default");
  // The body is also shown in every view given.
  ComPtr<IBody> AddBody(IPart* part, const Style& style, std::span<IView* const> showIn);
  ComPtr<IFace> AddFace(IBody* body, const Style& style);
  ComPtr<IStrip> AddStrip(IFace* face, std::span<const Vertex> vertices);

  // Writes the document; see SaveDrawing.
  void Save(const std::filesystem::path& path, bool compressed) const;

 private:
  void ApplyStyle(IGeometry* geometry, const Style& style);
  void ApplyCurveStyle(ICurve* curve, const Style& style);
  void ApplyBlockStyle(IGeoBlock* block, const Style& style);
  template <class I>
  ComPtr<I> MakeBlock(REFCLSID clsid, IGeoBlock* parent, const Style& style);

  ObjectFactory factory_;
  ComPtr<IQuorvane> document_;
};

// Writes the document to path: the plain file, or that file wrapped into a compressed
// container. The file appears under its name only once it is complete; on failure nothing is
// left under that name (nor any temporary file).
void SaveDrawing(IQuorvane* document, const std::filesystem::path& path, bool compressed);

// The compressed container of a whole plain file (header with the compressed flag and the
// plain size, then one zlib stream).
std::vector<std::uint8_t> CompressContainer(std::span<const std::uint8_t> plainFile);

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);

}  // namespace qdwgen
