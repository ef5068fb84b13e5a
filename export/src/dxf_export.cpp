/*
 * Turns a drawing read through its COM interfaces into a DXF file by walking it twice. Plan
 * collects sheets, views and models, then makes a dry walk that fills the layer, line type, style
 * and block tables and counts the entities. AssignHandles numbers everything, and the second walk
 * writes the sections in order. Both walks run the same code and differ only in writing_, so an
 * entity that is begun in one walk but not in the other breaks the handle count that Run checks at
 * the end. The tables refer to one another by index and must be complete when Plan returns.
 */
#include "export/dxf_export.h"

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "dxf_writer.h"
#include "model_access.h"
#include "polyline_arcs.h"

namespace qdwexport {
namespace {

constexpr double kPi = 3.141592653589793;
// Groups nest at most this deep; deeper ones (a hostile file's) are left out.
constexpr std::size_t kMaxNesting = 256;
// DxfName cuts names at this length, and NameSet keeps to it when it adds a suffix.
constexpr std::size_t kMaxName = 255;
// TEXT holds at most this many characters of one line; MTEXT takes longer texts in pieces.
constexpr std::size_t kMtextPiece = 250;

// One property of an entity as DXF gives it: from its layer, from the block it is inserted
// through, or its own value.
enum class From : std::uint8_t { kLayer, kBlock, kOwn };

// Says where colour, line type and weight come from, and holds the value where it is the entity's
// own. A default one is written as colour 7, Continuous and the default weight, which is what a
// view on its layout starts from.
struct Appearance {
  From colorFrom = From::kOwn;
  unsigned long color = 0;  // 0x00BBGGRR, kOwn only
  bool foreground = true;   // kOwn: the drawing's contrast colour, which follows the screen
  From typeFrom = From::kOwn;
  int lineType = -1;  // kOwn: index of the line type, -1 continuous
  double typeScale = 1;
  From weightFrom = From::kOwn;
  int weight = -3;  // kOwn
  // The layer a kLayer property refers to: an item on another layer that inherits it takes
  // that layer's value as its own.
  int layer = -1;
};

struct LayerInfo {
  std::string name;
  unsigned long color = 0;
  bool visible = true, frozen = false, locked = false;
  // Index into lineTypes_, or -1 for a continuous line.
  int lineType = -1;
  int weight = -3;
};

struct LineTypeInfo {
  std::string name;
  std::vector<double> pattern;  // dash > 0, gap < 0, dot 0
};

struct StyleInfo {
  std::string name;
  std::string font;
  double oblique = 0;
};

struct BlockInfo {
  std::string name;
  ComPtr<IGeometry> geometry;  // what the block holds: a block's items, or one geometry
  bool isView = false;
  std::uint64_t record = 0, begin = 0, end = 0;  // handles
};

struct LayoutInfo {
  std::string name;
  bool model = false;
  ComPtr<ISheet> sheet;
  std::vector<ComPtr<IView>> views;
  Rect extent{};
  std::uint64_t record = 0, begin = 0, end = 0, layout = 0;
  std::string blockName;  // *Model_Space, *Paper_Space, *Paper_Space0...
};

struct ViewInfo {
  std::string name;  // of its VIEW table entry
  // A view shown on several sheets has one entry, which names the first of those sheets.
  std::size_t layout = 0;
  Rect rect{};
  std::size_t block = 0;
};

struct Hyperlink {
  std::string location;  // the named view it leads to
  std::string description;
};

// Properties of the items of one group, and what they take from their group.
struct Context {
  Appearance appearance;
  int layer = -1;
  const Hyperlink* link = nullptr;
};

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Names unique without regard to case, as DXF compares them: a clash gets "_2", "_3", ...
class NameSet {
 public:
  // Enters the name it returns, so the next caller with the same wish gets another one. With Door
  // taken, DOOR becomes DOOR_2 and a further door becomes door_3. Each try is built from wanted
  // again, so suffixes do not pile up. A name of 255 characters is cut to 253 before _2 is added,
  // which keeps the result within kMaxName.
  std::string Unique(const std::string& wanted) {
    std::string name = wanted;
    for (int n = 2; !taken_.insert(Lower(name)).second; ++n) {
      const std::string suffix = "_" + std::to_string(n);
      name = wanted.substr(0, kMaxName - suffix.size()) + suffix;
    }
    return name;
  }
  // Blocks a name without handing it out, for names the file defines itself.
  void Reserve(const std::string& name) { taken_.insert(Lower(name)); }

 private:
  std::set<std::string> taken_;
};

// The decomposition of a reference's transform into what INSERT holds: a row-vector matrix
// R places (x, y) at s (x R0 + y R4, x R1 + y R5) + (R12, R13), s = R15.
struct Placement {
  double x, y, xScale, yScale, degrees;
};
// The first two rows give the images of the x and y axes: their lengths are the scales, and the
// direction of the x axis is the angle. A quarter turn at double size has rows (0, 2) and (-2, 0),
// so both scales are 2 and atan2(2, 0) gives 90 degrees. INSERT has no field for a shear.
Placement PlacementOf(const Matrix& m) {
  const double* e = m.entries;
  const double s = std::isfinite(e[15]) && e[15] != 0 ? e[15] : 1;
  const double ax = e[0] * s, ay = e[1] * s, bx = e[4] * s, by = e[5] * s;
  Placement p{e[12], e[13], std::hypot(ax, ay), std::hypot(bx, by), std::atan2(ay, ax) * 180 / kPi};
  // A negative determinant means the axes changed sides. Rows (1, 0) and (0, -1) give -1, so
  // yScale becomes -1 while the angle stays 0.
  if (ax * by - ay * bx < 0) p.yScale = -p.yScale;  // mirrored
  // A degenerate matrix falls back to scale 1 and angle 0, so that INSERT gets no zero or
  // non-finite scale. xScale is a length and therefore tested for being positive, while yScale may
  // be negative here and is only tested against 0.
  if (!(p.xScale > 0) || !std::isfinite(p.xScale)) p.xScale = 1;
  if (p.yScale == 0 || !std::isfinite(p.yScale)) p.yScale = 1;
  if (!std::isfinite(p.degrees)) p.degrees = 0;
  return p;
}

// One export of one document. Run is meant to be called once per object, as the tables, handle
// lists and entity count are filled but not reset. The document is held as a plain pointer, so the
// caller must keep it alive until Run returns.
class DxfExporter {
 public:
  explicit DxfExporter(IQuorvane* document) : document_(document) {}

  bool Run(DxfWriter& out, std::string* error);

 private:
  // ---- Collecting: layers, line types, styles, blocks, layouts and views ----
  void Plan();
  int LayerOf(IGeometry* geometry);
  int LineTypeOf(ILineStyle* style);
  int StyleOf(ITextAttributes* attributes);
  std::size_t BlockOf(IGeometry* referenced);
  Appearance Resolve(IGeometry* geometry, const Context& context, bool curve);
  Appearance Inherited(const Appearance& outer, int layer) const;
  void AssignHandles();

  // ---- Writing ----
  void Header();
  void Classes();
  void Tables();
  void Blocks();
  void Entities();
  void Objects();
  void Table(const char* name, std::uint64_t handle, std::size_t count, bool dimStyle = false);
  void TableEnd() { out_->Tag(0, "ENDTAB"); }
  void Record(const char* type, std::uint64_t handle, std::uint64_t table, const char* subclass);
  void BlockBegin(const std::string& name, std::uint64_t record, std::uint64_t handle, bool paper);
  void BlockEnd(std::uint64_t record, std::uint64_t handle, bool paper);
  void BlockMarker(const char* type, std::uint64_t record, std::uint64_t handle, bool paper);
  void Layout(const LayoutInfo& layout, std::size_t index, std::uint64_t dictionary);

  // The contents of a space or block: owner is its block record.
  void Contents(std::uint64_t owner, bool paper, const std::function<void()>& body);
  void LayoutContents(const LayoutInfo& layout);
  void BlockContents(const BlockInfo& block);
  void Group(IGeoBlock* group, const Context& context);
  void Item(IGeometry* item, const Context& context);
  void Primitive(IGeometry* item, const Context& context);
  void Insert(std::size_t block, const Placement& p, const Context& context, const Appearance& a, int layer, bool hidden);
  void Hyperlinks(IView* view, const Context& context);

  std::uint64_t Begin(const char* type, const Appearance& a, int layer, const Context& context);
  // Begins geometry's entity in the appearance it resolves to; true when its fields are to be
  // written, false in the counting pass.
  bool BeginEntity(const char* type, IGeometry* geometry, const Context& context, bool curve);
  void End(const Context& context);
  void Line(ILine* line, const Context& c);
  void Arc(IArc* arc, const Context& c);
  void Circle(ICircle* circle, const Context& c);
  void PointEntity(IPoint* point, const Context& c);
  void Polyline(IPolyline* polyline, const Context& c);
  void Text(IText* text, const Context& c);
  void Polygon(IFilledPolygon* polygon, const Context& c);
  void Color(const Appearance& a, int layer);

  bool Writing() const { return writing_; }
  // Numbering starts at 1, because 0 stands for no object in a DXF handle field.
  std::uint64_t NextHandle() { return nextHandle_++; }

  IQuorvane* document_;
  DxfWriter* out_ = nullptr;
  // False while Plan walks the drawing, true while the sections are written. The walk may write to
  // out_ only when it is true.
  bool writing_ = false;
  unsigned long foreground_ = 0;  // the drawing's contrast colour

