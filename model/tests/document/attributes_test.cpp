// Layers, line styles and the four attribute sets: defaults, accessors, records byte for
// byte, round trips, Clone, and records that fail part-way.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "format/enumerator.h"
#include "model/testing/failing_file.h"
#include "model/testing/model_testing.h"
#include "platform/com_runtime.h"

namespace model::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads one length per call until the enumerator returns something other than S_OK. An error
// therefore looks like the end and gives a shorter list, which the callers' comparisons then
// catch.
std::vector<double> Lengths(ILineStyle* style) {
  ComPtr<IEnumDouble> e;
  EXPECT_EQ(style->EnumSegmentLengths(e.Put()), S_OK);
  std::vector<double> out;
  double v;
  ULONG n;
  while (e->RemoteNext(1, &v, &n) == S_OK) out.push_back(v);
  return out;
}

// SetSegmentLengths appends, so starting from a new, empty style is what makes the given lengths
// the whole list.
ComPtr<ILineStyle> MakeLineStyle(std::vector<double> lengths) {
  auto style = Make<ILineStyle>(CLSID_LineStyle);
  ComPtr<IEnumDouble> e;
  format::Enumerator<IEnumDouble>::Make(&lengths, nullptr, e.Put());
  EXPECT_EQ(style->SetSegmentLengths(e.Get()), S_OK);
  return style;
}

class AttributesTest : public ::testing::Test {
  ScopedModule module_;
};

TEST_F(AttributesTest, NewLayerHasTheDocumentedDefaults) {
  auto layer = Make<ILayer>(CLSID_Layer);
  LPWSTR name = nullptr;
  ASSERT_EQ(layer->GetLayerName(&name), S_OK);
  EXPECT_EQ(TakeString(name), u"");
  // The start values differ from the expected defaults, so a getter that returns without writing
  // its result fails the checks below.
  LONG visible = -1, locked = -1, frozen = -1, width = -1;
  ULONG color = 1;
  layer->GetVisibility(&visible);
  layer->GetLocked(&locked);
  layer->GetFrozen(&frozen);
  layer->GetLineWidth(&width);
  layer->GetColor(&color);
  EXPECT_EQ(visible, 1);
  EXPECT_EQ(locked, 0);
  EXPECT_EQ(frozen, 0);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(color, 0u);
  ComPtr<ILineStyle> style;
  // Having no line style is not an error: the call succeeds and hands back a null pointer.
  EXPECT_EQ(layer->GetLineStyle(style.Put()), S_OK);
  EXPECT_FALSE(style);

  auto curve = Make<ICurveAttributes>(CLSID_CurveAttributes);
  double scale = 0;
  curve->GetLineStyleScale(&scale);
  EXPECT_EQ(scale, 1.0);
}

TEST_F(AttributesTest, NullOutPointersAreRefused) {
  auto layer = Make<ILayer>(CLSID_Layer);
  auto style = Make<ILineStyle>(CLSID_LineStyle);
  auto curve = Make<ICurveAttributes>(CLSID_CurveAttributes);
  auto text = Make<ITextAttributes>(CLSID_TextAttributes);
  auto face = Make<IFaceAttributes>(CLSID_FaceAttributes);
  // Each call is wrapped in a lambda so that it runs in the loop next to its name, and a failure
  // says which method it was. The lambdas capture the pointers by reference, which holds because
  // they are called before this scope ends. The "Layer::" prefix separates methods that the curve
  // attributes have under the same name.
  const std::vector<std::pair<const char*, std::function<HRESULT()>>> cases = {
      {"GetLayerName", [&] { return layer->GetLayerName(nullptr); }},
      {"GetVisibility", [&] { return layer->GetVisibility(nullptr); }},
      {"GetLocked", [&] { return layer->GetLocked(nullptr); }},
      {"GetFrozen", [&] { return layer->GetFrozen(nullptr); }},
      {"Layer::GetColor", [&] { return layer->GetColor(nullptr); }},
      {"Layer::GetLineStyle", [&] { return layer->GetLineStyle(nullptr); }},
      {"Layer::GetLineWidth", [&] { return layer->GetLineWidth(nullptr); }},
      {"EnumSegmentLengths", [&] { return style->EnumSegmentLengths(nullptr); }},
      {"GetNumSegments", [&] { return style->GetNumSegments(nullptr); }},
      {"SetSegmentLengths", [&] { return style->SetSegmentLengths(nullptr); }},
      {"GetColor", [&] { return curve->GetColor(nullptr); }},
      {"Clone", [&] { return curve->Clone(nullptr); }},
      {"GetLineStyle", [&] { return curve->GetLineStyle(nullptr); }},
      {"GetLineWidth", [&] { return curve->GetLineWidth(nullptr); }},
      {"GetLineStyleScale", [&] { return curve->GetLineStyleScale(nullptr); }},
      {"GetFontName", [&] { return text->GetFontName(nullptr); }},
      {"GetFontStyle", [&] { return text->GetFontStyle(nullptr); }},
      {"GetFontIsUnderlined", [&] { return text->GetFontIsUnderlined(nullptr); }},
      {"GetAmbient", [&] { return face->GetAmbient(nullptr); }},
      {"GetDiffuse", [&] { return face->GetDiffuse(nullptr); }},
      {"GetSpecular", [&] { return face->GetSpecular(nullptr); }},
      {"GetShininess", [&] { return face->GetShininess(nullptr); }},
      {"GetTransparency", [&] { return face->GetTransparency(nullptr); }},
      {"GetEmission", [&] { return face->GetEmission(nullptr); }},
  };
  for (const auto& [name, call] : cases) EXPECT_EQ(call(), E_POINTER) << name;
}

