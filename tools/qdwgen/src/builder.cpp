/*
 * Turns plain C++ calls into COM objects of the drawing model and writes the finished document to
 * disk. A builder method gets its object from ObjectFactory, fills and styles it, and hands it to
 * an owner that must already exist. Failed result codes become BuildError exceptions, and what was
 * added before the throw stays in the document. Saving goes through temporary names: the plain
 * file is written first, then either put in place or read back, compressed and written under a
 * second name.
 */
#include "tools/qdwgen/builder.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/utf8.h"
#include "format/enumerator.h"
#include "format/header.h"
#include "format/lodestar_file.h"
#include "model/core/classes.h"
#include "platform/com_runtime.h"
#include "platform/output_file.h"
#include "platform/system.h"

namespace qdwgen {

// The message is composed inside the initialiser because the base class needs it at construction.
// "adding a line" with E_FAIL reads "adding a line failed (0x80004005)", so callers pass a bare
// phrase.
BuildError::BuildError(const std::string& what, HRESULT hr)
    : std::runtime_error([&] {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        return what + " failed (" + code + ")";
      }()),
      hr_(hr) {}

// FAILED looks at the sign of the code, so success codes other than S_OK, such as S_FALSE, pass.
// The text stays a plain pointer until a throw, which spares the many successful calls a string.
void Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) throw BuildError(what, hr);
}

ModuleRegistration::ModuleRegistration() {
  Check(platform::RegisterInProcessModule(&model::GetClassObject, &cookie_),
        "registering the module's classes");
}

ModuleRegistration::~ModuleRegistration() {
  platform::RevokeInProcessModule(cookie_);
}

// The result is borrowed: factories_ keeps the reference, and a growing vector moves its smart
// pointers but not the class objects behind them. The list has one entry per class used, so a
// linear search stays short.
IClassFactory* ObjectFactory::FactoryFor(REFCLSID clsid) {
  for (auto& [id, factory] : factories_)
    if (id == clsid) return factory.Get();
  // Asked of the module linked into this process, never of a registered server module, so a
  // class this build lacks fails plainly instead of coming from some other build.
  ComPtr<IClassFactory> factory;
  HRESULT hr = model::GetClassObject(clsid, platform::IidOf<IClassFactory>(), factory.PutVoid());
  if (FAILED(hr)) throw BuildError("finding the class " + platform::FormatGuid(clsid), hr);
  factories_.emplace_back(clsid, factory);
  return factory.Get();
}

Matrix Identity() {
  Matrix m{};
  m.entries[0] = m.entries[5] = m.entries[10] = m.entries[15] = 1.0;
  return m;
}

// The offset sits in entries 12 to 14, the last row of a row-major matrix, so points multiply as
// row vectors: with Translation(10, 5) the origin lands on (10, 5, 0).
Matrix Translation(double x, double y, double z) {
  Matrix m = Identity();
  m.entries[12] = x;
  m.entries[13] = y;
  m.entries[14] = z;
  return m;
}

namespace {

// A string_view need not end in a zero, yet the setters take a bare pointer, so the text is
// copied. The temporary lives to the end of the calling statement.
std::u16string Wide(std::u16string_view s) {
  return std::u16string(s);
}

}  // namespace

DrawingBuilder::DrawingBuilder(ULONG backgroundColour) {
  document_ = factory_.Make<IQuorvane>(CLSID_Quorvane);
  Check(document_->SetBackgroundColor(backgroundColour), "setting the background colour");
}

// ---- Appearance ----

ComPtr<ILineStyle> DrawingBuilder::MakeLineStyle(std::span<const double> segmentLengths) {
  auto style = factory_.Make<ILineStyle>(CLSID_LineStyle);
  std::vector<double> lengths(segmentLengths.begin(), segmentLengths.end());
  ComPtr<IEnumDouble> lengthsEnum;
  Check(format::Enumerator<IEnumDouble>::Make(&lengths, nullptr, lengthsEnum.Put()),
        "enumerating segment lengths");
  Check(style->SetSegmentLengths(lengthsEnum.Get()), "setting segment lengths");
  return style;
}

