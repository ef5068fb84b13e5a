// The segment tree built from drawings made through the object model: a whole tree against a
// golden dump, and the sheet, view, hyperlink and block cases on recorded calls.
#include "scene/scene_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/api/model.h"
#include "host/graphics/dump.h"
#include "host/graphics/graphics.h"
#include "model/core/release_links.h"
#include "scene/testing/recording_graphics.h"
#include "scene/text.h"
#include "tests/support/golden.h"
#include "tools/qdwgen/builder.h"

namespace scene {
namespace {

using testing::RecordingGraphics;

const Vertex kSquare[] = {
    {{0, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}}, {{1, 1, 0}, {0, 0, 1}}};

class SceneTest : public ::testing::Test {
 protected:
  // A body of one face (a square of two triangles) in part, shown in the views given.
  ComPtr<IBody> AddBody(IPart* part, std::span<IView* const> showIn, ULONG colour = 0x000000FF) {
    auto body = drawing.AddBody(part, {}, showIn);
    qdwgen::Style style;
    style.attributes = qdwgen::AsAttributes(drawing.MakeFaceAttributes(colour));
    auto face = drawing.AddFace(body.Get(), style);
    drawing.AddStrip(face.Get(), kSquare);
    return body;
  }

  // Frees objects that a test linked into a cycle.
  static void Unlink(std::initializer_list<IUnknown*> objects) {
    for (IUnknown* o : objects)
      if (auto links = ComPtr<IUnknown>(o).As<model::IReleaseLinks>()) links->ReleaseLinks();
  }

  // Builds into the recorder.
  void Record() {
    SceneBuilder builder(g, &engine);
    builder.Build(drawing.Document());
  }

  // The drawing built into a real tree below modelSegment, the dump of "/models" given back;
  // any reported graphics error fails the test.
  std::string BuildAndDump(const char* modelSegment) {
    qdw::host::SegmentTree tree;
    std::vector<std::string> errors;
    tree.SetErrorHandler([&](const std::string& m) { errors.push_back(m); });
    qdw::host::Graphics graphics(tree);
    graphics.OpenSegment(modelSegment);
    {
      SceneBuilder builder(graphics, &engine);
      builder.Build(drawing.Document());
    }
    graphics.CloseSegment();
    EXPECT_TRUE(errors.empty()) << errors.front();
    std::string error;
    return qdw::host::DumpTree(tree, "/models", {}, &error);
  }

