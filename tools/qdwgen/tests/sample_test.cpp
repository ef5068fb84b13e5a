// The bundled sample holds what a real two-sheet drawing needs, read back through the object
// model from the plain file and from its compressed copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "model/testing/model_testing.h"
#include "platform/com_runtime.h"
#include "tools/qdwgen/drawings.h"
#include "tools/qdwgen/inspect.h"

namespace qdwgen {
namespace {

namespace fs = std::filesystem;

using model::testing::All;
constexpr auto Take = model::testing::TakeString;

// Uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one. The result holds references, so the items outlive the enumerator.
std::vector<ComPtr<IGeometry>> Items(IGeoBlock* block) {
  ComPtr<IEnumGeometry> items;
  EXPECT_EQ(block->EnumParts(items.Put()), S_OK);
  return All<IGeometry>(items.Get());
}

// A text met in the walk, with the annotation block it lies in (if any) and its font.
struct TextFact {
  // The font stays empty when the text's attributes do not offer ITextAttributes.
  std::u16string text, font;
  // True if a tolerance block encloses the text at any depth, not just directly.
  bool inTolerance = false;
  // Follows from the type of the view the text was found in; texts inside hyperlinks have it
  // false.
  bool inBorder = false;
};

// What the checks need to know about one view. It keeps references to the view and its model, so
// their identity can still be compared after the walk.
struct ViewFact {
  ComPtr<IView> view;
  EViewType type = eUnknownView;
  double scale = 0;
  ComPtr<IModel> model;
  int visibleBodies = 0;
  // Stays false for a view with no items.
  bool firstItemIsBlock = false;
};

// Everything the checks below ask about, gathered in one walk of the document.
struct SampleFacts {
  // Outer index is the sheet, inner index the view, both in the order the document lists them.
  std::vector<std::vector<ViewFact>> sheets;
  // May stay null after the walk, because a loaded document need not name an active sheet.
  ComPtr<ISheet> active, firstSheet;
  std::vector<ComPtr<IHyperLink>> links;
  std::vector<TextFact> texts;
  // Keyed by layer name; an entry is rewritten each time an item on that layer is met.
  std::map<std::u16string, std::pair<std::vector<double>, LONG>> layers;  // lengths, width

  // A failed ASSERT leaves this method but not the test that called it, so later checks may see
  // facts gathered in part.
  void Walk(IQuorvane* document) {
    ASSERT_EQ(document->GetActiveSheet(active.Put()), S_OK);
    ComPtr<IEnumSheets> sheetItems;
    ASSERT_EQ(document->EnumSheets(sheetItems.Put()), S_OK);
    for (const auto& sheet : All<ISheet>(sheetItems.Get())) {
      if (!firstSheet) firstSheet = sheet;
      ComPtr<IEnumViews> viewItems;
      ASSERT_EQ(sheet->EnumViews(viewItems.Put()), S_OK);
      // The reference stays valid because sheets does not grow again until the next pass of the
      // outer loop. The same holds for fact inside views.
      std::vector<ViewFact>& views = sheets.emplace_back();
      for (const auto& view : All<IView>(viewItems.Get())) {
        ViewFact& fact = views.emplace_back();
        fact.view = view;
        view->GetViewType(&fact.type);
        Matrix transform{};
        view->GetTransform(&transform);
        // The view's scale is the last of the matrix's 16 entries.
        fact.scale = transform.entries[15];
        view->GetModel(fact.model.Put());
        ComPtr<IEnumBodies> bodies;
        view->EnumVisibleBodies(bodies.Put());
        fact.visibleBodies = static_cast<int>(All<IBody>(bodies.Get()).size());
        ComPtr<IGeometry> first;
        // The first item may be missing, so success and a non-null pointer are tested before its
        // interface is asked for.
        fact.firstItemIsBlock =
            SUCCEEDED(view->Item(0, first.Put())) && first && first.As<IGeoBlock>();
        // The border flag is settled once here by the view's type and handed down unchanged to all
        // nested blocks.
        Block(view.Get(), false, fact.type == eBorderView);
        ComPtr<IEnumHyperLinks> linkItems;
        view->EnumHyperLinks(linkItems.Put());
        for (const auto& link : All<IHyperLink>(linkItems.Get())) {
          links.push_back(link);
          // A link's contents are walked as well, so the text in the detail bubble joins the other
          // texts.
          Block(link.Get(), false, false);
        }
      }
    }
  }

