// The "Contents" record, the archive's string forms, and compound files read and written.
#include "office_automator/stored_document.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "office_automator/embedded_objects.h"
#include "office_automator/ids.h"
#include "office_automator/storage/compound_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Gives the record as Serialize writes it. Serialize runs on a copy because d is const. The bytes
// are taken while the archive is still open, so the archive must have passed everything on to the
// file by then.
Bytes Store(const oa::StoredDocument& d) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  oa::StoredDocument copy = d;
  copy.Serialize(ar);
  return file.Bytes();
}

// Runs a command and returns its stdout and stderr together. The exit status is dropped, so
// callers judge success by the text alone: an error message from Python ends up in the string and
// breaks the comparison.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return "cannot run";
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  pclose(p);
  return out;
}

// Gives each test an empty directory of its own and removes it afterwards; P turns a bare name
// into a path inside it.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("oa-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The directory name is made of the seed and the test name and can come up again in a later
    // run, so remains of an interrupted run are cleared first. A missing directory is no error
    // here.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST(Archive, StringLengthFormsRoundTrip) {
  struct Case {
    std::size_t length;
    Bytes prefix;
  };
  // The cases sit on both sides of each change of form. One byte holds lengths up to 254, and 0xFF
  // announces a 16-bit length. That reaches only 0xFFFD, because 0xFFFE marks 16-bit characters
  // and 0xFFFF announces a 32-bit length. So 70000, which is 0x11170, is stored as FF FF FF 70 11
  // 01 00.
  const Case cases[] = {
      {0, {0x00}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {0xFFFD, {0xFF, 0xFD, 0xFF}},
      {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const CString text(c.length, 'x');
    CMemFile file;
    CArchive out(&file, CArchive::store);
    out << text;
    const Bytes& bytes = file.Bytes();
    // This has to stop the test on a mismatch, since std::equal below would otherwise read past
    // the end of a short result.
    ASSERT_EQ(bytes.size(), c.prefix.size() + c.length);
    EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin()));
    CMemFile back(bytes);
    CArchive in(&back, CArchive::load);
    CString read;
    in >> read;
    EXPECT_EQ(read, text);
  }
}

TEST(Archive, SixteenBitStringsAreReadAsEightBit) {
  // Marker 0xFF 0xFFFE, then the length prefix again and the 16-bit characters.
  const Bytes bytes = {0xFF, 0xFE, 0xFF, 0x04, 'q', 0, 'd', 0, 'r', 0, 'w', 0};
  // The length 4 counts characters, not bytes: eight bytes follow it and become four.
  CMemFile file(bytes);
  CArchive ar(&file, CArchive::load);
  CString text;
  ar >> text;
  EXPECT_EQ(text, "qdrw");
}

TEST(Archive, LengthsBeyondTheDataFailBeforeAllocating) {
  const Bytes cases[] = {
      {0x05, 'a', 'b'},                                              // short one-byte form
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},                    // 4 GiB announced
      {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // wide, 4 GiB
      {0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF, 0x00},                    // the wide marker twice
      {0xFF, 0x10},                                                  // the prefix itself cut short
  };
  for (const Bytes& b : cases) {
    CMemFile file(b);
    CArchive ar(&file, CArchive::load);
    // A failed read must leave the target string as it was; the old text makes a partial
    // assignment visible.
    CString text = "kept";
    EXPECT_THROW(ar >> text, CArchiveException);
    EXPECT_EQ(text, "kept");
  }
}