  qdwgen::ModuleRegistration module;
  qdwgen::DrawingBuilder drawing{0x00EEDDCC};
  RecordingGraphics g;
  TextEngine engine;
};

// Two sheets, the second active; the first holds a view of a part, a hyperlink and a line,
// the second a border view.
TEST_F(SceneTest, TwoSheetDocumentGivesTheGoldenTree) {
  auto sheet0 = drawing.AddSheet(u"Sheet A");
  auto sheet1 = drawing.AddSheet(u"Sheet B");
  auto view = drawing.AddView(sheet0.Get(), {u"Front", eFrontView, {0, 0, 0}, 1.0});
  auto part = drawing.AddPart(view.Get(), u"Part");
  IView* views[] = {view.Get()};
  AddBody(part.Get(), views);
  auto link = drawing.AddHyperLink(view.Get(), {}, view.Get(), view.Get());
  link->SetLinkedGeometry(link.Get());
  drawing.AddLine(link.Get(), {}, {0, 0}, {5, 5});
  qdwgen::Style red;
  red.attributes = qdwgen::AsAttributes(drawing.MakeCurveAttributes(0x000000FF, 2));
  drawing.AddLine(view.Get(), red, {0, 0}, {100, 50});
  drawing.AddView(sheet1.Get(), {u"Border", eBorderView});
  drawing.Document()->SetActiveSheet(sheet1.Get());

  qdw::host::SegmentTree tree;
  std::vector<std::string> errors;
  tree.SetErrorHandler([&](const std::string& m) { errors.push_back(m); });
  qdw::host::Graphics graphics(tree);
  graphics.OpenSegment("/model/document");
  BuildResult found;
  {
    SceneBuilder builder(graphics, &engine);
    found = builder.Build(drawing.Document());
  }
  graphics.CloseSegment();
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_TRUE(found.has3DModel);
  EXPECT_EQ(found.backgroundColor, 0x00EEDDCCu);
  EXPECT_FALSE(host_api::SceneUtils::SegmentExists(&graphics, "?driver/opengl/image"));

  std::string error;
  // The document and the include library; the measuring driver is the text engine's.
  std::string dump = qdw::host::DumpTree(tree, "/model", {}, &error);
  ASSERT_EQ(error, "");
  dump += qdw::host::DumpTree(tree, "/include library", {}, &error);
  ASSERT_EQ(error, "");
  // Hyperlink numbers run on through the process.
  dump = std::regex_replace(dump, std::regex("(hyperlink)[0-9]+", std::regex::icase), "$1#");
  qdw::testing::ExpectMatchesGolden(dump, "scene/tests/golden/two_sheet_tree.txt");
  Unlink({link.Get()});
}

TEST_F(SceneTest, SheetsAndViews) {
  auto hidden = drawing.AddSheet(u"A");
  auto active = drawing.AddSheet(u"B");
  for (EViewType type : {eBorderView, eFrontView, eBorderView, eHiddenView})
    drawing.AddView(active.Get(), {u"v", type});
  drawing.Document()->SetActiveSheet(active.Get());
  Record();
  EXPECT_EQ(
      g.With("KOpenSegment"),
      (std::vector<std::string>{"KOpenSegment Sheet0 -> 4", "KOpenSegment Sheet1 -> 6",
                                "KOpenSegment BorderView0 -> 8", "KOpenSegment GeoBlock0 -> 12",
                                "KOpenSegment View0 -> 13", "KOpenSegment GeoBlock1 -> 17",
                                "KOpenSegment BorderView1 -> 18", "KOpenSegment GeoBlock2 -> 22",
                                "KOpenSegment View1 -> 23", "KOpenSegment GeoBlock3 -> 27"}));
  EXPECT_EQ(g.With("SetUserValue"), (std::vector<std::string>{"SetUserValue 0", "SetUserValue 2"}));
  EXPECT_EQ(g.With("SetVisibility"),
            (std::vector<std::string>{
                "SetVisibility everything=off",  // sheet 0
                "SetVisibility edges=off, markers=off",
                "SetVisibility everything=on,markers=off,lights=off",
                "SetVisibility edges=off, markers=off",
                "SetVisibility everything=on,markers=off,lights=off",
                "SetVisibility edges=off, markers=off",
                "SetVisibility everything=on,markers=off,lights=off",
                "SetVisibility everything=off",  // the hidden view
                "SetVisibility everything=on,markers=off,lights=off",
                "SetVisibility everything=on,edges=off,markers=off",  // sheet 1
            }));
  EXPECT_EQ(g.With("SetRenderingOptions attribute lock="),
            std::vector<std::string>{"SetRenderingOptions attribute lock=visibility"});
  EXPECT_EQ(g.With("UnSetOneRenderingOption"),
            std::vector<std::string>{"UnSetOneRenderingOption attribute lock"});
  // No view has a model: no 3DModel segment, but every view has its 2-D segments.
  EXPECT_TRUE(g.With("OpenSegment 3DModel").empty());
  EXPECT_EQ(g.With("OpenSegment General2D").size(), 4u);
}

TEST_F(SceneTest, DetailViewIsClippedToItsGeometry) {
  auto sheet = drawing.AddSheet(u"A");
  auto view = drawing.AddView(sheet.Get(), {u"Detail", eDetailView});
  drawing.AddPart(view.Get(), u"P");
  drawing.AddLine(view.Get(), {}, {0, 0}, {99, 10});
  Record();
  EXPECT_EQ(g.With("SetPolygonalClipRegion"),
            std::vector<std::string>{
                "SetPolygonalClipRegion 5 (-1 -1 0 100 -1 0 100 11 0 -1 11 0 -1 -1 0) world"});
}

TEST_F(SceneTest, HyperLinksNumberOnAcrossDocumentsAndDrawTheirContentsOnce) {
  auto sheet = drawing.AddSheet(u"A");
  auto view = drawing.AddView(sheet.Get(), {});
  auto line = drawing.AddLine(view.Get(), {}, {0, 0}, {1, 1});
  auto link = drawing.AddHyperLink(view.Get(), {}, line.Get(), view.Get());
  link->AddItem(line.Get());
  link->SetLinkedGeometry(link.Get());
  g.showSegment = [](host_api::HKey key) {
    return "/doc/sheet0/view0/2dmodel/hyperlink" + std::to_string(key);
  };
  // The document root, then the linked geometry's segment, for each build.
  g.pathname = [n = 0]() mutable {
    return std::string(n++ % 2 ? "/doc/sheet0/view0/2dmodel/hyperlink1" : "/doc");
  };
  Record();
  Record();
  const std::vector<std::string> links = g.With("KOpenSegment HyperLink");
  ASSERT_EQ(links.size(), 2u);
  const int first = std::atoi(links[0].c_str() + std::strlen("KOpenSegment HyperLink"));
  EXPECT_EQ(links[1].substr(0, links[1].find(' ', 13)),
            "KOpenSegment HyperLink" + std::to_string(first + 1));
  // The line is drawn inside the hyperlink only.
  EXPECT_EQ(g.With("InsertPolyline").size(), 2u);
  const std::vector<std::string> options = g.With("SetUserOptions");
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].substr(0, 46), "SetUserOptions ViewLink = sheet0/view0/2dmodel");
  Unlink({link.Get()});
}