  // Entry 0 is layer 0, present even if the drawing has no layer of that name. LayerOf gives this
  // index to geometry without a layer.
  std::vector<LayerInfo> layers_{LayerInfo{"0", 0, true, false, false, -1, -3}};
  std::unordered_map<IUnknown*, int> layerIndex_;
  // References to the objects whose addresses are the keys of layerIndex_.
  std::vector<ComPtr<IUnknown>> heldLayers_;
  NameSet layerNames_;
  std::vector<LineTypeInfo> lineTypes_;
  std::unordered_map<IUnknown*, int> lineTypeIndex_;
  std::vector<ComPtr<IUnknown>> heldLineTypes_;
  // Entry 0 is Standard, which the header names as the current style and which text without text
  // attributes uses.
  std::vector<StyleInfo> styles_{StyleInfo{"Standard", "txt.shx", 0}};
  std::map<std::pair<std::string, int>, int> styleIndex_;
  NameSet styleNames_;

  std::vector<BlockInfo> blocks_;
  // Gives each block's geometry its position in blocks_. The two must grow together: code that
  // adds a new geometry here has to push its block as well, or later numbers point at the wrong
  // block.
  ObjectIndex blockIndex_;
  NameSet blockNames_;
  std::vector<LayoutInfo> layouts_;
  std::vector<ViewInfo> views_;
  // Numbers the views in step with views_, so a number found here is an index there.
  ObjectIndex viewIndex_;
  NameSet viewNames_;
  std::set<std::pair<std::size_t, std::size_t>> cutInserts_;  // (block, inserted): cycles left out

  // Handles.
  std::uint64_t nextHandle_ = 1;
  // The first handle above those of the entities, written to the header as the seed for new ones.
  std::uint64_t handseed_ = 0;
  std::uint64_t entityCount_ = 0;  // counted while collecting
  std::uint64_t firstEntity_ = 0;
  struct TableHandles {
    std::uint64_t vport, ltype, layer, style, view, ucs, appid, dimstyle, blockRecord;
  } tables_{};
  std::uint64_t vportEntry_ = 0, dimstyleEntry_ = 0;
  // These run parallel to lineTypes_, layers_, styles_ and views_: the handle at position i
  // belongs to entry i.
  std::vector<std::uint64_t> lineTypeHandles_, layerHandles_, styleHandles_, viewHandles_;
  std::uint64_t byBlock_ = 0, byLayer_ = 0, continuous_ = 0, appAcad_ = 0, appUrl_ = 0;
  std::uint64_t rootDictionary_ = 0, groupDictionary_ = 0, layoutDictionary_ = 0;

