/*
 * Builds a small two-sheet drawing for tests, top down through DrawingBuilder, and leaves its
 * hyperlink pointing at itself, which is why the link is returned.
 */
#include "tools/qdwgen/fixtures.h"

namespace qdwgen {

ComPtr<IHyperLink> BuildTwoSheets(DrawingBuilder& builder) {
  // Strip order, not outline order: triangles 0-1-2 and 1-2-3 meet along the diagonal and fill the
  // square.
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
  // The link must exist before it can be its own target, so AddHyperLink was given the view first.
  link->SetLinkedGeometry(link.Get());
  builder.AddLine(link.Get(), {}, {0, 0}, {5, 5});
  Style red;
  red.attributes = AsAttributes(builder.MakeCurveAttributes(0x000000FF, 2));
  builder.AddLine(view.Get(), red, {0, 0}, {100, 50});
  builder.AddView(sheet1.Get(), {u"Border", eBorderView});
  builder.Document()->SetActiveSheet(sheet1.Get());
  return link;
}

}  // namespace qdwgen
