// Small persistable classes and helpers for the persistence framework's tests.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "format/record.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

namespace format::testing {

struct ITestNode : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetValue(LONG* out) = 0;
};

}  // namespace format::testing
QDW_INTERFACE(format::testing::ITestNode, IUnknown, "{5A0B7D62-7E0D-4C8B-9B7E-2D61F0A4C001}");

namespace format::testing {

// A persistable node with a value and child references. It stands in for a document (stored
// as the document class) or any other class, so the framework is tested without the model.
class TestNode final : public platform::ComObject<TestNode, ITestNode, ILodestarSavableObject> {
 public:
  TestNode() { Live().insert(this); }
  ~TestNode() { Live().erase(this); }
  // Drops the references of every live node, freeing graphs that refer back to themselves.
  static void ClearAllLinks() {
    std::vector<std::vector<ComPtr<ILodestarSavableObject>>> dropped;
    for (TestNode* node : Live()) {
      dropped.push_back(std::move(node->empty));
      dropped.push_back(std::move(node->children));
    }
  }

  HRESULT STDMETHODCALLTYPE GetValue(LONG* out) override {
    *out = static_cast<LONG>(color);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCLSID(CLSID* out) override {
    *out = clsid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClassVersion(SHORT* out) override {
    *out = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Read(ILodestarStream* s, SHORT version) override {
    return ReadRecord(*this, s, version, 1);
  }
  HRESULT STDMETHODCALLTYPE Write(ILodestarStream* s) override { return WriteRecord(*this, s, 1); }

  template <class Io>
  void Transfer(Io& io, SHORT) {
    io.Color("color", color);
    io.ObjectList("empty", empty);
    io.ObjectList("children", children);
  }

  std::uint32_t color = 0;
  std::vector<ComPtr<ILodestarSavableObject>> empty;
  std::vector<ComPtr<ILodestarSavableObject>> children;
  CLSID clsid{};

 private:
  static std::set<TestNode*>& Live() {
    static std::set<TestNode*> live;
    return live;
  }
};

// Test classes answer the CLSIDs of the document and sheet classes while registered.
class ScopedTestClasses {
 public:
  ScopedTestClasses();
  ~ScopedTestClasses();

 private:
  std::vector<DWORD> cookies_;
};

ComPtr<TestNode> MakeNode(REFCLSID clsid, std::uint32_t color);

// A fresh temporary directory, removed at destruction; TMPDIR points to it meanwhile.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::filesystem::path path;
  std::string Str(const std::string& name) const { return (path / name).string(); }
  std::u16string Wide(const std::string& name) const;

 private:
  std::string oldTmp_;
  bool hadTmp_;
};

std::vector<std::uint8_t> ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes);
// A compressed container holding plain (expanded size field = storedSize, or the real size).
std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& plain, long long storedSize = -1);

inline constexpr CLSID kDocumentClsid = platform::Guid("{49A5CE5E-C2FE-4E1F-AFBA-0F5ECCFBEDB8}");
inline constexpr CLSID kSheetClsid = platform::Guid("{072734C5-C68C-47F6-8150-2D3BD2EA7F8E}");
inline constexpr CLSID kStoredDocumentId = platform::Guid("{3C86FB68-48FD-11D3-AEC1-00C04F610D45}");

}  // namespace format::testing