TEST_F(AttributesTest, SegmentLengthsAreAppendedBehindTheOnesHeld) {
  auto style = MakeLineStyle({1});
  std::vector<double> more = {5, 2};
  ComPtr<IEnumDouble> e;
  format::Enumerator<IEnumDouble>::Make(&more, nullptr, e.Put());
  ASSERT_EQ(style->SetSegmentLengths(e.Get()), S_OK);
  // New lengths go behind the old ones in the order given, without sorting: {1} followed by {5, 2}
  // is {1, 5, 2}.
  EXPECT_EQ(Lengths(style.Get()), (std::vector<double>{1, 5, 2}));
  int count = 0;
  style->GetNumSegments(&count);
  EXPECT_EQ(count, 3);

  // Its own enumerator ends: the lengths it walks are appended once, not without end.
  ComPtr<IEnumDouble> own;
  style->EnumSegmentLengths(own.Put());
  ASSERT_EQ(style->SetSegmentLengths(own.Get()), S_OK);
  // Three lengths become six, so repeated values are kept as well.
  EXPECT_EQ(Lengths(style.Get()), (std::vector<double>{1, 5, 2, 1, 5, 2}));
}

// Records byte for byte, as the format lays them out.
TEST_F(AttributesTest, RecordsHaveTheStoredLayout) {
  auto text = Make<ITextAttributes>(CLSID_TextAttributes);
  text->SetColor(0x00FF8040);
  text->SetFontName(u"Ab");
  text->SetFontStyle(eBoldItalic);
  // The setter reduces a nonzero value to 1, so 7 reads back as 1 and is stored as 1. The layer's
  // flags, in contrast, keep the number they are given.
  text->SetFontIsUnderlined(7);
  LONG underlined = 0;
  text->GetFontIsUnderlined(&underlined);
  EXPECT_EQ(underlined, 1);
  // Numbers are little-endian, so the colour 0x00FF8040 begins with 0x40. The font name has a
  // four-byte length that counts the terminator, 3 for "Ab", and then two bytes per character.
  // Style and underline take one byte each, which makes 4 + 4 + 6 + 1 + 1 = 16 bytes.
  EXPECT_EQ(RecordBytes(text.Get()),
            (Bytes{0x40, 0x80, 0xFF, 0x00, 3, 0, 0, 0, 'A', 0, 'b', 0, 0, 0, 3, 1}));

  auto layer = Make<ILayer>(CLSID_Layer);
  layer->SetColor(0xFFFFFFFF);  // a colour is unsigned; the record holds its bits
  layer->SetLineWidth(-2);
  // The empty name still has length 1 and a stored terminator. Each flag takes four bytes, and
  // visible is 1 by default. The line width -2 is stored in two's complement as 0xFFFFFFFE, low
  // byte first, and a null line style as four bytes of 0xFF.
  EXPECT_EQ(RecordBytes(layer.Get()),
            (Bytes{1,    0,    0,    0,    0, 0,                    // name ""
                   1,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0,  // visible, locked, frozen
                   0xFF, 0xFF, 0xFF, 0xFF,                          // colour
                   0xFE, 0xFF, 0xFF, 0xFF,                          // line width
                   0xFF, 0xFF, 0xFF, 0xFF}));                       // no line style

  auto attributes = Make<IAttributes>(CLSID_Attributes);
  attributes->SetColor(0x0A0B0C);
  EXPECT_EQ(RecordBytes(attributes.Get()), (Bytes{0x0C, 0x0B, 0x0A, 0}));

  auto curve = Make<ICurveAttributes>(CLSID_CurveAttributes);
  // Colour, line width and the null line style take four bytes each, the scale eight: 20 bytes in
  // all. The double 1.0 has the bits 0x3FF0000000000000, so its two nonzero bytes come last.
  EXPECT_EQ(RecordBytes(curve.Get()),
            (Bytes{0, 0, 0, 0, 0, 0, 0,    0,   0xFF, 0xFF, 0xFF, 0xFF,  //
                   0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));                      // scale 1.0

  auto face = Make<IFaceAttributes>(CLSID_FaceAttributes);
  face->Init(1, 0, 0, 0, 0, -2);
  // The colour is followed by six four-byte floats in the order of Init's arguments. The first, 1,
  // is 0x3F800000 and the last, -2, is 0xC0000000; the negative value is stored as given, not
  // clamped.
  EXPECT_EQ(RecordBytes(face.Get()),
            (Bytes{0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0,   0, 0, 0, 0,  //
                   0, 0, 0, 0, 0, 0, 0,    0,    0, 0, 0, 0xC0}));

  auto style = MakeLineStyle({0.5});
  // A four-byte count comes before the lengths, which are doubles: 0.5 has the bits
  // 0x3FE0000000000000.
  EXPECT_EQ(RecordBytes(style.Get()), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}));
}

