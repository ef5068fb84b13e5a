/*
 * Lists the documents embedded in compound files and, when a folder is given, writes each one out
 * as a new file. EmbeddedCommand checks the arguments and makes the folder before it reads any
 * input, then passes the files one by one to ListFile, which reads the storage tree, prints a line
 * per object and hands the bytes to WriteNewFile. A failure is kept in the status while the work
 * goes on, so one bad file or object does not stop the rest.
 */
#include "embedded.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "office_automator/embedded_objects.h"
#include "platform/system.h"

const char* const kEmbeddedHelp =
    "usage: qdw embedded FILE... [--extract DIR]\n"
    "Lists the QuorvaneOfficeAutomator.Document objects embedded in compound files "
    "(word-processor,\n"
    "spreadsheet and presentation files of the compound-file era): where each is stored, the\n"
    "document's type and size, and the extent it was shown at. --extract DIR writes each document\n"
    "to DIR as FILE-N.EXT under its stored extension (one made only of letters and digits; others\n"
    "become qprt), never over an existing file. Exit status 0 only when every file and object\n"
    "was read (and written).\n";

// Sanitized builds leave thread-local storage out of the leak checker's roots (see main.cpp),
// so GLib's per-thread allocation caches, reached only from there, would count as leaks.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\n";
}

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kScreenDpi = 96;

// Writes bytes to target through a temporary file made exclusively beside it, renamed only
// when complete; an existing target is never replaced.
bool WriteNewFile(const std::string& target, const std::vector<std::uint8_t>& bytes,
                  std::string* error) {
  std::error_code ec;
  // This test gives an early, plain message. A target that appears later is met by the move below,
  // whose flags of 0 do not ask for replacement.
  if (fs::exists(target, ec)) {
    *error = target + " exists already";
    return false;
  }
  std::random_device random;
  const std::string temp = target + "." + std::to_string(random()) + ".part";
  // CREATE_NEW fails when the temporary name is taken, so a file that belongs to another run is
  // not overwritten.
  HANDLE file = platform::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = "cannot write in " + fs::path(target).parent_path().string();
    return false;
  }
  DWORD written = 0;
  // A short write counts as a failure, and the flush comes before the rename so that the final
  // name is not given to data still waiting to be written.
  bool ok = platform::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size() && platform::FlushFileBuffers(file);
  // CloseHandle stands first so that it runs after a failed write too; with ok in front, && would
  // skip it and leave the handle open.
  ok = platform::CloseHandle(file) && ok;
  ok = ok && platform::MoveFileExA(temp.c_str(), target.c_str(), 0);
  if (!ok) {
    platform::DeleteFileA(temp.c_str());
    *error = "cannot write " + target;
  }
  return ok;
}

int ListFile(const std::string& file, const std::string& extractDir) {
  oa::storage::Node root;
  std::string error;
  if (!oa::storage::ReadCompoundFile(file, &root, &error)) {
    std::fprintf(stderr, "qdw embedded: %s\n", error.c_str());
    return kFailed;
  }
  const std::vector<oa::EmbeddedObject> objects = oa::FindEmbeddedObjects(root);
  std::printf("%s: %zu embedded Quorvane document%s\n", file.c_str(), objects.size(),
              objects.size() == 1 ? "" : "s");
  int status = 0;
  int n = 0;
  for (const oa::EmbeddedObject& o : objects) {
    // Unreadable objects take a number as well, so the N in a file name matches the listing: if
    // the second of three is unreadable, the files end in -1 and -3.
    ++n;
    if (!o.readable) {
      std::printf("  %d. %s: unreadable (%s)\n", n, o.path.c_str(), o.error.c_str());
      status = kFailed;
      continue;
    }
    const oa::StoredDocument& d = o.document;
    const std::string extension = oa::SafeExtension(d.extension);
    std::printf("  %d. %s: .%s, %zu bytes, extent %d x %d pixels (%d x %d HIMETRIC at %d dpi)", n,
                o.path.c_str(), extension.c_str(), d.bytes.size(), d.cx, d.cy,
                oa::PixelsToHimetric(d.cx, kScreenDpi), oa::PixelsToHimetric(d.cy, kScreenDpi),
                kScreenDpi);
    if (extension != d.extension) std::printf(" [stored extension not usable as a name]");
    std::printf("\n");
    if (extractDir.empty()) continue;
    // The third object of plans.doc, with the extension qdw, goes to plans-3.qdw in the folder.
    const std::string target = (fs::path(extractDir) / (fs::path(file).stem().string() + "-" +
                                                        std::to_string(n) + "." + extension))
                                   .string();
    if (WriteNewFile(target, d.bytes, &error)) {
      std::printf("     written to %s\n", target.c_str());
    } else {
      std::fprintf(stderr, "qdw embedded: %s\n", error.c_str());
      status = kFailed;
    }
  }
  return status;
}

}  // namespace

int EmbeddedCommand(int argc, char** argv) {
  std::vector<std::string> files;
  std::string extractDir;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kEmbeddedHelp, stdout);
      return 0;
    }
    if (a == "--extract") {
      if (i + 1 >= argc) {
        std::fputs("qdw embedded: --extract needs a folder\nsee 'qdw embedded --help'\n", stderr);
        return kUsage;
      }
      extractDir = argv[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is not an option here and is taken as a file name.
      std::fprintf(stderr, "qdw embedded: unknown option %s\nsee 'qdw embedded --help'\n", a.c_str());
      return kUsage;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::fputs("qdw embedded: no file given\nsee 'qdw embedded --help'\n", stderr);
    return kUsage;
  }
  if (!extractDir.empty()) {
    std::error_code ec;
    fs::create_directories(extractDir, ec);
    // The folder itself is tested because create_directories also returns false when it exists
    // already.
    if (!fs::is_directory(extractDir, ec)) {
      std::fprintf(stderr, "qdw embedded: cannot make the folder %s\n", extractDir.c_str());
      return kFailed;
    }
  }
  int status = 0;
  // The worst result wins: files that return 0, 1 and 0 give 1.
  for (const std::string& f : files) status = std::max(status, ListFile(f, extractDir));
  std::fflush(stdout);
  return status;
}
