#include "format/testing/test_support.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "format/compression.h"
#include "platform/com_runtime.h"
#include "platform/system.h"

namespace format::testing {
namespace {

// CreateInstance is not told which class is wanted, so each class id gets a factory type of its
// own that stamps the id on its nodes.
template <const CLSID& Id>
class NodeFactory final : public platform::ComObject<NodeFactory<Id>, IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<TestNode> node = MakeNode(Id, 0);
    // The caller's reference is taken here, before node gives up its own on return.
    return node->QueryInterface(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

template <class Factory>
DWORD Register(REFCLSID clsid) {
  ComPtr<IClassFactory> factory;
  Factory::Instantiate(nullptr, platform::IidOf<IClassFactory>(), factory.PutVoid());
  DWORD cookie = 0;
  platform::CoRegisterClassObject(clsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  return cookie;
}

}  // namespace

ScopedTestClasses::ScopedTestClasses() {
  cookies_.push_back(Register<NodeFactory<kDocumentClsid>>(kDocumentClsid));
  cookies_.push_back(Register<NodeFactory<kSheetClsid>>(kSheetClsid));
  cookies_.push_back(Register<platform::ClassFactory<QDWCompression>>(CLSID_QDWCompression));
}

ScopedTestClasses::~ScopedTestClasses() {
  for (DWORD c : cookies_) platform::CoRevokeClassObject(c);
}

ComPtr<TestNode> MakeNode(REFCLSID clsid, std::uint32_t color) {
  ComPtr<ITestNode> node;
  TestNode::Create<ITestNode>(node.Put());
  auto* impl = static_cast<TestNode*>(node.Get());
  impl->clsid = clsid;
  impl->color = color;
  return ComPtr<TestNode>(impl);
}

TempDir::TempDir() {
  const char* old = std::getenv("TMPDIR");
  hadTmp_ = old != nullptr;
  // Copied now, because the later setenv may invalidate the pointer from getenv.
  if (old) oldTmp_ = old;
  std::random_device random;
  // Must be worked out before TMPDIR is redirected, as temp_directory_path reads that variable.
  path = std::filesystem::temp_directory_path() / ("qdw-test-" + std::to_string(random()));
  std::filesystem::create_directories(path);
  setenv("TMPDIR", path.c_str(), 1);
}

TempDir::~TempDir() {
  // The flag tells a variable that was unset from one that was set but empty.
  if (hadTmp_)
    setenv("TMPDIR", oldTmp_.c_str(), 1);
  else
    unsetenv("TMPDIR");
  // With an error code, remove_all reports failures there instead of throwing out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::u16string TempDir::Wide(const std::string& name) const { return platform::Widen(Str(name)); }

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives an empty vector, the same as an empty file.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& plain, long long storedSize) {
  uLongf bound = compressBound(static_cast<uLong>(plain.size()));
  // The 16 header bytes start as zero: the signature fills 0 to 8, a 1 goes to byte 9 and the size
  // to bytes 12 to 15.
  std::vector<std::uint8_t> out(16 + bound);
  compress(out.data() + 16, &bound, plain.data(), static_cast<uLong>(plain.size()));
  // compress has replaced bound with the real compressed length.
  out.resize(16 + bound);
  const char sig[9] = {'q', 'u', 'o', 'r', 'v', 'a', 'n', 'e', 0};
  std::copy(sig, sig + 9, out.begin());
  out[9] = 1;
  std::uint32_t size = static_cast<std::uint32_t>(storedSize < 0 ? plain.size() : storedSize);
  // Lowest byte first: 5000 is 0x1388 and is stored as 88 13 00 00.
  for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  return out;
}

}  // namespace format::testing
