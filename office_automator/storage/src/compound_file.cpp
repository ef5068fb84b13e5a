// Compound files through libgsf: its reader and writer of the file format, with our own
// limits on what a damaged or hostile file may make us allocate.
#include "office_automator/storage/compound_file.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/system.h"

namespace oa::storage {
namespace {

// Folds only ASCII letters; other UTF-8 bytes must match exactly. Passing both end iterators makes
// names of different lengths unequal instead of reading past the shorter one.
bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return fold(x) == fold(y);
  });
}

template <class T>
struct Unref {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, Unref<T>>;

// Takes over err and frees it, so a caller must not touch the error afterwards. The text is copied
// first; fallback serves for a null error or one without a message.
std::string Message(GError* err, const char* fallback) {
  std::string text = err && err->message ? err->message : fallback;
  if (err) g_error_free(err);
  return text;
}

bool ReadTree(GsfInput* input, std::size_t fileSize, Node* root, std::string* error,
              const ReadLimits& limits);

// Copies a libgsf directory into nodes by recursion. One reader serves the whole tree, so the byte
// budget and the entry count run on across nested storages instead of starting afresh in each.
class TreeReader {
 public:
  TreeReader(std::size_t byteBudget, const ReadLimits& limits)
      : bytesLeft_(byteBudget), limits_(limits) {}

  bool Read(GsfInfile* dir, Node* node, int depth, std::string* error) {
    // The root has depth 0, so with a limit of 64 a storage 64 levels below it is still read and
    // one at level 65 fails. This bounds the recursion and thus the stack.
    if (depth > limits_.maxDepth) return Fail(error, "storages nest too deeply");
    node->isStorage = true;
    guint8 clsid[16];
    if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(dir), clsid))
      std::memcpy(&node->clsid, clsid, 16);
    const int count = gsf_infile_num_children(dir);
    for (int i = 0; i < count; ++i) {
      // Counted before the entry is opened or allocated, so the limit also caps the work spent on
      // a directory with an inflated child count. Exactly maxEntries entries pass.
      if (++entries_ > limits_.maxEntries) return Fail(error, "too many entries");
      GPtr<GsfInput> child(gsf_infile_child_by_index(dir, i));
      const char* name = gsf_infile_name_by_index(dir, i);
      if (!child) return Fail(error, "an entry cannot be opened");
      auto entry = std::make_unique<Node>();
      entry->name = name ? name : "";
      // The type alone does not settle it, since libgsf hands out streams of a compound file as
      // infile objects too. A child count of -1 marks something that cannot have children; an
      // empty storage gives 0 and stays a storage.
      if (GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0) {
        if (!Read(GSF_INFILE(child.get()), entry.get(), depth + 1, error)) return false;
      } else if (!ReadStream(child.get(), entry.get(), error)) {
        return false;
      }
      node->children.push_back(std::move(entry));
    }
    return true;
  }

 private:
  bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
  }
  bool ReadStream(GsfInput* in, Node* node, std::string* error) {
    const gsf_off_t size = gsf_input_size(in);
    // The claimed size is checked against what is left before memory is reserved. In a file of
    // 1000 bytes, a first stream of 600 leaves 400, so a second one claiming 600 is refused. The
    // negative test must come first, as the cast would turn such a size into a huge one.
    if (size < 0 || static_cast<std::uint64_t>(size) > bytesLeft_)
      return Fail(error, "stream \"" + node->name + "\" claims more bytes than the file holds");
    bytesLeft_ -= static_cast<std::size_t>(size);
    node->data.resize(static_cast<std::size_t>(size));
    std::size_t at = 0;
    while (at < node->data.size()) {
      // Reads at most 65536 bytes at a time straight into the node's buffer; a stream of 100000
      // bytes takes one read of 65536 and one of 34464. An empty stream skips the loop.
      const std::size_t n = std::min<std::size_t>(node->data.size() - at, 1 << 16);
      if (!gsf_input_read(in, n, node->data.data() + at))
        return Fail(error, "stream \"" + node->name + "\" is cut short");
      at += n;
    }
    return true;
  }

  std::size_t bytesLeft_;
  std::size_t entries_ = 0;
  ReadLimits limits_;
};

