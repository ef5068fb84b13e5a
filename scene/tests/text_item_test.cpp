// Text items of the object model read into what the text code draws.
#include <gtest/gtest.h>

#include <numbers>

#include "host/graphics/dump.h"
#include "host/graphics/graphics.h"
#include "model/testing/model_testing.h"
#include "primitive_renderer.h"
#include "scene/scene_builder.h"
#include "scene/text.h"

namespace scene {
namespace {

using model::testing::Make;
using model::testing::ScopedModule;

class TextItems : public ::testing::Test {
 protected:
  // A fixture member is built before the test body runs and destroyed after it, so it outlives
  // every object the body holds in a local.
  ScopedModule module_;
};

TEST_F(TextItems, GettersGiveTheStyleOfTheText) {
  auto text = Make<IText>(CLSID_Text);
  ASSERT_TRUE(text);
  // The UTF-16 letter U+00D8 must come back as the two UTF-8 bytes C3 98, while the <MOD-PM> code
  // passes through reading unexpanded.
  text->Init(Vector2D{3.5, -2}, u"\u00d8 12 <MOD-PM>");
  text->SetHeight(2.5);
  text->SetWidth(7);
  text->SetDirection(std::numbers::pi / 2);
  text->SetLineSpacing(1.5);
  text->SetTextJustification(eCenterJustified);
  auto attributes = Make<ITextAttributes>(CLSID_TextAttributes);
  attributes->SetFontName(u"romans.shx");
  attributes->SetFontIsUnderlined(1);
  text->SetAttributes(attributes.Get());

  TextItem item;
  ASSERT_TRUE(ReadTextItem(text.Get(), &item));
  EXPECT_EQ(item.text, "\xC3\x98 12 <MOD-PM>");
  EXPECT_FLOAT_EQ(item.location[0], 3.5f);
  EXPECT_FLOAT_EQ(item.location[1], -2.f);
  const TextStyle& s = item.style;
  EXPECT_TRUE(s.hasSize);
  EXPECT_FLOAT_EQ(s.size, 2.5f);
  EXPECT_TRUE(s.hasDirection);
  EXPECT_FLOAT_EQ(s.direction, std::numbers::pi_v<float> / 2);
  EXPECT_EQ(s.fontName, "romans.shx");
  // Set even though the font name ends in .shx: reading keeps the name as given and does not clear
  // the flag for it.
  EXPECT_TRUE(s.gdiFont);
  EXPECT_TRUE(s.underlined);
  EXPECT_EQ(s.alignment, "v*");
  EXPECT_FLOAT_EQ(s.lineSpacing, 1.5f);
  EXPECT_FLOAT_EQ(s.width, 7.f);
  EXPECT_FALSE(s.hasColor);  // the renderer resolves it
  EXPECT_TRUE(s.visible);
  EXPECT_FALSE(s.baselineAnchor);
}

TEST_F(TextItems, JustificationAndMissingAttributes) {
  struct Case {
    ETextJustification justification;
    const char* alignment;
  } cases[] = {{eLeftJustified, "v<"},
               {eCenterJustified, "v*"},
               {eRightJustified, "v>"},
               {static_cast<ETextJustification>(77), "v<"}};
  // The value 77 matches none of the three named justifications and must read as left, "v<". Init
  // and SetDirection are not called here, so the items are also read with their defaults.
  for (const Case& c : cases) {
    auto text = Make<IText>(CLSID_Text);
    text->SetTextJustification(c.justification);
    // Plain attributes are no text attributes: no font name, not underlined.
    text->SetAttributes(Make<IAttributes>(CLSID_Attributes).Get());
    TextItem item;
    // A failed read ends the test here, because the checks below would otherwise look at an item
    // that was not filled.
    ASSERT_TRUE(ReadTextItem(text.Get(), &item));
    EXPECT_EQ(item.style.alignment, c.alignment) << c.justification;
    EXPECT_EQ(item.style.fontName, "");
    EXPECT_FALSE(item.style.underlined);
    EXPECT_FALSE(item.style.hasDirection);
  }
}

// Through the build's renderer on the host tree: the item's colour, the reference origin, the
// key of the drawn style segment, and a missing item ending the build.
TEST_F(TextItems, DrawnWithTheRenderersColourAndOrigin) {
  qdw::host::SegmentTree tree;
  qdw::host::Graphics g(tree);
  TextEngine engine;
  auto text = Make<IText>(CLSID_Text);
  text->Init(Vector2D{10, 20}, u"Note");
  text->SetHeight(2);
  auto attributes = Make<ITextAttributes>(CLSID_TextAttributes);
  // Red is the low byte of the colour value, which is why the dump is expected to say text=red.
  attributes->SetColor(0x000000FF);
  attributes->SetFontName(u"RomanS");
  text->SetAttributes(attributes.Get());
  text->SetGeometryAttributeLocation(eGeometryColor, eEntity);

  g.OpenSegment("/doc");
  host_api::HKey key = 0;
  {
    // The inner block destroys the renderer while /doc is still open; key is declared outside it
    // because it is used afterwards.
    PrimitiveRenderer renderer(g, &engine);
    const float origin[3] = {4, 5, 0};
    renderer.SetReferenceOrigin(origin);
    key = DrawText(g, renderer, text.Get());
    try {
      // ADD_FAILURE is reached only if the null item does not throw.
      DrawText(g, renderer, nullptr);
      ADD_FAILURE() << "no BuildError";
    } catch (const BuildError& e) {
      EXPECT_EQ(e.hr, E_POINTER);
    }
  }
  g.CloseSegment();
  ASSERT_NE(key, 0);
  char path[4096];
  // Turning the key back into a path limits the dump to that one segment, so both finds below also
  // prove that the returned key names the segment holding the colour and the text.
  g.ShowSegment(key, path, sizeof path);
  const std::string dump = qdw::host::DumpTree(tree, path, qdw::host::DumpOptions{});
  EXPECT_NE(dump.find("color: text=red"), std::string::npos) << dump;
  // The reference origin is subtracted from the location: 10 - 4 = 6 and 20 - 5 = 15.
  EXPECT_NE(dump.find("text (6 15 0) \"Note\""), std::string::npos) << dump;
  EXPECT_EQ(g.ErrorCount(), 0) << g.LastError();
}

}  // namespace
}  // namespace scene
