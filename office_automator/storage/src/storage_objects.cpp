/*
 * Lets callers edit a compound file through COM interfaces while the changes stay in memory.
 * Creating or opening a file yields a tree of nodes; the root storage, its sub-storages and their
 * streams share it through one File, each object working on its own node. A change made through
 * any of them sets the shared dirty flag. Only the root turns that flag into a write of the whole
 * file, on Commit or, in direct mode, when it is destroyed. Streams and sub-storages should
 * therefore finish their changes before the root goes.
 */
#include "office_automator/storage/storage_objects.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "office_automator/framework/ole.h"
#include "office_automator/storage/compound_file.h"
#include "platform/com_object.h"
#include "platform/system.h"

namespace oa::storage {
namespace {

// What every object of one file shares: the tree, where it is written, and whether it changed.
struct File {
  std::string path;
  std::unique_ptr<Node> root;
  bool dirty = false;
  // The dirty flag is cleared only after success, so a Commit that failed can be tried again. The
  // error text is dropped, as callers get only an HRESULT.
  HRESULT Write() {
    std::string error;
    if (!WriteCompoundFile(path, *root, &error)) return STG_E_WRITEFAULT;
    dirty = false;
    return S_OK;
  }
};

// A directory entry of the format has room for 32 UTF-16 units, one of them the terminator. A
// character outside the basic plane counts as two.
constexpr std::size_t kMaxNameUnits = 31;

// Applied when an element is created. Opening needs no such check, since a name that could not be
// stored is simply not found.
bool ValidName(const WCHAR* name) {
  if (!name) return false;
  const std::size_t n = platform::WideLength(name);
  if (n == 0 || n > kMaxNameUnits) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (name[i] == u'/' || name[i] == u'\\' || name[i] == u':' || name[i] == u'!') return false;
  return true;
}

// Fields not set here stay zero, so pwcsName is null with STATFLAG_NONAME. Otherwise the name is
// allocated as task memory, which the caller of Stat must free. A storage reports size 0, as it
// has no data of its own.
void FillStat(const Node& node, STATSTG* stat, DWORD flags, DWORD mode) {
  std::memset(stat, 0, sizeof *stat);
  if (!(flags & STATFLAG_NONAME))
    stat->pwcsName = platform::TaskMemWideCopy(platform::Widen(node.name));
  stat->type = node.isStorage ? STGTY_STORAGE : STGTY_STREAM;
  stat->cbSize.QuadPart = node.data.size();
  stat->grfMode = mode;
  stat->clsid = node.clsid;
}

// A byte stream over the data of one node. The position belongs to this object, but the bytes are
// those of the shared tree, so another stream opened on the same node sees what is written here at
// once. The position may lie past the end.
class Stream final : public platform::ComObject<Stream, IStream> {
 public:
  void Init(std::shared_ptr<File> file, Node* node, DWORD mode) {
    file_ = std::move(file);
    node_ = node;
    mode_ = mode;
  }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
    if (!buffer && size) return STG_E_INVALIDPOINTER;
    // The position can be past the end after a Seek or a shrinking SetSize; without the test the
    // unsigned subtraction would wrap to a huge count.
    const std::size_t available = at_ < node_->data.size() ? node_->data.size() - at_ : 0;
    const std::size_t n = std::min<std::size_t>(size, available);
    if (n) std::memcpy(buffer, node_->data.data() + at_, n);
    at_ += n;
    if (read) *read = static_cast<ULONG>(n);
    // A short read is still a success, told apart by S_FALSE: with 10 bytes, position 8 and a
    // request for 4, two bytes are copied.
    return n < size ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* written) override {
    if (written) *written = 0;
    if (!buffer && size) return STG_E_INVALIDPOINTER;
    // The low two bits of the mode hold the access. STGM_READ is 0, so it has to be compared and
    // cannot be tested as a flag.
    if ((mode_ & 3) == STGM_READ) return STG_E_ACCESSDENIED;
    const std::uint64_t end = at_ + static_cast<std::uint64_t>(size);
    // Keeps a stream within a 32-bit length; the sum is made in 64 bits so that it cannot wrap
    // before the test.
    if (end > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
    try {
      // Only ever grows the data, and new bytes are zero. With 4 bytes and the position at 10,
      // writing 2 gives 12 bytes with 4 to 9 zero. If memory runs out, data and position stay as
      // they were.
      if (end > node_->data.size()) node_->data.resize(static_cast<std::size_t>(end));
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    if (size) std::memcpy(node_->data.data() + at_, buffer, size);
    at_ = static_cast<std::size_t>(end);
    file_->dirty = true;
    if (written) *written = size;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* position) override {
    // An origin that is none of the three gives -1, which the next test rejects; the valid bases
    // cannot be negative.
    std::int64_t base = origin == STREAM_SEEK_SET   ? 0
                        : origin == STREAM_SEEK_CUR ? static_cast<std::int64_t>(at_)
                        : origin == STREAM_SEEK_END ? static_cast<std::int64_t>(node_->data.size())
                                                    : -1;
    if (base < 0) return STG_E_INVALIDFUNCTION;
    const std::int64_t to = base + move.QuadPart;
    // A target past the end is allowed and does not change the data; only a later Write fills the
    // gap.
    if (to < 0 || to > 0xFFFFFFFFll) return STG_E_INVALIDFUNCTION;
    at_ = static_cast<std::size_t>(to);
    if (position) position->QuadPart = at_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    if ((mode_ & 3) == STGM_READ) return STG_E_ACCESSDENIED;
    if (size.QuadPart > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
    try {
      // The position is left alone even when the data shrinks below it; Read then returns nothing.
      node_->data.resize(static_cast<std::size_t>(size.QuadPart));
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    file_->dirty = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  // Succeeds without writing: the bytes are already in the shared tree, and putting them on disk
  // is up to the root.
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    FillStat(*node_, stat, flags, mode_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override {
    if (clone) *clone = nullptr;
    return E_NOTIMPL;
  }

 private:
  std::shared_ptr<File> file_;
  Node* node_ = nullptr;
  std::size_t at_ = 0;
  DWORD mode_ = 0;
};

class Storage final : public platform::ComObject<Storage, IStorage> {
 public:
  void Init(std::shared_ptr<File> file, Node* node, DWORD mode, bool isRoot) {
    file_ = std::move(file);
    node_ = node;
    mode_ = mode;
    isRoot_ = isRoot;
  }
  // A destructor cannot report a failed write, so a caller that needs the result must call Commit
  // first. With STGM_TRANSACTED, changes not committed are dropped here.
  ~Storage() {
    // A root opened for writing in direct mode keeps what was written without a Commit.
    if (isRoot_ && file_->dirty && (mode_ & 3) != STGM_READ && !(mode_ & STGM_TRANSACTED))
      file_->Write();
  }

  HRESULT STDMETHODCALLTYPE CreateStream(const WCHAR* name, DWORD mode, DWORD, DWORD,
                                         IStream** stream) override {
    if (!stream) return STG_E_INVALIDPOINTER;
    *stream = nullptr;
    Node* node = nullptr;
    const HRESULT hr = AddChild(name, mode, false, &node);
    return FAILED(hr) ? hr : MakeStream(node, mode, stream);
  }
  HRESULT STDMETHODCALLTYPE OpenStream(const WCHAR* name, void*, DWORD mode, DWORD,
                                       IStream** stream) override {
    if (!stream) return STG_E_INVALIDPOINTER;
    *stream = nullptr;
    if (!name) return STG_E_INVALIDPARAMETER;
    Node* node = node_->Child(platform::Narrow(name));
    // A storage of that name counts as not found, just as OpenStorage treats a stream.
    if (!node || node->isStorage) return STG_E_FILENOTFOUND;
    // A child of a read-only storage cannot gain write access: clearing the access bits turns
    // STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0x12, into 0x10, which reads as STGM_READ.
    return MakeStream(node, (mode_ & 3) == STGM_READ ? (mode & ~3u) : mode, stream);
  }
  HRESULT STDMETHODCALLTYPE CreateStorage(const WCHAR* name, DWORD mode, DWORD, DWORD,
                                          IStorage** storage) override {
    if (!storage) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    Node* node = nullptr;
    const HRESULT hr = AddChild(name, mode, true, &node);
    return FAILED(hr) ? hr : MakeStorage(node, mode, storage);
  }
  HRESULT STDMETHODCALLTYPE OpenStorage(const WCHAR* name, IStorage*, DWORD mode, SNB, DWORD,
                                        IStorage** storage) override {
    if (!storage) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (!name) return STG_E_INVALIDPARAMETER;
    Node* node = node_->Child(platform::Narrow(name));
    if (!node || !node->isStorage) return STG_E_FILENOTFOUND;
    // Narrowed as in OpenStream, so the restriction passes down through nested storages.
    return MakeStorage(node, (mode_ & 3) == STGM_READ ? (mode & ~3u) : mode, storage);
  }
  HRESULT STDMETHODCALLTYPE CopyTo(DWORD, const IID*, SNB, IStorage*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveElementTo(const WCHAR*, IStorage*, const WCHAR*, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override {
    // On a sub-storage this succeeds without writing, since its changes reach the disk with the
    // root's Commit. An unchanged file is not rewritten.
    if (!isRoot_ || !file_->dirty || (mode_ & 3) == STGM_READ) return S_OK;
    return file_->Write();
  }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** elements) override {
    if (elements) *elements = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DestroyElement(const WCHAR* name) override {
    if (!name) return STG_E_INVALIDPARAMETER;
    if ((mode_ & 3) == STGM_READ) return STG_E_ACCESSDENIED;
    const std::string n = platform::Narrow(name);
    // Remove does not tell whether it found anything, so the lookup comes first; a missing name
    // then leaves the file unmarked.
    if (!node_->Child(n)) return STG_E_FILENOTFOUND;
    node_->Remove(n);
    file_->dirty = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RenameElement(const WCHAR*, const WCHAR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetElementTimes(const WCHAR*, const FILETIME*, const FILETIME*,
                                            const FILETIME*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetClass(REFCLSID clsid) override {
    if ((mode_ & 3) == STGM_READ) return STG_E_ACCESSDENIED;
    node_->clsid = clsid;
    file_->dirty = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetStateBits(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    FillStat(*node_, stat, flags, mode_);
    return S_OK;
  }

 private:
  // A new element; one of the same name goes first with STGM_CREATE, else the call fails.
  HRESULT AddChild(const WCHAR* name, DWORD mode, bool isStorage, Node** out) {
    if (!ValidName(name)) return STG_E_INVALIDPARAMETER;
    if ((mode_ & 3) == STGM_READ) return STG_E_ACCESSDENIED;
    const std::string n = platform::Narrow(name);
    // The lookup ignores case and kind: with STGM_CREATE, a new stream "data" replaces an existing
    // storage "Data" together with its contents.
    if (node_->Child(n)) {
      if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
      node_->Remove(n);
    }
    auto node = std::make_unique<Node>();
    node->name = n;
    node->isStorage = isStorage;
    *out = node.get();
    // The node lives on the heap, so the pointer handed out stays good when this vector grows and
    // moves its elements.
    node_->children.push_back(std::move(node));
    file_->dirty = true;
    return S_OK;
  }
  HRESULT MakeStream(Node* node, DWORD mode, IStream** out) {
    Stream* s = new (std::nothrow) Stream();
    if (!s) return STG_E_INSUFFICIENTMEMORY;
    s->Init(file_, node, mode);
    return s->QueryInterface(platform::IidOf<IStream>(), reinterpret_cast<void**>(out));
  }
  HRESULT MakeStorage(Node* node, DWORD mode, IStorage** out) {
    Storage* s = new (std::nothrow) Storage();
    if (!s) return STG_E_INSUFFICIENTMEMORY;
    // Not a root, so releasing it does not write the file.
    s->Init(file_, node, mode, false);
    return s->QueryInterface(platform::IidOf<IStorage>(), reinterpret_cast<void**>(out));
  }

  std::shared_ptr<File> file_;
  Node* node_ = nullptr;
  DWORD mode_ = 0;
  bool isRoot_ = false;
};

HRESULT MakeRoot(std::shared_ptr<File> file, DWORD mode, IStorage** storage) {
  Storage* s = new (std::nothrow) Storage();
  if (!s) return STG_E_INSUFFICIENTMEMORY;
  // Taken before file is moved into Init, after which the local pointer is empty.
  Node* root = file->root.get();
  s->Init(std::move(file), root, mode, true);
  return s->QueryInterface(platform::IidOf<IStorage>(), reinterpret_cast<void**>(storage));
}

}  // namespace

HRESULT CreateDocfile(const std::string& path, DWORD mode, IStorage** storage) {
  if (!storage) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  // Opened only to see whether the file exists; OPEN_EXISTING creates nothing. The handle is
  // closed before the file is replaced below.
  HANDLE probe = platform::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    platform::CloseHandle(probe);
    if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
  }
  auto file = std::make_shared<File>();
  file->path = path;
  file->root = NewRoot();
  // Path and root must be set by now. Writing at once reports an unwritable path here and not at
  // the first Commit.
  HRESULT hr = file->Write();  // the file exists from now on, as an empty compound file
  if (FAILED(hr)) return hr;
  // The added bit ensures that the access never reads as STGM_READ, so a new file can be filled
  // even if the caller named no access.
  return MakeRoot(std::move(file), mode | STGM_READWRITE, storage);
}

HRESULT OpenDocfile(const std::string& path, DWORD mode, IStorage** storage) {
  if (!storage) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  // Probed separately because ReadCompoundFile returns the same false for a missing file and a
  // damaged one.
  HANDLE probe = platform::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return STG_E_FILENOTFOUND;
  platform::CloseHandle(probe);
  auto file = std::make_shared<File>();
  file->path = path;
  file->root = std::make_unique<Node>();
  std::string error;
  // Exceeding the default read limits gives this code too; the text of the error is dropped.
  if (!ReadCompoundFile(path, file->root.get(), &error)) return STG_E_INVALIDHEADER;
  return MakeRoot(std::move(file), mode, storage);
}

}  // namespace oa::storage
