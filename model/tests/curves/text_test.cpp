// Behaviour of Text: its setters, the text box, its bounding polygon and the attributes it
// takes from a block.
#include "curves/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "model/testing/curves_testing.h"

namespace model::testing {
namespace {

class TextTest : public ::testing::Test {
 protected:
  // GoogleTest builds a fresh fixture for each test, so the module exists before the body makes
  // its first object and is destroyed after the body's local pointers have released theirs.
  ScopedModule module_;
};

// Uses EXPECT rather than ASSERT because ASSERT needs a void function. After a failed call the
// test goes on with whatever is in the rect, which starts as zeros.
Rect BoundingRect(IText* text) {
  Rect rect{};
  EXPECT_EQ(text->GetBoundingRect(&rect), S_OK);
  return rect;
}

TEST_F(TextTest, NewTextAndItsSetters) {
  auto text = Make<IText>(CLSID_Text);
  ETextJustification justification{};
  LPWSTR chars = nullptr;
  ASSERT_EQ(text->GetTextJustification(&justification), S_OK);
  EXPECT_EQ(justification, eLeftJustified);
  ASSERT_EQ(text->GetText(&chars), S_OK);
  EXPECT_EQ(std::u16string(chars), u"");
  platform::CoTaskMemFree(chars);
  Rect rect = BoundingRect(text.Get());
  // Without attributes the box is the location padded by 1e-10 on each side, here around the
  // origin.
  EXPECT_EQ(rect.leftTopNear.x, -1e-10);
  EXPECT_EQ(rect.rightBottomFar.y, 1e-10);

  // Only SetHeight keeps the bounding box at least as high as the text.
  text->SetHeight(5);
  // The cast is valid only because CLSID_Text creates a model::Text. impl borrows the object,
  // which text keeps alive.
  auto* impl = static_cast<model::Text*>(text.Get());
  EXPECT_EQ(impl->BoundingBoxHeight(), 5);
  text->SetBoundingBoxHeight(2);
  EXPECT_EQ(impl->BoundingBoxHeight(), 2);
  double height = 0;
  text->GetHeight(&height);
  EXPECT_EQ(height, 5);
  // The box height is raised when too small but not lowered to fit: it is 2 here, already above
  // the new height of 1, so it stays 2.
  text->SetHeight(1);
  EXPECT_EQ(impl->BoundingBoxHeight(), 2);

  // Init sets location and text and nothing else; the caller keeps its string.
  std::u16string source = u"first";
  text->SetText(source.data());
  // Changing the caller's buffer after SetText shows that the text made a copy.
  source[0] = u'F';
  text->GetText(&chars);
  EXPECT_EQ(std::u16string(chars), u"first");
  platform::CoTaskMemFree(chars);
  text->Init({3, 4}, u"second");
  text->GetText(&chars);
  EXPECT_EQ(std::u16string(chars), u"second");
  platform::CoTaskMemFree(chars);
  text->Init({3, 4}, nullptr);  // no string is the empty one
  text->GetText(&chars);
  EXPECT_EQ(std::u16string(chars), u"");
  platform::CoTaskMemFree(chars);
  // The height is still the 1 set before both Init calls.
  text->GetHeight(&height);
  EXPECT_EQ(height, 1);
  Vector2D location{};
  text->Translate({1, -1});
  text->GetLocation(&location);
  EXPECT_EQ(location.x, 4);
  EXPECT_EQ(location.y, 3);

  // The braced list makes every call before the loop starts, so a failure gives the wrong code but
  // not the method that returned it.
  for (HRESULT hr :
       {text->GetText(nullptr), text->GetWidth(nullptr), text->GetHeight(nullptr),
        text->GetDirection(nullptr), text->GetLineSpacing(nullptr), text->GetLocation(nullptr),
        text->GetTextJustification(nullptr), text->GetBoundingRect(nullptr),
        text->GetBoundingPolygon(nullptr), text->IsDegenerate(nullptr)})
    EXPECT_EQ(hr, E_POINTER);
}

TEST_F(TextTest, TextBoxes) {
  struct Case {
    std::string name;
    CLSID attributes;  // GUID_NULL: none
    Vector2D location;
    double width, height, boxHeight, direction;
    // leftTopNear holds the smaller x and y, rightBottomFar the larger.
    Rect expected;
    // Zero demands exact equality. The turned boxes need some slack because pi is rounded, so its
    // sine and cosine are not exact either.
    double tolerance;
  };
  // clang-format off
  const Case cases[] = {
      {"upright", CLSID_TextAttributes, {10, 20}, 4, 2, 3, 0, {{10, 19, 0}, {14, 22, 0}}, 0},
      {"quarter turn", CLSID_TextAttributes, {10, 20}, 4, 2, 3, std::numbers::pi / 2, {{8, 20, 0}, {11, 24, 0}}, 1e-14},
      {"half turn", CLSID_TextAttributes, {0, 0}, 4, 2, 3, std::numbers::pi, {{-4, -2, 0}, {0, 1, 0}}, 1e-14},
      {"box below the height", CLSID_TextAttributes, {0, 0}, 4, 2, 1, 0, {{0, 1, 0}, {4, 2, 0}}, 0},
      {"empty box", CLSID_TextAttributes, {10, 20}, 0, 0, 0, 0.7, {{0, 0, 0}, {0, 0, 0}}, 0},
      // Zero width: both corner pairs span a line; their union is still the box's side.
      {"zero width", CLSID_TextAttributes, {1, 1}, 0, 2, 2, 0, {{1, 1, 0}, {1, 3, 0}}, 0},
      {"plain attributes", CLSID_Attributes, {10, 20}, 4, 2, 3, 0, {{10 - 1e-10, 20 - 1e-10, 0}, {10 + 1e-10, 20 + 1e-10, 0}}, 0},
      {"no attributes", GUID_NULL, {10, 20}, 4, 2, 3, 0, {{10 - 1e-10, 20 - 1e-10, 0}, {10 + 1e-10, 20 + 1e-10, 0}}, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Before rotation the box spans x from 0 to width and y from height - boxHeight to height,
    // relative to the location. Upright gives y from 2 - 3 = -1 to 2, hence 19 to 22. A quarter
    // turn maps (x, y) to (-y, x), hence x from 8 to 11 and y from 20 to 24.
    SCOPED_TRACE(c.name);
    auto text = Make<IText>(CLSID_Text);
    if (c.attributes != GUID_NULL) text->SetAttributes(Make<IAttributes>(c.attributes).Get());
    text->SetLocation(c.location);
    text->SetWidth(c.width);
    text->SetHeight(c.height);
    // Must follow SetHeight, which would raise a smaller box height: in "box below the height" the
    // 1 would become 2 and the lower edge would move from y = 1 to 0.
    text->SetBoundingBoxHeight(c.boxHeight);
    text->SetDirection(c.direction);
    Rect rect = BoundingRect(text.Get());
    EXPECT_NEAR(rect.leftTopNear.x, c.expected.leftTopNear.x, c.tolerance);
    EXPECT_NEAR(rect.leftTopNear.y, c.expected.leftTopNear.y, c.tolerance);
    EXPECT_NEAR(rect.rightBottomFar.x, c.expected.rightBottomFar.x, c.tolerance);
    EXPECT_NEAR(rect.rightBottomFar.y, c.expected.rightBottomFar.y, c.tolerance);
    EXPECT_EQ(rect.leftTopNear.z, 0);
    EXPECT_EQ(rect.rightBottomFar.z, 0);
  }
}

TEST_F(TextTest, BoundingPolygonIsTheAxisAlignedBox) {
  auto text = Make<IText>(CLSID_Text);
  text->SetAttributes(Make<IAttributes>(CLSID_TextAttributes).Get());
  text->Init({0, 0}, u"rotated");
  text->SetWidth(4);
  text->SetHeight(2);
  // At 45 degrees the corners of the turned text differ from those of its axis-aligned box, so the
  // test can tell which of them the polygon holds.
  text->SetDirection(std::numbers::pi / 4);
  Rect rect = BoundingRect(text.Get());
  ComPtr<IBoundingPolygon> polygon;
  ASSERT_EQ(text->GetBoundingPolygon(polygon.Put()), S_OK);
  int size = 0;
  polygon->GetSize(&size);
  ASSERT_EQ(size, 4);
  // The order counts: from largest x and smallest y, counter-clockwise when y points up.
  const Vector2D corners[] = {{rect.rightBottomFar.x, rect.leftTopNear.y},
                              {rect.rightBottomFar.x, rect.rightBottomFar.y},
                              {rect.leftTopNear.x, rect.rightBottomFar.y},
                              {rect.leftTopNear.x, rect.leftTopNear.y}};
  for (int i = 0; i < 4; ++i) {
    Vector2D p{};
    polygon->GetPoint(i, &p);
    EXPECT_EQ(p.x, corners[i].x) << i;
    EXPECT_EQ(p.y, corners[i].y) << i;
  }
}

TEST_F(TextTest, UpdateFromGeoBlock) {
  auto text = Make<IGeometry>(CLSID_Text);
  EXPECT_EQ(text->UpdateFromGeoBlock(nullptr), E_POINTER);
  // An object that is not a block gets the same answer as null.
  EXPECT_EQ(text->UpdateFromGeoBlock(Make<IUnknown>(CLSID_Layer).Get()), E_POINTER);
  auto own = Make<IAttributes>(CLSID_TextAttributes);
  text->SetAttributes(own.Get());
  // With attributes of its own the text needs nothing from a block, so even null succeeds.
  EXPECT_EQ(text->UpdateFromGeoBlock(nullptr), S_OK);

  auto block = TryMake<IGeoBlock>(CLSID_GeoBlock);
  // The skip leaves the test here, after the checks that need no block.
  if (!block) GTEST_SKIP() << "GeoBlock is not creatable yet";
  auto blockAttributes = Make<IAttributes>(CLSID_TextAttributes);
  block->SetAttributes(blockAttributes.Get());
  auto bare = Make<IGeometry>(CLSID_Text);
  ASSERT_EQ(bare->UpdateFromGeoBlock(block.Get()), S_OK);
  ComPtr<IAttributes> taken;
  bare->GetAttributes(taken.Put());
  // Comparing pointers shows that the text shares the block's attributes object instead of cloning
  // it.
  EXPECT_EQ(taken.Get(), blockAttributes.Get());
  ASSERT_EQ(text->UpdateFromGeoBlock(block.Get()), S_OK);
  text->GetAttributes(taken.Put());
  EXPECT_EQ(taken.Get(), own.Get());
  block->SetAttributes(nullptr);
}

}  // namespace
}  // namespace model::testing