// The layer is not entered in the document; it reaches the drawing through the styles that name
// it, so one returned layer can serve many geometries.
ComPtr<ILayer> DrawingBuilder::MakeLayer(std::u16string_view name, ULONG colour,
                                         ILineStyle* lineStyle, LONG lineWidth) {
  auto layer = factory_.Make<ILayer>(CLSID_Layer);
  Check(layer->SetLayerName(Wide(name).c_str()), "naming a layer");
  Check(layer->SetColor(colour), "colouring a layer");
  Check(layer->SetLineStyle(lineStyle), "setting a layer's line style");
  Check(layer->SetLineWidth(lineWidth), "setting a layer's line width");
  return layer;
}

ComPtr<IAttributes> DrawingBuilder::MakeAttributes(ULONG colour) {
  auto attributes = factory_.Make<IAttributes>(CLSID_Attributes);
  Check(attributes->SetColor(colour), "colouring an attribute set");
  return attributes;
}

ComPtr<ICurveAttributes> DrawingBuilder::MakeCurveAttributes(ULONG colour, LONG lineWidth,
                                                             ILineStyle* lineStyle,
                                                             double lineStyleScale) {
  auto attributes = factory_.Make<ICurveAttributes>(CLSID_CurveAttributes);
  Check(attributes->SetColor(colour), "colouring curve attributes");
  Check(attributes->SetLineWidth(lineWidth), "setting a line width");
  Check(attributes->SetLineStyle(lineStyle), "setting a line style");
  Check(attributes->SetLineStyleScale(lineStyleScale), "setting a line-style scale");
  return attributes;
}

ComPtr<ITextAttributes> DrawingBuilder::MakeTextAttributes(ULONG colour,
                                                           std::u16string_view fontName,
                                                           EFontStyle style, bool underlined) {
  auto attributes = factory_.Make<ITextAttributes>(CLSID_TextAttributes);
  Check(attributes->SetColor(colour), "colouring text attributes");
  Check(attributes->SetFontName(Wide(fontName).c_str()), "naming a font");
  Check(attributes->SetFontStyle(style), "setting a font style");
  Check(attributes->SetFontIsUnderlined(underlined ? 1 : 0), "setting underlining");
  // Done once the set is filled, so a failed setter adds nothing to the table. Equal arguments are
  // not matched with an earlier set: callers share a set by keeping the returned pointer.
  Check(document_->AddTextAttributes(attributes.Get()), "adding text attributes to the document");
  return attributes;
}

ComPtr<IFaceAttributes> DrawingBuilder::MakeFaceAttributes(ULONG colour, const Material& m) {
  auto attributes = factory_.Make<IFaceAttributes>(CLSID_FaceAttributes);
  Check(attributes->SetColor(colour), "colouring face attributes");
  Check(attributes->Init(m.ambient, m.diffuse, m.specular, m.shininess, m.transparency, m.emission),
        "setting face material");
  return attributes;
}

// ---- Structure ----

void DrawingBuilder::ApplyStyle(IGeometry* geometry, const Style& style) {
  // A null layer or attribute set skips the call. The location is written only when it differs
  // from eEntity, which relies on eEntity being what a new object starts with.
  if (style.layer) Check(geometry->SetLayer(style.layer.Get()), "setting a layer");
  if (style.attributes)
    Check(geometry->SetAttributes(style.attributes.Get()), "setting attributes");
  if (style.colourFrom != eEntity)
    Check(geometry->SetGeometryAttributeLocation(eGeometryColor, style.colourFrom),
          "setting the colour location");
}

// Adds the two choices that apply to curves. Geometry styled through ApplyStyle alone, such as
// points, texts and faces, ignores lineStyleFrom and lineWidthFrom without an error.
void DrawingBuilder::ApplyCurveStyle(ICurve* curve, const Style& style) {
  ApplyStyle(curve, style);
  if (style.lineStyleFrom != eEntity)
    Check(curve->SetCurveAttributeLocation(eCurveLineStyle, style.lineStyleFrom),
          "setting the line-style location");
  if (style.lineWidthFrom != eEntity)
    Check(curve->SetCurveAttributeLocation(eCurveLineWidth, style.lineWidthFrom),
          "setting the line-width location");
}