TEST(StoredDocument, ContentsLayoutByteForByte) {
  oa::StoredDocument d;
  d.extension = "qdrw";
  d.bytes = {'a', 'b', 'c'};
  d.cx = 320;
  d.cy = 229;
  // The order is a 32-bit little-endian byte count, the extension with its length byte, the
  // document's bytes, then cx and cy as 32-bit values. For example, 320 is 0x140 and appears as 40
  // 01 00 00.
  const Bytes expected = {3,   0,   0,    0, 4, 'q', 'd',  'r', 'w', 'a',
                          'b', 'c', 0x40, 1, 0, 0,   0xE5, 0,   0,   0};
  EXPECT_EQ(Store(d), expected);

  // N = 0 still carries the extension before the extent.
  oa::StoredDocument empty;
  empty.extension = "qprt";
  empty.cx = 10;
  // A negative extent shows that the sign survives: -2 is stored as FE FF FF FF and must come back
  // as -2.
  empty.cy = -2;
  const Bytes stored = Store(empty);
  const Bytes expectedEmpty = {0,  0, 0, 0, 4,    'q',  'p',  'r', 't',
                               10, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(stored, expectedEmpty);
  oa::StoredDocument back;
  std::string error;
  ASSERT_TRUE(oa::ReadStoredDocument(stored, &back, &error)) << error;
  EXPECT_EQ(back.extension, "qprt");
  EXPECT_TRUE(back.bytes.empty());
  EXPECT_EQ(back.cx, 10);
  EXPECT_EQ(back.cy, -2);
}

TEST(StoredDocument, EveryCutAndEveryHugeLengthFailsAndKeepsTheRecord) {
  oa::StoredDocument d;
  d.extension = "qasm";
  d.bytes.assign(300, 7);
  d.cx = 5;
  d.cy = 6;
  const Bytes full = Store(d);
  // The full record has 4 + 5 + 300 + 8 = 317 bytes, so the cuts run from 0 to 316 and pass
  // through every field. Even the last one, which lacks a single byte of cy, must be refused.
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    oa::StoredDocument target;
    // The earlier value shows whether a failed read has already changed the caller's record.
    target.extension = "before";
    std::string error;
    EXPECT_FALSE(oa::ReadStoredDocument(Bytes(full.begin(), full.begin() + cut), &target, &error))
        << cut;
    EXPECT_EQ(target.extension, "before");
    EXPECT_FALSE(error.empty());
  }
  // N announces 4 GiB in a stream of a few bytes.
  const Bytes hostile = {0xFF, 0xFF, 0xFF, 0xFF, 1, 'x', 1, 2, 3};
  oa::StoredDocument target;
  std::string error;
  EXPECT_FALSE(oa::ReadStoredDocument(hostile, &target, &error));
  // The message is checked too, so that the refusal comes from comparing the length with the data
  // that follows.
  EXPECT_NE(error.find("larger than the data"), std::string::npos) << error;
}

TEST(StoredDocument, ExtensionsThatMayNameATemporaryFile) {
  const std::pair<const char*, const char*> cases[] = {
      {"qdrw", "qdrw"},
      {"QASM", "QASM"},
      {"p2", "p2"},
      {"", "qprt"},
      {"../x", "qprt"},
      {"a/b", "qprt"},
      {"q d", "qprt"},
      {"x\\y", "qprt"},
      {"abcdefghijklmnop", "abcdefghijklmnop"},
      {"abcdefghijklmnopq", "qprt"},
      {"\xC3\xA9t\xC3\xA9", "qprt"},
  };
  // A usable extension has 1 to 16 ASCII letters or digits and keeps its case; anything else
  // becomes "qprt". The two long cases have 16 and 17 characters and mark the limit.
  for (const auto& [in, out] : cases) EXPECT_EQ(oa::SafeExtension(in), out) << in;
  // A dot counts only in the last path component, so the one in "a.b" is ignored. The backslash
  // separates components as well, whatever the platform.
  EXPECT_EQ(oa::ExtensionOf("/tmp/a.b/part.qdrw"), "qdrw");
  EXPECT_EQ(oa::ExtensionOf("/tmp/a.b/part"), "");
  EXPECT_EQ(oa::ExtensionOf("C:\\x.y\\part"), "");
}

TEST(StoredDocument, PixelsToHimetricRoundsToTheNearest) {
  // An inch has 2540 HIMETRIC units, so 320 pixels at 96 dpi give 8466.67. Truncating would yield
  // 8466 and 6058 here; with rounding, the way back returns the same pixel counts.
  EXPECT_EQ(oa::PixelsToHimetric(320, 96), 8467);
  EXPECT_EQ(oa::PixelsToHimetric(229, 96), 6059);
  EXPECT_EQ(oa::HimetricToPixels(8467, 96), 320);
  EXPECT_EQ(oa::HimetricToPixels(6059, 96), 229);
}

using CompoundFile = TempDir;