// Only the names below the document root are reported in a hyperlink's options: the root's
// own path may hold "sheet" or "hyperlink", and must neither be climbed nor reported.
TEST_F(SceneTest, HyperLinkOptionsIgnoreTheRootsName) {
  auto sheet = drawing.AddSheet(u"A");
  auto view = drawing.AddView(sheet.Get(), {});
  auto link = drawing.AddHyperLink(view.Get(), {}, view.Get(), view.Get());
  link->SetLinkedGeometry(link.Get());
  drawing.AddLine(link.Get(), {}, {0, 0}, {1, 1});
  const std::string dump = BuildAndDump("/models/HyperLinks of Sheet9");
  EXPECT_TRUE(std::regex_search(
      dump,
      std::regex("user options: ViewLink=sheet0/view0,GeometryLink=2dmodel/hyperlink[0-9]+\n")))
      << dump;
  Unlink({link.Get()});
}

// A reference draws itself and its block under its transform, with the text origin moved.
// Primitives of the same colour in a row share one opening of their colour segment, and
// anything else in between (a text, a block) is drawn outside it. Within a block, a colour
// segment is made and coloured once and reopened by its key after that; a nested block makes
// its own.
TEST_F(SceneTest, AttributeSegmentsHoldOnlyPrimitives) {
  auto sheet = drawing.AddSheet(u"A");
  auto view = drawing.AddView(sheet.Get(), {});
  qdwgen::Style red;
  red.attributes = qdwgen::AsAttributes(drawing.MakeCurveAttributes(0x000000FF, 0));
  drawing.AddLine(view.Get(), red, {0, 0}, {1, 0});
  drawing.AddLine(view.Get(), red, {0, 0}, {2, 0});
  drawing.AddText(view.Get(), {}, {.location = {1, 1}, .text = u"T"});
  drawing.AddLine(view.Get(), red, {0, 0}, {3, 0});
  auto block = drawing.AddBlock(view.Get(), {});
  drawing.AddLine(block.Get(), red, {0, 0}, {4, 0});
  drawing.AddLine(view.Get(), red, {0, 0}, {5, 0});
  Record();
  std::vector<std::string> open;  // the segments open, innermost last
  int colourOpens = 0, colourOpensByName = 0, colourSets = 0;
  for (const std::string& call : g.calls) {
    const bool inColour = !open.empty() && open.back().rfind("C - r", 0) == 0;
    if (call == "CloseSegment") {
      ASSERT_FALSE(open.empty());
      open.pop_back();
      continue;
    }
    if (inColour) {
      EXPECT_TRUE(call.rfind("SetColorByValue", 0) == 0 || call.rfind("InsertPolyline", 0) == 0)
          << call << " inside " << open.back();
      colourSets += call.rfind("SetColorByValue", 0) == 0;
    }
    for (const char* opener : {"OpenSegment ", "KOpenSegment ", "OpenSegmentByKey "}) {
      if (call.rfind(opener, 0) == 0) {
        std::string name = call.substr(std::strlen(opener));
        if (call.rfind("OpenSegmentByKey ", 0) == 0) name = g.opened.at(std::stoi(name));
        open.push_back(name);
        if (name.rfind("C - r", 0) == 0) {
          ++colourOpens;
          colourOpensByName += call.rfind("OpenSegmentByKey ", 0) != 0;
        }
      }
    }
  }
  EXPECT_TRUE(open.empty());
  EXPECT_EQ(colourOpens, 4);        // lines 1-2, line 3, line 4 in its block, line 5
  EXPECT_EQ(colourOpensByName, 2);  // the view's block's and the nested block's
  EXPECT_EQ(colourSets, 2);
  EXPECT_EQ(g.With("InsertPolyline").size(), 5u);
  EXPECT_EQ(g.With("InsertText").size(), 1u);

  // In a real tree, the view's four red lines share one segment and the nested block's has one.
  const std::string dump = BuildAndDump("/models/model0");
  const std::regex colourSegment("segment \"C - r 1[.]0+ g 0[.]0+ b 0[.]0+\"\n( +)color: geometry=red\n"
                                 "((\\1polyline 2 [^\n]*\n)+)");
  std::vector<std::size_t> lines;
  for (auto it = std::sregex_iterator(dump.begin(), dump.end(), colourSegment);
       it != std::sregex_iterator(); ++it) {
    const std::string body = (*it)[2];
    lines.push_back(static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')));
  }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::size_t>{1, 4})) << dump;
}

