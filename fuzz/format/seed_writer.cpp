// Writes the seed inputs of the format fuzzers with our own writer: small documents with
// shared, self-referring and nested objects, plain and compressed.
#include <cstdio>
#include <string>

#include "format/lodestar_file.h"
#include "format/testing/test_support.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/system.h"

using namespace format::testing;

namespace {

void Save(ComPtr<TestNode> doc, const std::string& path) {
  ComPtr<ILodestarFile> file;
  format::LodestarFile::Create(file.Put());
  file->SaveQuorvane(platform::Widen(path).c_str(), doc.Get());
  file->Close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OPEN_DIR UNCOMPRESS_DIR\n", argv[0]);
    return 2;
  }
  fuzzing::RegisterClasses();
  std::string open = argv[1], uncompress = argv[2];
  Save(MakeNode(kDocumentClsid, 0), open + "/empty.qdw");

  auto doc = MakeNode(kDocumentClsid, 0x00FFFFFF);
  auto a = MakeNode(kSheetClsid, 1), b = MakeNode(kSheetClsid, 2);
  // b lists itself as its second child, so the saved graph holds a reference from an object back
  // to itself.
  b->children = {ComPtr<ILodestarSavableObject>(a.Get()), ComPtr<ILodestarSavableObject>(b.Get())};
  // a is reached twice, directly and through b, and the null third child puts an empty reference
  // in the seed.
  doc->children = {ComPtr<ILodestarSavableObject>(a.Get()), ComPtr<ILodestarSavableObject>(b.Get()), nullptr};
  Save(doc, open + "/shared.qdw");
  // b holds a counted reference to itself that would keep it alive for good. It goes only after
  // the save, which needs the loop.
  b->children.clear();

  auto deep = MakeNode(kDocumentClsid, 3);
  ComPtr<TestNode> level = deep;
  // level moves down to the newest node, giving a chain of twenty sheets, numbered 0 to 19, below
  // deep.
  for (int i = 0; i < 20; ++i) {
    auto child = MakeNode(kSheetClsid, i);
    level->children = {ComPtr<ILodestarSavableObject>(child.Get())};
    level = child;
  }
  Save(deep, open + "/nested.qdw");

  // Compresses files read back from disk, so the plain seeds must be saved first.
  auto container = Compress(ReadAll(open + "/shared.qdw"));
  WriteAll(open + "/compressed.qdw", container);
  WriteAll(uncompress + "/shared.qdwz", container);
  WriteAll(uncompress + "/empty.qdwz", Compress(ReadAll(open + "/empty.qdw")));
  WriteAll(uncompress + "/oversized.qdwz", Compress(ReadAll(open + "/nested.qdw"), 100000));
  return 0;
}