// Blocks take the curve locations through IGeoBlock, not ICurve, so the calls of ApplyCurveStyle
// are repeated here. A curve attribute set is given to the block twice, as its own attributes and
// as the set for its items.
void DrawingBuilder::ApplyBlockStyle(IGeoBlock* block, const Style& style) {
  ApplyStyle(block, style);
  if (style.lineStyleFrom != eEntity)
    Check(block->SetCurveAttributeLocation(eCurveLineStyle, style.lineStyleFrom),
          "setting the line-style location");
  if (style.lineWidthFrom != eEntity)
    Check(block->SetCurveAttributeLocation(eCurveLineWidth, style.lineWidthFrom),
          "setting the line-width location");
  // A block hands its curve attribute set down to items that have none of their own.
  if (auto curveAttributes = style.attributes.As<ICurveAttributes>())
    Check(block->SetCurveAttributes(curveAttributes.Get()), "setting a block's curve attributes");
}

ComPtr<ISheet> DrawingBuilder::AddSheet(std::u16string_view name) {
  auto sheet = factory_.Make<ISheet>(CLSID_Sheet);
  Check(sheet->SetSheetName(Wide(name).c_str()), "naming a sheet");
  Check(document_->AddSheet(sheet.Get()), "adding a sheet");
  return sheet;
}

ComPtr<IView> DrawingBuilder::AddView(ISheet* sheet, const ViewSpec& spec, const Style& style) {
  auto view = factory_.Make<IView>(CLSID_View);
  ApplyBlockStyle(view.Get(), style);
  Check(view->SetViewName(spec.name.c_str()), "naming a view");
  Check(view->SetViewType(spec.type), "setting a view type");
  Check(view->SetPosition(spec.position), "placing a view");
  Matrix transform = Identity();
  // Copies the 3x3 rotation into the 4x4 matrix, skipping its fourth column: rotation[5], row 1
  // and column 2, goes to entries[6]. A vector of any size but nine leaves the identity rotation.
  if (spec.rotation.size() == 9)
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 3; ++column)
        transform.entries[row * 4 + column] = spec.rotation[row * 3 + column];
  // The 3-D model is placed by the transform's translation, the 2-D items by the position:
  // both say where the view lies on the sheet.
  transform.entries[12] = spec.position.x;
  transform.entries[13] = spec.position.y;
  // The scale is stored twice, here and through SetScale below, from one value so that the two
  // agree: a view at 2:1 has 2.0 in both.
  transform.entries[15] = spec.scale;
  Check(view->SetTransform(transform), "setting a view transform");
  Check(view->SetScale(spec.scale), "setting a view scale");
  Check(view->SetModelBoundingRect(spec.modelRect), "setting a model rectangle");
  Check(sheet->AddView(view.Get()), "adding a view");
  return view;
}

// Creates, styles and attaches any kind of block. A null parent leaves attaching to the caller, as
// AddHyperLink does. The block joins its parent before the Add method sets the values of its own
// kind, so if one of those setters throws, the block is already in the parent.
template <class I>
ComPtr<I> DrawingBuilder::MakeBlock(REFCLSID clsid, IGeoBlock* parent, const Style& style) {
  auto block = factory_.Make<I>(clsid);
  ApplyBlockStyle(block.Get(), style);
  if (parent) Check(parent->AddItem(block.Get()), "adding a block");
  return block;
}

ComPtr<IGeoBlock> DrawingBuilder::AddBlock(IGeoBlock* parent, const Style& style,
                                           std::u16string_view type) {
  auto block = MakeBlock<IGeoBlock>(CLSID_GeoBlock, parent, style);
  if (!type.empty()) Check(block->SetType(Wide(type).c_str()), "setting a block type");
  return block;
}

// The target is not added to parent; the reference alone is. One target can therefore stand behind
// many references, each with its own transform, instead of being copied.
ComPtr<IGeoRef> DrawingBuilder::AddReference(IGeoBlock* parent, IGeometry* referenced,
                                             const Matrix& transform, const Style& style) {
  auto reference = MakeBlock<IGeoRef>(CLSID_GeoRef, parent, style);
  Check(reference->Init(referenced, transform), "placing a reference");
  return reference;
}

