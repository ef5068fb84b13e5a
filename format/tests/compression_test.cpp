// The compressed container: expansion, its limits, and the temporary file of a compressed open.
#include <gtest/gtest.h>

#include <filesystem>

#include "format/compression.h"
#include "format/lodestar_file.h"
#include "format/tests/test_support.h"

namespace format::testing {
namespace {

class CompressionTest : public ::testing::Test {
 protected:
  HRESULT Uncompress(const std::vector<std::uint8_t>& container) {
    WriteAll(dir.Str("c.qdw"), container);
    return codec->UncompressQDW(dir.Wide("c.qdw").c_str(), dir.Wide("out.qdw").c_str());
  }
  std::size_t FilesIn(const std::filesystem::path& p) {
    return std::distance(std::filesystem::directory_iterator(p), std::filesystem::directory_iterator());
  }
  ComPtr<IQDWCompression> NewCodec() {
    ComPtr<IQDWCompression> c;
    QDWCompression::Create(c.Put());
    return c;
  }

  ScopedTestClasses classes;
  TempDir dir;
  ComPtr<IQDWCompression> codec = NewCodec();
  std::vector<std::uint8_t> plain = [] {
    std::vector<std::uint8_t> p(5000);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 % 251);
    return p;
  }();
};

TEST_F(CompressionTest, ExpandsToThePlainBytes) {
  ASSERT_EQ(Uncompress(Compress(plain)), S_OK);
  EXPECT_EQ(ReadAll(dir.Str("out.qdw")), plain);
  // A stored size above the real one is fine; the output holds only the real bytes.
  ASSERT_EQ(Uncompress(Compress(plain, plain.size() + 100)), S_OK);
  EXPECT_EQ(ReadAll(dir.Str("out.qdw")), plain);
}

// Expansion runs through fixed buffers: payloads and expansions of several buffers, a stream
// that ends exactly at the stored size, and a late failure that must not leave a partial file.
TEST_F(CompressionTest, LargeContainersExpandWholeOrNotAtAll) {
  std::vector<std::uint8_t> big(1'500'000);
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < big.size(); ++i) {
    x = x * 1103515245u + 12345u;
    big[i] = i % 3 ? static_cast<std::uint8_t>(x >> 24) : static_cast<std::uint8_t>(i);
  }
  auto container = Compress(big);
  ASSERT_GT(container.size(), 600'000u);  // more than one input buffer
  ASSERT_EQ(Uncompress(container), S_OK);
  EXPECT_EQ(ReadAll(dir.Str("out.qdw")), big);
  EXPECT_EQ(Uncompress(Compress(big, big.size() - 1)), E_FAIL);
  EXPECT_EQ(std::filesystem::file_size(dir.path / "out.qdw"), 0u);
  auto corruptLate = container;
  corruptLate[corruptLate.size() - 2] ^= 0x5A;  // the checksum
  EXPECT_EQ(Uncompress(corruptLate), E_FAIL);
  EXPECT_EQ(std::filesystem::file_size(dir.path / "out.qdw"), 0u);
  // Bytes after the end of the stream are ignored, as by a one-call expansion.
  auto trailing = container;
  trailing.insert(trailing.end(), 1000, 0xEE);
  ASSERT_EQ(Uncompress(trailing), S_OK);
  EXPECT_EQ(ReadAll(dir.Str("out.qdw")), big);
}

TEST_F(CompressionTest, BadContainersFail) {
  auto notZlib = Compress(plain);
  std::fill(notZlib.begin() + 16, notZlib.end(), 0xAB);
  auto shortHeader = Compress(plain);
  shortHeader.resize(12);
  auto noPayload = Compress(plain);
  noPayload.resize(16);
  auto wrongSignature = Compress(plain);
  wrongSignature[0] = 'x';
  auto truncated = Compress(plain);
  truncated.resize(truncated.size() / 2);
  std::vector<std::uint8_t> plainFile(plain);
  std::copy_n(Compress(plain).begin(), 16, plainFile.begin());
  plainFile[9] = 0;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"stored size below the real size", Compress(plain, plain.size() - 1)},
      {"payload that is not a zlib stream", notZlib},
      {"container shorter than its header", shortHeader},
      {"no payload", noPayload},
      {"wrong signature", wrongSignature},
      {"truncated stream", truncated},
      {"plain file", plainFile},
      {"stored size impossible for the payload", Compress(plain, 0xFFFFFFF0u)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Uncompress(c.bytes), E_FAIL) << c.what;
    EXPECT_TRUE(std::filesystem::exists(dir.path / "out.qdw")) << c.what;
  }
  Uncompress(notZlib);
  EXPECT_EQ(std::filesystem::file_size(dir.path / "out.qdw"), 0u);
  EXPECT_EQ(codec->UncompressQDW(dir.Wide("missing.qdw").c_str(), dir.Wide("out.qdw").c_str()), E_FAIL);
}

