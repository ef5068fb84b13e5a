/*
 * Carries model objects to bytes and back by way of real files in temporary folders, so tests can
 * compare records and reload graphs. Saving writes through one LodestarFile, closes it and then
 * reads the file from disk; loading puts the bytes on disk first and opens them with a fresh
 * LodestarFile. A round trip chains the two, and the top object's record is cut out of the saved
 * bytes by the table offset in the header. A ScopedModule keeps the model's class factory
 * registered for as long as it lives.
 */
#include "model/testing/model_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "format/lodestar_file.h"
#include "model/core/classes.h"
#include "model/core/release_links.h"
#include "platform/com_runtime.h"
#include "platform/system.h"

namespace model::testing {
namespace {

// A file that cannot be opened gives an empty vector, since the iterator is then at its end from
// the start.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ComPtr<ILodestarSavableObject> Savable(IUnknown* object) {
  ComPtr<ILodestarSavableObject> s;
  if (object) object->QueryInterface(platform::IidOf<ILodestarSavableObject>(), s.PutVoid());
  return s;
}

}  // namespace

ScopedModule::ScopedModule() {
  platform::RegisterInProcessModule(&model::GetClassObject, &cookie_);
}
ScopedModule::~ScopedModule() { platform::RevokeInProcessModule(cookie_); }

TempFolder::TempFolder() {
  std::random_device random;
  path = std::filesystem::temp_directory_path() / ("qdw-model-" + std::to_string(random()));
  std::filesystem::create_directories(path);
}

TempFolder::~TempFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::vector<std::uint8_t> SaveBytes(IUnknown* object) {
  // Declared first so that it is destroyed last: the writer is gone before the folder is removed.
  TempFolder dir;
  std::filesystem::path file = dir.path / "object.qdw";
  ComPtr<ILodestarFile> writer;
  format::LodestarFile::Create(writer.Put());
  HRESULT hr = writer->SaveQuorvane(platform::Widen(file.string()).c_str(), Savable(object).Get());
  EXPECT_EQ(hr, S_OK) << "saving";
  EXPECT_EQ(writer->Close(), S_OK);
  return ReadFileBytes(file);
}

std::vector<std::uint8_t> RecordBytes(IUnknown* object) {
  std::vector<std::uint8_t> bytes = SaveBytes(object);
  if (bytes.size() < 24) return {};
  // The offset is stored low byte first: 2A 00 00 00 gives 42, so the record is bytes 24 to 41, 18
  // in all. The cast keeps the top byte from being shifted into the sign bit of an int.
  std::uint32_t table = bytes[12] | bytes[13] << 8 | bytes[14] << 16 | std::uint32_t(bytes[15]) << 24;
  // An offset outside this range would make the iterators below an invalid range.
  if (table < 24 || table > bytes.size()) return {};
  return {bytes.begin() + 24, bytes.begin() + table};
}

ComPtr<ILodestarSavableObject> LoadBytes(const std::vector<std::uint8_t>& bytes, HRESULT* result) {
  TempFolder dir;
  std::filesystem::path file = dir.path / "in.qdw";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ComPtr<ILodestarFile> reader;
  format::LodestarFile::Create(reader.Put());
  ComPtr<ILodestarSavableObject> loaded;
  HRESULT hr = reader->OpenQuorvane(platform::Widen(file.string()).c_str(), loaded.Put());
  // Taken before Close, whose own result is dropped.
  if (result) *result = hr;
  reader->Close();
  return loaded;
}

ComPtr<ILodestarSavableObject> RoundTripObject(IUnknown* object) {
  HRESULT hr = S_OK;
  ComPtr<ILodestarSavableObject> loaded = LoadBytes(SaveBytes(object), &hr);
  EXPECT_EQ(hr, S_OK) << "loading";
  return loaded;
}

void ReleaseGraph(ILodestarFile* file) { model::ReleaseGraph(file); }

std::vector<std::filesystem::path> CorpusFiles() {
  std::vector<std::filesystem::path> files;
  std::filesystem::path dir = std::filesystem::path(QDW_SOURCE_DIR) / ".." / "shared" / "corpus";
  std::error_code ec;
  // With the error_code a missing folder gives an empty range instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.path().extension() == ".qDw") files.push_back(entry.path());
  // Directory order is unspecified; sorting makes runs repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace model::testing
