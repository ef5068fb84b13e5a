// Folder listings: every kind of entry is told apart, in one order, and paths through links
// are known to reach what they reach.
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The process id in the name keeps parallel runs apart. The path is initialised before the
// constructor's body creates the folder, and the destructor removes it with its contents.
struct Scratch {
  fs::path path = fs::temp_directory_path() / ("qdw-folders-test-" + std::to_string(::getpid()));
  Scratch() { fs::create_directories(path); }
  ~Scratch() { fs::remove_all(path); }
};

TEST(Folders, ListsEachKindOfEntryInOneOrder) {
  Scratch dir;
  fs::create_directories(dir.path / "sub");
  std::ofstream(dir.path / "b.qDw") << "x";
  std::ofstream(dir.path / ".hidden") << "x";
  std::ofstream(dir.path / "\xE9t\xE9") << "x";  // not UTF-8: sorted by its bytes, after ASCII
  ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
  fs::create_symlink("b.qDw", dir.path / "a-link");
  // The link leads back to the folder it is in, so a listing that descended into links would not
  // end.
  fs::create_directory_symlink(".", dir.path / "loop");
  fs::create_symlink("nowhere", dir.path / "dangling");

  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::ListFolder(dir.path.c_str(), &entries));
  const DWORD link = platform::kFileAttributeReparsePoint;
  // Names sort by their bytes: the dot (0x2E) before the letters, 0xE9 after them. A link adds its
  // flag to its target's attributes, so "loop" is also a directory, while "dangling" has no target
  // and carries the flag alone.
  const std::vector<std::pair<std::string, DWORD>> expected = {
      {".hidden", FILE_ATTRIBUTE_NORMAL | platform::kFileAttributeHidden},
      {"a-link", FILE_ATTRIBUTE_NORMAL | link},
      {"b.qDw", FILE_ATTRIBUTE_NORMAL},
      {"dangling", link},
      {"fifo", platform::kFileAttributeDevice},
      {"loop", FILE_ATTRIBUTE_DIRECTORY | link},
      {"sub", FILE_ATTRIBUTE_DIRECTORY},
      {"\xE9t\xE9", FILE_ATTRIBUTE_NORMAL},
  };
  // Stops the test on a wrong count, so the loop cannot index past either list. Eight entries also
  // means that "." and ".." are left out.
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].first);
    EXPECT_EQ(entries[i].attributes, expected[i].second) << entries[i].name;
  }

  // Identities follow links: "loop/loop" passes through the link twice and still ends at the
  // folder itself.
  platform::FileIdentity folder, throughLoop, file, throughLink;
  ASSERT_TRUE(platform::GetFileIdentity(dir.path.c_str(), &folder));
  ASSERT_TRUE(platform::GetFileIdentity((dir.path / "loop" / "loop").c_str(), &throughLoop));
  ASSERT_TRUE(platform::GetFileIdentity((dir.path / "b.qDw").c_str(), &file));
  ASSERT_TRUE(platform::GetFileIdentity((dir.path / "a-link").c_str(), &throughLink));
  EXPECT_EQ(folder, throughLoop);
  EXPECT_EQ(file, throughLink);
  EXPECT_NE(folder, file);
}

TEST(Folders, WhatCannotBeListedSaysWhy) {
  Scratch dir;
  // Starts with an old entry, because a failed listing has to empty the list and not leave earlier
  // results in it.
  std::vector<platform::FolderEntry> entries{{"stale", 0}};
  EXPECT_FALSE(platform::ListFolder((dir.path / "missing").c_str(), &entries));
  EXPECT_EQ(platform::GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(entries.empty());
  std::ofstream(dir.path / "file") << "x";
  // The path exists but is a plain file, so there is nothing to list.
  EXPECT_FALSE(platform::ListFolder((dir.path / "file").c_str(), &entries));
  platform::FileIdentity identity;
  EXPECT_FALSE(platform::GetFileIdentity((dir.path / "missing").c_str(), &identity));
}

}  // namespace
