// Primitive encodings and the record frame, over an in-memory stream that can fail at any byte.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "format/record.h"
#include "platform/com_object.h"

namespace format {
namespace {

// Runs records through WriteRecord, ReadRecord and DescribeRecord over a stream held in memory,
// checking sizes, values and result codes. Writes append to the end of bytes while reads advance
// pos separately, so a record can be read back from the stream it was written to without
// rewinding. Setting failAt makes a read or write fail on reaching that byte. Sample and Record
// each name their fields once, in a Transfer that serves all three directions.
class MemoryStream final : public platform::ComObject<MemoryStream, ILodestarStream> {
 public:
  HRESULT STDMETHODCALLTYPE Init(ILodestarFile*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetFile(ILodestarFile**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LoadObject(ILodestarSavableObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SaveObject(ILodestarSavableObject*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoteRead(BYTE* out, ULONG n, ULONG* got) override {
    *got = 0;
    // Running out of data is not an error here: the call returns S_OK with got below n, so the
    // reader has to compare the two.
    while (*got < n && pos < bytes.size()) {
      if (pos == failAt) return E_FAIL;
      out[(*got)++] = bytes[pos++];
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoteWrite(const BYTE* in, ULONG n, ULONG* put) override {
    *put = 0;
    for (; *put < n; ++*put) {
      // Bytes before the failing one stay written. With failAt 5, a second 4-byte write stores one
      // byte, sets put to 1 and fails.
      if (bytes.size() == failAt) return E_FAIL;
      bytes.push_back(in[*put]);
    }
    return S_OK;
  }
  std::vector<std::uint8_t> bytes;
  std::size_t pos = 0;
  std::size_t failAt = SIZE_MAX;
};

ComPtr<MemoryStream> NewStream(std::vector<std::uint8_t> bytes = {}) {
  ComPtr<ILodestarStream> s;
  MemoryStream::Create(s.Put());
  auto* m = static_cast<MemoryStream*>(s.Get());
  m->bytes = std::move(bytes);
  // The new pointer takes a reference of its own before s releases the one from Create.
  return ComPtr<MemoryStream>(m);
}

// A record with one field of every encoding.
struct Sample {
  std::uint8_t b = 7;
  std::int16_t s = -2;
  std::int32_t i = 123456;
  std::uint32_t color = 0x00FF8040;
  // 0.1 has no exact binary form, so the float32 field comes back changed and the float64 one does
  // not.
  double f32 = 0.1, f64 = 0.1;
  std::u16string text = u"Héllo";
  Vector2D p2{0.1, -2.5};
  Vector3D p3{1, 2, 3};
  Matrix m{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1}};
  template <class Io>
  void Transfer(Io& io, SHORT) {
    // The order of these calls is the order of the bytes, whichever direction io works in.
    io.Byte("b", b), io.Int16("s", s), io.Int32("i", i), io.Color("color", color);
    io.Float32("f32", f32), io.Float64("f64", f64), io.WString("text", text);
    io.Point2f("p2", p2), io.Point3f("p3", p3), io.MatrixValue("m", m);
  }
};
// The string takes a 4-byte length and six 2-byte units, five letters and the closing 0; the
// matrix is 16 doubles. In total 187 bytes.
constexpr std::size_t kSampleSize = 1 + 2 + 4 + 4 + 4 + 8 + (4 + 6 * 2) + 8 + 12 + 128;

TEST(StreamIO, EveryEncodingRoundTripsWithItsSize) {
  auto stream = NewStream();
  Sample out;
  ASSERT_EQ(WriteRecord(out, stream.Get(), 1), S_OK);
  EXPECT_EQ(stream->bytes.size(), kSampleSize);
  // Every default is overridden, so a field that is never read cannot pass by already holding the
  // expected value.
  Sample in{0, 0, 0, 0, 0, 0, u"", {}, {}, {}};
  ASSERT_EQ(ReadRecord(in, stream.Get(), 1, 1), S_OK);
  EXPECT_EQ(in.b, 7);
  EXPECT_EQ(in.s, -2);
  EXPECT_EQ(in.i, 123456);
  EXPECT_EQ(in.color, 0x00FF8040u);
  EXPECT_EQ(in.f64, 0.1);
  // Single precision is all a float32 or point2f keeps.
  EXPECT_EQ(in.f32, 0.100000001490116119384765625);
  EXPECT_EQ(in.p2.x, 0.100000001490116119384765625);
  // -2.5 is exact in single precision, so it survives where 0.1 does not.
  EXPECT_EQ(in.p2.y, -2.5);
  EXPECT_EQ(in.text, u"Héllo");
  EXPECT_EQ(in.p3.z, 3);
  EXPECT_EQ(in.m.entries[12], 5);
}

TEST(StreamIO, StringEncodings) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::u16string expected;
  } cases[] = {
      {{1, 0, 0, 0, 0, 0}, u""},                     // empty string: N = 1 and one 0 unit
      {{0, 0, 0, 0}, u"keep"},                       // N = 0 leaves the destination unchanged
      {{3, 0, 0, 0, 'a', 0, 0, 0, 'b', 0}, u"a"},    // text ends at the first 0 unit
      {{2, 0, 0, 0, 'x', 0, 'y', 0}, u"xy"},         // no terminator within N: all N units
  };
  for (const Case& c : cases) {
    auto stream = NewStream(c.bytes);
    std::u16string s = u"keep";
    StreamIO io(stream.Get());
    io.ReadWString(s);
    EXPECT_EQ(s, c.expected);
    // All N units are consumed even if the text ends sooner, as in the third case, where "a" still
    // takes 4 + 6 = 10 bytes. Otherwise the next field would start in the middle of this one.
    EXPECT_EQ(stream->pos, c.bytes.size());
  }
  auto stream = NewStream();
  StreamIO(stream.Get()).WriteWString(u"");
  EXPECT_EQ(stream->bytes, (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0}));
}

// A string or a list of doubles.
struct Record {
  std::u16string s;
  std::vector<double> values;
  bool list = false;
  template <class Io>
  void Transfer(Io& io, SHORT) {
    if (list)
      io.List("values", values, [](auto& io, double& v) { io.Float64("", v); });
    else
      io.WString("s", s);
  }
};

TEST(StreamIO, ForgedLengthsAndCountsFailTheRecord) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"negative string length", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"string longer than the data", {0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}},
      {"negative count", {0xFE, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    Record r;
    // The count case has to be read as a list; the other two are read as strings. Their lengths
    // are -1 and 2,147,483,647 units, the latter with a single unit of data behind it.
    r.list = std::string(c.what) == "negative count";
    EXPECT_EQ(ReadRecord(r, NewStream(c.bytes).Get(), 1, 1), ILodestarSavableObject_E_READFAILED) << c.what;
  }
}

TEST(StreamIO, AFailureAtAnyByteAbandonsTheRecordWithItsCode) {
  auto full = NewStream();
  Sample sample;
  ASSERT_EQ(WriteRecord(sample, full.Get(), 1), S_OK);
  // Each k from 0 to 186 is tried three ways: a read that returns an error, a read that merely
  // comes up short, and a write that returns an error. The stream's own E_FAIL must not come
  // through; callers see the record's read or write code.
  for (std::size_t k = 0; k < kSampleSize; ++k) {
    auto in = NewStream(full->bytes);
    in->failAt = k;
    Sample s;
    EXPECT_EQ(ReadRecord(s, in.Get(), 1, 1), ILodestarSavableObject_E_READFAILED) << k;
    auto truncated = NewStream(std::vector<std::uint8_t>(full->bytes.begin(), full->bytes.begin() + k));
    EXPECT_EQ(ReadRecord(s, truncated.Get(), 1, 1), ILodestarSavableObject_E_READFAILED) << k;
    auto out = NewStream();
    out->failAt = k;
    EXPECT_EQ(WriteRecord(s, out.Get(), 1), ILodestarSavableObject_E_WRITEFAILED) << k;
  }
}

// What a describing pass tells: each field's name and encoding, then exactly the bytes of that
// encoding, which are the bytes Write gives.
struct FieldsSeen final : IRecordFields {
  struct Seen {
    std::string name;
    FieldType type;
    std::size_t at;  // where its bytes begin in the stream
  };
  explicit FieldsSeen(MemoryStream* stream) : stream(stream) {}
  void STDMETHODCALLTYPE Field(const char* name, FieldType type) override {
    // Field is called before the value is written, so the stream's current size is where the value
    // will start.
    seen.push_back({name, type, stream->bytes.size()});
  }
  // "name type size" per field, the size being how many bytes followed it.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      // A field ends where the next begins, and the last one at the end of the stream, so this is
      // right only once describing is done. For example, s starts at 1 and i at 3, which gives s 2
      // bytes.
      const std::size_t end = i + 1 < seen.size() ? seen[i + 1].at : stream->bytes.size();
      lines.push_back(seen[i].name + " " + FieldTypeName(seen[i].type) + " " +
                      std::to_string(end - seen[i].at));
    }
    return lines;
  }
  // Not owned, and it must be the stream given to DescribeRecord, or the positions mean nothing.
  MemoryStream* stream;
  std::vector<Seen> seen;
};

TEST(StreamIO, DescribingNamesEachFieldBeforeTheBytesWriteGives) {
  Sample sample;
  auto written = NewStream(), described = NewStream();
  ASSERT_EQ(WriteRecord(sample, written.Get(), 1), S_OK);
  FieldsSeen fields(described.Get());
  ASSERT_EQ(DescribeRecord(sample, described.Get(), &fields, 1), S_OK);
  EXPECT_EQ(described->bytes, written->bytes);
  EXPECT_EQ(fields.Lines(),
            (std::vector<std::string>{"b byte 1", "s int16 2", "i int32 4", "color color 4",
                                      "f32 float32 4", "f64 float64 8", "text wstring 16",
                                      "p2 point2f 8", "p3 point3f 12", "m matrix 128"}));

  // List elements are named by their position, and a failed write is the class's failure.
  Record list;
  list.list = true;
  list.values = {1, 2};
  auto listed = NewStream();
  FieldsSeen elements(listed.Get());
  ASSERT_EQ(DescribeRecord(list, listed.Get(), &elements, 1), S_OK);
  EXPECT_EQ(elements.Lines(), (std::vector<std::string>{"values count 4", "values[0] float64 8",
                                                        "values[1] float64 8"}));
  auto failing = NewStream();
  // The count fills bytes 0 to 3, so the failure strikes one byte into values[0].
  failing->failAt = 5;
  FieldsSeen cut(failing.Get());
  EXPECT_EQ(DescribeRecord(list, failing.Get(), &cut, 1), ILodestarSavableObject_E_WRITEFAILED);
  // The stream is already at its failing byte, so E_POINTER shows that the null receiver is
  // refused before anything is written.
  EXPECT_EQ(DescribeRecord(list, failing.Get(), nullptr, 1), E_POINTER);
}

TEST(StreamIO, VersionsAboveTheClassAreRefusedUnread) {
  auto stream = NewStream({1, 2, 3});
  Sample s;
  // The arguments are the stored version, then the highest one the class knows: 2 is above 1. A
  // negative version, tried below, counts as a failed read and not as a newer one.
  EXPECT_EQ(ReadRecord(s, stream.Get(), 2, 1), ILodestarSavableObject_E_NEWERVERSION);
  EXPECT_EQ(stream->pos, 0u);
  EXPECT_EQ(ReadRecord(s, stream.Get(), -1, 1), ILodestarSavableObject_E_READFAILED);
}

}  // namespace
}  // namespace format