// libgsf reports what it finds wrong in a file through GLib's log (and then skips the entry
// concerned); any such complaint during a read makes the whole file count as damaged.
// Outside a read, messages go on to GLib's default handler.
thread_local bool t_reading = false;
// Kept per thread, so complaints about a file read on one thread do not condemn a file being read
// on another.
thread_local int t_complaints = 0;
thread_local std::string t_firstComplaint;

void OnLibraryComplaint(const gchar* domain, GLogLevelFlags level, const gchar* message,
                        gpointer data) {
  // The handler is installed for the whole process, while the flag tells whether this thread is
  // inside a read.
  if (!t_reading) return g_log_default_handler(domain, level, message, data);
  // Only the first complaint is kept as text, since later ones are often its consequences; the
  // count alone decides whether the file is damaged.
  if (t_complaints++ == 0) t_firstComplaint = message ? message : "";
}

void WatchLibraryComplaints() {
  // A static initialiser runs once even when several threads arrive together, so the handlers are
  // not registered again on later reads.
  static const bool installed = [] {
    const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING);
    // libgsf logs some of them without a domain.
    for (const char* domain :
         {static_cast<const char*>(nullptr), "libgsf", "libgsf:msole", "GLib", "GLib-GObject"})
      g_log_set_handler(domain, levels, OnLibraryComplaint, nullptr);
    return true;
  }();
  (void)installed;
}

// Brackets the read with the flag and a fresh count. Complaints are looked at only after a read
// that otherwise succeeded, so a more specific message from the reader is not overwritten.
bool ReadFrom(GsfInput* input, std::size_t fileSize, Node* root, std::string* error,
              const ReadLimits& limits) {
  WatchLibraryComplaints();
  t_complaints = 0;
  t_reading = true;
  bool ok = ReadTree(input, fileSize, root, error, limits);
  t_reading = false;
  if (ok && t_complaints > 0) {
    if (error) *error = "damaged compound file (" + t_firstComplaint + ")";
    ok = false;
  }
  return ok;
}

bool ReadTree(GsfInput* input, std::size_t fileSize, Node* root, std::string* error,
              const ReadLimits& limits) {
  GError* err = nullptr;
  GPtr<GsfInfile> ole(gsf_infile_msole_new(input, &err));
  if (!ole) {
    if (error)
      *error = "not a compound file (" + Message(err, "unreadable") + ")";
    else if (err)
      g_error_free(err);
    return false;
  }
  // Built locally and moved out only when complete, so a tree that fails halfway does not reach
  // *root.
  Node tree;
  tree.name = "Root Entry";
  // The file's own size is the budget for the bytes of its streams together.
  TreeReader reader(fileSize, limits);
  if (!reader.Read(ole.get(), &tree, 0, error)) return false;
  *root = std::move(tree);
  return true;
}

