// Stored records of the curves, the point and text: byte-exact forms, round trips, the four
// versions of Text, and failures of the stream at every byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "model/testing/curves_testing.h"

namespace model::testing {
namespace {

// Pins down the stored form of each class, first as literal bytes, then by round trips, older
// versions, cut-off streams and malformed counts. Expected records are spelled out or built field
// by field with Bytes, independently of the Write under test. RecordBytes gives the bytes an
// object writes, and LoadBytes takes the other way, through a whole file around one record.
// module_ outlasts the objects made in each test body.
class RecordsTest : public ::testing::Test {
 protected:
  ScopedModule module_;
};

TEST_F(RecordsTest, LineRecordIsByteExact) {
  auto line = Make<ILine>(CLSID_Line);
  line->Init({0, 0}, {1, 2});
  // The eight 0xFF bytes stand for the layer and attribute references, both null here. Then come
  // the geometry's location byte 0x01 and the curve's 0x11. The coordinates follow as
  // little-endian 32-bit floats, so 1.0, which is 0x3F800000, appears as 00 00 80 3F.
  const std::vector<std::uint8_t> expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01,
                                              0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40};
  EXPECT_EQ(RecordBytes(line.Get()), expected);
}

TEST_F(RecordsTest, NewTextRecordIsByteExact) {
  auto text = Make<IText>(CLSID_Text);
  // Text is no curve, so its location follows the nine base bytes directly, without the byte of
  // curve locations that a line has.
  std::vector<std::uint8_t> expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0x01,                                         // base
                                        0,    0,    0,    0,    0,    0,    0,    0,  // location
                                        0x01, 0,    0,    0,    0,    0};             // empty text
  expected.insert(expected.end(), 5 * 8, 0);  // width, height, box height, direction, spacing
  expected.push_back(0x01);                   // left justified
  // 9 + 8 + 6 + 40 + 1 bytes. This checks the expected list itself before it is compared with the
  // record.
  ASSERT_EQ(expected.size(), 64u);
  EXPECT_EQ(RecordBytes(text.Get()), expected);
}

TEST_F(RecordsTest, EveryClassRoundTripsFieldForField) {
  auto layer = Make<ILayer>(CLSID_Layer);
  auto curveAttributes = Make<IAttributes>(CLSID_CurveAttributes);
  curveAttributes->SetColor(0x00C08040);
  auto textAttributes = Make<IAttributes>(CLSID_TextAttributes);
  textAttributes->SetColor(0x00FFFFFF);

  // Gives the shared fields values other than their defaults, so that a field skipped in reading
  // or writing shows up. The query for ICurve yields null for the point and the text, which
  // therefore get no curve location.
  auto withBase = [&](ComPtr<IGeometry> g, IAttributes* attributes) {
    g->SetLayer(layer.Get());
    g->SetAttributes(attributes);
    g->SetGeometryAttributeLocation(eGeometryColor, eLayer);
    if (auto curve = g.As<ICurve>()) curve->SetCurveAttributeLocation(eCurveLineStyle, eBlock);
    return g;
  };
  struct Case {
    std::string name;
    std::function<ComPtr<IGeometry>()> make;
  };
  // clang-format off
  const Case cases[] = {
      {"line",
       [&] {
         auto line = Make<ILine>(CLSID_Line);
         // Coordinates are stored as 32-bit floats. The values in this table fit them exactly; one
         // such as 0.1 would come back changed and fail the comparison.
         line->Init({0.5, -1.25}, {3, 4});
         return withBase(line.As<IGeometry>(), curveAttributes.Get());
       }},
      {"arc",
       [&] {
         auto arc = Make<IArc>(CLSID_LDArc);
         // The record has no clockwise flag. Init has already swapped the ends, and the swapped
         // form is what must survive the trip.
         arc->Init({1, 1}, {2, 1}, {1, 2}, 1);
         return withBase(arc.As<IGeometry>(), curveAttributes.Get());
       }},
      {"circle",
       [&] {
         auto circle = Make<ICircle>(CLSID_Circle);
         circle->Init({2.5, 3}, 1.1);  // the radius is stored in double precision
         return withBase(circle.As<IGeometry>(), nullptr);
       }},
      {"polyline",
       [&] {
         auto polyline = Make<IPolyline>(CLSID_LDPolyline);
         // The vertex (1.5, 0) appears twice on purpose: duplicates have to be stored and read
         // back, not merged.
         for (Vector2D v : {Vector2D{0, 0}, Vector2D{1.5, 0}, Vector2D{1.5, 0}, Vector2D{-2, 8}}) polyline->AddPoint(v);
         return withBase(polyline.As<IGeometry>(), curveAttributes.Get());
       }},
      {"empty polyline", [&] { return Make<IGeometry>(CLSID_LDPolyline); }},
      {"point",
       [&] {
         auto point = Make<IPoint>(CLSID_Point);
         point->Init({7.5, -2});
         return withBase(point.As<IGeometry>(), nullptr);
       }},
      {"text",
       [&] {
         auto text = Make<IText>(CLSID_Text);
         // Characters beyond ASCII show that the text is kept in full width.
         text->Init({10, 20}, u"Gr\u00FC\u00DFe, \u4E16\u754C");
         text->SetWidth(4.2);
         text->SetHeight(5);
         text->SetBoundingBoxHeight(2);
         text->SetDirection(0.3);
         text->SetLineSpacing(1.7);
         text->SetTextJustification(eRightJustified);
         return withBase(text.As<IGeometry>(), textAttributes.Get());
       }},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IGeometry> original = c.make();
    ComPtr<IGeometry> loaded = RoundTrip<IGeometry>(original.Get());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Describe(loaded.Get()), Describe(original.Get()));
    // Comparing the bytes as well shows that writing, reading and writing again settles on one
    // form.
    EXPECT_EQ(RecordBytes(loaded.Get()), RecordBytes(original.Get()));
  }
}