// The point is set twice because a dimension has a critical point of its own besides the one it
// has as a block. No lines or text are created: the caller adds those.
ComPtr<IDimension> DrawingBuilder::AddDimension(IGeoBlock* parent, const Style& style,
                                                Vector2D criticalPoint, double value) {
  auto dimension = MakeBlock<IDimension>(CLSID_Dimension, parent, style);
  Check(dimension->SetDimensionCriticalPoint(criticalPoint), "setting a dimension point");
  Check(dimension->SetCriticalPoint(criticalPoint), "setting a block point");
  Check(dimension->SetValue(value), "setting a dimension value");
  return dimension;
}

ComPtr<ICrossHatch> DrawingBuilder::AddCrossHatch(IGeoBlock* parent, const Style& style) {
  return MakeBlock<ICrossHatch>(CLSID_CrossHatch, parent, style);
}

ComPtr<ILeader> DrawingBuilder::AddLeader(IGeoBlock* parent, const Style& style) {
  return MakeBlock<ILeader>(CLSID_Leader, parent, style);
}

ComPtr<IGTol> DrawingBuilder::AddGTol(IGeoBlock* parent, const Style& style, double direction) {
  auto tolerance = MakeBlock<IGTol>(CLSID_GTol, parent, style);
  Check(tolerance->SetDirection(direction), "setting a tolerance direction");
  return tolerance;
}

// The null parent keeps the link out of the view's items. A link whose linkedView is the view that
// holds it forms a cycle of references, which the caller has to end once the drawing is saved.
ComPtr<IHyperLink> DrawingBuilder::AddHyperLink(IView* view, const Style& style,
                                                IGeometry* linkedGeometry, IView* linkedView) {
  auto link = MakeBlock<IHyperLink>(CLSID_HyperLink, nullptr, style);
  Check(link->SetLinkedGeometry(linkedGeometry), "linking a geometry");
  Check(link->SetLinkedView(linkedView), "linking a view");
  Check(view->AddHyperLink(link.Get()), "adding a hyperlink");
  return link;
}

// ---- Geometry ----

ComPtr<ILine> DrawingBuilder::AddLine(IGeoBlock* parent, const Style& style, Vector2D start,
                                      Vector2D end) {
  // Curves, points, texts and polygons are filled and styled before AddItem, so when one of those
  // steps throws the parent is left as it was.
  auto line = factory_.Make<ILine>(CLSID_Line);
  Check(line->Init(start, end), "setting a line");
  ApplyCurveStyle(line.Get(), style);
  Check(parent->AddItem(line.Get()), "adding a line");
  return line;
}

ComPtr<IArc> DrawingBuilder::AddArc(IGeoBlock* parent, const Style& style, Vector2D centre,
                                    Vector2D start, Vector2D end) {
  auto arc = factory_.Make<IArc>(CLSID_LDArc);
  // The radius is not passed: it follows from the distance of start and end from centre, so the
  // caller gives both at the same distance, as with (5, 0) and (0, 5) about the origin.
  Check(arc->Init(centre, start, end, 0), "setting an arc");
  ApplyCurveStyle(arc.Get(), style);
  Check(parent->AddItem(arc.Get()), "adding an arc");
  return arc;
}

ComPtr<ICircle> DrawingBuilder::AddCircle(IGeoBlock* parent, const Style& style, Vector2D centre,
                                          double radius) {
  auto circle = factory_.Make<ICircle>(CLSID_Circle);
  Check(circle->Init(centre, radius), "setting a circle");
  ApplyCurveStyle(circle.Get(), style);
  Check(parent->AddItem(circle.Get()), "adding a circle");
  return circle;
}

ComPtr<IPolyline> DrawingBuilder::AddPolyline(IGeoBlock* parent, const Style& style,
                                              std::span<const Vector2D> vertices) {
  auto polyline = factory_.Make<IPolyline>(CLSID_LDPolyline);
  for (const Vector2D& v : vertices) Check(polyline->AddPoint(v), "adding a polyline vertex");
  ApplyCurveStyle(polyline.Get(), style);
  Check(parent->AddItem(polyline.Get()), "adding a polyline");
  return polyline;
}

ComPtr<IPoint> DrawingBuilder::AddPoint(IGeoBlock* parent, const Style& style, Vector2D location) {
  auto point = factory_.Make<IPoint>(CLSID_Point);
  Check(point->Init(location), "setting a point");
  ApplyStyle(point.Get(), style);
  Check(parent->AddItem(point.Get()), "adding a point");
  return point;
}

