// Loading modules and finding their exports and file names.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "platform/system.h"

namespace platform {

// Wraps the dynamic loader's open, symbol lookup and close, and reports the paths of modules and
// of the running program. A handle from LoadLibraryA carries one reference, which FreeLibrary
// gives back; addresses from GetProcAddress hold only while the module stays loaded. The program's
// path comes from /proc/self/exe, which also serves to start the program again with changed
// allocator settings.
HMODULE QDW_STDCALL LoadLibraryA(LPCSTR name) {
  if (!name) return nullptr;
  void* h = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  // A file that is there but cannot be loaded (not a module, or one whose imports are
  // missing) is told apart from one that is not there.
  if (!h) SetLastError(std::strchr(name, '/') && ::access(name, F_OK) == 0 ? DWORD(ERROR_BAD_FORMAT) : DWORD(ERROR_FILE_NOT_FOUND));
  return h;
}

void* QDW_STDCALL GetProcAddress(HMODULE module, LPCSTR name) {
  if (!module || !name) return nullptr;
  return ::dlsym(module, name);
}

BOOL QDW_STDCALL FreeLibrary(HMODULE module) { return module && ::dlclose(module) == 0; }

DWORD QDW_STDCALL GetModuleFileNameFromAddress(const void* address, LPSTR buffer, DWORD bufferChars) {
  Dl_info info{};
  if (!buffer || bufferChars == 0 || !::dladdr(address, &info) || !info.dli_fname) return 0;
  char resolved[PATH_MAX];
  const char* path = ::realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
  std::size_t n = std::strlen(path);
  if (n >= bufferChars) {
    SetLastError(122);
    return 0;
  }
  std::memcpy(buffer, path, n + 1);
  return static_cast<DWORD>(n);
}

}  // namespace platform

namespace platform {

DWORD GetProgramFileName(LPSTR buffer, DWORD bufferChars) {
  if (!buffer || bufferChars == 0) return 0;
  // readlink neither terminates nor reports truncation, so a result that fills the buffer is
  // refused.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, bufferChars);
  if (n <= 0 || static_cast<DWORD>(n) >= bufferChars) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

std::string ProgramFileName() {
  char path[4096];
  return GetProgramFileName(path, sizeof path) ? std::string(path) : std::string();
}

// glibc reads its tunables at startup, so the program has to execute itself again, before it has
// state to lose. The new process finds the name in GLIBC_TUNABLES and returns at once, which
// prevents a loop. A return means that no restart took place.
void RestartWithHugePageHeap(char** argv) {
#if defined(__GLIBC__)
  constexpr const char* kTunable = "glibc.malloc.hugetlb";
  const char* current = std::getenv("GLIBC_TUNABLES");
  if (current && std::strstr(current, kTunable)) return;
  // Other tunables are kept: a=1 becomes a=1:glibc.malloc.hugetlb=1.
  std::string value = current && *current ? std::string(current) + ":" : std::string();
  value += std::string(kTunable) + "=1";
  if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
  ::execv("/proc/self/exe", argv);
#else
  (void)argv;
#endif
}

}  // namespace platform