TEST_F(AttributesTest, LayerRoundTripsFieldForField) {
  auto layer = Make<ILayer>(CLSID_Layer);
  // The values set here differ from a new layer's defaults, so a field that is not saved or not
  // loaded shows up as its default.
  layer->SetLayerName(u"Hidden lines");
  layer->SetVisibility(0);
  layer->SetLocked(5);  // flags are stored as given
  layer->SetFrozen(1);
  // The top bit is set, so losing the high byte on the way through the file would show.
  layer->SetColor(0x80FF0000);
  layer->SetLineWidth(3);
  layer->SetLineStyle(MakeLineStyle({2.5, 1.25}).Get());

  auto read = RoundTrip<ILayer>(layer.Get());
  ASSERT_TRUE(read);
  LPWSTR name = nullptr;
  read->GetLayerName(&name);
  EXPECT_EQ(TakeString(name), u"Hidden lines");
  LONG visible = -1, locked = -1, frozen = -1, width = -1;
  ULONG color = 0;
  read->GetVisibility(&visible);
  read->GetLocked(&locked);
  read->GetFrozen(&frozen);
  read->GetLineWidth(&width);
  read->GetColor(&color);
  EXPECT_EQ(visible, 0);
  EXPECT_EQ(locked, 5);
  EXPECT_EQ(frozen, 1);
  EXPECT_EQ(width, 3);
  EXPECT_EQ(color, 0x80FF0000u);
  ComPtr<ILineStyle> style;
  read->GetLineStyle(style.Put());
  // The pointer must be checked before Lengths, which calls through it.
  ASSERT_TRUE(style);
  EXPECT_EQ(Lengths(style.Get()), (std::vector<double>{2.5, 1.25}));

  // A null line-style reference reads into a layer without line style.
  read->SetLineStyle(nullptr);
  // Saves the object that was itself loaded, so a layer read from a file is shown to be writable
  // again.
  auto again = RoundTrip<ILayer>(read.Get());
  ASSERT_TRUE(again);
  // style still holds the line style from the first round trip, so finding it empty afterwards
  // proves that the getter wrote null.
  again->GetLineStyle(style.Put());
  EXPECT_FALSE(style);
}