ComPtr<IText> DrawingBuilder::AddText(IGeoBlock* parent, const Style& style, const TextSpec& spec) {
  auto text = factory_.Make<IText>(CLSID_Text);
  Check(text->Init(spec.location, spec.text.c_str()), "setting a text");
  // Without a measured font, a stroke font's characters are about 0.9 of the height wide.
  double width =
      spec.width > 0 ? spec.width : 0.9 * spec.height * static_cast<double>(spec.text.size());
  // Estimated unless spec.width is positive: four characters at height 2.5 give 0.9 * 2.5 * 4 = 9.
  // The count is of raw UTF-16 units, so a code such as "%%u" counts as three and an empty text
  // gets width 0.
  Check(text->SetWidth(width), "setting a text width");
  Check(text->SetHeight(spec.height), "setting a text height");
  Check(text->SetBoundingBoxHeight(spec.height), "setting a text box height");
  Check(text->SetDirection(spec.direction), "setting a text direction");
  Check(text->SetLineSpacing(spec.height * 1.5), "setting a line spacing");
  Check(text->SetTextJustification(spec.justification), "setting a justification");
  ApplyStyle(text.Get(), style);
  Check(parent->AddItem(text.Get()), "adding a text");
  return text;
}

ComPtr<IFilledPolygon> DrawingBuilder::AddFilledPolygon(IGeoBlock* parent, const Style& style,
                                                        std::span<const Vector2D> points,
                                                        std::span<const int> boundaryCounts,
                                                        bool filled) {
  auto polygon = factory_.Make<IFilledPolygon>(CLSID_FilledPolygon);
  // The boundaries lie end to end and the counts cut them apart: a square with a triangular hole
  // has seven points and counts {4, 3}. The caller makes the counts add up to the number of
  // points.
  for (const Vector2D& p : points) Check(polygon->AddPoint(p), "adding a polygon point");
  for (int count : boundaryCounts)
    Check(polygon->AddNumPointsInBoundaries(count), "adding a boundary");
  Check(polygon->SetFilled(filled ? 1 : 0), "setting the fill");
  ApplyStyle(polygon.Get(), style);
  Check(parent->AddItem(polygon.Get()), "adding a filled polygon");
  return polygon;
}

// ---- Solids ----

ComPtr<IPart> DrawingBuilder::AddPart(IView* view, std::u16string_view name,
                                      std::u16string_view configuration) {
  auto part = factory_.Make<IPart>(CLSID_Part);
  Check(part->SetModelName(Wide(name).c_str()), "naming a part");
  Check(part->SetConfigName(Wide(configuration).c_str()), "naming a configuration");
  Check(part->SetTransform(Identity()), "setting a part transform");
  Check(view->SetModel(part.Get()), "setting a view's model");
  return part;
}

// The part holds the body, while a view just lists it as shown; an empty showIn adds the body to
// the part alone. Pointers in showIn must not be null.
ComPtr<IBody> DrawingBuilder::AddBody(IPart* part, const Style& style,
                                      std::span<IView* const> showIn) {
  auto body = factory_.Make<IBody>(CLSID_Body);
  ApplyStyle(body.Get(), style);
  Check(part->AddBody(body.Get()), "adding a body");
  for (IView* view : showIn) Check(view->ShowBody(body.Get()), "showing a body");
  return body;
}

ComPtr<IFace> DrawingBuilder::AddFace(IBody* body, const Style& style) {
  auto face = factory_.Make<IFace>(CLSID_Face);
  ApplyStyle(face.Get(), style);
  Check(body->AddFace(face.Get()), "adding a face");
  return face;
}

// In a triangle strip each vertex after the second forms a triangle with the two before it, so n
// vertices give n - 2 triangles and their order decides the surface.
ComPtr<IStrip> DrawingBuilder::AddStrip(IFace* face, std::span<const Vertex> vertices) {
  auto strip = factory_.Make<IStrip>(CLSID_Strip);
  for (const Vertex& v : vertices) Check(strip->AddVertex(v), "adding a strip vertex");
  Check(face->AddStrip(strip.Get()), "adding a strip");
  return strip;
}

void DrawingBuilder::Save(const std::filesystem::path& path, bool compressed) const {
  SaveDrawing(document_.Get(), path, compressed);
}

// ---- Saving ----