TEST_F(SceneTest, ReferencesPlaceTheirBlock) {
  auto sheet = drawing.AddSheet(u"A");
  auto view = drawing.AddView(sheet.Get(), {});
  auto block = drawing.AddBlock(nullptr, {});
  drawing.AddLine(block.Get(), {}, {0, 0}, {1, 0});
  Matrix m = qdwgen::Translation(10, 20);
  m.entries[0] = m.entries[5] = m.entries[10] = 2;
  drawing.AddReference(view.Get(), block.Get(), m);
  Record();
  EXPECT_EQ(g.With("SetModellingMatrix"),
            std::vector<std::string>{"SetModellingMatrix (2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1)"});
  EXPECT_EQ(g.With("TranslateObject 10"), std::vector<std::string>{"TranslateObject 10 20 0"});
  // The view's block, the reference's segment, the reference as a block, the referenced block.
  EXPECT_EQ(g.With("KOpenSegment GeoBlock").size() + g.With("OpenSegment GeoBlock").size(), 4u);
  EXPECT_EQ(g.With("InsertPolyline"), std::vector<std::string>{"InsertPolyline 2 (0 0 0 1 0 0)"});
}

TEST_F(SceneTest, MissingPointersEndTheBuild) {
  SceneBuilder builder(g, &engine);
  EXPECT_EQ(builder.Build(nullptr).result, E_POINTER);
}

// Blocks that hold references to themselves, and deep nesting, end.
TEST_F(SceneTest, CyclicBlocksEnd) {
  auto sheet = drawing.AddSheet(u"A");
  auto view = drawing.AddView(sheet.Get(), {});
  auto block = drawing.AddBlock(view.Get(), {});
  drawing.AddLine(block.Get(), {}, {0, 0}, {1, 0});
  drawing.AddReference(block.Get(), block.Get(), qdwgen::Identity());
  drawing.AddReference(view.Get(), view.Get(), qdwgen::Identity());
  Record();
  // The block is drawn once: inside its own reference and the view's it is already open.
  EXPECT_EQ(g.With("InsertPolyline").size(), 1u);
  Unlink({block.Get(), view.Get()});
}

// Nesting deeper than the graphics system takes is cut off, not followed.
TEST_F(SceneTest, DeepNestingIsCutOff) {
  auto sheet = drawing.AddSheet(u"A");
  auto view = drawing.AddView(sheet.Get(), {});
  ComPtr<IGeoBlock> parent(view.Get());
  for (int i = 0; i < 600; ++i) parent = drawing.AddBlock(parent.Get(), {});
  drawing.AddLine(parent.Get(), {}, {0, 0}, {1, 0});
  Record();
  EXPECT_EQ(g.With("KOpenSegment GeoBlock").size(), 200u);  // the view's block and 199 below it
  EXPECT_TRUE(g.With("InsertPolyline").empty());
}

// Bodies: drawn once per document into the include library, included by key per view.
TEST_F(SceneTest, BodiesAreTessellatedOnceAndIncludedByKey) {
  auto sheet = drawing.AddSheet(u"A");
  auto front = drawing.AddView(sheet.Get(), {u"F", eFrontView});
  auto top = drawing.AddView(sheet.Get(), {u"T", eTopView});
  auto part = drawing.AddPart(front.Get(), u"P");
  top->SetModel(part.Get());
  IView* onlyFront[] = {front.Get()};
  IView* both[] = {front.Get(), top.Get()};
  AddBody(part.Get(), onlyFront);
  AddBody(part.Get(), both, 0x000000FF);
  Record();
  EXPECT_EQ(g.With("KOpenSegment body"),
            (std::vector<std::string>{"KOpenSegment body0/body0sub0 -> 6",
                                      "KOpenSegment body0/body0sub1 -> 8"}));
  EXPECT_EQ(g.With("KInsertShell").size(), 2u);
  // The recorder accepts every renumbering, so includes name the bodies' derived keys.
  const std::vector<std::string> includes = g.With("IncludeSegmentByKey");
  ASSERT_EQ(includes.size(), 3u);  // front: both bodies; top: the second
  EXPECT_EQ(includes[1], includes[2]);
  EXPECT_NE(includes[0], includes[1]);
}

