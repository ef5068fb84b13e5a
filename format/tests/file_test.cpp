// The file layout, object references and their failures, through OpenQuorvane/SaveQuorvane.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "base/utf8.h"
#include "class_ids.h"
#include "format/lodestar_file.h"
#include "format/testing/open_cases.h"
#include "format/testing/test_support.h"

namespace format::testing {
namespace {

// Saves small trees of test nodes to real files in a temporary directory, loads them back, and
// checks the bytes as well as the result codes. A saved file is a 16-byte header, then the nested
// object records, then a class table whose offset sits at byte 12. Save returns the file's bytes,
// which tests compare, patch at known offsets or cut short. Open writes such bytes to in.qdw,
// loads them through a new file object and keeps the system's reason in lastError. A document that
// refers to itself must have its children cleared, or it is never released.
class FileTest : public ::testing::Test {
 protected:
  ComPtr<ILodestarFile> NewFile() {
    ComPtr<ILodestarFile> f;
    // EXPECT and not ASSERT, because gtest's fatal assertions can only be used in functions that
    // return void.
    EXPECT_EQ(LodestarFile::Create(f.Put()), S_OK);
    return f;
  }
  std::vector<std::uint8_t> Save(ComPtr<TestNode> doc, const std::string& name = "doc.qdw") {
    auto file = NewFile();
    EXPECT_EQ(file->SaveQuorvane(dir.Wide(name).c_str(), doc.Get()), S_OK);
    EXPECT_EQ(file->Close(), S_OK);
    return ReadAll(dir.Str(name));
  }
  HRESULT Open(const std::vector<std::uint8_t>& bytes, ComPtr<TestNode>* doc = nullptr) {
    WriteAll(dir.Str("in.qdw"), bytes);
    auto file = NewFile();
    ComPtr<ILodestarSavableObject> object;
    HRESULT hr = file->OpenQuorvane(dir.Wide("in.qdw").c_str(), object.Put());
    // Taken before Close, which could replace the thread's last error.
    lastError = platform::GetLastError();
    // On a failed load doc keeps what it held, so callers assert the result before they use it.
    if (doc && object) *doc = ComPtr<TestNode>(static_cast<TestNode*>(object.As<ITestNode>().Get()));
    EXPECT_EQ(file->Close(), S_OK);
    return hr;
  }
  // A document holding two sheets, the second one twice.
  ComPtr<TestNode> SampleDocument() {
    auto doc = MakeNode(kDocumentClsid, 0x00112233);
    auto a = MakeNode(kSheetClsid, 1), b = MakeNode(kSheetClsid, 2);
    // Numbered as they are met, the document is object 1, a is 2 and b is 3, so the third child is
    // stored as a reference to 3 and not as another record.
    doc->children = {ComPtr<ILodestarSavableObject>(a.Get()), ComPtr<ILodestarSavableObject>(b.Get()),
                     ComPtr<ILodestarSavableObject>(b.Get())};
    return doc;
  }

