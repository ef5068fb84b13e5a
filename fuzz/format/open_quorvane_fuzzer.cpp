// Any bytes opened as a drawing: the header, class table and object stream must fail
// cleanly or load, never crash, hang or leak.
#include "format/lodestar_file.h"
#include "format/testing/test_support.h"
#include "fuzz/support/fuzz_support.h"
#include "model/core/release_links.h"
#include "platform/system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::RegisterClasses();
  std::u16string name = platform::Widen(fuzzing::WriteScratch(data, size, ".qdw"));
  ComPtr<ILodestarFile> file;
  if (FAILED(format::LodestarFile::Create(file.Put()))) return 0;
  ComPtr<ILodestarSavableObject> document;
  file->OpenQuorvane(name.c_str(), document.Put());
  document.Reset();
  model::ReleaseGraph(file.Get());
  file->Close();
  // Inputs may build graphs that refer back to themselves; the test classes let go of them.
  format::testing::TestNode::ClearAllLinks();
  return 0;
}
