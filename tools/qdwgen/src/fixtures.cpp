/*
 * Fills a caller's DrawingBuilder with small, fixed drawings. Each function builds from the top
 * down, sheet before view before geometry, because a child is added through a pointer to its
 * parent. The last two functions add the same objects again instead of making new ones, so a few
 * objects stand for a much larger drawing once each entry is followed.
 */
#include "tools/qdwgen/fixtures.h"

namespace qdwgen {

ComPtr<IHyperLink> BuildTwoSheets(DrawingBuilder& builder) {
  // Strip order, not a walk round the edge: the first three corners make one triangle and the last
  // three the other, together covering the unit square.
  static const Vertex kSquare[] = {
      {{0, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}}, {{1, 1, 0}, {0, 0, 1}}};
  auto sheet0 = builder.AddSheet(u"Sheet A");
  auto sheet1 = builder.AddSheet(u"Sheet B");
  auto view = builder.AddView(sheet0.Get(), {u"Front", eFrontView, {0, 0, 0}, 1.0});
  auto part = builder.AddPart(view.Get(), u"Part");
  IView* views[] = {view.Get()};
  auto body = builder.AddBody(part.Get(), {}, views);
  Style faceStyle;
  faceStyle.attributes = AsAttributes(builder.MakeFaceAttributes(0x000000FF));
  auto face = builder.AddFace(body.Get(), faceStyle);
  builder.AddStrip(face.Get(), kSquare);
  // The hyperlink links to its own geometry: the content it draws is what a viewer jumps to.
  auto link = builder.AddHyperLink(view.Get(), {}, view.Get(), view.Get());
  // Set in a second step because the link must exist before it can be its own target.
  link->SetLinkedGeometry(link.Get());
  builder.AddLine(link.Get(), {}, {0, 0}, {5, 5});
  Style red;
  red.attributes = AsAttributes(builder.MakeCurveAttributes(0x000000FF, 2));
  builder.AddLine(view.Get(), red, {0, 0}, {100, 50});
  builder.AddView(sheet1.Get(), {u"Border", eBorderView});
  builder.Document()->SetActiveSheet(sheet1.Get());
  return link;
}

void BuildDarkScreen(DrawingBuilder& builder) {
  constexpr ULONG kWhite = 0x00FFFFFF;
  Check(builder.Document()->SetBackgroundColor(0x00000000), "setting the background");
  auto sheet = builder.AddSheet(u"Dark");
  auto border = builder.AddView(sheet.Get(), {u"Border", eBorderView});
  Style white;
  white.attributes = AsAttributes(builder.MakeCurveAttributes(kWhite, 2));
  // The first corner is repeated at the end to close the outline.
  const Vector2D corners[] = {{0, 0}, {297, 0}, {297, 210}, {0, 210}, {0, 0}};
  builder.AddPolyline(border.Get(), white, corners);
  auto view = builder.AddView(sheet.Get(), {u"Front", eFrontView});
  // Lines start at y = 20 for i = 0 and y = 160 for i = 7, each rising by 10.
  for (int i = 0; i < 8; ++i)
    builder.AddLine(view.Get(), white, {20, 20 + 20.0 * i}, {277, 30 + 20.0 * i});
  builder.AddCircle(view.Get(), white, {148, 105}, 60);
  Style whiteText;
  whiteText.attributes = AsAttributes(builder.MakeTextAttributes(kWhite, u"Arial"));
  builder.AddText(view.Get(), whiteText, {{30, 190}, u"WHITE ON BLACK", 8});
  Style red;
  red.attributes = AsAttributes(builder.MakeCurveAttributes(0x000000FF, 2));
  builder.AddLine(view.Get(), red, {20, 10}, {277, 10});
}

void BuildNestedReferences(DrawingBuilder& builder, int fanOut) {
  auto sheet = builder.AddSheet(u"Nested");
  auto view = builder.AddView(sheet.Get(), {u"Front", eFrontView});
  auto lines = builder.Factory().Make<IGeoBlock>(CLSID_GeoBlock);
  auto line = builder.AddLine(lines.Get(), {}, {0, 0}, {1, 1});
  auto references = builder.Factory().Make<IGeoBlock>(CLSID_GeoBlock);
  // The two shifts add up: the line's start (0, 0) lands at (1, 1) in the view.
  auto inner = builder.AddReference(references.Get(), lines.Get(), Translation(1, 0));
  auto outer = builder.AddReference(view.Get(), references.Get(), Translation(0, 1));
  // Starts at 1 because the calls above made the first entry at each level. Entries multiply
  // across three levels: a fanOut of 10 takes 27 more AddItem calls and yields 10 * 10 * 10 = 1000
  // lines. Values below 2 add nothing.
  for (int i = 1; i < fanOut; ++i) {
    Check(lines->AddItem(line.Get()), "repeating a line");
    Check(references->AddItem(inner.Get()), "repeating a reference");
    Check(view->AddItem(outer.Get()), "repeating a reference");
  }
}

void BuildRepeatedSheets(DrawingBuilder& builder, int count) {
  auto sheet = builder.AddSheet(u"Repeated");
  auto view = builder.AddView(sheet.Get(), {u"Front", eFrontView});
  auto line = builder.AddLine(view.Get(), {}, {0, 0}, {1, 1});
  // The repeated sheet shares one view, so growth is quadratic: a count of 100 gives 100 * 100 =
  // 10000 lines.
  for (int i = 1; i < count; ++i) {
    Check(builder.Document()->AddSheet(sheet.Get()), "repeating a sheet");
    Check(view->AddItem(line.Get()), "repeating a line");
  }
}

}  // namespace qdwgen
