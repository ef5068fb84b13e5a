// Loading modules and finding their exports and file names.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "platform/system.h"

namespace platform {

HMODULE QDW_STDCALL LoadLibraryA(LPCSTR name) {
  if (!name) return nullptr;
  void* h = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!h) SetLastError(ERROR_FILE_NOT_FOUND);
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
  const ssize_t n = ::readlink("/proc/self/exe", buffer, bufferChars);
  if (n <= 0 || static_cast<DWORD>(n) >= bufferChars) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

}  // namespace platform