// The Text record of one stored version: location (1, 2), text "ab", width 4, height 5, a
// bounding box height of 2 (below the height), direction 0.5; spacing 2.25 and
// justification 3 where the version has them.
std::vector<std::uint8_t> TextRecord(int version) {
  Bytes record;
  record.GeometryBase().Point2f(1, 2).WString(u"ab").Float64(4).Float64(5).Float64(2).Float64(0.5);
  // Each version only appends to the one before, so an older record is the beginning of a newer
  // one. A version 2 record ends after the direction.
  if (version >= 3) record.Float64(2.25);
  if (version >= 4) record.Byte(3);
  return record.data;
}

TEST_F(RecordsTest, TextReadsEveryStoredVersion) {
  // Records before version 3 imply height × 0.3333333333333333, which for 5 is one bit below 5 / 3.
  const double impliedSpacing = 1.6666666666666665;
  // If the two values were equal, the test could not tell multiplying by the rounded third from
  // dividing by 3.
  ASSERT_NE(impliedSpacing, 5.0 / 3);
  struct Case {
    int version;
    double width;
    double spacing;
    ETextJustification justification;
  };
  // clang-format off
  const Case cases[] = {
      {1, 0, impliedSpacing, eLeftJustified},  // version 1's width meant nothing
      {2, 4, impliedSpacing, eLeftJustified},
      {3, 4, 2.25, eLeftJustified},
      {4, 4, 2.25, eRightJustified},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The same values are stored for each version, so the rows differ only in what the reader
    // makes of them. Version 1 holds a width of 4 as well, but it must come back as 0.
    SCOPED_TRACE(c.version);
    HRESULT hr = E_FAIL;
    auto text = LoadBytes(FileWithRecord(kStoredText, static_cast<std::int16_t>(c.version),
                                         TextRecord(c.version)),
                          &hr)
                    .As<IText>();
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(text);
    double width = -1, height = -1, direction = -1, spacing = -1;
    ETextJustification justification{};
    text->GetWidth(&width);
    text->GetHeight(&height);
    text->GetDirection(&direction);
    text->GetLineSpacing(&spacing);
    text->GetTextJustification(&justification);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, 5);
    EXPECT_EQ(direction, 0.5);
    EXPECT_EQ(spacing, c.spacing);
    EXPECT_EQ(justification, c.justification);
    // Written back in the current form; the stored box height was not raised to the height.
    auto expected = Bytes()
                        .GeometryBase()
                        .Point2f(1, 2)
                        .WString(u"ab")
                        .Float64(c.width)
                        .Float64(5)
                        .Float64(2)
                        .Float64(0.5)
                        .Float64(c.spacing)
                        .Byte(static_cast<std::uint8_t>(c.justification))
                        .data;
    // Reading upgrades the record for good: a version 1 text writes the width 0, the implied
    // spacing and the left justification as explicit fields.
    EXPECT_EQ(RecordBytes(text.Get()), expected);
  }
}

