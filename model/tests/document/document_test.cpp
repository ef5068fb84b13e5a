// The document and its sheets: sheet lookup, enumeration of the live arrays, records byte for
// byte, round trips with shared and null elements, and refused records.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "model/testing/failing_file.h"
#include "model/testing/model_testing.h"
#include "platform/com_runtime.h"

namespace model::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Class ids written into the class table of a hand-built file. The null-element test pairs them
// with short ids 0 and 1, and object references in the body use those short ids to pick a class.
constexpr CLSID kStoredDocumentId = platform::Guid("{3C86FB68-48FD-11D3-AEC1-00C04F610D45}");
constexpr CLSID kStoredLayerId = platform::Guid("{DBDBC51A-43BD-11D3-AC10-000000000000}");

// Low byte first, so 0x112233 becomes 33 22 11 00. The value goes through an unsigned type before
// the shift, so -1, the tag of a null reference, comes out as four FF bytes.
void Put32(Bytes& b, std::int32_t v) {
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}
// Two bytes, low byte first: the first cast keeps the low eight bits and the shift brings down the
// high ones.
void Put16(Bytes& b, std::int16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
}
void Append(Bytes& b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
}

// A whole file: header, the object stream `body`, and a class table of (stored id, short id).
Bytes FileOf(const Bytes& body, const std::vector<std::pair<CLSID, std::int16_t>>& table) {
  // Eight letters and four zero bytes make up the first 12 bytes of the header. The 32-bit offset
  // written next completes the 16.
  Bytes file = {'q', 'u', 'o', 'r', 'v', 'a', 'n', 'e', 0, 0, 0, 0};
  // Offset of the class table from the start of the file: 16 header bytes plus the object stream.
  // A body of 20 bytes puts the table at 36.
  Put32(file, static_cast<std::int32_t>(16 + body.size()));
  Append(file, body);
  Put32(file, static_cast<std::int32_t>(table.size()));
  // An entry takes 18 bytes: the id's 16 bytes as they lie in memory, then the 16-bit short id.
  for (const auto& [id, shortId] : table) {
    std::uint8_t raw[16];
    std::memcpy(raw, &id, 16);
    file.insert(file.end(), raw, raw + 16);
    Put16(file, shortId);
  }
  return file;
}

std::vector<ComPtr<ISheet>> Sheets(IQuorvane* document) {
  ComPtr<IEnumSheets> e;
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so do not
  // compile in a function that returns one.
  EXPECT_EQ(document->EnumSheets(e.Put()), S_OK);
  return All<ISheet>(e.Get());
}

std::vector<ComPtr<ITextAttributes>> TextAttributeSets(IQuorvane* document) {
  ComPtr<IEnumTextAttributes> e;
  EXPECT_EQ(document->EnumTextAttributes(e.Put()), S_OK);
  return All<ITextAttributes>(e.Get());
}

ComPtr<ISheet> NamedSheet(const char16_t* name) {
  auto sheet = Make<ISheet>(CLSID_Sheet);
  sheet->SetSheetName(name);
  return sheet;
}

std::u16string NameOf(ISheet* sheet) {
  LPWSTR name = nullptr;
  EXPECT_EQ(sheet->GetSheetName(&name), S_OK);
  return TakeString(name);
}

// gtest builds a new fixture for each test, so module_ exists before the test body runs and goes
// away only after the body's local pointers have released their objects.
class DocumentTest : public ::testing::Test {
  ScopedModule module_;
};

