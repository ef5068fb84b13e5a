// The curves, points and text of drawings written by another implementation: each record
// reads, writes back the bytes the file holds, and reads again to the same fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

#include "format/lodestar_file.h"
#include "model/testing/curves_testing.h"
#include "platform/system.h"

namespace model::testing {
namespace {

// Compares each supported record of the corpus in three ways: against a second object read from
// its bytes, against the bytes of its file, and through the geometry's own queries. The table of
// loaded objects drives everything, because it gives each object the number that references are
// written with. The fixture holds module_ for the whole test, so the pointers local to a test body
// are released before the module goes.
class CorpusTest : public ::testing::Test {
 protected:
  ScopedModule module_;
};

// The classes tested here, by the name used for tracing and counting. Any other class gives
// nullptr, and the test passes over its record.
const char* FamilyClassName(const CLSID& clsid) {
  if (clsid == CLSID_Line) return "Line";
  if (clsid == CLSID_LDArc) return "LDArc";
  if (clsid == CLSID_Circle) return "Circle";
  if (clsid == CLSID_LDPolyline) return "LDPolyline";
  if (clsid == CLSID_Point) return "Point";
  if (clsid == CLSID_Text) return "Text";
  return nullptr;
}

// Binary mode keeps the bytes free of newline translation, which the later byte search depends on.
// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(CorpusTest, RecordsOfTheCorpusWriteBackAsStored) {
  auto files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";

  std::map<std::string, int> seen;
  int verbatim = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<std::uint8_t> original = ReadFile(path);
    ComPtr<ILodestarFile> file;
    ASSERT_EQ(format::LodestarFile::Create(file.Put()), S_OK);
    ComPtr<ILodestarSavableObject> document;
    ASSERT_EQ(file->OpenQuorvane(platform::Widen(path.string()).c_str(), document.Put()), S_OK);

    LONG count = 0;
    file->GetNumObjectsProcessed(&count);
    auto stream = NewMemoryStream();
    // Object numbers start at 1 and the table at 0, so object 5 sits at index 4. The table is
    // filled before the first Write because a record may refer to any object of the file.
    for (LONG number = 1; number <= count; ++number) {
      ComPtr<ILodestarSavableObject> object;
      file->GetObjectLoaded(number, object.Put());
      stream->objects.push_back(object);
    }
    for (LONG number = 1; number <= count; ++number) {
      const auto& object = stream->objects[static_cast<std::size_t>(number) - 1];
      CLSID clsid{};
      object->GetCLSID(&clsid);
      const char* name = FamilyClassName(clsid);
      if (!name) continue;
      SCOPED_TRACE(std::string(name) + " #" + std::to_string(number));
      ++seen[name];

      // References are written as the numbers the objects have in this file.
      stream->bytes.clear();
      ASSERT_EQ(object->Write(stream.Get()), S_OK);
      const std::vector<std::uint8_t> record = stream->bytes;
      SHORT version = 0;
      object->GetClassVersion(&version);
      auto again = Make<ILodestarSavableObject>(clsid);
      stream->position = 0;
      ASSERT_EQ(again->Read(stream.Get(), version), S_OK);
      // Equality here means that Read used the whole record, leaving no bytes over.
      EXPECT_EQ(stream->position, record.size());
      EXPECT_EQ(Describe(again.Get()), Describe(object.Get()));

      // A record whose references all point back to earlier objects stands in the file as
      // written (one that introduces its layer or attribute set holds that record instead).
      ComPtr<ILayer> layer;
      ComPtr<IAttributes> attributes;
      auto geometry = object.As<IGeometry>();
      geometry->GetLayer(layer.Put());
      geometry->GetAttributes(attributes.Put());
      bool onlyBackReferences = true;
      for (IUnknown* ref :
           {static_cast<IUnknown*>(layer.Get()), static_cast<IUnknown*>(attributes.Get())}) {
        if (!ref) continue;
        auto at = std::find_if(stream->objects.begin(), stream->objects.end(),
                               [ref](const auto& o) { return platform::SameObject(o.Get(), ref); });
        // An object at index 2 has number 3, so record 7 may point back to it. If nothing is
        // found, the result is the table's size plus one, which is never below number, so the
        // record counts as not stored verbatim.
        onlyBackReferences = onlyBackReferences && at - stream->objects.begin() + 1 < number;
      }
      if (onlyBackReferences) {
        // The search covers the whole file and does not check where the record stands.
        EXPECT_NE(std::search(original.begin(), original.end(), record.begin(), record.end()),
                  original.end());
        ++verbatim;
      }

      // The geometry answers on real data.
      Rect rect{};
      EXPECT_EQ(geometry->GetBoundingRect(&rect), S_OK);
      ComPtr<IBoundingPolygon> polygon;
      EXPECT_EQ(geometry->GetBoundingPolygon(polygon.Put()), S_OK);
    }
    ReleaseGraph(file.Get());
    file->Close();
  }
  // Without these two checks a corpus with no usable records would pass. Indexing also inserts
  // absent names, so these three classes are printed even at a count of 0.
  EXPECT_GT(seen["Line"] + seen["LDPolyline"] + seen["Text"], 0);
  EXPECT_GT(verbatim, 0);
  for (const auto& [name, n] : seen) std::printf("%s: %d\n", name.c_str(), n);
  std::printf("found as stored: %d\n", verbatim);
}

}  // namespace
}  // namespace model::testing