// A key the graphics system refuses leaves the body segment its own key.
TEST_F(SceneTest, RefusedBodyKeyKeepsTheSegmentKey) {
  auto sheet = drawing.AddSheet(u"A");
  auto view = drawing.AddView(sheet.Get(), {});
  IView* views[] = {view.Get()};
  AddBody(drawing.AddPart(view.Get(), u"P").Get(), views);
  g.showSegment = [](host_api::HKey) { return std::string("/elsewhere"); };
  Record();
  EXPECT_EQ(g.With("IncludeSegmentByKey"), std::vector<std::string>{"IncludeSegmentByKey 6"});
}

TEST_F(SceneTest, FaceColourStripsAndShell) {
  auto sheet = drawing.AddSheet(u"A");
  auto view = drawing.AddView(sheet.Get(), {});
  auto part = drawing.AddPart(view.Get(), u"P");
  IView* views[] = {view.Get()};
  auto body = drawing.AddBody(part.Get(), {}, views);
  qdwgen::Material material;
  material.diffuse = 0.5f;
  qdwgen::Style style;
  style.attributes = qdwgen::AsAttributes(drawing.MakeFaceAttributes(0x000000FF, material));
  auto face = drawing.AddFace(body.Get(), style);
  std::vector<Vertex> strip;
  for (int i = 0; i < 5; ++i) strip.push_back({{double(i), double(i % 2), 0}, {0, 0, double(i)}});
  drawing.AddStrip(face.Get(), strip);
  Record();
  EXPECT_EQ(
      g.With("SetColor faces"),
      std::vector<std::string>{"SetColor faces = (diffuse = (r=0.500000 g=0.000000 b=0.000000))"});
  EXPECT_EQ(g.With("ComputeOptimizedShell"),
            std::vector<std::string>{"ComputeOptimizedShell 9 (3 0 1 2 3 3 4 5 3 6 7 8) "
                                     "tolerance = 2% fru,normal tolerance = 0.01 deg"});
  // Triangles (0, 1, 2), (3, 2, 1), (2, 3, 4): the normals follow the vertices.
  EXPECT_EQ(g.With("MSetVertexNormals"),
            std::vector<std::string>{
                "MSetVertexNormals 0 9 (0 0 0 0 0 1 0 0 2 0 0 3 0 0 2 0 0 1 0 0 2 0 0 3 0 0 4)"});
}

TEST_F(SceneTest, AssemblyOfTwoPartsAndNewBodyGroups) {
  auto sheet = drawing.AddSheet(u"A");
  auto view = drawing.AddView(sheet.Get(), {});
  auto assembly = drawing.Factory().Make<IAssembly>(CLSID_Assembly);
  assembly->SetTransform(qdwgen::Identity());
  IView* views[] = {view.Get()};
  for (int i = 0; i < 2; ++i) {
    auto part = drawing.Factory().Make<IPart>(CLSID_Part);
    part->SetTransform(qdwgen::Translation(i, 0));
    AddBody(part.Get(), views);
    assembly->AddModel(part.Get());
  }
  view->SetModel(assembly.Get());
  // An assembly that holds itself is drawn without end otherwise.
  assembly->AddModel(assembly.Get());
  Record();
  EXPECT_EQ(g.With("KOpenSegment body"),
            (std::vector<std::string>{"KOpenSegment body0/body0sub0 -> 6",
                                      "KOpenSegment body1/body1sub0 -> 8"}));
  EXPECT_EQ(g.With("OpenSegment AssemPart"),
            (std::vector<std::string>{"OpenSegment AssemPart0", "OpenSegment AssemPart1",
                                      "OpenSegment AssemPart2"}));
  EXPECT_EQ(g.With("IncludeSegmentByKey").size(), 2u);
  Unlink({assembly.Get()});
}

}  // namespace
}  // namespace scene
