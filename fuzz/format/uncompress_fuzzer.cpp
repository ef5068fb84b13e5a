// Any bytes expanded as a compressed container.
#include "format/compression.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/com_ptr.h"
#include "platform/system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::RegisterClasses();
  std::u16string in = platform::Widen(fuzzing::WriteScratch(data, size, ".qdwz"));
  // Lands beside the input, as input.qdwz.out in the scratch folder, and is removed with it at
  // exit.
  std::u16string out = in + u".out";
  ComPtr<IQDWCompression> codec;
  if (FAILED(format::QDWCompression::Create(codec.Put()))) return 0;
  // The result is ignored because refusing a malformed container is an expected outcome.
  codec->UncompressQDW(in.c_str(), out.c_str());
  return 0;
}