namespace {

// Reserves an exclusive, unpredictable name beside path to write it under: nothing another
// user planted there is written through, and the name goes unless it is kept.
void Reserve(platform::TemporaryName* name, const std::filesystem::path& path) {
  std::string error;
  if (!name->Reserve(path.string(), &error)) throw BuildError(error, E_FAIL);
}

// Puts what was written under the reserved name at its target.
void Keep(platform::TemporaryName* name) {
  std::string error;
  if (!name->Commit(&error)) throw BuildError(error, E_FAIL);
}

void SavePlain(IQuorvane* document, const std::filesystem::path& path) {
  ComPtr<ILodestarSavableObject> savable;
  Check(document->QueryInterface(platform::IidOf<ILodestarSavableObject>(), savable.PutVoid()),
        "asking the document for its record");
  ComPtr<ILodestarFile> file;
  Check(format::LodestarFile::Create(file.Put()), "creating a file object");
  std::u16string name = base::WidenFileName(path.string());
  HRESULT hr = file->SaveQuorvane(name.c_str(), savable.Get());
  // Closing writes the class table and the header; it runs after a failed save too, which
  // then leaves a file that no reader takes for a whole drawing.
  HRESULT closed = file->Close();
  if (FAILED(hr)) throw BuildError("saving " + path.string(), hr);
  Check(closed, ("closing " + path.string()).c_str());
}

// One test after close covers everything: a failed open, a short write and a failed final flush
// each leave the stream in a failed state.
void WriteBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw BuildError("writing " + path.string(), E_FAIL);
}

}  // namespace

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw BuildError("opening " + path.string(), E_FAIL);
  // Opened at the end, the stream tells its size through tellg; it then goes back to the start for
  // the read.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The read fails when fewer bytes arrive than were asked for, so a file that shrank meanwhile is
  // reported and not returned padded with zeros.
  if (!in) throw BuildError("reading " + path.string(), E_FAIL);
  return bytes;
}

std::vector<std::uint8_t> CompressContainer(std::span<const std::uint8_t> plainFile) {
  // The container records the plain size in 32 bits.
  if (plainFile.size() > 0xFFFFFFFFu)
    throw BuildError("compressing a file of 4 GiB or more", E_INVALIDARG);
  // The largest size zlib may need for this input, so compress2 cannot run out of room. The casts
  // lose nothing, as the size was just limited to 32 bits.
  uLong bound = compressBound(static_cast<uLong>(plainFile.size()));
  // The 16 here, at the compress2 call and in the resize is the length of the header and has to
  // match format::kHeaderSize; the zlib stream starts right behind it.
  std::vector<std::uint8_t> container(16 + bound);
  const format::FileHeader header =
      format::FileHeader::Compressed(static_cast<std::uint32_t>(plainFile.size()));
  std::memcpy(container.data(), header.bytes.data(), format::kHeaderSize);
  // The fastest level: coordinates compress little better at higher levels, which take several
  // times as long on a drawing of a million entities.
  uLongf compressedSize = bound;
  int rc = compress2(container.data() + 16, &compressedSize, plainFile.data(),
                     static_cast<uLong>(plainFile.size()), Z_BEST_SPEED);
  if (rc != Z_OK) throw BuildError("compressing (zlib " + std::to_string(rc) + ")", E_FAIL);
  // Cuts off the unused room: a stream of 400 bytes leaves a container of 416.
  container.resize(16 + compressedSize);
  return container;
}

void SaveDrawing(IQuorvane* document, const std::filesystem::path& path, bool compressed) {
  // Checked before a name is reserved, so a null document touches no file.
  if (!document) throw BuildError("saving without a document", E_POINTER);
  platform::TemporaryName plain;
  Reserve(&plain, path);
  SavePlain(document, plain.Name());
  if (!compressed) {
    Keep(&plain);
    return;
  }
  // The plain file is read back whole and its container built in memory, so a compressed save
  // needs room for both at once, until this statement ends.
  std::vector<std::uint8_t> container = CompressContainer(ReadFileBytes(plain.Name()));
  // The container no longer needs the plain file, and removing it now means the disk does not hold
  // both.
  plain.Remove();
  platform::TemporaryName packed;
  Reserve(&packed, path);
  WriteBytes(packed.Name(), container);
  Keep(&packed);
}

}  // namespace qdwgen
