// Drawings written by another implementation of the format: each loads, and saving it back
// gives the same bytes.
#include <gtest/gtest.h>

#include <fstream>

#include "format/lodestar_file.h"
#include "model/testing/model_testing.h"
#include "platform/system.h"

namespace {

// Binary mode keeps line ends from being translated, which a comparison byte by byte depends on. A
// file that cannot be opened gives no bytes.
std::vector<std::uint8_t> Bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Corpus : public ::testing::TestWithParam<std::filesystem::path> {
 protected:
  model::testing::ScopedModule module;
};

TEST_P(Corpus, LoadsAndSavesBackToTheSameBytes) {
  const std::filesystem::path& path = GetParam();
  ComPtr<ILodestarFile> reader;
  format::LodestarFile::Create(reader.Put());
  ComPtr<ILodestarSavableObject> document;
  ASSERT_EQ(reader->OpenQuorvane(platform::Widen(path.string()).c_str(), document.Put()), S_OK);
  ComPtr<IQuorvane> quorvane = document.As<IQuorvane>();
  ASSERT_TRUE(quorvane);

  model::testing::TempFolder dir;
  std::filesystem::path copy = dir.path / "copy.qDw";
  ComPtr<ILodestarFile> writer;
  format::LodestarFile::Create(writer.Put());
  ASSERT_EQ(writer->SaveQuorvane(platform::Widen(copy.string()).c_str(), document.Get()), S_OK);
  // Closed before the copy is read back, so the comparison sees the finished file.
  ASSERT_EQ(writer->Close(), S_OK);
  EXPECT_EQ(Bytes(copy), Bytes(path)) << path;

  // The test's own references go first, then the loaded graph is released through the reader,
  // which is closed last.
  document.Reset();
  quorvane.Reset();
  model::testing::ReleaseGraph(reader.Get());
  reader->Close();
}

INSTANTIATE_TEST_SUITE_P(SharedCorpus, Corpus, ::testing::ValuesIn(model::testing::CorpusFiles()),
                         [](const auto& info) {
                           std::string name = info.param.stem().string();
                           // Test names may hold only letters, digits and underscores, so "a-b.c"
                           // becomes "a_b_c". Names must still differ afterwards, as gtest refuses
                           // duplicates.
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });
// Lets the suite pass when no corpus files are found.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Corpus);

}  // namespace