TEST_F(CompressionTest, CompressAndPackageAreNotProvided) {
  WriteAll(dir.Str("a.qdw"), plain);
  EXPECT_EQ(codec->CompressQDW(dir.Wide("a.qdw").c_str(), dir.Wide("b.qdw").c_str(), 1), E_NOTIMPL);
  EXPECT_EQ(codec->MakeQDWEXE(dir.Wide("a.qdw").c_str(), dir.Wide("b.exe").c_str(), nullptr, eGerman), E_NOTIMPL);
  EXPECT_TRUE(std::filesystem::exists(dir.path / "a.qdw"));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "b.qdw"));
}

TEST_F(CompressionTest, CompressedDrawingOpensAndItsExpansionIsRemoved) {
  std::filesystem::path work = dir.path / "work";
  std::filesystem::create_directory(work);
  ComPtr<ILodestarFile> writer;
  LodestarFile::Create(writer.Put());
  auto doc = MakeNode(kDocumentClsid, 0xABCDEF);
  ASSERT_EQ(writer->SaveQuorvane(platform::Widen((work / "p.qdw").string()).c_str(), doc.Get()), S_OK);
  writer->Close();
  std::vector<std::uint8_t> container = Compress(ReadAll((work / "p.qdw").string()));
  WriteAll((work / "c.qdw").string(), container);
  setenv("TMPDIR", (dir.path / "tmp").c_str(), 1);
  std::filesystem::create_directory(dir.path / "tmp");

  ComPtr<ILodestarFile> file;
  LodestarFile::Create(file.Put());
  ComPtr<ILodestarSavableObject> object;
  ASSERT_EQ(file->OpenQuorvane(platform::Widen((work / "c.qdw").string()).c_str(), object.Put()), S_OK);
  EXPECT_EQ(static_cast<TestNode*>(object.As<ITestNode>().Get())->color, 0xABCDEFu);
  EXPECT_EQ(FilesIn(dir.path / "tmp"), 1u);
  LPWSTR name = nullptr;
  file->GetFilename(&name);
  EXPECT_NE(platform::Narrow(name).find("/tmp/QDW"), std::string::npos);
  CoTaskMemFree(name);
  EXPECT_EQ(file->Close(), S_OK);
  EXPECT_EQ(FilesIn(dir.path / "tmp"), 0u);

  // A failed expansion leaves nothing behind either, and nested containers are refused.
  container[20] ^= 0xFF;
  WriteAll((work / "bad.qdw").string(), container);
  EXPECT_EQ(file->Open(platform::Widen((work / "bad.qdw").string()).c_str(), eRead), E_FAIL);
  WriteAll((work / "nested.qdw").string(), Compress(Compress(ReadAll((work / "p.qdw").string()))));
  EXPECT_EQ(file->Open(platform::Widen((work / "nested.qdw").string()).c_str(), eRead), E_FAIL);
  EXPECT_EQ(FilesIn(dir.path / "tmp"), 0u);
}

}  // namespace
}  // namespace format::testing
