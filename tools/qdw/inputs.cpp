/*
 * Turns the given paths into a flat list of drawings, each with its place below a common folder.
 * CollectInputs first finds that folder, then goes through the paths in order, adding files
 * directly and sending folders to a Walker. One Walker serves all the folders, so its identity
 * sets notice repeats across them as well as within one. A folder that cannot be listed becomes an
 * entry with a failure text, and the walk goes on.
 */
#include "inputs.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>

#include "format/header.h"
#include "inspect.h"
#include "platform/error_text.h"
#include "platform/folders.h"
#include "text_escape.h"

namespace qdw::tool {
namespace {

namespace fs = std::filesystem;

bool NamedAsDrawing(const std::string& name) {
  if (name.size() < 4) return false;
  std::string extension = name.substr(name.size() - 4);
  // Lowers ASCII letters only, so the result does not depend on the locale.
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension == ".qdw";
}

bool HoldsDrawing(const std::string& path) {
  format::FileHeader header;
  std::string why;
  return format::ReadFileHeader(path, &header, &why) && header.HasSignature();
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // A folder that ends in a separator, such as the root, does not get a second one.
  return folder.back() == platform::kPathSeparator ? folder + name
                                                   : folder + platform::kPathSeparator + name;
}

class Walker {
 public:
  Walker(bool quiet, std::vector<BatchInput>* out) : quiet_(quiet), out_(out) {}

  void Walk(const std::string& folder, const std::string& relative) {
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(folder.c_str(), &entries)) {
      out_->push_back(
          {folder, relative,
           "cannot read the folder: " + platform::SystemMessage(platform::GetLastError())});
      return;
    }
    for (const platform::FolderEntry& e : entries) {
      if (e.attributes & platform::kFileAttributeHidden) continue;
      const std::string path = Join(folder, e.name),
                        below = relative.empty() ? e.name : Join(relative, e.name);
      platform::FileIdentity identity;
      const bool known = platform::GetFileIdentity(path.c_str(), &identity);
      if (e.attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // Without an identity a loop of links could not be noticed, so such a folder is not
        // entered; a file without one is still listed.
        if (!known || !Enter(identity)) {
          if (!quiet_)
            std::fprintf(stderr, "qdw: %s: passed over: a link to a folder met before\n",
                         qdw::MessageEscape(path).c_str());
          continue;
        }
        Walk(path, below);
        continue;
      }
      // The name is tested first, so a file's header is read only when its name does not settle
      // the matter.
      if (!NamedAsDrawing(e.name) &&
          !((e.attributes & FILE_ATTRIBUTE_NORMAL) && HoldsDrawing(path)))
        continue;
      if (known && !files_.insert(identity).second) continue;  // met before through a link
      out_->push_back({path, below, ""});
    }
  }

  // False when the folder was walked before.
  bool Enter(const platform::FileIdentity& folder) { return folders_.insert(folder).second; }

 private:
  bool quiet_;
  std::vector<BatchInput>* out_;
  std::set<platform::FileIdentity> folders_, files_;
};

// Absolute and without "." or "..", with no separator at the end.
fs::path Normal(const std::string& path) {
  fs::path p = fs::absolute(fs::path(path)).lexically_normal();
  // Normalizing "/a/b/" keeps the last separator, which leaves an empty file name; the parent path
  // is then "/a/b". The root stays as it is.
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

}  // namespace

bool IsFolder(const std::string& path) {
  const DWORD attributes = platform::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<BatchInput> CollectInputs(const std::vector<std::string>& given, bool quiet,
                                      bool* anyFolder) {
  // The folder that holds every input: the longest start all their folders share.
  std::vector<bool> folder(given.size());
  fs::path base;
  for (std::size_t i = 0; i < given.size(); ++i) {
    folder[i] = IsFolder(given[i]);
    const fs::path holder = folder[i] ? Normal(given[i]) : Normal(given[i]).parent_path();
    if (i == 0) {
      base = holder;
      continue;
    }
    fs::path shared;
    // Whole path parts are compared, not characters: "/w/ab" and "/w/ac" share "/w".
    for (auto a = base.begin(), b = holder.begin();
         a != base.end() && b != holder.end() && *a == *b; ++a, ++b)
      shared /= *a;
    base = shared;
  }
  auto below = [&](const std::string& path) {
    const fs::path relative = Normal(path).lexically_relative(base);
    // A path that does not lie below base falls back to its bare file name, so no result climbs
    // out through "..".
    return relative.empty() || *relative.begin() == ".." ? fs::path(path).filename().string()
                                                         : relative.string();
  };

  *anyFolder = false;
  std::vector<BatchInput> inputs;
  Walker walker(quiet, &inputs);
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (!folder[i]) {
      inputs.push_back({given[i], below(given[i]), ""});
      continue;
    }
    *anyFolder = true;
    platform::FileIdentity identity;
    // Walk records only the folders it finds below, so the given one is entered here; this also
    // drops a folder given twice.
    if (platform::GetFileIdentity(given[i].c_str(), &identity) && !walker.Enter(identity)) continue;
    const std::string relative = below(given[i]);
    // A folder that is itself the base yields ".", which is emptied to keep it out of the names.
    // Given "/w/a" alone, its x.qdw is "x.qdw"; given "/w/b" as well, it is "a/x.qdw".
    walker.Walk(given[i], relative == "." ? "" : relative);
  }
  return inputs;
}

}  // namespace qdw::tool