  // Goes depth first through nested blocks and records the layer of each item, blocks included. A
  // text ends its branch; another item is entered if it offers IGeoBlock.
  void Block(IGeoBlock* block, bool inTolerance, bool inBorder) {
    for (const auto& item : Items(block)) {
      Layer(item.Get());
      if (auto text = item.As<IText>()) {
        TextFact& fact = texts.emplace_back();
        LPWSTR s = nullptr;
        text->GetText(&s);
        fact.text = Take(s);
        ComPtr<IAttributes> attributes;
        text->GetAttributes(attributes.Put());
        if (auto font = attributes.As<ITextAttributes>()) {
          LPWSTR name = nullptr;
          font->GetFontName(&name);
          fact.font = Take(name);
        }
        fact.inTolerance = inTolerance;
        fact.inBorder = inBorder;
      } else if (auto inner = item.As<IGeoBlock>()) {
        // Once set, the tolerance flag stays set for everything deeper, so a text in a plain block
        // within a tolerance frame still counts as part of the frame.
        Block(inner.Get(), inTolerance || static_cast<bool>(item.As<IGTol>()), inBorder);
      }
    }
  }

  void Layer(IGeometry* item) {
    ComPtr<ILayer> layer;
    // An item without a layer adds no entry to the map.
    if (FAILED(item->GetLayer(layer.Put())) || !layer) return;
    LPWSTR name = nullptr;
    layer->GetLayerName(&name);
    // Creates the entry on first sight. The names are bound by reference, so the writes below go
    // straight into the map.
    auto& [lengths, width] = layers[Take(name)];
    layer->GetLineWidth(&width);
    ComPtr<ILineStyle> style;
    layer->GetLineStyle(style.Put());
    // A layer is visited once for each item on it. Without this the lengths would pile up, and 5,
    // -3 would become 5, -3, 5, -3 after two items.
    lengths.clear();
    // A layer with no line style keeps an empty list.
    if (!style) return;
    ComPtr<IEnumDouble> values;
    style->EnumSegmentLengths(values.Put());
    double value = 0;
    ULONG fetched = 0;
    while (values && SUCCEEDED(values->RemoteNext(1, &value, &fetched)) && fetched == 1)
      lengths.push_back(value);
  }

  // Returns the first view of that type, or null. The pointer leads into sheets, so it holds as
  // long as these facts are not walked again or destroyed. A sheet index out of range throws.
  const ViewFact* Find(std::size_t sheet, EViewType type) const {
    for (const ViewFact& v : sheets.at(sheet))
      if (v.type == type) return &v;
    return nullptr;
  }
};

class SampleTest : public ::testing::Test {
 protected:
  SampleTest() {
    std::random_device random;
    // A random name keeps runs that happen at the same time apart.
    dir_ = fs::temp_directory_path() / ("qdwgen-sample-" + std::to_string(random()));
    fs::create_directories(dir_);
  }
  ~SampleTest() override {
    std::error_code ec;
    // Errors are collected in ec instead of thrown, since this runs in a destructor.
    fs::remove_all(dir_, ec);
  }

