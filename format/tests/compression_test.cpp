// The compressed container: expansion, its limits, and the temporary file of a compressed open.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "format/compression.h"
#include "format/lodestar_file.h"
#include "format/settings.h"
#include "format/testing/open_cases.h"
#include "format/testing/test_support.h"
#include "platform/registry.h"

namespace format::testing {
namespace {

// Expands containers inside a private directory. Members are destroyed in reverse order, so the
// codec goes before the directory and the class registrations.
class CompressionTest : public ::testing::Test {
 protected:
  // Each call reuses c.qdw and out.qdw, so a check of out.qdw must follow the call it is about.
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
    // A pattern that repeats after 251 bytes, so it compresses well and a shifted or missing piece
    // still shows up in the comparison. Index 36 gives 252 % 251 = 1.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 % 251);
    return p;
  }();
};

// The stored size acts as an upper bound on the expansion, not as its exact length.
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
    // Two bytes in three come from a pseudo-random sequence and hardly compress, which keeps the
    // container large. The fixed seed makes it the same in each run.
    big[i] = i % 3 ? static_cast<std::uint8_t>(x >> 24) : static_cast<std::uint8_t>(i);
  }
  auto container = Compress(big);
  ASSERT_GT(container.size(), 600'000u);  // more than one input buffer
  ASSERT_EQ(Uncompress(container), S_OK);
  EXPECT_EQ(ReadAll(dir.Str("out.qdw")), big);
  // One byte too few is noticed only near the end, after much of the output has been produced. The
  // size of 0 checked next shows that this output was discarded.
  EXPECT_EQ(Uncompress(Compress(big, big.size() - 1)), E_FAIL);
  EXPECT_EQ(std::filesystem::file_size(dir.path / "out.qdw"), 0u);
  auto corruptLate = container;
  // A zlib stream ends with a four-byte checksum, so all the data expands correctly before this
  // failure appears.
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
  // The header stays valid, so it is the payload that fails: a zlib stream's first byte has 8 in
  // its low four bits, and 0xAB has 11.
  std::fill(notZlib.begin() + 16, notZlib.end(), 0xAB);
  auto shortHeader = Compress(plain);
  // Cut just before the size field, which occupies bytes 12 to 15.
  shortHeader.resize(12);
  auto noPayload = Compress(plain);
  // Exactly the header, with nothing to expand.
  noPayload.resize(16);
  auto wrongSignature = Compress(plain);
  wrongSignature[0] = 'x';
  auto truncated = Compress(plain);
  truncated.resize(truncated.size() / 2);
  std::vector<std::uint8_t> plainFile(plain);
  std::copy_n(Compress(plain).begin(), 16, plainFile.begin());
  // The signature and size are those of a container, but byte 9 is 0 where Compress puts 1.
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
    // The first case shows that a failed call still creates the output. The later ones show that a
    // failure does not remove it.
    EXPECT_TRUE(std::filesystem::exists(dir.path / "out.qdw")) << c.what;
  }
  // Run again so that the size checked next belongs to a known failure rather than to the last
  // case of the table.
  Uncompress(notZlib);
  EXPECT_EQ(std::filesystem::file_size(dir.path / "out.qdw"), 0u);
  EXPECT_EQ(codec->UncompressQDW(dir.Wide("missing.qdw").c_str(), dir.Wide("out.qdw").c_str()), E_FAIL);
}

// A link planted where the expansion is to go is refused, not written through.
TEST_F(CompressionTest, TheOutputIsNeverWrittenThroughALink) {
  WriteAll(dir.Str("victim"), {'k', 'e', 'e', 'p'});
  std::filesystem::create_symlink(dir.path / "victim", dir.path / "out.qdw");
  // The container is good and the link's target exists, which leaves the link itself as the reason
  // for the failure.
  EXPECT_EQ(Uncompress(Compress(plain)), E_FAIL);
  EXPECT_EQ(ReadAll(dir.Str("victim")), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST_F(CompressionTest, CompressAndPackageAreNotProvided) {
  WriteAll(dir.Str("a.qdw"), plain);
  // The arguments are valid, so the result comes from the method and not from its input. The
  // source must stay and no output may appear.
  EXPECT_EQ(codec->CompressQDW(dir.Wide("a.qdw").c_str(), dir.Wide("b.qdw").c_str(), 1), E_NOTIMPL);
  EXPECT_EQ(codec->MakeQDWEXE(dir.Wide("a.qdw").c_str(), dir.Wide("b.exe").c_str(), nullptr, eGerman), E_NOTIMPL);
  EXPECT_TRUE(std::filesystem::exists(dir.path / "a.qdw"));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "b.qdw"));
}