// The setter does no range check and the record has one byte for the value. 300 is 0x12C, so the
// stored byte is 0x2C, which is 44.
TEST_F(RecordsTest, TextKeepsTheLowByteOfItsJustification) {
  auto text = Make<IText>(CLSID_Text);
  text->SetTextJustification(static_cast<ETextJustification>(300));
  ETextJustification justification{};
  text->GetTextJustification(&justification);
  EXPECT_EQ(justification, 300);  // held whole until stored
  auto loaded = RoundTrip<IText>(text.Get());
  ASSERT_TRUE(loaded);
  loaded->GetTextJustification(&justification);
  EXPECT_EQ(justification, 44);
}

// One object of each class with every field set, made through its interfaces.
std::vector<std::pair<std::string, ComPtr<ILodestarSavableObject>>> OneOfEach() {
  auto line = Make<ILine>(CLSID_Line);
  line->Init({1, 2}, {3, 4});
  auto arc = Make<IArc>(CLSID_LDArc);
  arc->Init({0, 0}, {1, 0}, {0, 1}, 0);
  auto circle = Make<ICircle>(CLSID_Circle);
  circle->Init({2, 3}, 1);
  auto polyline = Make<IPolyline>(CLSID_LDPolyline);
  polyline->AddPoint({0, 0});
  polyline->AddPoint({3, 4});
  auto point = Make<IPoint>(CLSID_Point);
  point->Init({5, 6});
  auto text = Make<IText>(CLSID_Text);
  text->Init({1, 1}, u"text");
  // The names are more than trace labels: the version test looks for "text" to decide which
  // version to expect.
  return {{"line", line.As<ILodestarSavableObject>()},
          {"arc", arc.As<ILodestarSavableObject>()},
          {"circle", circle.As<ILodestarSavableObject>()},
          {"polyline", polyline.As<ILodestarSavableObject>()},
          {"point", point.As<ILodestarSavableObject>()},
          {"text", text.As<ILodestarSavableObject>()}};
}

// For a record of n bytes the stream is made to give out after k bytes, for every k from 0 to n -
// 1. No field may slip past a failure, so Read and Write have to check each of their stream calls
// and report their own error code.
TEST_F(RecordsTest, StreamFailingAtEveryByte) {
  for (auto& [name, object] : OneOfEach()) {
    SCOPED_TRACE(name);
    CLSID clsid{};
    SHORT version = 0;
    object->GetCLSID(&clsid);
    object->GetClassVersion(&version);
    auto written = NewMemoryStream();
    ASSERT_EQ(object->Write(written.Get()), S_OK);
    const std::vector<std::uint8_t> record = written->bytes;
    // An empty record would skip the loop and pass without testing anything.
    ASSERT_FALSE(record.empty());
    for (std::size_t k = 0; k < record.size(); ++k) {
      SCOPED_TRACE(k);
      // A new object each time, since a failed read may leave the one before partly filled.
      auto fresh = Make<ILodestarSavableObject>(clsid);
      EXPECT_EQ(fresh->Read(NewMemoryStream(record, k).Get(), version),
                ILodestarSavableObject_E_READFAILED);
      EXPECT_EQ(object->Write(NewMemoryStream({}, k).Get()), ILodestarSavableObject_E_WRITEFAILED);
    }
    // The same bytes without a limit must read to the end. This shows that the failures above came
    // from the limit and not from the record.
    auto fresh = Make<ILodestarSavableObject>(clsid);
    auto full = NewMemoryStream(record);
    EXPECT_EQ(fresh->Read(full.Get(), version), S_OK);
    EXPECT_EQ(full->position, record.size());
  }
}