  ScopedTestClasses classes;
  TempDir dir;
  DWORD lastError = 0;  // what the last Open left
};

TEST_F(FileTest, EmptyDocumentFileLayout) {
  std::vector<std::uint8_t> bytes = Save(MakeNode(kDocumentClsid, 0));
  // 16 header + 8 object reference + 4 colour + two empty list counts of 4 + 4 class count + one
  // 18-byte class entry = 58.
  ASSERT_EQ(bytes.size(), 58u);
  // The last four bytes are the class table's offset, little-endian: 16 + 8 + 12 = 36.
  const std::uint8_t header[16] = {'q', 'u', 'o', 'r', 'v', 'a', 'n', 'e', 0, 0, 0, 0, 36, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data(), header, 16), 0);
  const std::uint8_t objref[8] = {0, 0, 0, 0, 0, 0, 1, 0};  // tag 0, short id 0, version 1
  EXPECT_EQ(std::memcmp(bytes.data() + 16, objref, 8), 0);
  EXPECT_EQ(bytes[36], 1);  // one class-table entry ...
  CLSID stored;
  std::memcpy(&stored, bytes.data() + 40, 16);
  EXPECT_EQ(stored, kStoredDocumentId);  // ... naming the stored class id, not the CLSID
  // The entry's short id follows its 16-byte class id: 40 + 16 = 56.
  EXPECT_EQ(bytes[56] | bytes[57] << 8, 0);
}

TEST_F(FileTest, RoundTripKeepsSharedObjectsShared) {
  std::vector<std::uint8_t> bytes = Save(SampleDocument());
  ComPtr<TestNode> doc;
  ASSERT_EQ(Open(bytes, &doc), S_OK);
  EXPECT_EQ(doc->color, 0x00112233u);
  ASSERT_EQ(doc->children.size(), 3u);
  EXPECT_EQ(doc->children[1].Get(), doc->children[2].Get());
  EXPECT_NE(doc->children[0].Get(), doc->children[1].Get());
  // The second reference is stored as the number of the object (3: document, a, b).
  EXPECT_EQ(Save(doc, "again.qdw"), bytes);  // and saving again gives the same bytes
}

TEST_F(FileTest, SelfReferenceIsStoredOnceAndReadBackAsTheSameObject) {
  auto doc = MakeNode(kDocumentClsid, 5);
  doc->children = {ComPtr<ILodestarSavableObject>(doc.Get())};
  std::vector<std::uint8_t> bytes = Save(doc);
  doc->children.clear();  // break the cycle
  // tag 0, short id, version, colour, empty list, list of one: back reference 1.
  std::int32_t inner;
  std::memcpy(&inner, bytes.data() + 16 + 8 + 12, 4);
  EXPECT_EQ(inner, 1);
  ComPtr<TestNode> loaded;
  ASSERT_EQ(Open(bytes, &loaded), S_OK);
  ASSERT_EQ(loaded->children.size(), 1u);
  // Both sides are taken as ITestNode, since pointers to different interfaces of one object need
  // not be equal.
  EXPECT_EQ(static_cast<void*>(loaded->children[0].As<ITestNode>().Get()), static_cast<ITestNode*>(loaded.Get()));
  // The loaded document holds a reference to itself as well, so its count would never reach zero
  // without this.
  loaded->children.clear();
}

TEST_F(FileTest, SignatureComparesWithoutCase) {
  std::vector<std::uint8_t> bytes = Save(MakeNode(kDocumentClsid, 0));
  std::memcpy(bytes.data(), "QUORVANE", 8);
  EXPECT_EQ(Open(bytes), S_OK);
  std::memcpy(bytes.data(), "QUORVANX", 8);
  EXPECT_EQ(Open(bytes), ILodestarFile_E_INVALIDQDW);
}

TEST_F(FileTest, CorruptFilesFailWithTheirCodes) {
  const std::vector<std::uint8_t> good = Save(SampleDocument());
  // The table ends the file: a 4-byte count, then 16 bytes of class id and 2 of short id per
  // class. The sheet class is used by two objects but listed once.
  const std::size_t table = good.size() - 4 - 2 * 18;  // two classes
  // Each patch works on a fresh copy of the good file, so a case has exactly one fault.
  auto patch32 = [&](std::size_t at, std::int32_t v) {
    auto b = good;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  auto patch16 = [&](std::size_t at, std::int16_t v) {
    auto b = good;
    std::memcpy(b.data() + at, &v, 2);
    return b;
  };
  // Comes to 36, the tag of the first sheet's reference. Its short id is at 40 and its version at
  // 42, just as the document's are at 20 and 22 after the tag at 16.
  const std::size_t firstChild = 16 + 8 + 4 + 4 + 4;  // after the document's colour and both counts
  // The result codes are the format's; the last error tells the causes of one code apart.
  constexpr DWORD kDamaged = platform::kErrorFileCorrupt;
  // Where the damage lies decides the code: a newer document record has a code of its own, a bad
  // object inside the tree gives OPENFAILED, and a class table that cannot be located or read
  // gives E_FAIL. In the object cases, short id 9 is not among the table's 0 and 1, back reference
  // 4 exceeds the three objects there are, and tag -1 stands for a null object, which the document
  // itself may not be.
  const OpenCase cases[] = {
      {"document of a newer version", patch16(22, 2), ILodestarSavableObject_E_NEWERVERSION, 0},
      {"sheet of a newer version", patch16(firstChild + 6, 2), ILodestarFile_E_OPENFAILED, kDamaged},
      {"unknown short id", patch16(20, 9), ILodestarFile_E_OPENFAILED, kDamaged},
      {"back reference past the processed objects", patch32(firstChild, 4), ILodestarFile_E_OPENFAILED, kDamaged},
      {"negative tag", patch32(firstChild, -2), ILodestarFile_E_OPENFAILED, kDamaged},
      {"null document", patch32(16, -1), ILodestarFile_E_OPENFAILED, kDamaged},
      {"negative list count", patch32(16 + 8 + 8, -1), ILodestarFile_E_OPENFAILED, kDamaged},
      {"unknown stored class id", patch32(table + 4, 0x12345678), ILodestarFile_E_OPENFAILED, kDamaged},
      {"class-table offset 0 (writing never finished)", patch32(12, 0), E_FAIL, kDamaged},
      {"class-table offset past the end", patch32(12, 1 << 30), E_FAIL, kDamaged},
      {"class-table count past the end", patch32(table, 1000), E_FAIL, kDamaged},
      {"negative class-table count", patch32(table, -1), E_FAIL, kDamaged},
      {"file shorter than its header", std::vector<std::uint8_t>(good.begin(), good.begin() + 12),
       ILodestarFile_E_INVALIDQDW, 0},
  };
  ExpectOpens(cases, [&](const std::vector<std::uint8_t>& bytes) {
    // Open must finish before lastError is read. Inside make_pair the two arguments could be
    // evaluated in either order, and the pair might carry the previous case's error.
    const HRESULT hr = Open(bytes);
    return std::make_pair(hr, lastError);
  });
}

TEST_F(FileTest, EveryTruncationFailsCleanly) {
  const std::vector<std::uint8_t> good = Save(SampleDocument());
  // Starts with the empty file and stops one byte short of the whole, so cuts fall in the header,
  // in every record and in the class table.
  for (std::size_t n = 0; n < good.size(); ++n) {
    HRESULT hr = Open(std::vector<std::uint8_t>(good.begin(), good.begin() + n));
    EXPECT_TRUE(FAILED(hr)) << n;
  }
}

TEST_F(FileTest, DeepNestingFailsCleanly) {
  const std::vector<std::uint8_t> good = Save(MakeNode(kDocumentClsid, 0));
  // Document -> sheet -> sheet -> ... 100,000 levels, each a one-element child list.
  std::vector<std::uint8_t> bytes(good.begin(), good.begin() + 16);
  auto put32 = [&](std::int32_t v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + 4);
  };
  auto put16 = [&](std::int16_t v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + 2);
  };
  constexpr int kDepth = 100000;
  // Each level adds 20 bytes: tag, short id, version, colour, an empty list and the child count.
  // Level 0 is the document with short id 0, the rest are sheets with short id 1, and the last has
  // no child to end the chain.
  for (int i = 0; i < kDepth; ++i) {
    put32(0), put16(i == 0 ? 0 : 1), put16(1), put32(0), put32(0), put32(i + 1 < kDepth ? 1 : 0);
  }
  std::uint32_t table = static_cast<std::uint32_t>(bytes.size());
  // The table's place is known only now: 16 + 100,000 * 20 = 2,000,016.
  std::memcpy(bytes.data() + 12, &table, 4);
  put32(2);
  CLSID doc = kStoredDocumentId, sheet = *StoredClassFor(kSheetClsid);
  bytes.insert(bytes.end(), reinterpret_cast<std::uint8_t*>(&doc), reinterpret_cast<std::uint8_t*>(&doc) + 16);
  put16(0);
  bytes.insert(bytes.end(), reinterpret_cast<std::uint8_t*>(&sheet),
               reinterpret_cast<std::uint8_t*>(&sheet) + 16);
  put16(1);
  // The records follow the normal layout, so it is the depth that has to be refused; a loader
  // recursing without a bound could run out of stack here.
  EXPECT_EQ(Open(bytes), ILodestarFile_E_OPENFAILED);
}