  // The walk.
  std::vector<IUnknown*> open_;  // groups being walked
  // The block record that owns the entities being written; Contents sets it together with paper_,
  // and Begin reads both.
  std::uint64_t owner_ = 0;
  bool paper_ = false;
  std::unordered_set<IUnknown*> linkContents_;  // items drawn within a hyperlink of the view
  // While a view's links are walked, contexts hold pointers into this vector, so it must not
  // reallocate during that time.
  std::vector<Hyperlink> links_;
};

// ---------------------------------------------------------------------------------------
// Collecting

int DxfExporter::LineTypeOf(ILineStyle* style) {
  // -1 stands for a continuous line. It is also remembered for a style without gaps, so that such
  // a pattern is read only once.
  if (!style) return -1;
  IUnknown* identity = Identity(style);
  if (auto it = lineTypeIndex_.find(identity); it != lineTypeIndex_.end()) return it->second;
  ComPtr<IEnumDouble> lengths;
  style->EnumSegmentLengths(lengths.Put());
  LineTypeInfo info;
  // A length that is not finite becomes 0, a dot, so the pattern keeps its number of elements.
  for (double l : Values(lengths.Get(), 64)) info.pattern.push_back(std::isfinite(l) ? l : 0);
  // A pattern without a gap draws as a continuous line.
  const bool any = std::any_of(info.pattern.begin(), info.pattern.end(), [](double l) { return l < 0; });
  int index = -1;
  if (any) {
    // The index is taken before the entry is pushed and the name counts from 1: the first style
    // with a gap is entry 0 and is called QDW_LINESTYLE_1.
    index = static_cast<int>(lineTypes_.size());
    info.name = "QDW_LINESTYLE_" + std::to_string(index + 1);
    lineTypes_.push_back(std::move(info));
  }
  // The key is a bare address. The reference held beside it keeps the object alive, so no other
  // object can turn up at that address and be taken for this style.
  lineTypeIndex_.emplace(identity, index);
  heldLineTypes_.emplace_back(identity);
  return index;
}

// Finds or enters a geometry's layer and returns its index in layers_. Geometry without a layer,
// or whose layer cannot be had, goes to 0. The properties are read at the first meeting only, and
// as they include the line style, the call can add a line type too.
int DxfExporter::LayerOf(IGeometry* geometry) {
  ComPtr<ILayer> layer;
  if (!geometry || FAILED(geometry->GetLayer(layer.Put())) || !layer) return 0;
  IUnknown* identity = Identity(layer.Get());
  if (auto it = layerIndex_.find(identity); it != layerIndex_.end()) return it->second;
  LayerInfo info;
  const std::string wanted = DxfName(StringOf(layer.Get(), &ILayer::GetLayerName), "LAYER");
  // Layer 0 of the drawing is the file's layer 0.
  const bool zero = wanted == "0";
  info.name = zero ? "0" : layerNames_.Unique(wanted);
  // The flags start at the value that holds if a getter writes nothing: visible, not frozen and
  // not locked.
  LONG flag = 1;
  layer->GetVisibility(&flag);
  info.visible = flag != 0;
  flag = 0;
  layer->GetFrozen(&flag);
  info.frozen = flag != 0;
  flag = 0;
  layer->GetLocked(&flag);
  info.locked = flag != 0;
  ULONG color = 0;
  layer->GetColor(&color);
  info.color = color;
  ComPtr<ILineStyle> style;
  layer->GetLineStyle(style.Put());
  info.lineType = LineTypeOf(style.Get());
  LONG width = 0;
  layer->GetLineWidth(&width);
  info.weight = LineWeightOf(width);
  int index;
  if (zero && !layerIndex_.empty() == false && layers_.size() >= 1 && layers_[0].name == "0") {
    index = 0;
    layers_[0] = info;
  } else {
    index = static_cast<int>(layers_.size());
    layers_.push_back(std::move(info));
  }
  layerIndex_.emplace(identity, index);
  heldLayers_.emplace_back(identity);
  return index;
}

// Finds or enters the text style for a face. The face, without regard to case, and its slant make
// up the key, so bold text shares the style of regular text, and the height stays with each text.
// RomanS.shx in italic gives the style RomanS_ITALIC with the font romans.shx and an oblique angle
// of 15 degrees.
int DxfExporter::StyleOf(ITextAttributes* attributes) {
  if (!attributes) return 0;
  const std::u32string face = StringOf(attributes, &ITextAttributes::GetFontName);
  EFontStyle fontStyle = eRegular;
  attributes->GetFontStyle(&fontStyle);
  const bool italic = fontStyle == eItalic || fontStyle == eBoldItalic;
  const std::string faceName = DxfName(face, "Standard");
  const auto key = std::make_pair(Lower(faceName), italic ? 1 : 0);
  if (auto it = styleIndex_.find(key); it != styleIndex_.end()) return it->second;
  StyleInfo info;
  info.font = ShxFontOf(face);
  info.oblique = italic ? 15 : 0;
  std::string wanted = faceName;
  if (wanted.size() > 4 && EqualNoCase(wanted.substr(wanted.size() - 4), ".shx")) wanted.resize(wanted.size() - 4);
  info.name = styleNames_.Unique(italic ? wanted + "_ITALIC" : wanted);
  const int index = static_cast<int>(styles_.size());
  styles_.push_back(std::move(info));
  styleIndex_.emplace(key, index);
  return index;
}

// Returns the index of the block for a referenced geometry and enters a block at the first
// request, so that many references share one definition. Without a type name the block is numbered
// by its position, views included: with two blocks present it becomes QDW_BLOCK_3.
std::size_t DxfExporter::BlockOf(IGeometry* referenced) {
  auto [index, added] = blockIndex_.Add(referenced);
  if (added) {
    BlockInfo block;
    std::string type;
    if (ComPtr<IGeoBlock> b = Ask<IGeoBlock>(referenced)) type = DxfName(StringOf(b.Get(), &IGeoBlock::GetType), "");
    block.name = blockNames_.Unique(type.empty() || type[0] == '*' ? "QDW_BLOCK_" + std::to_string(blocks_.size() + 1) : type);
    block.geometry = ComPtr<IGeometry>(referenced);
    blocks_.push_back(std::move(block));
  }
  return index;
}

// What an item inheriting outer takes on its own layer.
Appearance DxfExporter::Inherited(const Appearance& outer, int layer) const {
  Appearance a = outer;
  a.layer = layer;
  // By layer in DXF means the entity's own layer, not that of its group. If a group on a red layer
  // takes its colour by layer, an item on a blue layer that inherits from it must still be red, so
  // it gets the red as its own value. Where both are on the same layer, or the outer appearance
  // has none, nothing needs converting.
  if (outer.layer == layer || outer.layer < 0) return a;
  const LayerInfo& from = layers_[static_cast<std::size_t>(outer.layer)];
  // The flag is worked out again for the copied colour, so that a layer in the contrast colour
  // goes on following the screen.
  if (a.colorFrom == From::kLayer) a.colorFrom = From::kOwn, a.color = from.color, a.foreground = from.color == foreground_;
  if (a.typeFrom == From::kLayer) a.typeFrom = From::kOwn, a.lineType = from.lineType, a.typeScale = 1;
  if (a.weightFrom == From::kLayer) a.weightFrom = From::kOwn, a.weight = from.weight;
  a.layer = layer;
  return a;
}

// The properties of one geometry, resolved as the renderer resolves them: each from where
// the geometry says, a value it does not have taken from its group.
Appearance DxfExporter::Resolve(IGeometry* geometry, const Context& context, bool curve) {
  // The layer comes first, because Inherited needs it to decide whether the group's by-layer
  // values still mean the same here.
  const int layer = LayerOf(geometry);
  Appearance a = Inherited(context.appearance, layer);
  // LayerOf returns 0 for a missing layer as well as for layer 0, so the layer itself is asked for
  // again. Without one, a property that is said to come from the layer stays as inherited.
  ComPtr<ILayer> hasLayer;
  geometry->GetLayer(hasLayer.Put());
  // Both start at eBlock, so a query that writes nothing leaves the group's values in place.
  EAttributeLocation colorAt = eBlock, widthAt = eBlock;
  geometry->GetGeometryAttributeLocation(eGeometryColor, &colorAt);
  ComPtr<IAttributes> attributes;
  geometry->GetAttributes(attributes.Put());
  if (colorAt == eEntity && attributes) {
    ULONG color = 0;
    if (SUCCEEDED(attributes->GetColor(&color))) a.colorFrom = From::kOwn, a.color = color, a.foreground = color == foreground_;
  } else if (colorAt == eLayer && hasLayer) {
    a.colorFrom = From::kLayer;
  }
  // Points, texts and filled polygons stop here and keep the line type and weight of their group.
  if (!curve) return a;
  if (ComPtr<ICurve> c = Ask<ICurve>(geometry)) c->GetCurveAttributeLocation(eCurveLineWidth, &widthAt);
  else if (ComPtr<IGeoBlock> b = Ask<IGeoBlock>(geometry)) b->GetCurveAttributeLocation(eCurveLineWidth, &widthAt);
  // Width and line style come from the same place, as the renderer takes them.
  if (widthAt == eEntity) {
    if (ComPtr<ICurveAttributes> c = attributes.As<ICurveAttributes>()) {
      LONG width = 0;
      c->GetLineWidth(&width);
      // A width of 0 does not count as a value of its own, so the group's weight stays. In the
      // same way, the group's line type stays when there is no line style.
      if (width != 0) a.weightFrom = From::kOwn, a.weight = LineWeightOf(width);
      ComPtr<ILineStyle> style;
      c->GetLineStyle(style.Put());
      if (style) {
        double scale = 1;
        c->GetLineStyleScale(&scale);
        a.typeFrom = From::kOwn;
        a.lineType = LineTypeOf(style.Get());
        a.typeScale = std::isfinite(scale) && scale > 0 ? scale : 1;
      }
    }
  } else if (widthAt == eLayer && hasLayer) {
    a.weightFrom = From::kLayer;
    a.typeFrom = From::kLayer;
  }
  return a;
}

void DxfExporter::Plan() {
  ULONG background = 0xFFFFFF;
  document_->GetBackgroundColor(&background);
  const int brightness = static_cast<int>((background & 0xFF) + ((background >> 8) & 0xFF) + ((background >> 16) & 0xFF));
  // The three channels are added up and compared with 381, about half brightness. A white
  // background gives 765 and so black as the contrast colour; a grey of 127 in each channel gives
  // exactly 381 and still white.
  foreground_ = brightness > 3 * 127 ? 0x000000 : 0xFFFFFF;
  // Names the file defines itself are taken first, so that nothing collected later gets the same
  // one. Defpoints is kept free because CAD programs do not plot a layer of that name; a drawing's
  // own Defpoints becomes Defpoints_2.
  layerNames_.Reserve("0");
  layerNames_.Reserve("Defpoints");
  styleNames_.Reserve("Standard");
  for (const char* name : {"*Model_Space", "*Paper_Space"}) blockNames_.Reserve(name);

  ComPtr<IEnumSheets> sheets;
  document_->EnumSheets(sheets.Put());
  NameSet layoutNames;
  layoutNames.Reserve("Model");
  bool modelTaken = false;
  int paperCount = 0;
  LayoutInfo model;
  model.name = "Model";
  model.model = true;
  model.blockName = "*Model_Space";
  // Model space is entry 0 even when no sheet fills it, which puts the first paper layout at entry
  // 1. Header, Tables, Blocks and Entities rely on these positions.
  layouts_.push_back(model);
  for (ComPtr<ISheet>& sheet : Elements(sheets.Get())) {
    if (!sheet) continue;
    const std::string wanted = DxfName(StringOf(sheet.Get(), &ISheet::GetSheetName), "Layout");
    LayoutInfo* layout = nullptr;
    // Only the first sheet called Model goes to model space. A second one finds the name reserved
    // and becomes the paper layout Model_2.
    if (!modelTaken && EqualNoCase(wanted, "Model")) {
      layout = &layouts_[0];
      modelTaken = true;
    } else {
      LayoutInfo paper;
      paper.name = layoutNames.Unique(wanted);
      // The first paper layout has no number, the second is *Paper_Space0 and the third
      // *Paper_Space1.
      paper.blockName = paperCount == 0 ? "*Paper_Space" : "*Paper_Space" + std::to_string(paperCount - 1);
      ++paperCount;
      layouts_.push_back(std::move(paper));
      // The pointer is taken after push_back, which may move the elements.
      layout = &layouts_.back();
    }
    layout->sheet = sheet;
    sheet->GetBoundingRect(&layout->extent);
    ComPtr<IEnumViews> views;
    sheet->EnumViews(views.Put());
    for (ComPtr<IView>& view : Elements(views.Get()))
      if (view) layout->views.push_back(view);
  }
  // Views, each a block placed on its layout.
  for (std::size_t l = 0; l < layouts_.size(); ++l)
    for (const ComPtr<IView>& view : layouts_[l].views) {
      // A view already met on another sheet gets no second block; LayoutContents inserts the same
      // block on each of its sheets.
      auto [index, added] = viewIndex_.Add(view.Get());
      if (!added) continue;
      ViewInfo info;
      info.layout = l;
      const std::string wanted = DxfName(StringOf(view.Get(), &IView::GetViewName), "VIEW");
      info.name = viewNames_.Unique(wanted);
      view->GetViewBoundingRect(&info.rect);
      BlockInfo block;
      block.isView = true;
      block.name = blockNames_.Unique("QDW_VIEW_" + layouts_[l].name + "_" + wanted);
      block.geometry = ComPtr<IGeometry>(view.Get());
      // This Add and the push_back below belong together: they make the view's number in
      // blockIndex_ its position in blocks_.
      blockIndex_.Add(view.Get());
      info.block = blocks_.size();
      blocks_.push_back(std::move(block));
      views_.push_back(std::move(info));
    }
  // The layers of the views' bodies too: the 3-D export draws them, the layer table lists them.
  std::vector<ComPtr<IModel>> models;
  for (const LayoutInfo& layout : layouts_)
    for (const ComPtr<IView>& view : layout.views) {
      ComPtr<IModel> model;
      if (SUCCEEDED(view->GetModel(model.Put())) && model) models.push_back(model);
    }
  ObjectIndex seenModels;
  // The list grows during the loop, as assemblies append their children, so it is walked by index
  // with the size read anew each time. seenModels keeps a shared or circular model from being
  // expanded twice, and the limit of 100000 bounds the work.
  for (std::size_t i = 0; i < models.size() && i < 100000; ++i) {
    if (!seenModels.Add(models[i].Get()).second) continue;
    if (ComPtr<IPart> part = Ask<IPart>(models[i].Get())) {
      ComPtr<IEnumBodies> bodies;
      part->EnumBodies(bodies.Put());
      // The index LayerOf returns is not needed here; the call is made to enter the layer.
      for (ComPtr<IBody>& body : Elements(bodies.Get()))
        if (body) LayerOf(body.Get());
    } else if (ComPtr<IAssembly> assembly = Ask<IAssembly>(models[i].Get())) {
      ComPtr<IEnumModels> children;
      assembly->EnumModels(children.Put());
      for (ComPtr<IModel>& child : Elements(children.Get()))
        if (child) models.push_back(child);
    }
  }
  // One dry walk finds every layer, line type, style and referenced block, and counts the
  // entities; blocks found on the way are walked in turn.
  writing_ = false;
  // Each layout and each block is walked once here, and once again in the writing, though in
  // another order; that is what makes the counted entities match the written ones. The second loop
  // compares with the current size of blocks_, so it also reaches blocks entered while it runs.
  for (const LayoutInfo& layout : layouts_) LayoutContents(layout);
  for (std::size_t b = 0; b < blocks_.size(); ++b) BlockContents(blocks_[b]);
}

// Must run after Plan, since the sizes of the tables decide how many handles each takes. With all
// of these handles known in advance, a record can name an object that is written later.
void DxfExporter::AssignHandles() {
  nextHandle_ = 1;
  rootDictionary_ = NextHandle();
  groupDictionary_ = NextHandle();
  layoutDictionary_ = NextHandle();
  tables_.vport = NextHandle();
  vportEntry_ = NextHandle();
  tables_.ltype = NextHandle();
  byBlock_ = NextHandle();
  byLayer_ = NextHandle();
  continuous_ = NextHandle();
  for (std::size_t i = 0; i < lineTypes_.size(); ++i) lineTypeHandles_.push_back(NextHandle());
  tables_.layer = NextHandle();
  for (std::size_t i = 0; i < layers_.size(); ++i) layerHandles_.push_back(NextHandle());
  tables_.style = NextHandle();
  for (std::size_t i = 0; i < styles_.size(); ++i) styleHandles_.push_back(NextHandle());
  tables_.view = NextHandle();
  for (std::size_t i = 0; i < views_.size(); ++i) viewHandles_.push_back(NextHandle());
  tables_.ucs = NextHandle();
  tables_.appid = NextHandle();
  appAcad_ = NextHandle();
  appUrl_ = NextHandle();
  tables_.dimstyle = NextHandle();
  dimstyleEntry_ = NextHandle();
  tables_.blockRecord = NextHandle();
  for (LayoutInfo& l : layouts_) l.record = NextHandle(), l.begin = NextHandle(), l.end = NextHandle(), l.layout = NextHandle();
  for (BlockInfo& b : blocks_) b.record = NextHandle(), b.begin = NextHandle(), b.end = NextHandle();
  // The entities take one unbroken range after all other objects. With firstEntity_ at 100 and 25
  // entities counted, they get 100 to 124, and handseed_ is 125.
  firstEntity_ = nextHandle_;
  handseed_ = firstEntity_ + entityCount_;
}

// ---------------------------------------------------------------------------------------
// The walk, shared by the dry run and the writing

void DxfExporter::Contents(std::uint64_t owner, bool paper, const std::function<void()>& body) {
  // Nothing is restored afterwards, because spaces and blocks are walked one after another: an
  // INSERT names its block without walking it.
  owner_ = owner;
  paper_ = paper;
  body();
}

void DxfExporter::LayoutContents(const LayoutInfo& layout) {
  Contents(layout.record, !layout.model, [&] {
    for (const ComPtr<IView>& view : layout.views) {
      const std::ptrdiff_t v = viewIndex_.Find(view.Get());
      if (v < 0) continue;
      const std::size_t block = static_cast<std::size_t>(blockIndex_.Find(view.Get()));
      Matrix t{};
      view->GetTransform(&t);
      // Entry 15 of the transform serves as the one scale of the view; the place comes from
      // GetPosition, and the view is inserted without rotation. A scale of 0 or one that is not
      // finite counts as 1.
      const double s = std::isfinite(t.entries[15]) && t.entries[15] != 0 ? t.entries[15] : 1;
      Vector3D position{0, 0, 0};
      view->GetPosition(&position);
      EViewType type = eUnknownView;
      view->GetViewType(&type);
      Context top;
      const Appearance a = Resolve(view.Get(), top, true);
      // A hidden view is inserted like the others and only marked invisible, so it takes a handle
      // in the count as well.
      Insert(block, Placement{position.x, position.y, s, s, 0}, top, a, LayerOf(view.Get()), type == eHiddenView);
    }
  });
}

void DxfExporter::BlockContents(const BlockInfo& block) {
  Contents(block.record, false, [&] {
    Context context;
    // Within a block, what the block takes from its insertion is ByBlock.
    context.appearance.colorFrom = From::kBlock;
    context.appearance.typeFrom = From::kBlock;
    context.appearance.weightFrom = From::kBlock;
    // The links have to come before the items below, as this call fills linkContents_, which the
    // item loop tests.
    if (ComPtr<IView> view = Ask<IView>(block.geometry.Get())) Hyperlinks(view.Get(), context);
    ComPtr<IGeoBlock> group = Ask<IGeoBlock>(block.geometry.Get());
    // A reference can be asked as a group too, but walking it as one would lose the placement of
    // what it refers to. It therefore goes through Item, as a single geometry does.
    if (group && !Ask<IGeoRef>(block.geometry.Get())) {
      // The group counts as open during its own walk, so Item recognises a reference that leads
      // back to it.
      open_.push_back(Identity(group.Get()));
      for (ComPtr<IGeometry>& item : ItemsOf(group.Get()))
        if (item && !linkContents_.count(Identity(item.Get()))) Item(item.Get(), context);
      open_.pop_back();
    } else {
      Item(block.geometry.Get(), context);
    }
    // Both belong to this one view. If they stayed, items of a later block could be passed over as
    // if a link had drawn them.
    linkContents_.clear();
    links_.clear();
  });
}

// A view's hyperlinks first, their contents carrying the link; the view's walk then passes
// over what they drew.
void DxfExporter::Hyperlinks(IView* view, const Context& context) {
  ComPtr<IEnumHyperLinks> links;
  view->EnumHyperLinks(links.Put());
  const auto all = Elements(links.Get());
  links_.clear();
  // Each context below points at links_.back(). The reserve gives room for all links at once, so
  // that push_back does not move the entries those pointers lead to.
  links_.reserve(all.size());
  for (const ComPtr<IHyperLink>& link : all) {
    if (!link) continue;
    ComPtr<IView> target;
    link->GetLinkedView(target.Put());
    Hyperlink h;
    // If the target is missing or not among the collected views, location stays empty and End
    // writes no link data; the link's contents are still drawn.
    if (std::ptrdiff_t v = target ? viewIndex_.Find(target.Get()) : -1; v >= 0) {
      const ViewInfo& info = views_[static_cast<std::size_t>(v)];
      h.location = info.name;
      h.description = info.name + " (" + layouts_[info.layout].name + ")";
    }
    links_.push_back(h);
    Context inner = context;
    inner.link = &links_.back();
    if (std::find(open_.begin(), open_.end(), Identity(link.Get())) != open_.end()) continue;
    inner.appearance = Resolve(link.Get(), context, true);
    open_.push_back(Identity(link.Get()));
    for (ComPtr<IGeometry>& item : ItemsOf(link.Get())) {
      if (!item) continue;
      Item(item.Get(), inner);
      linkContents_.insert(Identity(item.Get()));
    }
    open_.pop_back();
  }
}

// A group has no DXF object of its own here: its items go straight into the current space or
// block. What they need from it passes down in inner, which holds the group's resolved appearance
// and the link of the context. The list of open groups also stops a group that contains itself.
void DxfExporter::Group(IGeoBlock* group, const Context& context) {
  IUnknown* identity = Identity(group);
  if (open_.size() >= kMaxNesting || std::find(open_.begin(), open_.end(), identity) != open_.end()) return;
  Context inner = context;
  inner.appearance = Resolve(group, context, true);
  open_.push_back(identity);
  for (ComPtr<IGeometry>& item : ItemsOf(group))
    if (item && !linkContents_.count(Identity(item.Get()))) Item(item.Get(), inner);
  open_.pop_back();
}

// Sorts an item by the interfaces it answers to, and the order of the tests counts. A reference is
// also a group, so testing for groups first would draw its own items and drop the geometry it
// places.
void DxfExporter::Item(IGeometry* item, const Context& context) {
  if (ComPtr<IGeoRef> reference = Ask<IGeoRef>(item)) {
    // The reference's own items stand where they are; the referenced geometry is placed.
    Group(reference.Get(), context);
    ComPtr<IGeometry> referenced;
    reference->GetReferencedGeometry(referenced.Put());
    if (!referenced) return;
    const std::size_t block = BlockOf(referenced.Get());
    // A reference to a block that is being walked would make the block contain itself.
    if (std::find(open_.begin(), open_.end(), Identity(referenced.Get())) != open_.end()) return;
    Matrix m{};
    reference->GetTransform(&m);
    const Appearance a = Resolve(reference.Get(), context, true);
    Insert(block, PlacementOf(m), context, a, LayerOf(reference.Get()), false);
    return;
  }
  if (Ask<IFace>(item) || Ask<IBody>(item)) return;  // solids go to the 3-D export
  if (ComPtr<IGeoBlock> group = Ask<IGeoBlock>(item)) {
    // A view met as an item is passed over, since LayoutContents places views through their
    // blocks.
    if (!Ask<IView>(item)) Group(group.Get(), context);
    return;
  }
  Primitive(item, context);
}

// Asks for one interface after another and takes the first that answers. A geometry that answers
// to none of them writes nothing and is not counted.
void DxfExporter::Primitive(IGeometry* item, const Context& c) {
  if (ComPtr<ILine> line = Ask<ILine>(item)) Line(line.Get(), c);
  else if (ComPtr<IArc> arc = Ask<IArc>(item)) Arc(arc.Get(), c);
  else if (ComPtr<ICircle> circle = Ask<ICircle>(item)) Circle(circle.Get(), c);
  else if (ComPtr<IPoint> point = Ask<IPoint>(item)) PointEntity(point.Get(), c);
  else if (ComPtr<IText> text = Ask<IText>(item)) Text(text.Get(), c);
  else if (ComPtr<IPolyline> polyline = Ask<IPolyline>(item)) Polyline(polyline.Get(), c);
  else if (ComPtr<IFilledPolygon> polygon = Ask<IFilledPolygon>(item)) Polygon(polygon.Get(), c);
}

// ---------------------------------------------------------------------------------------
// Entities

void DxfExporter::Color(const Appearance& a, int layer) {
  (void)layer;
  // In DXF an entity without a colour group takes the colour of its layer, so kLayer writes
  // nothing, and 0 means by block.
  if (a.colorFrom == From::kBlock) {
    out_->Int(62, 0);
  } else if (a.colorFrom == From::kOwn) {
    // Colour 7 is shown black or white depending on the background. A true colour in 420 would fix
    // it, so none is written.
    if (a.foreground) {
      out_->Int(62, 7);
    } else {
      // Group 62 serves readers that do not use true colours. Group 420 holds red in the high
      // byte, so red and blue change places: 0x00112233 becomes 0x332211.
      out_->Int(62, ColorIndexOf(a.color));
      const unsigned long rgb = ((a.color & 0xFF) << 16) | (a.color & 0xFF00) | ((a.color >> 16) & 0xFF);
      out_->Int(420, static_cast<long long>(rgb));
    }
  }
}

// In the dry walk this only counts the entity. In the writing it takes the next handle and writes
// the head that all entities share, up to the point where the entity's own subclass begins. The
// caller has to return before its own fields when writing_ is false.
std::uint64_t DxfExporter::Begin(const char* type, const Appearance& a, int layer, const Context& context) {
  const std::uint64_t handle = writing_ ? NextHandle() : 0;
  if (!writing_) {
    ++entityCount_;
    return 0;
  }
  out_->Tag(0, type);
  out_->Hex(5, handle);
  out_->Hex(330, owner_);
  out_->Tag(100, "AcDbEntity");
  if (paper_) out_->Int(67, 1);
  out_->Tag(8, layers_[static_cast<std::size_t>(layer)].name);
  // As with the colour, by layer is expressed by leaving out groups 6 and 370. ByBlock is spelled
  // out for the line type and is -2 for the weight.
  if (a.typeFrom == From::kBlock) out_->Tag(6, "ByBlock");
  else if (a.typeFrom == From::kOwn) out_->Tag(6, a.lineType < 0 ? "Continuous" : lineTypes_[static_cast<std::size_t>(a.lineType)].name);
  Color(a, layer);
  if (a.weightFrom == From::kBlock) out_->Int(370, -2);
  else if (a.weightFrom == From::kOwn) out_->Int(370, a.weight);
  if (a.typeFrom == From::kOwn && a.typeScale != 1) out_->Real(48, a.typeScale);
  (void)context;
  return handle;
}

// Hyperlink data closes an entity: the link, its description and the named view it opens.
void DxfExporter::End(const Context& context) {
  // Extended data has to come last in an entity, so callers write all their own fields before this
  // call. PE_URL is the application name that Tables registers under APPID.
  if (!writing_ || !context.link || context.link->location.empty()) return;
  out_->Tag(1001, "PE_URL");
  out_->Tag(1000, "");
  out_->Tag(1002, "{");
  out_->Tag(1000, context.link->description);
  out_->Tag(1000, context.link->location);
  out_->Tag(1002, "}");
}

bool DxfExporter::BeginEntity(const char* type, IGeometry* geometry, const Context& context, bool curve) {
  // Resolved in the dry walk too, because this is what enters the entity's layer and line type
  // before their tables are written.
  const Appearance a = Resolve(geometry, context, curve);
  Begin(type, a, a.layer, context);
  return writing_;
}

void DxfExporter::Line(ILine* line, const Context& c) {
  if (!BeginEntity("LINE", line, c, true)) return;
  Vector2D p{0, 0}, q{0, 0};
  line->GetPointAt(0.0, &p);
  line->GetPointAt(1.0, &q);
  out_->Tag(100, "AcDbLine");
  out_->Point(10, p.x, p.y, 0);
  out_->Point(11, q.x, q.y, 0);
  End(c);
}

void DxfExporter::Arc(IArc* arc, const Context& c) {
  if (!BeginEntity("ARC", arc, c, true)) return;
  Vector2D centre{0, 0};
  double radius = 0, start = 0, end = 0;
  arc->GetCenter(&centre);
  arc->GetRadius(&radius);
  arc->GetStartAngle(&start);
  arc->GetEndAngle(&end);
  out_->Tag(100, "AcDbCircle");
  out_->Point(10, centre.x, centre.y, 0);
  out_->Real(40, radius);
  out_->Tag(100, "AcDbArc");
  // Counter-clockwise from start to end, as the arc is held.
  auto degrees = [](double radians) {
    // DXF wants degrees. An angle of -pi/2 becomes -90 and then 270; 5 pi/2 becomes 450 and then
    // 90. An angle that is not finite becomes 0.
    double d = radians * 180 / kPi;
    if (!std::isfinite(d)) return 0.0;
    d = std::fmod(d, 360.0);
    return d < 0 ? d + 360 : d;
  };
  out_->Real(50, degrees(start));
  out_->Real(51, degrees(end));
  End(c);
}

void DxfExporter::Circle(ICircle* circle, const Context& c) {
  if (!BeginEntity("CIRCLE", circle, c, true)) return;
  Vector2D centre{0, 0};
  double radius = 0;
  circle->GetCenter(&centre);
  circle->GetRadius(&radius);
  out_->Tag(100, "AcDbCircle");
  out_->Point(10, centre.x, centre.y, 0);
  out_->Real(40, radius);
  End(c);
}

void DxfExporter::PointEntity(IPoint* point, const Context& c) {
  if (!BeginEntity("POINT", point, c, false)) return;
  Vector2D p{0, 0};
  point->GetLocation(&p);
  out_->Tag(100, "AcDbPoint");
  out_->Point(10, p.x, p.y, 0);
  End(c);
}

void DxfExporter::Polyline(IPolyline* polyline, const Context& c) {
  if (!BeginEntity("LWPOLYLINE", polyline, c, true)) return;
  ComPtr<IEnumVector2D> e;
  polyline->EnumPoints(e.Put());
  const std::vector<Vector2D> points = Values(e.Get());
  const std::vector<PolylineVertex> vertices = WithBulges(points);
  out_->Tag(100, "AcDbPolyline");
  // The count must be that of the vertices written below, so it comes from the result of
  // WithBulges and not from the points read.
  out_->Int(90, static_cast<long long>(vertices.size()));
  out_->Int(70, 0);
  for (const PolylineVertex& v : vertices) {
    out_->Point(10, v.x, v.y);
    // The bulge belongs to the segment that starts at this vertex. Without group 42 the segment is
    // straight.
    if (v.bulge != 0) out_->Real(42, v.bulge);
  }
  End(c);
}


// A line of the drawing's text as MTEXT: escaped, its underline toggles ("%%u") as MTEXT's
// underline codes.
std::string MtextLine(std::u32string_view line, bool* underline) {
  // Text between two marks goes through EncodeDxfText, while the underline codes are added around
  // it and not encoded. A%%uB%%uC becomes A\LB\lC. The state lives with the caller, so that
  // underlining which starts in one line goes on into the next.
  std::string out;
  std::size_t piece = 0;
  for (std::size_t i = 0; i + 2 < line.size(); ++i) {
    if (line[i] != '%' || line[i + 1] != '%' || (line[i + 2] != 'u' && line[i + 2] != 'U')) continue;
    out += EncodeDxfText(line.substr(piece, i - piece), true);
    *underline = !*underline;
    out += *underline ? "\\L" : "\\l";
    // The text goes on after the three characters of the mark; i moves by 2 because the loop adds
    // the third step.
    piece = i + 3;
    i += 2;
  }
  if (piece < line.size()) out += EncodeDxfText(line.substr(piece), true);
  return out;
}

void DxfExporter::Text(IText* text, const Context& c) {
  const Appearance a = Resolve(text, c, false);
  ComPtr<IAttributes> attributes;
  text->GetAttributes(attributes.Put());
  // The style is looked up before the early return below, so that the dry walk enters it in the
  // table.
  const StyleInfo& style = styles_[static_cast<std::size_t>(StyleOf(attributes.As<ITextAttributes>().Get()))];
  std::u32string content = StringOf(text, &IText::GetText);
  const bool multiline = content.find_first_of(U"\n\r") != std::u32string::npos || content.size() > kMtextPiece;
  Begin(multiline ? "MTEXT" : "TEXT", a, a.layer, c);
  if (!writing_) return;
  LONG underlined = 0;
  if (ComPtr<ITextAttributes> t = attributes.As<ITextAttributes>()) t->GetFontIsUnderlined(&underlined);
  // The mark in front switches underlining on for the whole text, and a mark already within the
  // text then switches it off. TEXT knows this code itself; for MTEXT, MtextLine translates it.
  if (underlined) content = U"%%u" + content;
  Vector2D at{0, 0};
  double height = 1, direction = 0;
  ETextJustification justification = eLeftJustified;
  text->GetLocation(&at);
  text->GetHeight(&height);
  text->GetDirection(&direction);
  text->GetTextJustification(&justification);
  if (!std::isfinite(height) || height <= 0) height = 1;
  if (!std::isfinite(direction)) direction = 0;
  const int horizontal = justification == eCenterJustified ? 1 : justification == eRightJustified ? 2 : 0;
  const double degrees = std::fmod(direction * 180 / kPi, 360.0);
  if (!multiline) {
    out_->Tag(100, "AcDbText");
    out_->Point(10, at.x, at.y, 0);
    out_->Real(40, height);
    out_->Text(1, content);
    if (degrees != 0) out_->Real(50, degrees);
    if (style.oblique != 0) out_->Real(51, style.oblique);
    out_->Tag(7, style.name);
    if (horizontal) out_->Int(72, horizontal);
    // Readers align the text to this second point when group 72 is not 0. The drawing's location
    // is the anchor in each case, so both points are the same.
    out_->Point(11, at.x, at.y, 0);
    out_->Tag(100, "AcDbText");
    End(c);
    return;
  }
  // Lines run down from the first, whose baseline passes through the location: the top of the
  // text lies one height above it, where MTEXT is attached (top left, centre or right).
  std::string encoded;
  bool underline = false;
  std::size_t start = 0;
  // Cuts the content at newlines and joins the lines with \P. For ab, a newline and cd, the first
  // line runs from 0 to 2 and the second from 3 to 5; start is then 6 and the loop ends. The test
  // with <= keeps the empty line after a final newline.
  while (start <= content.size()) {
    const std::size_t end = std::min(content.find('\n', start), content.size());
    std::u32string line(content.substr(start, end - start));
    std::erase(line, U'\r');
    if (start) encoded += "\\P";
    encoded += MtextLine(line, &underline);
    start = end + 1;
  }
  out_->Tag(100, "AcDbMText");
  // Moves up by one height at right angles to the text direction. A text at (10, 20) with height 3
  // is attached at (10, 23) if it runs to the right, and at (7, 20) if it runs upwards.
  out_->Point(10, at.x - height * std::sin(direction), at.y + height * std::cos(direction), 0);
  out_->Real(40, height);
  // Attachment 1, 2 and 3 are top left, top centre and top right, so the justification 0, 1 or 2
  // is added to 1.
  out_->Int(71, 1 + horizontal);
  out_->Int(72, 1);
  // Pieces of 250 characters, none cut inside an escape.
  std::size_t from = 0;
  // With from at 0 the cut falls at 250. A backslash at 247 is less than 8 characters back, so the
  // piece ends there and holds 247 characters. The test escape > from makes sure that each piece
  // moves on. The leading pieces go to group 3; the rest, which may be a full 250, goes to group
  // 1.
  while (encoded.size() - from > kMtextPiece) {
    std::size_t cut = from + kMtextPiece;
    const std::size_t escape = encoded.rfind('\\', cut);
    if (escape != std::string::npos && escape > from && cut - escape < 8) cut = escape;
    out_->Tag(3, std::string_view(encoded).substr(from, cut - from));
    from = cut;
  }
  out_->Tag(1, std::string_view(encoded).substr(from));
  out_->Tag(7, style.name);
  out_->Point(11, std::cos(direction), std::sin(direction), 0);
  out_->Real(44, 0.75);  // the renderer's line pitch, 1.25 heights, against MTEXT's 5/3
  End(c);
}

// Filled polygons: a single triangle or convex quadrilateral as SOLID, anything else as a
// solid HATCH with one polyline path per boundary.
void DxfExporter::Polygon(IFilledPolygon* polygon, const Context& c) {
  const Appearance a = Resolve(polygon, c, false);
  ComPtr<IEnumVector2D> e;
  polygon->EnumPoints(e.Put());
  const std::vector<Vector2D> points = Values(e.Get());
  ComPtr<IEnumDouble> counts;
  polygon->EnumNumPointsInBoundaries(counts.Put());
  std::vector<std::span<const Vector2D>> boundaries;
  std::size_t used = 0;
  for (double count : Values(counts.Get(), points.size() + 1)) {
    // The comparison is written so that a count that is not a number is passed over along with
    // those below 1.
    if (!(count >= 1) || used >= points.size()) continue;
    // The limit of 1e15 comes before the cast, as converting a double too large for the integer
    // type is undefined. The number is then held to the points left: of 10 points with counts 4
    // and 8, the second boundary gets 6.
    const std::size_t n = std::min(static_cast<std::size_t>(std::min(count, 1e15)), points.size() - used);
    boundaries.emplace_back(points.data() + used, n);
    used += n;
  }
  // Points that the counts do not cover form one more boundary, and without any counts all points
  // form a single one.
  if (used < points.size()) boundaries.emplace_back(points.data() + used, points.size() - used);
  // Walks around the outline and compares the turns at successive corners; straight corners do not
  // count. The square (0, 0), (1, 0), (1, 1), (0, 1) turns left four times and passes. The crossed
  // (0, 0), (1, 1), (1, 0), (0, 1) gives -1, -1 and then 1, so it fails and goes out as HATCH.
  auto convex = [](std::span<const Vector2D> p) {
    double sign = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
      const Vector2D &a0 = p[i], &b0 = p[(i + 1) % p.size()], &c0 = p[(i + 2) % p.size()];
      const double cross = (b0.x - a0.x) * (c0.y - b0.y) - (b0.y - a0.y) * (c0.x - b0.x);
      if (cross == 0) continue;
      if (sign != 0 && (cross > 0) != (sign > 0)) return false;
      sign = cross;
    }
    return true;
  };
  const bool solid = boundaries.size() == 1 && (boundaries[0].size() == 3 || boundaries[0].size() == 4) && convex(boundaries[0]);
  Begin(solid ? "SOLID" : "HATCH", a, a.layer, c);
  if (!writing_) return;
  if (solid) {
    // A triangle gives its last point for the third and the fourth corner, since SOLID is written
    // with four.
    const std::span<const Vector2D> p = boundaries[0];
    // SOLID fills its corners in the order 1, 2, 4, 3.
    const Vector2D corners[4] = {p[0], p[1], p.size() == 4 ? p[3] : p[2], p[2]};
    out_->Tag(100, "AcDbTrace");
    for (int i = 0; i < 4; ++i) out_->Point(10 + i, corners[i].x, corners[i].y, 0);
    End(c);
    return;
  }
  out_->Tag(100, "AcDbHatch");
  out_->Point(10, 0, 0, 0);
  out_->Point(210, 0, 0, 1);
  out_->Tag(2, "SOLID");
  out_->Int(70, 1);
  out_->Int(71, 0);
  std::size_t paths = 0;
  // A boundary with a single point is left out here and by the same test in the loop below. The
  // two must agree, because group 91 announces how many paths follow.
  for (const auto& b : boundaries) paths += b.size() >= 2;
  out_->Int(91, static_cast<long long>(paths));
  for (const auto& b : boundaries) {
    if (b.size() < 2) continue;
    // 2 marks the path as a polyline, and 1, for an outer path, is added when it is the only one.
    out_->Int(92, 2 | (paths == 1 ? 1 : 0));
    out_->Int(72, 0);
    out_->Int(73, 1);
    out_->Int(93, static_cast<long long>(b.size()));
    for (const Vector2D& v : b) out_->Point(10, v.x, v.y);
    out_->Int(97, 0);
  }
  // Style 0 fills by odd parity, so a boundary inside another one cuts a hole.
  out_->Int(75, 0);
  out_->Int(76, 1);
  out_->Int(98, 0);
  End(c);
}

// Places a block by name; the block's contents are written elsewhere. Scales of 1 and an angle of
// 0 are the DXF defaults and are left out.
void DxfExporter::Insert(std::size_t block, const Placement& p, const Context& context, const Appearance& a, int layer,
                         bool hidden) {
  Begin("INSERT", a, layer, context);
  if (!writing_) return;
  if (hidden) out_->Int(60, 1);
  out_->Tag(100, "AcDbBlockReference");
  out_->Tag(2, blocks_[block].name);
  out_->Point(10, p.x, p.y, 0);
  if (p.xScale != 1) out_->Real(41, p.xScale);
  if (p.yScale != 1) out_->Real(42, p.yScale);
  if (p.xScale != 1 || p.yScale != 1) out_->Real(43, 1);
  if (p.degrees != 0) out_->Real(50, p.degrees);
  End(context);
}

// ---------------------------------------------------------------------------------------
// Sections

void DxfExporter::Header() {
  DxfWriter& o = *out_;
  o.Tag(0, "SECTION");
  o.Tag(2, "HEADER");
  auto variable = [&](const char* name) { o.Tag(9, name); };
  variable("$ACADVER");
  o.Tag(1, "AC1015");
  variable("$DWGCODEPAGE");
  o.Tag(3, "ANSI_1252");
  variable("$INSBASE");
  o.Point(10, 0, 0, 0);
  const Rect& m = layouts_[0].extent;
  variable("$EXTMIN");
  o.Point(10, m.leftTopNear.x, m.leftTopNear.y, 0);
  variable("$EXTMAX");
  o.Point(10, m.rightBottomFar.x, m.rightBottomFar.y, 0);
  variable("$LIMMIN");
  o.Point(10, 0, 0);
  variable("$LIMMAX");
  o.Point(10, 420, 297);
  variable("$LTSCALE");
  o.Real(40, 1);
  variable("$TEXTSTYLE");
  o.Tag(7, "Standard");
  variable("$CLAYER");
  o.Tag(8, "0");
  variable("$CELTYPE");
  o.Tag(6, "ByLayer");
  variable("$DIMSTYLE");
  o.Tag(2, "Standard");
  variable("$MEASUREMENT");
  o.Int(70, 1);
  variable("$HANDSEED");
  // The header comes before the entities, so this value has to come from the dry walk's count. It
  // must lie above the handles in the file, because a CAD program numbers new objects from here.
  o.Hex(5, handseed_);
  // The paper extent is that of the first paper layout, whose entities Entities writes. A drawing
  // without paper sheets has no such entry.
  if (layouts_.size() > 1) {
    const Rect& p = layouts_[1].extent;
    variable("$PEXTMIN");
    o.Point(10, p.leftTopNear.x, p.leftTopNear.y, 0);
    variable("$PEXTMAX");
    o.Point(10, p.rightBottomFar.x, p.rightBottomFar.y, 0);
  }
  o.Tag(0, "ENDSEC");
}

void DxfExporter::Classes() {
  out_->Tag(0, "SECTION");
  out_->Tag(2, "CLASSES");
  out_->Tag(0, "ENDSEC");
}

void DxfExporter::Table(const char* name, std::uint64_t handle, std::size_t count, bool dimStyle) {
  out_->Tag(0, "TABLE");
  out_->Tag(2, name);
  out_->Hex(5, handle);
  out_->Hex(330, 0);
  out_->Tag(100, "AcDbSymbolTable");
  out_->Int(70, static_cast<long long>(count));
  if (dimStyle) out_->Tag(100, "AcDbDimStyleTable");
}

void DxfExporter::Record(const char* type, std::uint64_t handle, std::uint64_t table, const char* subclass) {
  out_->Tag(0, type);
  // A DIMSTYLE record holds its handle in group 105, unlike the other table records, which use 5.
  out_->Hex(std::string_view(type) == "DIMSTYLE" ? 105 : 5, handle);
  out_->Hex(330, table);
  out_->Tag(100, "AcDbSymbolTableRecord");
  out_->Tag(100, subclass);
}

void DxfExporter::Tables() {
  DxfWriter& o = *out_;
  o.Tag(0, "SECTION");
  o.Tag(2, "TABLES");

  Table("VPORT", tables_.vport, 1);
  Record("VPORT", vportEntry_, tables_.vport, "AcDbViewportTableRecord");
  o.Tag(2, "*Active");
  o.Int(70, 0);
  o.Point(10, 0, 0);
  o.Point(11, 1, 1);
  const Rect& m = layouts_[0].extent;
  o.Point(12, (m.leftTopNear.x + m.rightBottomFar.x) / 2, (m.leftTopNear.y + m.rightBottomFar.y) / 2);
  o.Point(13, 0, 0);
  o.Point(14, 10, 10);
  o.Point(15, 10, 10);
  o.Point(16, 0, 0, 1);
  o.Point(17, 0, 0, 0);
  // The opening view is a tenth higher than the model extent: 200 units give 220. An empty or
  // reversed extent gives 1, as a view needs a positive height.
  o.Real(40, std::max(1.0, (m.rightBottomFar.y - m.leftTopNear.y) * 1.1));
  o.Real(41, 1.5);
  o.Real(42, 50);
  o.Int(71, 0);
  o.Int(72, 100);
  o.Int(73, 1);
  o.Int(74, 3);
  o.Int(75, 0);
  o.Int(76, 0);
  o.Int(77, 0);
  o.Int(78, 0);
  TableEnd();

  // ByBlock, ByLayer and Continuous are written ahead of the drawing's own line types, hence the
  // 3.
  Table("LTYPE", tables_.ltype, 3 + lineTypes_.size());
  auto lineType = [&](std::uint64_t handle, const std::string& name, const std::string& description,
                      const std::vector<double>& pattern) {
    Record("LTYPE", handle, tables_.ltype, "AcDbLinetypeTableRecord");
    o.Tag(2, name);
    o.Int(70, 0);
    o.Tag(3, description);
    o.Int(72, 65);
    o.Int(73, static_cast<long long>(pattern.size()));
    // The length of one repeat, with gaps counted as positive: the pattern 6, -3, 0, -3 gives 12.
    double total = 0;
    for (double l : pattern) total += std::fabs(l);
    o.Real(40, total);
    for (double l : pattern) {
      o.Real(49, l);
      o.Int(74, 0);
    }
  };
  lineType(byBlock_, "ByBlock", "", {});
  lineType(byLayer_, "ByLayer", "", {});
  lineType(continuous_, "Continuous", "Solid line", {});
  for (std::size_t i = 0; i < lineTypes_.size(); ++i) {
    std::string picture;
    // Draws the pattern as text for the description: two underscores for a dash, a point for a
    // dot, nothing for a gap beyond the blank. The pattern 6, -3, 0, -3 becomes "__ . ".
    for (double l : lineTypes_[i].pattern) picture += l > 0 ? "__ " : l == 0 ? ". " : "";
    lineType(lineTypeHandles_[i], lineTypes_[i].name, picture, lineTypes_[i].pattern);
  }
  TableEnd();

  Table("LAYER", tables_.layer, layers_.size());
  for (std::size_t i = 0; i < layers_.size(); ++i) {
    const LayerInfo& l = layers_[i];
    Record("LAYER", layerHandles_[i], tables_.layer, "AcDbLayerTableRecord");
    o.Tag(2, l.name);
    // Bit 1 is frozen and bit 4 is locked, so a layer that is both gets 5.
    o.Int(70, (l.frozen ? 1 : 0) | (l.locked ? 4 : 0));
    const bool foreground = l.color == foreground_;
    const int index = foreground ? 7 : ColorIndexOf(l.color);
    o.Int(62, l.visible ? index : -index);  // a negative colour switches the layer off
    if (!foreground) o.Int(420, static_cast<long long>(((l.color & 0xFF) << 16) | (l.color & 0xFF00) | ((l.color >> 16) & 0xFF)));
    o.Tag(6, l.lineType < 0 ? "Continuous" : lineTypes_[static_cast<std::size_t>(l.lineType)].name);
    o.Int(370, l.weight);
    o.Hex(390, 0);
  }
  TableEnd();

  Table("STYLE", tables_.style, styles_.size());
  for (std::size_t i = 0; i < styles_.size(); ++i) {
    Record("STYLE", styleHandles_[i], tables_.style, "AcDbTextStyleTableRecord");
    o.Tag(2, styles_[i].name);
    o.Int(70, 0);
    // A height of 0 means that the style fixes none, so the height of each text applies.
    o.Real(40, 0);
    o.Real(41, 1);
    o.Real(50, styles_[i].oblique);
    o.Int(71, 0);
    o.Real(42, 2.5);
    o.Tag(3, styles_[i].font);
    o.Tag(4, "");
  }
  TableEnd();

  // A named view for every drawing view: the places hyperlinks lead to.
  Table("VIEW", tables_.view, views_.size());
  for (std::size_t i = 0; i < views_.size(); ++i) {
    const ViewInfo& v = views_[i];
    Record("VIEW", viewHandles_[i], tables_.view, "AcDbViewTableRecord");
    o.Tag(2, v.name);
    // 1 marks a view of paper space.
    o.Int(70, layouts_[v.layout].model ? 0 : 1);
    const double w = v.rect.rightBottomFar.x - v.rect.leftTopNear.x, h = v.rect.rightBottomFar.y - v.rect.leftTopNear.y;
    // A rectangle without height or width gets the size 1, so that the named view still has an
    // area to show.
    o.Real(40, h > 0 ? h : 1);
    o.Point(10, v.rect.leftTopNear.x + w / 2, v.rect.leftTopNear.y + h / 2);
    o.Real(41, w > 0 ? w : 1);
    o.Point(11, 0, 0, 1);
    o.Point(12, 0, 0, 0);
    o.Real(42, 50);
    o.Real(43, 0);
    o.Real(44, 0);
    o.Real(50, 0);
    o.Int(71, 0);
    o.Int(281, 0);
    o.Int(72, 0);
  }
  TableEnd();

  Table("UCS", tables_.ucs, 0);
  TableEnd();

  Table("APPID", tables_.appid, 2);
  // PE_URL has to be registered here because End writes hyperlink data under that name.
  for (auto [handle, name] : {std::pair{appAcad_, "ACAD"}, std::pair{appUrl_, "PE_URL"}}) {
    Record("APPID", handle, tables_.appid, "AcDbRegAppTableRecord");
    o.Tag(2, name);
    o.Int(70, 0);
  }
  TableEnd();

  Table("DIMSTYLE", tables_.dimstyle, 1, true);
  Record("DIMSTYLE", dimstyleEntry_, tables_.dimstyle, "AcDbDimStyleTableRecord");
  o.Tag(2, "Standard");
  o.Int(70, 0);
  TableEnd();

  Table("BLOCK_RECORD", tables_.blockRecord, layouts_.size() + blocks_.size());
  for (const LayoutInfo& l : layouts_) {
    Record("BLOCK_RECORD", l.record, tables_.blockRecord, "AcDbBlockTableRecord");
    o.Tag(2, l.blockName);
    // The block record and the LAYOUT object point at each other: 340 here, the closing 330 in
    // Layout there. The records of ordinary blocks below hold 0, as no layout belongs to them.
    o.Hex(340, l.layout);
  }
  for (const BlockInfo& b : blocks_) {
    Record("BLOCK_RECORD", b.record, tables_.blockRecord, "AcDbBlockTableRecord");
    o.Tag(2, b.name);
    o.Hex(340, 0);
  }
  TableEnd();
  o.Tag(0, "ENDSEC");
}

// The entity head that BLOCK and ENDBLK share: owned by the block's record, on layer 0.
void DxfExporter::BlockMarker(const char* type, std::uint64_t record, std::uint64_t handle, bool paper) {
  DxfWriter& o = *out_;
  o.Tag(0, type);
  o.Hex(5, handle);
  o.Hex(330, record);
  o.Tag(100, "AcDbEntity");
  if (paper) o.Int(67, 1);
  o.Tag(8, "0");
}

void DxfExporter::BlockBegin(const std::string& name, std::uint64_t record, std::uint64_t handle, bool paper) {
  DxfWriter& o = *out_;
  BlockMarker("BLOCK", record, handle, paper);
  o.Tag(100, "AcDbBlockBegin");
  o.Tag(2, name);
  o.Int(70, 0);
  o.Point(10, 0, 0, 0);
  o.Tag(3, name);
  o.Tag(1, "");
}

void DxfExporter::BlockEnd(std::uint64_t record, std::uint64_t handle, bool paper) {
  BlockMarker("ENDBLK", record, handle, paper);
  out_->Tag(100, "AcDbBlockEnd");
}

void DxfExporter::Blocks() {
  out_->Tag(0, "SECTION");
  out_->Tag(2, "BLOCKS");
  // Model space and the first layout keep their entities in ENTITIES; the other layouts and
  // the blocks hold theirs here.
  for (std::size_t i = 0; i < layouts_.size(); ++i) {
    const LayoutInfo& l = layouts_[i];
    BlockBegin(l.blockName, l.record, l.begin, !l.model);
    if (i >= 2) LayoutContents(l);
    BlockEnd(l.record, l.end, !l.model);
  }
  // This loop needs blocks_ to keep its size. The dry walk has entered the referenced geometries,
  // so BlockOf should find each of them here instead of adding one.
  for (const BlockInfo& b : blocks_) {
    BlockBegin(b.name, b.record, b.begin, false);
    BlockContents(b);
    BlockEnd(b.record, b.end, false);
  }
  out_->Tag(0, "ENDSEC");
}

void DxfExporter::Entities() {
  out_->Tag(0, "SECTION");
  out_->Tag(2, "ENTITIES");
  // The limit of 2 and the i >= 2 in Blocks must fit together, or a layout's entities would be
  // written twice or not at all.
  for (std::size_t i = 0; i < layouts_.size() && i < 2; ++i) LayoutContents(layouts_[i]);
  out_->Tag(0, "ENDSEC");
}

void DxfExporter::Layout(const LayoutInfo& l, std::size_t index, std::uint64_t dictionary) {
  DxfWriter& o = *out_;
  o.Tag(0, "LAYOUT");
  o.Hex(5, l.layout);
  o.Tag(102, "{ACAD_REACTORS");
  // The layout dictionary is named twice, here as the object to notify of changes and below as the
  // owner.
  o.Hex(330, dictionary);
  o.Tag(102, "}");
  o.Hex(330, dictionary);
  o.Tag(100, "AcDbPlotSettings");
  o.Tag(1, "");
  o.Tag(2, "none_device");
  o.Tag(4, "");
  o.Tag(6, "");
  for (int code = 40; code <= 43; ++code) o.Real(code, 0);
  o.Real(44, 420);
  o.Real(45, 297);
  for (int code = 46; code <= 49; ++code) o.Real(code, 0);
  o.Real(140, 0);
  o.Real(141, 0);
  o.Real(142, 1);
  o.Real(143, 1);
  o.Int(70, l.model ? 1712 : 688);
  o.Int(72, 1);
  o.Int(73, 0);
  o.Int(74, 5);
  o.Tag(7, "");
  o.Int(75, 16);
  o.Real(147, 1);
  o.Real(148, 0);
  o.Real(149, 0);
  o.Tag(100, "AcDbLayout");
  o.Tag(1, l.name);
  o.Int(70, 1);
  // The position of the tab: model space is 0 and the paper layouts follow in the order of the
  // sheets.
  o.Int(71, static_cast<long long>(index));
  const Rect& e = l.extent;
  o.Point(10, 0, 0);
  o.Point(11, 420, 297);
  o.Point(12, 0, 0, 0);
  o.Point(14, e.leftTopNear.x, e.leftTopNear.y, 0);
  o.Point(15, e.rightBottomFar.x, e.rightBottomFar.y, 0);
  o.Real(146, 0);
  o.Point(13, 0, 0, 0);
  o.Point(16, 1, 0, 0);
  o.Point(17, 0, 1, 0);
  o.Int(76, 0);
  o.Hex(330, l.record);
}

void DxfExporter::Objects() {
  DxfWriter& o = *out_;
  o.Tag(0, "SECTION");
  o.Tag(2, "OBJECTS");
  // The root dictionary has to be the first object of the section, as readers start from it and
  // find the others through the handles in 350.
  o.Tag(0, "DICTIONARY");
  o.Hex(5, rootDictionary_);
  o.Hex(330, 0);
  o.Tag(100, "AcDbDictionary");
  o.Int(281, 1);
  o.Tag(3, "ACAD_GROUP");
  o.Hex(350, groupDictionary_);
  o.Tag(3, "ACAD_LAYOUT");
  o.Hex(350, layoutDictionary_);
  o.Tag(0, "DICTIONARY");
  o.Hex(5, groupDictionary_);
  o.Hex(330, rootDictionary_);
  o.Tag(100, "AcDbDictionary");
  o.Int(281, 1);
  o.Tag(0, "DICTIONARY");
  o.Hex(5, layoutDictionary_);
  o.Hex(330, rootDictionary_);
  o.Tag(100, "AcDbDictionary");
  o.Int(281, 1);
  for (const LayoutInfo& l : layouts_) {
    // Dictionary keys must differ from one another. Plan sees to that by reserving Model and
    // passing the other names through a NameSet.
    o.Tag(3, l.name);
    o.Hex(350, l.layout);
  }
  for (std::size_t i = 0; i < layouts_.size(); ++i) Layout(layouts_[i], i, layoutDictionary_);
  o.Tag(0, "ENDSEC");
}

bool DxfExporter::Run(DxfWriter& out, std::string* error) {
  // The order is fixed: Plan fills the tables, AssignHandles numbers them, and only then may
  // anything be written. error must not be null, as it is set without a test.
  out_ = &out;
  Plan();
  AssignHandles();
  writing_ = true;
  nextHandle_ = firstEntity_;
  // The layouts' and blocks' own handles were given out already; entities take theirs now.
  Header();
  Classes();
  Tables();
  Blocks();
  Entities();
  Objects();
  out.Tag(0, "EOF");
  // The writing must use exactly the handles that were counted. With 25 entities counted and 26
  // written, the last one would take the handle the header already names as the next free one. The
  // check comes after the output, so the caller has to discard what was written when this fails.
  if (nextHandle_ != handseed_) {
    *error = "the drawing changed while it was written";
    return false;
  }
  return true;
}

}  // namespace