TEST_F(AttributesTest, AttributeSetsRoundTripFieldForField) {
  auto style = MakeLineStyle({4});
  auto curve = Make<ICurveAttributes>(CLSID_CurveAttributes);
  curve->SetColor(0x123456);
  curve->SetLineWidth(7);
  curve->SetLineStyle(style.Get());
  // 0.1 has no exact binary form, so passing through a float would turn it into about 0.1000000015
  // and fail the exact comparison below.
  curve->SetLineStyleScale(0.1);
  auto curveRead = RoundTrip<ICurveAttributes>(curve.Get());
  ASSERT_TRUE(curveRead);
  ULONG color = 0;
  LONG width = 0;
  double scale = 0;
  ComPtr<ILineStyle> styleRead;
  curveRead->GetColor(&color);
  curveRead->GetLineWidth(&width);
  curveRead->GetLineStyleScale(&scale);
  curveRead->GetLineStyle(styleRead.Put());
  EXPECT_EQ(color, 0x123456u);
  EXPECT_EQ(width, 7);
  EXPECT_EQ(scale, 0.1);  // float64 keeps the double
  ASSERT_TRUE(styleRead);
  EXPECT_EQ(Lengths(styleRead.Get()), std::vector<double>{4});

  auto text = Make<ITextAttributes>(CLSID_TextAttributes);
  text->SetColor(0xFF);
  text->SetFontName(u"romans.shx");
  text->SetFontStyle(eItalic);
  text->SetFontIsUnderlined(1);
  auto textRead = RoundTrip<ITextAttributes>(text.Get());
  ASSERT_TRUE(textRead);
  LPWSTR font = nullptr;
  EFontStyle fontStyle = eRegular;
  LONG underlined = 0;
  textRead->GetColor(&color);
  textRead->GetFontName(&font);
  textRead->GetFontStyle(&fontStyle);
  textRead->GetFontIsUnderlined(&underlined);
  EXPECT_EQ(color, 0xFFu);
  EXPECT_EQ(TakeString(font), u"romans.shx");
  EXPECT_EQ(fontStyle, eItalic);
  EXPECT_EQ(underlined, 1);

  // Face values are single precision: 0.3 comes back as the nearest float.
  auto face = Make<IFaceAttributes>(CLSID_FaceAttributes);
  face->SetColor(0x00C0FFEE);
  // The six values are all different, so two fields swapped between writing and reading would be
  // noticed.
  face->Init(0.3f, 0.5f, 0.25f, 10.0f, 0.75f, 0.125f);
  auto faceRead = RoundTrip<IFaceAttributes>(face.Get());
  ASSERT_TRUE(faceRead);
  float values[6] = {};
  faceRead->GetColor(&color);
  faceRead->GetAmbient(&values[0]);
  faceRead->GetDiffuse(&values[1]);
  faceRead->GetSpecular(&values[2]);
  faceRead->GetShininess(&values[3]);
  faceRead->GetTransparency(&values[4]);
  faceRead->GetEmission(&values[5]);
  EXPECT_EQ(color, 0x00C0FFEEu);
  // Widening to double makes the comparison exact: the literal is the full decimal value of the
  // float nearest 0.3. The other five values have exact binary forms and come back unchanged.
  EXPECT_EQ(static_cast<double>(values[0]), 0.300000011920928955078125);
  EXPECT_EQ(values[1], 0.5f);
  EXPECT_EQ(values[2], 0.25f);
  EXPECT_EQ(values[3], 10.0f);
  EXPECT_EQ(values[4], 0.75f);
  EXPECT_EQ(values[5], 0.125f);
}

// A stored font style or underline byte is taken whole, even outside the enumeration.
TEST_F(AttributesTest, TextAttributeBytesAreReadUnchanged) {
  auto text = Make<ITextAttributes>(CLSID_TextAttributes);
  Bytes file = SaveBytes(text.Get());
  // The record starts at offset 24. With an empty font name it has four bytes of colour, four of
  // length and two of terminator, which puts the style at 10 and the underline at 11. The check
  // keeps the two writes below inside the buffer.
  ASSERT_GE(file.size(), 24u + 12);
  file[24 + 10] = 9;  // font style
  file[24 + 11] = 7;  // underlined
  HRESULT hr = E_FAIL;
  auto read = LoadBytes(file, &hr).As<ITextAttributes>();
  ASSERT_EQ(hr, S_OK);
  EFontStyle style = eRegular;
  LONG underlined = 0;
  read->GetFontStyle(&style);
  read->GetFontIsUnderlined(&underlined);
  EXPECT_EQ(style, 9);
  // Loading does not go through the rule of SetFontIsUnderlined, which would have made this 1.
  EXPECT_EQ(underlined, 7);
}