// Writes the children of node depth first. The class id of node itself is the caller's task, which
// is why the root's is set in WriteCompoundBytes.
bool WriteTree(GsfOutfile* dir, const Node& node, std::string* error) {
  for (const auto& child : node.children) {
    GPtr<GsfOutput> out(gsf_outfile_new_child(dir, child->name.c_str(), child->isStorage));
    if (!out) {
      if (error) *error = "cannot add \"" + child->name + "\"";
      return false;
    }
    bool ok = true;
    if (child->isStorage) {
      gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(out.get()),
                                     reinterpret_cast<const guint8*>(&child->clsid));
      ok = WriteTree(GSF_OUTFILE(out.get()), *child, error);
    } else if (!child->data.empty()) {
      ok = gsf_output_write(out.get(), child->data.size(), child->data.data());
      if (!ok && error) *error = "cannot write \"" + child->name + "\"";
    }
    // Closed even after a failed write, but a close error is reported only if nothing failed
    // before it, so the message names the first cause.
    if (!gsf_output_close(out.get()) && ok) {
      if (error) *error = "cannot finish \"" + child->name + "\"";
      ok = false;
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// The pointer is borrowed: the tree keeps ownership, and null means there is no such child.
Node* Node::Child(std::string_view childName) const {
  for (const auto& c : children)
    if (SameName(c->name, childName)) return c.get();
  return nullptr;
}

// Frees each matching child with everything below it; a name that is not there changes nothing.
void Node::Remove(std::string_view childName) {
  std::erase_if(children,
                [&](const std::unique_ptr<Node>& c) { return SameName(c->name, childName); });
}

std::unique_ptr<Node> NewRoot() {
  auto root = std::make_unique<Node>();
  root->name = "Root Entry";
  root->isStorage = true;
  return root;
}

bool ReadCompoundBytes(const std::uint8_t* data, std::size_t size, Node* root, std::string* error,
                       const ReadLimits& limits) {
  // FALSE leaves the buffer with the caller, so data must stay valid until the read is over.
  GPtr<GsfInput> input(gsf_input_memory_new(data, static_cast<gsf_off_t>(size), FALSE));
  if (!input) {
    if (error) *error = "out of memory";
    return false;
  }
  return ReadFrom(input.get(), size, root, error, limits);
}

bool ReadCompoundFile(const std::string& path, Node* root, std::string* error,
                      const ReadLimits& limits) {
  GError* err = nullptr;
  GPtr<GsfInput> input(gsf_input_stdio_new(path.c_str(), &err));
  if (!input) {
    if (error)
      *error = "cannot open " + path + ": " + Message(err, "unreadable");
    else if (err)
      g_error_free(err);
    return false;
  }
  const gsf_off_t size = gsf_input_size(input.get());
  // An unknown or empty size gives a budget of 0, with which any stream that has bytes is refused.
  if (!ReadFrom(input.get(), size > 0 ? static_cast<std::size_t>(size) : 0, root, error, limits)) {
    if (error) *error = path + ": " + *error;
    return false;
  }
  return true;
}

bool WriteCompoundBytes(const Node& root, std::vector<std::uint8_t>* bytes, std::string* error) {
  GPtr<GsfOutput> sink(gsf_output_memory_new());
  GPtr<GsfOutfile> ole(gsf_outfile_msole_new(sink.get()));
  if (!sink || !ole) {
    if (error) *error = "out of memory";
    return false;
  }
  gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole.get()),
                                 reinterpret_cast<const guint8*>(&root.clsid));
  bool ok = WriteTree(ole.get(), root, error);
  // The close stands left of && so that it runs even when the tree failed. A compound file is
  // complete only after its close, so the bytes must not be fetched earlier.
  ok = gsf_output_close(GSF_OUTPUT(ole.get())) && ok;  // closes the sink too
  if (!ok) {
    if (error && error->empty()) *error = "cannot write the compound file";
    return false;
  }
  GsfOutputMemory* memory = GSF_OUTPUT_MEMORY(sink.get());
  const guint8* p = gsf_output_memory_get_bytes(memory);
  const gsf_off_t n = gsf_output_size(sink.get());
  // Copied out because the memory belongs to the sink, which is released on return.
  bytes->assign(p, p + n);
  return true;
}

bool WriteCompoundFile(const std::string& path, const Node& root, std::string* error) {
  std::vector<std::uint8_t> bytes;
  // The whole image is built in memory first, so a tree that cannot be written never touches the
  // disk.
  if (!WriteCompoundBytes(root, &bytes, error)) return false;
  // The temporary file is made exclusively under a random name, so nobody else's file is
  // written through, and renamed over the target only once it is complete and flushed.
  std::random_device random;
  // Another name is tried only when the random one is already taken; any other error would recur
  // and ends the loop.
  for (int attempt = 0; attempt < 20; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08X.part", static_cast<unsigned>(random()));
    const std::string temp = path + suffix;
    HANDLE file = platform::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (platform::GetLastError() == ERROR_FILE_EXISTS) continue;
      break;
    }
    DWORD written = 0;
    // The comparison also catches an image too large for a DWORD: the cast shortens the length, so
    // written cannot equal the real size.
    bool ok = platform::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size() && platform::FlushFileBuffers(file);
    // The handle must be closed before the rename, and is closed even after a failed write.
    ok = platform::CloseHandle(file) && ok;
    if (ok && platform::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    // Reached when writing, closing or renaming failed: the temporary file goes and the target
    // keeps its old content.
    platform::DeleteFileA(temp.c_str());
    break;
  }
  if (error) *error = "cannot write " + path;
  return false;
}

}  // namespace oa::storage