  ModuleRegistration module_;
  fs::path dir_;
};

// Holds the checks shared by the built document and both loaded files, so they rest on the
// gathered facts and not on how the document came about. An ASSERT ends just this function.
void ExpectTheIssuesList(const SampleFacts& f) {
  // Two sheets, the first active (a file stores no active sheet: the viewer then takes the
  // first), each with its own border view and title block.
  ASSERT_EQ(f.sheets.size(), 2u);
  EXPECT_TRUE(!f.active || platform::SameObject(f.active.Get(), f.firstSheet.Get()));
  for (std::size_t sheet : {0u, 1u}) {
    SCOPED_TRACE(sheet);
    EXPECT_NE(f.Find(sheet, eBorderView), nullptr);
  }
  const bool romansTitleBlock = std::any_of(f.texts.begin(), f.texts.end(), [](const TextFact& t) {
    // All three conditions must hold for one and the same text; a matching font on one and
    // matching words on another do not count.
    return t.inBorder && t.font == u"romans.shx" && t.text == u"BEARING BRACKET";
  });
  EXPECT_TRUE(romansTitleBlock);

  // Front, top and right views of one part with bodies; a detail view at a larger scale with
  // a block first (the source of its clip region) that shows the bodies too.
  const ViewFact* front = f.Find(0, eFrontView);
  const ViewFact* top = f.Find(0, eTopView);
  const ViewFact* right = f.Find(0, eRightView);
  const ViewFact* detail = f.Find(0, eDetailView);
  // The four pointers are followed without further tests below, so a missing view has to stop the
  // checks here.
  ASSERT_TRUE(front && top && right && detail);
  ComPtr<IPart> part = front->model.As<IPart>();
  ASSERT_TRUE(part);
  ComPtr<IEnumBodies> bodies;
  ASSERT_EQ(part->EnumBodies(bodies.Put()), S_OK);
  const auto partBodies = All<IBody>(bodies.Get());
  EXPECT_GE(partBodies.size(), 2u);
  // Shaded light under the line work: every face's diffuse colour is a light grey.
  for (const auto& body : partBodies) {
    ComPtr<IEnumFaces> faces;
    ASSERT_EQ(body->EnumFaces(faces.Put()), S_OK);
    for (const auto& face : All<IFace>(faces.Get())) {
      ComPtr<IAttributes> attributes;
      ASSERT_EQ(face->GetAttributes(attributes.Put()), S_OK);
      ComPtr<IFaceAttributes> surface = attributes.As<IFaceAttributes>();
      ASSERT_TRUE(surface);
      ULONG colour = 0;
      float diffuse = 0;
      surface->GetColor(&colour);
      surface->GetDiffuse(&diffuse);
      // Takes the three colour channels one byte at a time and scales each by the diffuse factor.
      // A channel of 230 passes at 0.9, which gives 207, and fails at 0.8, which gives 184.
      for (int shift : {0, 8, 16}) EXPECT_GT(diffuse * float((colour >> shift) & 0xFF), 200.f);
    }
  }
  // The views must share one part, not hold equal copies. Pointers to different interfaces of one
  // COM object may differ, so identity is tested with SameObject and not with ==.
  for (const ViewFact* v : {top, right, detail})
    EXPECT_TRUE(v->model && platform::SameObject(v->model.Get(), part.Get()));
  EXPECT_GT(front->visibleBodies, 0);
  EXPECT_GT(detail->visibleBodies, 0);
  EXPECT_GT(detail->scale, front->scale);
  EXPECT_TRUE(detail->firstItemIsBlock);
  const ViewFact* pictorial = f.Find(1, eOtherView);
  ASSERT_TRUE(pictorial);
  EXPECT_GT(pictorial->visibleBodies, 0);

  // One hyperlink: from the bubble it shows to the detail view.
  ASSERT_EQ(f.links.size(), 1u);
  ComPtr<IView> linkedView;
  ComPtr<IGeometry> linkedGeometry;
  ASSERT_EQ(f.links[0]->GetLinkedView(linkedView.Put()), S_OK);
  ASSERT_EQ(f.links[0]->GetLinkedGeometry(linkedGeometry.Put()), S_OK);
  EXPECT_TRUE(platform::SameObject(linkedView.Get(), detail->view.Get()));
  const auto shown = Items(f.links[0].Get());
  // Exactly one item is required before shown[0] is read.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(platform::SameObject(shown[0].Get(), linkedGeometry.Get()));
  ComPtr<IGeoBlock> bubble = linkedGeometry.As<IGeoBlock>();
  ASSERT_TRUE(bubble);
  bool circle = false, letter = false;
  // Looks at the bubble's direct items alone; a circle or letter in a deeper block would not be
  // found.
  for (const auto& item : Items(bubble.Get())) {
    circle = circle || item.As<ICircle>();
    if (auto text = item.As<IText>()) {
      LPWSTR s = nullptr;
      text->GetText(&s);
      letter = letter || Take(s) == u"B";
    }
  }
  EXPECT_TRUE(circle && letter);

  // Symbol codes: characteristics in tolerance frames, diameters in notes and dimensions.
  auto count = [&](auto predicate) {
    return std::count_if(f.texts.begin(), f.texts.end(), predicate);
  };
  EXPECT_GE(count([](const TextFact& t) { return t.inTolerance && t.text.starts_with(u"<GTOL-"); }),
            2);
  // Neither symbol code here is tied to a position, so it may stand anywhere in the text, while
  // the characteristic code above must open it.
  EXPECT_GE(count([](const TextFact& t) {
              return t.inTolerance && t.text.find(u"<MOD-MMC>") != t.text.npos;
            }),
            1);
  EXPECT_GE(count([](const TextFact& t) {
              return !t.inTolerance && t.text.find(u"<MOD-DIAM>") != t.text.npos;
            }),
            2);
  // View titles underlined by the toggle.
  EXPECT_GE(count([](const TextFact& t) {
              return t.text.starts_with(u"%%u") && t.text.find(u"%%u", 3) != t.text.npos;
            }),
            2);

  // Layers: hidden lines dashed, centre lines long-short, outlines heavier than dimensions.
  ASSERT_TRUE(f.layers.contains(u"HIDDEN") && f.layers.contains(u"CENTER"));
  // Order and sign both matter in this comparison. Exact equality suits these doubles, since small
  // whole numbers are stored without rounding.
  EXPECT_EQ(f.layers.at(u"HIDDEN").first, (std::vector<double>{5, -3}));
  EXPECT_EQ(f.layers.at(u"CENTER").first, (std::vector<double>{10, -2, 2, -2}));
  ASSERT_TRUE(f.layers.contains(u"OUTLINE") && f.layers.contains(u"DIMENSION"));
  EXPECT_GT(f.layers.at(u"OUTLINE").second, f.layers.at(u"DIMENSION").second);
}

TEST_F(SampleTest, HoldsWhatTheIssueAsksForPlainAndCompressed) {
  DrawingBuilder builder;
  BuildSample(builder);
  {
    SCOPED_TRACE("built");
    SampleFacts facts;
    facts.Walk(builder.Document());
    // Required of the built document alone; the shared checks also accept a document without an
    // active sheet.
    EXPECT_TRUE(facts.active);
    ExpectTheIssuesList(facts);
  }
  // Taken once, before any save, as the measure for both files.
  const Census built = Count(builder.Document());
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    const fs::path file = dir_ / (compressed ? "sample-z.qDw" : "sample.qDw");
    builder.Save(file, compressed);
    LoadedDrawing loaded = LoadDrawing(file);
    EXPECT_EQ(Count(loaded.document.Get()), built);
    // Declared after loaded and so destroyed before it, which means the references held by the
    // facts are gone when the drawing is taken down.
    SampleFacts facts;
    facts.Walk(loaded.document.Get());
    ExpectTheIssuesList(facts);
  }
}

}  // namespace
}  // namespace qdwgen