TEST_F(AttributesTest, CloneCopiesMembersIntoANewObjectOfTheSameClass) {
  auto style = MakeLineStyle({1});
  auto curve = Make<ICurveAttributes>(CLSID_CurveAttributes);
  curve->SetColor(0x10);
  curve->SetLineWidth(2);
  curve->SetLineStyleScale(3);
  curve->SetLineStyle(style.Get());
  ComPtr<IAttributes> clone;
  ASSERT_EQ(curve->Clone(clone.Put()), S_OK);
  auto curveClone = clone.As<ICurveAttributes>();
  ASSERT_TRUE(curveClone);
  // Compares object identity, since two interface pointers of different types can differ in value
  // and still belong to one object.
  EXPECT_FALSE(platform::SameObject(clone.Get(), curve.Get()));
  ComPtr<ILineStyle> cloneStyle;
  curveClone->GetLineStyle(cloneStyle.Put());
  EXPECT_EQ(cloneStyle.Get(), style.Get());  // shared, not copied
  LONG width = 0;
  double scale = 0;
  ULONG color = 0;
  curveClone->GetLineWidth(&width);
  curveClone->GetLineStyleScale(&scale);
  curveClone->GetColor(&color);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(scale, 3.0);
  EXPECT_EQ(color, 0x10u);
  // Changing the clone's colour to 0x20 must leave the original at 0x10, which shows that plain
  // values are copied even though the line style is shared.
  curveClone->SetColor(0x20);
  curve->GetColor(&color);
  EXPECT_EQ(color, 0x10u);

  auto text = Make<ITextAttributes>(CLSID_TextAttributes);
  text->SetFontName(u"Arial");
  text->SetFontStyle(eBold);
  text->SetFontIsUnderlined(1);
  ASSERT_EQ(text->Clone(clone.Put()), S_OK);
  auto textClone = clone.As<ITextAttributes>();
  // The clone comes back as IAttributes; that it also offers ITextAttributes shows that Clone kept
  // the class.
  ASSERT_TRUE(textClone);
  LPWSTR font = nullptr;
  EFontStyle fontStyle = eRegular;
  LONG underlined = 0;
  textClone->GetFontName(&font);
  textClone->GetFontStyle(&fontStyle);
  textClone->GetFontIsUnderlined(&underlined);
  EXPECT_EQ(TakeString(font), u"Arial");
  EXPECT_EQ(fontStyle, eBold);
  EXPECT_EQ(underlined, 1);

  auto face = Make<IFaceAttributes>(CLSID_FaceAttributes);
  // Six different values, so the emission of 6 can only have come from the last argument.
  face->Init(1, 2, 3, 4, 5, 6);
  ASSERT_EQ(face->Clone(clone.Put()), S_OK);
  auto faceClone = clone.As<IFaceAttributes>();
  ASSERT_TRUE(faceClone);
  float emission = 0;
  faceClone->GetEmission(&emission);
  EXPECT_EQ(emission, 6.0f);

  // Plain attributes clone to plain attributes, of their own class.
  auto plain = Make<IAttributes>(CLSID_Attributes);
  ASSERT_EQ(plain->Clone(clone.Put()), S_OK);
  // As gives an empty pointer when the object does not offer the interface.
  EXPECT_FALSE(clone.As<ICurveAttributes>());
  CLSID clsid{};
  clone.As<ILodestarSavableObject>()->GetCLSID(&clsid);
  EXPECT_EQ(clsid, CLSID_Attributes);
}

// Each attribute class keeps its own type draw methods; a clone starts with fresh draw state.
int g_textDraws = 0;
// Touches neither argument, which is what allows the test to pass a pointer that is not a real
// draw object.
void QDW_STDCALL CountTextDraw(IDrawableObject*, IDrawObject*) {
  ++g_textDraws;
}

