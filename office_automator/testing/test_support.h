// What the server's tests share: a private temporary folder and registry per test, the
// display control registered there, the viewer stand-in's record of its arguments, a
// bounded wait, and reading the registry back as a list of keys.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/system.h"

// Result codes checked in tests.
#define ASSERT_HRESULT_SUCCEEDED(expr) ASSERT_GE(static_cast<long>(expr), 0L)
// These checks look at the sign only, so S_FALSE (1) passes like S_OK (0). A test that has to tell
// the two apart must compare the value itself.
#define EXPECT_HRESULT_SUCCEEDED(expr) EXPECT_GE(static_cast<long>(expr), 0L)
#define EXPECT_HRESULT_FAILED(expr) EXPECT_LT(static_cast<long>(expr), 0L)

namespace oa::testing {

namespace fs = std::filesystem;

// Sanitized builds: see tools/qdw/main.cpp (the add-in module's thread-local storage).
#define QDW_LSAN_OPTIONS                                                                         \
  extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() { \
    return "use_tls=0:print_suppressions=0";                                                     \
  }                                                                                              \
  extern "C" __attribute__((visibility("default"), used)) const char*                            \
  __lsan_default_suppressions() {                                                                \
    return "leak:libglib-2.0.so\nleak:libfontconfig.so\nleak:libcairo.so\n";                     \
  }

// Gives each test a folder of its own and points the registry, temporary files and viewer log into
// it through environment variables, which child processes inherit. A fixture that overrides SetUp
// has to call this one first, since RegisterControl and P depend on the folder.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    static const fs::path base =
        fs::temp_directory_path();  // before any test points TMPDIR elsewhere
    dir_ = base / ("oa-" + std::to_string(::getpid()) + "-" + info->name());
    // Clears what an earlier process with the same id, or a test of the same name in another
    // suite, may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "registry");
    setenv("QDW_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    setenv("QDW_VIEWER_LOG", P("viewer.log").c_str(), 1);
  }
  void TearDown() override {
    // The error_code form keeps a failed removal from throwing out of the tear-down.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    // TMPDIR would otherwise name a folder that has just been removed, and temp_directory_path
    // reports an error for a missing folder.
    unsetenv("TMPDIR");
  }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Bin(const std::string& name) {
    return std::string(QDW_OA_BIN_DIR) + "/" + name;
  }
  static std::string ProgramPath() { return Bin("QuorvaneOfficeAutomator.exe"); }

  // Registers the display control in this test's registry, as the viewer's installation does.
  void RegisterControl() {
    // The viewer registers as a child process, so the result reaches the test only through the
    // registry folder set in SetUp.
    const int rc = std::system((Bin("OrvexViewer.exe") + " /RegServer >/dev/null").c_str());
    // A fatal assertion in a helper leaves only the helper; the calling test goes on.
    ASSERT_EQ(rc, 0);
  }
  static void Write(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so a reader on the next line finds
    // all the bytes.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    // A missing file reads as an empty string, which lets ViewerLog be polled before the viewer
    // has written anything.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The viewer stand-in's record: one "[argument]" line per argument after "argc=N".
  std::string ViewerLog() { return Read(P("viewer.log")); }
  // Polls the condition and serves this thread's message queue in between, because the awaited
  // events may arrive as messages. The condition is tested before the clock, so one that already
  // holds succeeds even with ms = 0.
  bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      MSG msg;
      while (platform::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // A quit message is taken out and dropped, so it neither ends the wait nor reaches a later
        // loop.
        if (msg.message == WM_QUIT) continue;
        platform::TranslateMessage(&msg);
        platform::DispatchMessage(&msg);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Every key under HKEY_CLASSES_ROOT, as "A\B\C".
  static std::set<std::string> Keys() {
    std::set<std::string> keys;
    // A std::function rather than auto, so that the lambda can call itself for the subkeys.
    std::function<void(HKEY, const std::string&)> walk = [&](HKEY key, const std::string& path) {
      for (DWORD i = 0;; ++i) {
        WCHAR name[512];
        // Reset in each round, because the call replaces the buffer's capacity with the length of
        // the name found.
        DWORD chars = 512;
        if (platform::RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
          break;
        const std::string child =
            (path.empty() ? "" : path + "\\") + platform::Narrow(std::u16string(name, chars));
        // Added before the key is opened, so a key that cannot be opened is still listed.
        keys.insert(child);
        HKEY sub = nullptr;
        if (platform::RegOpenKeyExW(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
          walk(sub, child);
          platform::RegCloseKey(sub);
        }
      }
    };
    walk(HKEY_CLASSES_ROOT, "");
    return keys;
  }
  // A null name reads the key's default value. A missing key and a missing value give different
  // texts, so a failed comparison shows which of the two was absent.
  static std::string Value(const std::string& key, const char* name = nullptr) {
    HKEY h = nullptr;
    if (platform::RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
      return "<no key>";
    char data[4096] = {};
    // One byte is held back and the buffer starts zeroed, so a string stored without its
    // terminator still ends inside the buffer.
    DWORD size = sizeof data - 1, type = 0;
    const LONG rc = platform::RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    platform::RegCloseKey(h);
    if (rc != ERROR_SUCCESS) return "<no value>";
    if (type == REG_DWORD) return std::to_string(*reinterpret_cast<DWORD*>(data));
    return data;
  }

  fs::path dir_;
};

}  // namespace oa::testing