// A drawing saved plain and packed, in work/.
class CompressedOpenTest : public CompressionTest {
 protected:
  // Runs after the member initialisers, so work already holds its path. TMPDIR gets a directory of
  // its own, where FilesIn counts just what an open leaves behind; the TempDir destructor later
  // restores the variable.
  CompressedOpenTest() {
    std::filesystem::create_directory(work);
    std::filesystem::create_directory(dir.path / "tmp");
    setenv("TMPDIR", (dir.path / "tmp").c_str(), 1);
    ComPtr<ILodestarFile> writer;
    LodestarFile::Create(writer.Put());
    auto doc = MakeNode(kDocumentClsid, 0xABCDEF);
    EXPECT_EQ(writer->SaveQuorvane(Wide("p.qdw").c_str(), doc.Get()), S_OK);
    // Closed before the bytes are read back, so that plainFile is the finished file.
    writer->Close();
    plainFile = ReadAll((work / "p.qdw").string());
  }
  std::u16string Wide(const std::string& name) const { return platform::Widen((work / name).string()); }
  // Opens bytes as a drawing; gives the result and the last error it left.
  std::pair<HRESULT, DWORD> OpenBytes(const std::vector<std::uint8_t>& bytes) {
    WriteAll((work / "in.qdw").string(), bytes);
    ComPtr<ILodestarSavableObject> object;
    const HRESULT hr = file->OpenQuorvane(Wide("in.qdw").c_str(), object.Put());
    // Fetched at once, because releasing the object and closing the file may change the last
    // error.
    const DWORD reason = platform::GetLastError();
    object = nullptr;
    // The same file object serves the next case, so it is closed even after a failed open.
    file->Close();
    return {hr, reason};
  }

  std::filesystem::path work = dir.path / "work";
  std::vector<std::uint8_t> plainFile;
  ComPtr<ILodestarFile> file = [] {
    ComPtr<ILodestarFile> f;
    LodestarFile::Create(f.Put());
    return f;
  }();
};