TEST_F(AttributesTest, TypeDrawMethodsBelongToOneClass) {
  auto text = Make<ITextAttributes>(CLSID_TextAttributes);
  auto curve = Make<ICurveAttributes>(CLSID_CurveAttributes);
  auto drawObject = reinterpret_cast<IDrawObject*>(&g_textDraws);  // identity only, never called
  // The counter is global and keeps its value if the test is run again in the same process.
  g_textDraws = 0;
  ASSERT_EQ(text->AddTypeDrawMethod(&CountTextDraw, drawObject), S_OK);
  ComPtr<IAttributes> clone;
  // Set before cloning, so that the -1 found on the clone shows that the index was not copied
  // along.
  text->SetCurrentDrawMethodIndex(5);
  text->Clone(clone.Put());
  int index = 0;
  clone->GetCurrentDrawMethodIndex(&index);
  EXPECT_EQ(index, -1);
  text->SetCurrentDrawMethodIndex(-1);
  clone->Draw(drawObject);
  curve->Draw(drawObject);
  // The method was added through text, yet drawing the clone calls it, because both are of one
  // class. Drawing the curve attributes adds nothing, so the count is 1 and not 2.
  EXPECT_EQ(g_textDraws, 1);
  // The registration belongs to the class and not to text, so releasing the object is no
  // substitute for this call. Removal names the same pair of method and draw object that was
  // added.
  EXPECT_EQ(text->RemoveTypeDrawMethod(&CountTextDraw, drawObject), S_OK);
}

TEST_F(AttributesTest, RecordsCutShortFailAsReadFailures) {
  auto layer = Make<ILayer>(CLSID_Layer);
  layer->SetLayerName(u"L");
  // A line style with lengths gives the file a nested object, so the cuts also fall inside that
  // record and not just inside the layer's own fields.
  layer->SetLineStyle(MakeLineStyle({1, 2}).Get());
  auto curve = Make<ICurveAttributes>(CLSID_CurveAttributes);
  curve->SetLineStyle(MakeLineStyle({3}).Get());
  auto text = Make<ITextAttributes>(CLSID_TextAttributes);
  text->SetFontName(u"Arial");
  auto face = Make<IFaceAttributes>(CLSID_FaceAttributes);
  auto attributes = Make<IAttributes>(CLSID_Attributes);
  // The list holds plain pointers without references; the smart pointers above keep the objects
  // alive during the loop.
  for (IUnknown* object : std::initializer_list<IUnknown*>{layer.Get(), curve.Get(), text.Get(),
                                                           face.Get(), attributes.Get()}) {
    SCOPED_TRACE(::testing::Message() << "object " << object);
    ExpectEveryTruncationFails(object);
  }
}

TEST_F(AttributesTest, NewerVersionsAndForgedCountsAreRefused) {
  for (REFCLSID clsid : {CLSID_Layer, CLSID_LineStyle, CLSID_Attributes, CLSID_CurveAttributes,
                         CLSID_TextAttributes, CLSID_FaceAttributes}) {
    auto object = Make<ILodestarSavableObject>(clsid);
    Bytes file = SaveBytes(object.Get());
    file[22] = 2;  // the class version of the top object
    // Starts as S_OK, so a load that fails without reporting a code does not pass the check below.
    HRESULT hr = S_OK;
    EXPECT_FALSE(LoadBytes(file, &hr));
    EXPECT_EQ(hr, ILodestarSavableObject_E_NEWERVERSION) << platform::FormatGuid(clsid);
  }
  // A line style claiming two billion lengths fails at the end of the file, without
  // reserving room for them first.
  auto style = MakeLineStyle({1});
  Bytes file = SaveBytes(style.Get());
  // The count is the first field of the record. Low byte first, these bytes make 0x7FFFFFFF, or
  // 2147483647 lengths, which would need about 16 GB at eight bytes each, while the file holds a
  // single one.
  file[24] = 0xFF, file[25] = 0xFF, file[26] = 0xFF, file[27] = 0x7F;
  HRESULT hr = S_OK;
  EXPECT_FALSE(LoadBytes(file, &hr));
  EXPECT_EQ(hr, ILodestarFile_E_OPENFAILED);
}

}  // namespace
}  // namespace model::testing