TEST_F(RecordsTest, NewerVersionsAreRefusedBeforeReading) {
  for (auto& [name, object] : OneOfEach()) {
    SCOPED_TRACE(name);
    SHORT version = 0;
    object->GetClassVersion(&version);
    EXPECT_EQ(version, name == "text" ? 4 : 1);
    // There are bytes enough to read from, so the error can only come from the version number. The
    // position of 0 then shows that nothing was consumed before the refusal.
    auto stream = NewMemoryStream(std::vector<std::uint8_t>(64, 0));
    EXPECT_EQ(object->Read(stream.Get(), static_cast<SHORT>(version + 1)),
              ILodestarSavableObject_E_NEWERVERSION);
    EXPECT_EQ(stream->position, 0u);
  }
  HRESULT hr = S_OK;
  // The same refusal has to come through when a whole file is loaded: a version 4 body labelled 5
  // is not read, although its bytes would fit.
  LoadBytes(FileWithRecord(kStoredText, 5, TextRecord(4)), &hr);
  EXPECT_EQ(hr, ILodestarSavableObject_E_NEWERVERSION);
}

// The count promises 2147483647 vertices but only two follow, so reading the third fails. The
// vertices read up to then stay in the polyline, which means that a failed Read does not restore
// the earlier state.
TEST_F(RecordsTest, ForgedVertexCountFailsAndKeepsWhatWasRead) {
  auto record =
      Bytes().GeometryBase().Byte(0x11).Int32(0x7FFFFFFF).Point2f(1, 2).Point2f(3, 4).data;
  auto polyline = Make<IPolyline>(CLSID_LDPolyline);
  EXPECT_EQ(polyline.As<ILodestarSavableObject>()->Read(NewMemoryStream(record).Get(), 1),
            ILodestarSavableObject_E_READFAILED);
  EXPECT_EQ(Describe(polyline.Get()).find("vertex 3 4") != std::string::npos, true);

  // A negative count is an error too and is not taken as an empty polyline.
  auto negative = Bytes().GeometryBase().Byte(0x11).Int32(-1).data;
  EXPECT_EQ(
      Make<ILodestarSavableObject>(CLSID_LDPolyline)->Read(NewMemoryStream(negative).Get(), 1),
      ILodestarSavableObject_E_READFAILED);
}

// A file names a class by its stored id, while the loaded object reports the CLSID it was created
// from. The two are kept as separate columns, so that the mapping is checked for each class.
TEST_F(RecordsTest, StoredClassIdsLoadTheirClasses) {
  struct Case {
    CLSID stored;
    CLSID created;
    std::vector<std::uint8_t> record;
  };
  // clang-format off
  const Case cases[] = {
      {kStoredLine, CLSID_Line, Bytes().GeometryBase().Byte(0x11).Point2f(0, 0).Point2f(1, 1).data},
      {kStoredArc, CLSID_LDArc, Bytes().GeometryBase().Byte(0x11).Point2f(0, 0).Point2f(1, 0).Point2f(0, 1).data},
      {kStoredCircle, CLSID_Circle, Bytes().GeometryBase().Byte(0x11).Point2f(0, 0).Float64(2).data},
      {kStoredPolyline, CLSID_LDPolyline, Bytes().GeometryBase().Byte(0x11).Int32(1).Point2f(5, 5).data},
      {kStoredPoint, CLSID_Point, Bytes().GeometryBase().Point2f(5, 5).data},
      {kStoredText, CLSID_Text, TextRecord(4)},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::FormatGuid(c.created));
    HRESULT hr = E_FAIL;
    // The version is 1 for every class but text: the comparison counts as 1 there, which gives 1 +
    // 3 = 4.
    auto object =
        LoadBytes(FileWithRecord(c.stored, 1 + 3 * (c.created == CLSID_Text), c.record), &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(object);
    CLSID clsid{};
    object->GetCLSID(&clsid);
    EXPECT_EQ(clsid, c.created);
    // This holds because every record in the table is in the current version's form. An older text
    // record would be written back longer.
    EXPECT_EQ(RecordBytes(object.Get()), c.record);
  }
}

}  // namespace
}  // namespace model::testing