TEST_F(CompressedOpenTest, TheExpansionHasNoNameAndGoesWithTheFile) {
  WriteAll((work / "c.qdw").string(), Compress(plainFile));
  ComPtr<ILodestarSavableObject> object;
  ASSERT_EQ(file->OpenQuorvane(Wide("c.qdw").c_str(), object.Put()), S_OK);
  // The colour survives saving, packing and opening. The cast holds because the registered test
  // classes make the document a TestNode.
  EXPECT_EQ(static_cast<TestNode*>(object.As<ITestNode>().Get())->color, 0xABCDEFu);
  // Checked while the drawing is still open, when a named temporary file would be visible.
  EXPECT_EQ(FilesIn(dir.path / "tmp"), 0u);  // nothing a killed process could leave behind
  LPWSTR name = nullptr;
  file->GetFilename(&name);
  // The file reports the path it was asked to open, not that of the expansion.
  EXPECT_EQ(platform::Narrow(name), (work / "c.qdw").string());
  platform::CoTaskMemFree(name);
  object = nullptr;
  EXPECT_EQ(file->Close(), S_OK);

  // A process killed while it holds an expansion leaves nothing either.
  const pid_t child = fork();
  // SIGKILL runs no destructors, so nothing in the child can tidy up. If the open fails, _exit
  // ends the child without running the test's cleanup a second time.
  if (child == 0) {
    ComPtr<ILodestarSavableObject> held;
    if (file->OpenQuorvane(Wide("c.qdw").c_str(), held.Put()) == S_OK) raise(SIGKILL);
    _exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child whose open failed would have exited normally with 1, so this also proves that it was
  // killed while holding the drawing.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(FilesIn(dir.path / "tmp"), 0u);
}

TEST_F(CompressedOpenTest, AFailedOpenSaysWhy) {
  auto corrupt = Compress(plainFile);
  // Byte 20 lies in the payload, past the 16-byte header and the two-byte zlib header, so the
  // container is still recognised as one.
  corrupt[20] ^= 0xFF;
  auto noDrawing = std::vector<std::uint8_t>(plainFile.size(), 'x');
  auto badTable = plainFile;
  badTable[12] = 0;  // class-table offset 0: a plain file whose writing never finished
  // A container is expanded once: if the result is a container again, the open fails instead of
  // expanding further.
  const OpenCase cases[] = {
      {"damaged stream", corrupt, E_FAIL, platform::kErrorInvalidData},
      {"container in a container", Compress(Compress(plainFile)), E_FAIL, platform::kErrorInvalidData},
      // What opening the expansion gives, as for the plain file of the same bytes.
      {"expansion that is no drawing", Compress(noDrawing), ILodestarFile_E_INVALIDQDW, 0},
      {"expansion shorter than a header", Compress({'q', 'u', 'o'}), ILodestarFile_E_INVALIDQDW, 0},
      {"expansion with a damaged class table", Compress(badTable), E_FAIL, platform::kErrorFileCorrupt},
  };
  // The wrapper adds a check to each case: a failed open leaves no temporary file either.
  ExpectOpens(cases, [&](const std::vector<std::uint8_t>& bytes) {
    const auto result = OpenBytes(bytes);
    EXPECT_EQ(FilesIn(dir.path / "tmp"), 0u);
    return result;
  });
  // The same bytes without compression give the same code as in the table.
  EXPECT_EQ(OpenBytes(noDrawing).first, ILodestarFile_E_INVALIDQDW);
}

TEST_F(CompressedOpenTest, ExpansionsAboveTheLimitAreRefusedBeforeWriting) {
  const auto container = Compress(plain);
  // The container states 5000 bytes against a limit of 4999. With the limit raised to 5000 below
  // it expands, so the limit itself is still allowed.
  ASSERT_TRUE(SetProcessLimit("MaxExpandedSize", static_cast<DWORD>(plain.size() - 1)));
  EXPECT_EQ(OpenBytes(container), std::make_pair(E_FAIL, platform::kErrorFileTooLarge));
  EXPECT_EQ(Uncompress(container), E_FAIL);
  // E_FAIL has many causes; the last error is what identifies the limit.
  EXPECT_EQ(platform::GetLastError(), platform::kErrorFileTooLarge);
  EXPECT_EQ(std::filesystem::file_size(dir.path / "out.qdw"), 0u);
  ASSERT_TRUE(SetProcessLimit("MaxExpandedSize", static_cast<DWORD>(plain.size())));
  EXPECT_EQ(Uncompress(container), S_OK);
  // Limits belong to the whole process, so 0 takes this one away again for the tests that follow.
  SetProcessLimit("MaxExpandedSize", 0);
  EXPECT_FALSE(SetProcessLimit("NoSuchLimit", 1));
}

// Sources are set from the weakest to the strongest, so each new value must hide the one before.
// Clearing the two strongest then brings the machine's value back.
TEST(Settings, TheProcesssValueThenTheUsersThenTheMachinesThenTheDefault) {
  TempDir dir;
  const char* old = std::getenv("QDW_REGISTRY_DIR");
  // The text is copied before setenv can invalidate it; afterwards old only tells whether the
  // variable was set.
  const std::string saved = old ? old : "";
  setenv("QDW_REGISTRY_DIR", dir.Str("registry").c_str(), 1);
  platform::ResetRegistryForTesting();
  auto store = [](HKEY hive, DWORD value) {
    HKEY key = nullptr;
    // A failed ASSERT returns from this lambda alone, not from the test, and it needs the lambda
    // to return nothing.
    ASSERT_EQ(platform::RegCreateKeyExA(hive, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    platform::RegSetValueExA(key, "MaxSceneElements", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    platform::RegCloseKey(key);
  };
  EXPECT_EQ(LimitValue(Limit::kMaxSceneElements), 20'000'000u);
  store(HKEY_LOCAL_MACHINE, 300);
  EXPECT_EQ(LimitValue(Limit::kMaxSceneElements), 300u);
  store(HKEY_CURRENT_USER, 200);
  EXPECT_EQ(LimitValue(Limit::kMaxSceneElements), 200u);
  SetProcessLimit("MaxSceneElements", 100);
  EXPECT_EQ(LimitValue(Limit::kMaxSceneElements), 100u);
  SetProcessLimit("MaxSceneElements", 0);
  store(HKEY_CURRENT_USER, 0);  // zero counts as not set
  // With the process and user values both 0, the search reaches the machine's 300 and does not go
  // on to the default.
  EXPECT_EQ(LimitValue(Limit::kMaxSceneElements), 300u);
  if (old) setenv("QDW_REGISTRY_DIR", saved.c_str(), 1);
  else unsetenv("QDW_REGISTRY_DIR");
  platform::ResetRegistryForTesting();
}

}  // namespace
}  // namespace format::testing