TEST_F(DocumentTest, SheetsAreFoundByIndexAndByIdentity) {
  auto document = Make<IQuorvane>(CLSID_Quorvane);
  ComPtr<ISheet> sheet;
  // In an empty document index 0 is already past the end and gives E_FAIL, not a null sheet with
  // S_OK.
  EXPECT_EQ(document->GetSheetAtIndex(0, sheet.Put()), E_FAIL);

  auto first = NamedSheet(u"A");
  auto second = NamedSheet(u"B");
  document->AddSheet(first.Get());
  document->AddSheet(second.Get());
  // The indices run from one below the valid range 0 to 1 up to one above it.
  const struct {
    int index;
    HRESULT hr;
    ISheet* sheet;
  } cases[] = {
      {-1, E_FAIL, nullptr}, {0, S_OK, first.Get()}, {1, S_OK, second.Get()}, {2, E_FAIL, nullptr}};
  for (const auto& c : cases) {
    // Starts as a non-null dummy, so a null result proves that the failing call cleared the
    // pointer. Starting from null, an untouched pointer would pass as well.
    ISheet* out = reinterpret_cast<ISheet*>(1);
    EXPECT_EQ(document->GetSheetAtIndex(c.index, &out), c.hr) << c.index;
    EXPECT_EQ(out, c.sheet) << c.index;
    // A found sheet comes with a reference of its own, which a raw pointer has to give back by
    // hand.
    if (out) out->Release();
  }

  // Identity is compared through IUnknown: another interface of the same sheet, at another
  // address, finds it.
  auto savable = second.As<ILodestarSavableObject>();
  // If both interfaces had the same address, a plain pointer comparison would also find the sheet
  // and the lookup below would prove nothing.
  ASSERT_NE(static_cast<void*>(savable.Get()), static_cast<void*>(second.Get()));
  int index = -5;
  // The cast keeps the savable interface's address, where a proper conversion would not. That
  // works only as long as the lookup calls nothing but IUnknown methods on its argument.
  EXPECT_EQ(document->GetSheetIndex(reinterpret_cast<ISheet*>(savable.Get()), &index), S_OK);
  EXPECT_EQ(index, 1);
  auto stranger = NamedSheet(u"C");
  // A sheet that is not found is no error here: the call returns S_OK with index -1, unlike
  // GetSheetAtIndex, which fails for a bad index.
  EXPECT_EQ(document->GetSheetIndex(stranger.Get(), &index), S_OK);
  EXPECT_EQ(index, -1);

  // The active sheet is held as given, even when it is not one of the document's sheets.
  EXPECT_EQ(document->GetActiveSheet(sheet.Put()), S_OK);
  EXPECT_FALSE(sheet);
  document->SetActiveSheet(stranger.Get());
  document->GetActiveSheet(sheet.Put());
  EXPECT_EQ(sheet.Get(), stranger.Get());
}