// Replaces each refused character by an underscore, so A/B becomes A_B, and a letter outside ASCII
// becomes a single underscore too. Blanks at both ends are removed after the cut to kMaxName. If
// nothing is left, the fallback is returned as it is, unchecked, so callers must pass one that is
// itself a valid name.
std::string DxfName(std::u32string_view name, const char* fallback) {
  std::string out;
  for (char32_t c : name) {
    if (out.size() >= kMaxName) break;
    const bool refused = c < 0x20 || c >= 0x7F || std::u32string_view(U"<>/\\\":;?*|=`,").find(c) != std::u32string_view::npos;
    out += refused ? '_' : static_cast<char>(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  while (!out.empty() && out.front() == ' ') out.erase(out.begin());
  return out.empty() ? std::string(fallback) : out;
}

// A width of 1 is 26.5 hundredths of a millimetre and gives 25; 2 is 52.9 and gives 53. Widths
// beyond the table get its largest weight: 10 would be 264.6 and gives 211. On a tie the lighter
// weight stays, as only a smaller difference replaces it.
int LineWeightOf(long width) {
  static constexpr int kWeights[] = {5,  9,  13, 15, 18, 20,  25,  30,  35,  40,  50,  53,
                                     60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};
  if (width <= 0) return -3;
  const double wanted = static_cast<double>(width) * 2540.0 / 96.0;  // 1/96 inch in 1/100 mm
  int best = kWeights[0];
  for (int w : kWeights)
    if (std::fabs(w - wanted) < std::fabs(best - wanted)) best = w;
  return best;
}

// Compares by the sum of the squared channel differences. Black gives 8, the dark grey, as that is
// the closest entry. A grey of 160 in each channel is 3072 away from both 8 and 9, and the earlier
// entry, 8, wins. The start value -1 stands for no entry compared yet.
int ColorIndexOf(unsigned long bgr) {
  struct Entry {
    int index;
    int r, g, b;
  };
  static constexpr Entry kBasic[] = {{1, 255, 0, 0},   {2, 255, 255, 0}, {3, 0, 255, 0},
                                     {4, 0, 255, 255}, {5, 0, 0, 255},   {6, 255, 0, 255},
                                     {7, 255, 255, 255}, {8, 128, 128, 128}, {9, 192, 192, 192}};
  const int r = static_cast<int>(bgr & 0xFF), g = static_cast<int>((bgr >> 8) & 0xFF), b = static_cast<int>((bgr >> 16) & 0xFF);
  int best = 7;
  long bestDistance = -1;
  for (const Entry& e : kBasic) {
    const long d = (e.r - r) * (e.r - r) + (e.g - g) * (e.g - g) + (e.b - b) * (e.b - b);
    if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = e.index;
  }
  return best;
}

// Works on the cleaned name in lower case. A name that already ends in .shx is returned in that
// form without a look at the table.
std::string ShxFontOf(std::u32string_view face) {
  const std::string name = Lower(DxfName(face, "txt"));
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".shx") == 0) return name;
  struct Mapping {
    const char* face;
    const char* font;
  };
  // The renderer's stroke faces by their names, then typical faces by their kind.
  static constexpr Mapping kFaces[] = {
      {"romans", "romans.shx"},  {"romanc", "romanc.shx"},   {"romand", "romand.shx"},  {"romant", "romant.shx"},
      {"simplex", "simplex.shx"}, {"italic", "italic.shx"},  {"gothic", "gothice.shx"}, {"script", "scripts.shx"},
      {"courier", "monotxt.shx"}, {"mono", "monotxt.shx"},   {"consol", "monotxt.shx"}, {"times", "romanc.shx"},
      {"serif", "romanc.shx"},    {"arial", "simplex.shx"},  {"helvet", "simplex.shx"}, {"sans", "simplex.shx"},
      {"verdana", "simplex.shx"}, {"tahoma", "simplex.shx"}, {"century", "simplex.shx"}, {"isocp", "isocp.shx"},
      {"tcgdt", "gdt.shx"},       {"gdt", "gdt.shx"},        {"symbol", "symap.shx"},
  };
  // Looks for each entry anywhere in the name, and the first hit wins, so the order of the table
  // matters: DejaVu Sans Mono holds both mono and sans and gets monotxt.shx, because mono comes
  // earlier. A name without a hit gets txt.shx.
  for (const Mapping& m : kFaces)
    if (name.find(m.face) != std::string::npos) return m.font;
  return "txt.shx";
}

// Opens the output before the drawing is walked, so a path that cannot be opened fails early.
// Finish is called only after a complete run, and error must point to a string.
bool ExportDxf(IQuorvane* document, const std::string& path, std::string* error) {
  if (!document) {
    *error = "no drawing";
    return false;
  }
  DxfWriter out;
  if (!out.Open(path, error)) return false;
  DxfExporter exporter(document);
  if (!exporter.Run(out, error)) return false;  // the unfinished file goes with the writer
  return out.Finish(error);
}

// Runs the same exporter on a writer in memory. *dxf is assigned only on success and keeps its old
// content otherwise.
bool ExportDxfText(IQuorvane* document, std::string* dxf, std::string* error) {
  if (!document) {
    *error = "no drawing";
    return false;
  }
  DxfWriter out;
  out.OpenInMemory();
  DxfExporter exporter(document);
  if (!exporter.Run(out, error) || !out.Finish(error)) return false;
  *dxf = out.Memory();
  return true;
}

}  // namespace qdwexport