TEST_F(CompoundFile, WrittenFileIsReadByAnotherReader) {
  auto root = oa::storage::NewRoot();
  auto object = std::make_unique<oa::storage::Node>();
  object->name = "Object 1";
  object->isStorage = true;
  object->clsid = oa::CLSID_QuorvaneOfficeAutomatorDocument;
  auto contents = std::make_unique<oa::storage::Node>();
  contents->name = "Contents";
  oa::StoredDocument d;
  d.extension = "qdrw";
  // With 5000 bytes the record grows to 5017, above the 4096 bytes below which a compound file
  // keeps a stream in the mini stream, so ordinary sectors are used.
  for (int i = 0; i < 5000; ++i) d.bytes.push_back(static_cast<std::uint8_t>(i * 7));
  d.cx = 320;
  d.cy = 229;
  contents->data = Store(d);
  // Copied now because contents is moved into the tree next and is null afterwards.
  const Bytes expected = contents->data;
  object->children.push_back(std::move(contents));
  root->children.push_back(std::move(object));
  std::string error;
  ASSERT_TRUE(oa::storage::WriteCompoundFile(P("out.cfb"), *root, &error)) << error;

  const std::string script =
      "import olefile,hashlib,sys\n"
      "o=olefile.OleFileIO(sys.argv[1])\n"
      "d=o.openstream('Object 1/Contents').read()\n"
      "print(o.getclsid('Object 1'), len(d), hashlib.sha1(d).hexdigest())\n";
  // The temporary stream closes at the end of the statement, so the script is complete on disk
  // before Python starts.
  std::ofstream(P("read.py")) << script;
  const std::string out = Shell(std::string(PYTHON3) + " " + P("read.py") + " " + P("out.cfb"));
  std::ofstream(P("expected"), std::ios::binary)
      .write(reinterpret_cast<const char*>(expected.data()), expected.size());
  // sha1sum prints 40 hex digits followed by the file name; only the digits are compared.
  const std::string sha = Shell("sha1sum " + P("expected")).substr(0, 40);
  EXPECT_EQ(out, "C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB " + std::to_string(expected.size()) + " " +
                     sha + "\n");

  // And back through our own reader; no temporary file is left beside it.
  oa::storage::Node back;
  ASSERT_TRUE(oa::storage::ReadCompoundFile(P("out.cfb"), &back, &error)) << error;
  const auto found = oa::FindEmbeddedObjects(back);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].readable);
  EXPECT_EQ(found[0].document.bytes, d.bytes);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) files += e.path().extension() == ".part";
  EXPECT_EQ(files, 0);
}

TEST_F(CompoundFile, HandMadeContainerIsFoundAndDamagedOnesFailCleanly) {
  for (std::size_t size :
       {std::size_t{13}, std::size_t{6000}, std::size_t{70000}}) {  // mini stream, sectors, FATs
    SCOPED_TRACE(size);
    Bytes doc(size);
    for (std::size_t i = 0; i < size; ++i) doc[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    std::ofstream(P("doc"), std::ios::binary)
        .write(reinterpret_cast<const char*>(doc.data()), doc.size());
    // The sizes pick different storage paths. A 13-byte document makes a 30-byte record, which
    // fits the mini stream, while 6000 bytes need ordinary sectors. With 512-byte sectors one FAT
    // sector maps 128 sectors, and 70000 bytes take 137, so a second one is needed.
    const std::string made = Shell(std::string(PYTHON3) + " " + QDW_SOURCE_DIR +
                                   "/office_automator/tests/make_container.py " + P("c.doc") + " " +
                                   P("doc") + " --extension qasm --extent 100x50");
    // The script prints nothing when it succeeds, so any text is an error message.
    ASSERT_EQ(made, "");
    oa::storage::Node root;
    std::string error;
    ASSERT_TRUE(oa::storage::ReadCompoundFile(P("c.doc"), &root, &error)) << error;
    const auto found = oa::FindEmbeddedObjects(root);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, "ObjectPool/_1077356745");
    ASSERT_TRUE(found[0].readable) << found[0].error;
    EXPECT_EQ(found[0].document.extension, "qasm");
    EXPECT_EQ(found[0].document.bytes, doc);
    EXPECT_EQ(found[0].document.cx, 100);
    EXPECT_EQ(found[0].document.cy, 50);
  }
  // Damaged: cut short, or not a compound file at all.
  std::ifstream in(P("c.doc"), std::ios::binary);
  // This is the container of the last round, the one with the 70000-byte document.
  const Bytes whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (std::size_t cut :
       {std::size_t{0}, std::size_t{100}, std::size_t{512}, whole.size() / 2, whole.size() - 300}) {
    oa::storage::Node root;
    std::string error;
    // The cuts leave nothing, part of the header, 512 bytes, half the file, and all but the last
    // 300 bytes. The buffer stays whole and only the length passed shrinks, so the reader must go
    // by that length.
    EXPECT_FALSE(oa::storage::ReadCompoundBytes(whole.data(), cut, &root, &error)) << cut;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
