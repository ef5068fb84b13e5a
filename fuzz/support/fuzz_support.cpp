/*
 * Prepares the process once and then turns each input into a file on disk. RegisterClasses creates
 * a folder named after the process id, points TMPDIR and QDW_REGISTRY_DIR into it and registers
 * the class factories. WriteScratch finds the folder through TMPDIR, so RegisterClasses has to run
 * first. An exit handler deletes the folder.
 */
#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "format/testing/test_support.h"
#include "model/core/classes.h"
#include "platform/com_runtime.h"

namespace fuzzing {

namespace {

std::optional<format::testing::ScopedTestClasses> testClasses;
std::string scratchDir;

void RemoveScratch() {
  // The error_code overload reports failure without throwing, which matters in an exit handler.
  std::error_code ec;
  std::filesystem::remove_all(scratchDir, ec);
}

}  // namespace

void RegisterClasses() {
  static bool done = [] {
    // Nothing of a run may touch the user's registry or temporary folder.
    scratchDir = "/tmp/qdw-fuzz-" + std::to_string(getpid());
    const std::string& tmp = scratchDir;
    mkdir(tmp.c_str(), 0700);
    std::atexit(RemoveScratch);
    setenv("TMPDIR", tmp.c_str(), 1);
    setenv("QDW_REGISTRY_DIR", (tmp + "/registry").c_str(), 1);
    DWORD cookie = 0;
    platform::RegisterInProcessModule(&model::GetClassObject, &cookie);
    void* probe = nullptr;
    if (model::GetClassObject(format::testing::kDocumentClsid, platform::IidOf<IClassFactory>(),
                              &probe) == CLASS_E_CLASSNOTAVAILABLE)
      testClasses.emplace();
    return true;
  }();
  (void)done;
}

const std::string& WriteScratch(const std::uint8_t* data, std::size_t size, const char* suffix) {
  static std::string name;
  // Calls with the same suffix reuse one file, and the returned reference changes with the next
  // call.
  name = std::string(std::getenv("TMPDIR")) + "/input" + suffix;
  FILE* f = std::fopen(name.c_str(), "wb");
  if (f) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return name;
}

}  // namespace fuzzing