// Both enumerators are created while the document is empty, and the elements are added afterwards.
// Finding them shows that an enumerator reads the document's own array and not a copy taken when
// it was made.
TEST_F(DocumentTest, EnumeratorsWalkTheLiveArrays) {
  auto document = Make<IQuorvane>(CLSID_Quorvane);
  ComPtr<IEnumSheets> sheets;
  document->EnumSheets(sheets.Put());
  ComPtr<IEnumTextAttributes> texts;
  document->EnumTextAttributes(texts.Put());
  auto sheet = NamedSheet(u"late");
  auto text = Make<ITextAttributes>(CLSID_TextAttributes);
  document->AddSheet(sheet.Get());
  document->AddTextAttributes(text.Get());
  document->AddTextAttributes(text.Get());  // no check for duplicates
  auto seenSheets = All<ISheet>(sheets.Get());
  ASSERT_EQ(seenSheets.size(), 1u);
  EXPECT_EQ(seenSheets[0].Get(), sheet.Get());
  EXPECT_EQ((All<ITextAttributes>(texts.Get()).size()), 2u);

  auto plain = Make<ISheet>(CLSID_Sheet);
  ComPtr<IEnumViews> views;
  ASSERT_EQ(plain->EnumViews(views.Put()), S_OK);
  IView* view = nullptr;
  // Starts at 7 so that the 0 checked below must have been written by the call, even though it
  // delivered nothing.
  ULONG fetched = 7;
  EXPECT_EQ(views->RemoteNext(1, &view, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

TEST_F(DocumentTest, NullOutPointersAreRefused) {
  auto document = Make<IQuorvane>(CLSID_Quorvane);
  auto sheet = Make<ISheet>(CLSID_Sheet);
  // The lambdas capture by reference, so document and sheet have to outlive the table.
  // GetSheetAtIndex is asked for index 0 of an empty document, which alone would give E_FAIL;
  // getting E_POINTER shows that the pointer is checked first.
  const std::vector<std::pair<const char*, std::function<HRESULT()>>> cases = {
      {"GetBackgroundColor", [&] { return document->GetBackgroundColor(nullptr); }},
      {"EnumTextAttributes", [&] { return document->EnumTextAttributes(nullptr); }},
      {"GetSheetAtIndex", [&] { return document->GetSheetAtIndex(0, nullptr); }},
      {"GetSheetIndex", [&] { return document->GetSheetIndex(sheet.Get(), nullptr); }},
      {"EnumSheets", [&] { return document->EnumSheets(nullptr); }},
      {"GetActiveSheet", [&] { return document->GetActiveSheet(nullptr); }},
      {"GetSheetName", [&] { return sheet->GetSheetName(nullptr); }},
      {"EnumViews", [&] { return sheet->EnumViews(nullptr); }},
      {"Sheet::GetBoundingRect", [&] { return sheet->GetBoundingRect(nullptr); }},
  };
  for (const auto& [name, call] : cases) EXPECT_EQ(call(), E_POINTER) << name;
}

TEST_F(DocumentTest, RecordsHaveTheStoredLayout) {
  auto document = Make<IQuorvane>(CLSID_Quorvane);
  document->SetBackgroundColor(0xFF102030);
  // Colour with its low byte first, then a count of 0 text attribute sets and a count of 0 sheets.
  EXPECT_EQ(RecordBytes(document.Get()), (Bytes{0x30, 0x20, 0x10, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));

  // An empty document alone: header, one new-object reference, a class table of one entry
  // with short id 0.
  Bytes file = SaveBytes(Make<IQuorvane>(CLSID_Quorvane).Get());
  // 16 header bytes, 8 for the reference (tag 4, short id 2, version 2), 12 for the document's
  // record, 4 for the class count and 18 for one class entry: 58 in all.
  ASSERT_EQ(file.size(), 16u + 8 + 12 + 4 + 18);
  // Tag 0 announces a new object, followed by short id 0 and version 1.
  EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 24), (Bytes{0, 0, 0, 0, 0, 0, 1, 0}));
  // The class count stands at 16 + 8 + 12 = 36.
  EXPECT_EQ(Bytes(file.begin() + 36, file.begin() + 40), (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(Bytes(file.end() - 2, file.end()), (Bytes{0, 0}));

  // A sheet named "" stores N = 1 and one 0 unit, then no views.
  EXPECT_EQ(RecordBytes(Make<ISheet>(CLSID_Sheet).Get()), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(DocumentTest, DocumentRoundTripsWithSharedAndNullElements) {
  auto document = Make<IQuorvane>(CLSID_Quorvane);
  document->SetBackgroundColor(0x00FFFFFF);
  auto romans = Make<ITextAttributes>(CLSID_TextAttributes);
  romans->SetFontName(u"romans.shx");
  auto arial = Make<ITextAttributes>(CLSID_TextAttributes);
  arial->SetFontName(u"Arial");
  // The list is romans, null, arial, romans: the null must keep its place, and the repeat must
  // come back as the same object and not as an equal copy.
  document->AddTextAttributes(romans.Get());
  document->AddTextAttributes(nullptr);
  document->AddTextAttributes(arial.Get());
  document->AddTextAttributes(romans.Get());
  auto first = NamedSheet(u"Sheet 1");
  auto second = NamedSheet(u"");
  document->AddSheet(first.Get());
  document->AddSheet(second.Get());
  document->AddSheet(first.Get());
  document->SetActiveSheet(second.Get());

  auto read = RoundTrip<IQuorvane>(document.Get());
  ASSERT_TRUE(read);
  ULONG color = 0;
  read->GetBackgroundColor(&color);
  EXPECT_EQ(color, 0x00FFFFFFu);
  auto texts = TextAttributeSets(read.Get());
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_FALSE(texts[1]);
  // Stops the test before texts[2] is dereferenced if an element came back null.
  ASSERT_TRUE(texts[0] && texts[2]);
  EXPECT_EQ(texts[0].Get(), texts[3].Get());  // stored once, then referred back to
  LPWSTR font = nullptr;
  texts[2]->GetFontName(&font);
  EXPECT_EQ(TakeString(font), u"Arial");
  auto sheets = Sheets(read.Get());
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(NameOf(sheets[0].Get()), u"Sheet 1");
  EXPECT_EQ(NameOf(sheets[1].Get()), u"");
  EXPECT_EQ(sheets[0].Get(), sheets[2].Get());
  ComPtr<ISheet> active;
  read->GetActiveSheet(active.Put());
  EXPECT_FALSE(active);  // not stored
}

// Elements that are null or lack the asked interface are kept as null entries, so a
// document written again has the same counts.
TEST_F(DocumentTest, ElementsWithoutTheInterfaceAreKeptAsNull) {
  Bytes body;
  // A reference to a new object: tag 0, short id 0, version 1.
  Put32(body, 0), Put16(body, 0), Put16(body, 1);  // the document
  Put32(body, 0x112233);                           // background colour
  Put32(body, 1);                                  // one text attribute set: a layer
  // Also a new object, but with short id 1, which the class table maps to the layer. It loads
  // properly and only then turns out to lack ITextAttributes.
  Put32(body, 0), Put16(body, 1), Put16(body, 1);
  // The layer's whole record has to follow, because the reader must consume it to arrive at the
  // sheet count.
  Append(body, RecordBytes(Make<ILayer>(CLSID_Layer).Get()));
  Put32(body, 2);  // two sheets: a null and a back reference
  Put32(body, -1);
  // Back references count objects from 1 in the order they appear, so tag 1 means the document.
  Put32(body, 1);
  HRESULT hr = E_FAIL;
  auto document =
      LoadBytes(FileOf(body, {{kStoredDocumentId, 0}, {kStoredLayerId, 1}}), &hr).As<IQuorvane>();
  ASSERT_EQ(hr, S_OK);
  ASSERT_TRUE(document);
  auto texts = TextAttributeSets(document.Get());
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_FALSE(texts[0]);
  auto sheets = Sheets(document.Get());
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_FALSE(sheets[0]);
  EXPECT_FALSE(sheets[1]);  // the document itself is no sheet
  // Colour, one text attribute entry with tag -1, then two sheet entries with tag -1. The layer
  // and the back reference are gone, but the counts 1 and 2 remain.
  EXPECT_EQ(RecordBytes(document.Get()),
            (Bytes{0x33, 0x22, 0x11, 0, 1,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF,  //
                   2,    0,    0,    0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(DocumentTest, NewerVersionsAreRefused) {
  auto document = Make<IQuorvane>(CLSID_Quorvane);
  document->AddSheet(NamedSheet(u"S").Get());
  Bytes file = SaveBytes(document.Get());
  Bytes newerDocument = file;
  // Low byte of the document's version: 16 header bytes, 4 of tag and 2 of short id come before
  // it. The version goes from 1 to 2.
  newerDocument[22] = 2;
  HRESULT hr = S_OK;
  EXPECT_FALSE(LoadBytes(newerDocument, &hr));
  EXPECT_EQ(hr, ILodestarSavableObject_E_NEWERVERSION);
  // The sheet's reference follows colour, T = 0 and S = 1: tag, short id, version.
  Bytes newerSheet = file;
  // The document's record starts at 24, and its colour and two counts take 12 bytes. The tag at 36
  // must be 0, a new object, or the byte patched at 42 would not be the sheet's version.
  ASSERT_EQ(newerSheet[24 + 12], 0);
  newerSheet[24 + 12 + 6] = 2;
  EXPECT_FALSE(LoadBytes(newerSheet, &hr));
  // A version that is too new in a nested object surfaces as a general open failure. Only the root
  // object's refusal keeps its own code in these two cases.
  EXPECT_EQ(hr, ILodestarFile_E_OPENFAILED);
}

TEST_F(DocumentTest, RecordsCutShortFailAsReadFailures) {
  // Each list holds one real element and one null, so a cut can fall in an element's record as
  // well as in a bare null tag.
  auto document = Make<IQuorvane>(CLSID_Quorvane);
  auto text = Make<ITextAttributes>(CLSID_TextAttributes);
  document->AddTextAttributes(text.Get());
  document->AddTextAttributes(nullptr);
  document->AddSheet(NamedSheet(u"One").Get());
  document->AddSheet(nullptr);
  ExpectEveryTruncationFails(document.Get());
}

}  // namespace
}  // namespace model::testing
