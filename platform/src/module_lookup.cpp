// Loaded modules by name, their paths, and their resources.
#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "platform/modules.h"

namespace platform {

namespace {

// Answers questions about loaded modules through the dynamic loader. A name becomes a handle by
// walking the loaded objects, with Search carrying the wanted name in and the matching path out,
// and then reopening that path without loading it. A handle becomes a path through the loader's
// link map, or through /proc/self/exe for the program itself. Resources are copied out of a module
// that is held just for the read.
struct Search {
  std::string_view name;
  std::string path;
};

int Visit(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  if (!info->dlpi_name || !*info->dlpi_name) return 0;
  std::string_view path(info->dlpi_name);
  const std::size_t slash = path.rfind('/');
  // The whole last path component must match, case included: /usr/lib/libm.so.6 answers to
  // libm.so.6, not to libm.
  if (path.substr(slash == std::string_view::npos ? 0 : slash + 1) != search->name) return 0;
  search->path = std::string(path);
  // A nonzero result ends the walk, so the first match wins.
  return 1;
}

// A handle for "this program" that no module can have.
HMODULE ProgramHandle() {
  static void* self = ::dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
  return self;
}

}  // namespace

HMODULE GetModuleHandleA(LPCSTR name) {
  if (!name) return ProgramHandle();
  Search search{name, {}};
  if (!*name || !::dl_iterate_phdr(&Visit, &search)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Asking for a module that is loaded adds a reference, which is given straight back: the
  // handle stays valid while the module stays loaded, as the caller expects.
  void* handle = ::dlopen(search.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ::dlclose(handle);
  return handle;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  std::string path;
  if (!module || module == ProgramHandle()) {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
    path.assign(self, static_cast<std::size_t>(n));
  } else {
    link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    char resolved[PATH_MAX];
    path = ::realpath(map->l_name, resolved) ? resolved : map->l_name;
  }
  // The terminator needs room too: a 10-character path needs a size of 11, yet 10 is returned.
  if (!buffer || path.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

bool ReadModuleResource(LPCSTR path, std::string_view type, int id, std::string* data) {
  if (!path || !data) return false;
  HMODULE module = LoadLibraryA(path);
  if (!module) return false;
  bool found = false;
  if (auto resources = reinterpret_cast<ModuleResourcesFn>(GetProcAddress(module, QDW_MODULE_RESOURCES_EXPORT)))
    if (const ResourceTable* table = resources())
      if (const Resource* r = table->Find(type, id)) {
        // The bytes belong to the module, so they are copied before FreeLibrary may unmap them.
        data->assign(r->data, r->size);
        found = true;
      }
  FreeLibrary(module);
  return found;
}

}  // namespace platform
