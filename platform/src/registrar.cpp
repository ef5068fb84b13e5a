// The registrar class: runs registry scripts with the replacements its client added.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "platform/com_object.h"
#include "platform/com_runtime.h"
#include "platform/system.h"
#include "registrar_internal.h"
#include "registrar_script.h"

namespace platform {
namespace {

// Gives registry scripts a COM front end and a plain function. Registrar collects name and value
// replacements; its string and file calls end in Run, which passes the script and a copy of those
// replacements to reg::RunScript. Files are first read and converted by ReadScriptFile.
// Replacements must therefore be added before the call that runs the script. RunRegistryScript
// takes the list as an argument and needs no object.
constexpr std::size_t kMaxScriptFileSize = 16u << 20;

// Reads a script file as UTF-8 (a byte-order mark is skipped).
HRESULT ReadScriptFile(LPCWSTR fileName, std::u16string& script) {
  if (!fileName) return E_INVALIDARG;
  int fd = ::open(Narrow(fileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return HRESULT_FROM_WIN32(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
  std::string bytes;
  char buffer[65536];
  HRESULT hr = S_OK;
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) hr = HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    if (n <= 0) break;
    // Checking before the append keeps the string within 16 MiB (16 << 20 = 16777216 bytes); a
    // file of exactly that size still passes.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxScriptFileSize) {
      hr = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (FAILED(hr)) return hr;
  std::string_view text(bytes);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  script = Widen(text);
  return S_OK;
}

class Registrar final : public ComObject<Registrar, IRegistrar> {
 public:
  HRESULT STDMETHODCALLTYPE AddReplacement(LPCWSTR key, LPCWSTR item) override {
    if (!key || !item) return E_INVALIDARG;
    // Exceptions must not cross a COM interface, so running out of memory becomes an HRESULT.
    try {
      Guard guard(*this);
      for (reg::Replacement& r : replacements_) {
        // Names match without regard to case, so adding Module after MODULE overwrites the value
        // and leaves one entry.
        if (reg::Fold(r.name) == reg::Fold(key)) {
          r.value = item;
          return S_OK;
        }
      }
      replacements_.push_back({key, item});
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT STDMETHODCALLTYPE ClearReplacements() override {
    Guard guard(*this);
    replacements_.clear();
    return S_OK;
  }
  // Our modules load their own script text and call StringRegister.
  HRESULT STDMETHODCALLTYPE ResourceRegisterSz(LPCWSTR, LPCWSTR, LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ResourceUnregisterSz(LPCWSTR, LPCWSTR, LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FileRegister(LPCWSTR fileName) override {
    return RunFile(fileName, true);
  }
  HRESULT STDMETHODCALLTYPE FileUnregister(LPCWSTR fileName) override {
    return RunFile(fileName, false);
  }
  HRESULT STDMETHODCALLTYPE StringRegister(LPCWSTR data) override { return Run(data, true); }
  HRESULT STDMETHODCALLTYPE StringUnregister(LPCWSTR data) override { return Run(data, false); }
  HRESULT STDMETHODCALLTYPE ResourceRegister(LPCWSTR, UINT, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ResourceUnregister(LPCWSTR, UINT, LPCWSTR) override {
    return E_NOTIMPL;
  }

 private:
  // Unlocks on each way out of a scope, including an early return and a bad_alloc thrown while the
  // list grows or is copied.
  struct Guard {
    explicit Guard(Registrar& r) : r_(r) { r_.Lock(); }
    ~Guard() { r_.Unlock(); }
    Registrar& r_;
  };

  HRESULT Run(LPCWSTR script, bool doRegister) {
    if (!script) return E_INVALIDARG;
    std::vector<reg::Replacement> replacements;
    try {
      Guard guard(*this);
      // The list is copied under the lock and the script runs without it, so a long run does not
      // block other callers and later changes to the list do not affect it.
      replacements = replacements_;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return reg::RunScript(script, replacements, doRegister);
  }
  HRESULT RunFile(LPCWSTR fileName, bool doRegister) {
    try {
      std::u16string script;
      HRESULT hr = ReadScriptFile(fileName, script);
      return FAILED(hr) ? hr : Run(script.c_str(), doRegister);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  std::vector<reg::Replacement> replacements_;
};

}  // namespace

HRESULT CreateRegistrarInstance(IUnknown* outer, REFIID riid, void** ppv) {
  return Registrar::Instantiate(outer, riid, ppv);
}

HRESULT RunRegistryScript(const char16_t* script, const RegistryReplacement* replacements,
                          std::size_t replacementCount, bool doRegister) {
  // A null array is accepted only with a count of 0.
  if (!script || (replacementCount && !replacements)) return E_INVALIDARG;
  try {
    std::vector<reg::Replacement> list;
    for (std::size_t i = 0; i < replacementCount; ++i) {
      if (!replacements[i].name || !replacements[i].value) return E_INVALIDARG;
      // Duplicate names are kept; ExpandReplacements uses the last match, so a later entry wins as
      // it does in AddReplacement.
      list.push_back({replacements[i].name, replacements[i].value});
    }
    return reg::RunScript(script, list, doRegister);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace platform