TEST_F(FileTest, OpenAndWriteFailures) {
  auto file = NewFile();
  EXPECT_EQ(file->Open(dir.Wide("none.qdw").c_str(), eRead), ILodestarFile_E_OPENFAILED);
  EXPECT_EQ(platform::GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  // What is not a disk file is refused before it is read: a FIFO would wait for a writer.
  ASSERT_EQ(::mkfifo(dir.Str("fifo.qdw").c_str(), 0600), 0);
  EXPECT_EQ(file->Open(dir.Wide("fifo.qdw").c_str(), eRead), ILodestarFile_E_OPENFAILED);
  EXPECT_EQ(platform::GetLastError(), platform::kErrorBadFileType);
  EXPECT_EQ(file->Open(u"/dev/zero", eRead), ILodestarFile_E_OPENFAILED);
  // A name that is not UTF-8 reaches the file system as the same bytes.
  const std::string latin1 = dir.Str("caf\xE9.qdw");
  WriteAll(latin1, Save(MakeNode(kDocumentClsid, 0)));
  ComPtr<ILodestarSavableObject> loaded;
  EXPECT_EQ(file->OpenQuorvane(base::WidenFileName(latin1).c_str(), loaded.Put()), S_OK);
  loaded = nullptr;
  EXPECT_EQ(file->Close(), S_OK);
  // A mode outside the enumeration has its own code, separate from the failures of the path.
  EXPECT_EQ(file->Open(dir.Wide("x.qdw").c_str(), static_cast<EIOMode>(3)), ILodestarFile_E_INVALIDIOMODE);
  EXPECT_EQ(file->Open(dir.Wide("missing/dir/x.qdw").c_str(), eWrite), ILodestarFile_E_OPENFAILED);
  // The path is the temporary directory itself, which exists but cannot be written as a file. That
  // is ACCESSDENIED, while a missing parent directory is OPENFAILED.
  EXPECT_EQ(file->Open(platform::Widen(dir.path.string()).c_str(), eWrite), ILodestarFile_E_ACCESSDENIED);
  EXPECT_EQ(file->Close(), S_OK);
}

TEST_F(FileTest, AFailedSaveNeverLooksLikeACompleteFile) {
  auto doc = MakeNode(kDocumentClsid, 0);
  // A class id other than the document's and the sheet's, so the save fails once it reaches this
  // child, with the file already created.
  auto foreign = MakeNode(platform::Guid("{01234567-89AB-CDEF-0123-456789ABCDEF}"), 0);
  doc->children = {ComPtr<ILodestarSavableObject>(foreign.Get())};
  auto file = NewFile();
  EXPECT_EQ(file->SaveQuorvane(dir.Wide("bad.qdw").c_str(), doc.Get()), ILodestarFile_E_SAVEFAILED);
  EXPECT_EQ(file->Close(), S_OK);
  // The same code that a class-table offset of 0 gives, so what is left on disk reads as
  // unfinished.
  EXPECT_EQ(Open(ReadAll(dir.Str("bad.qdw"))), E_FAIL);
}

TEST_F(FileTest, ProcessedObjectsAndShortIds) {
  auto file = NewFile();
  auto a = MakeNode(kSheetClsid, 0), b = MakeNode(kSheetClsid, 0);
  // The -7 values show which outputs are written: for an object not yet processed, saved becomes 0
  // and index is left alone.
  LONG index = -7, saved = -7, count = 0;
  EXPECT_EQ(file->GetObjectSaved(a.Get(), &index, &saved), S_OK);
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(index, -7);
  EXPECT_EQ(file->GetObjectSaved(a.Get(), &index, nullptr), E_POINTER);
  file->SetObjectSaved(a.Get());
  file->SetObjectSaved(b.Get());
  EXPECT_EQ(file->GetObjectSaved(b.Get(), &index, &saved), S_OK);
  EXPECT_EQ(saved, 1);
  // Numbers start at 1 in the order of SetObjectSaved, so b is 2, and 3 is already out of range
  // for GetObjectLoaded below.
  EXPECT_EQ(index, 2);
  file->GetNumObjectsProcessed(&count);
  EXPECT_EQ(count, 2);
  ComPtr<ILodestarSavableObject> got;
  EXPECT_EQ(file->GetObjectLoaded(2, got.Put()), S_OK);
  EXPECT_EQ(got.Get(), static_cast<ILodestarSavableObject*>(b.Get()));
  EXPECT_EQ(file->GetObjectLoaded(3, got.Put()), E_INVALIDARG);
  // Short ids start at 0 and go to classes in the order they are first asked for; asking again
  // returns the same id.
  SHORT s1 = -1, s2 = -1, s3 = -1;
  file->GetShortIdFromClsId(kDocumentClsid, &s1);
  file->GetShortIdFromClsId(kSheetClsid, &s2);
  file->GetShortIdFromClsId(kDocumentClsid, &s3);
  EXPECT_EQ(s1, 0);
  EXPECT_EQ(s2, 1);
  EXPECT_EQ(s3, 0);
}

}  // namespace
}  // namespace format::testing
