// The drawings a batch renders: the files given, and the drawings found in the folders given.
#pragma once

#include <string>
#include <vector>

namespace qdw::tool {

struct BatchInput {
  std::string path;  // the file as given, or below a folder as given
  // Its path below the folder that holds every input (a folder given holds itself): its
  // outputs keep this place below an output folder, and a book names it by this.
  std::string relative;
  std::string failure;  // set when it is a folder that could not be read
};

// The given paths in order, each folder replaced by the drawings below it in the order of their
// names: files named *.qdw in any case, and any other regular file that begins as a drawing
// (plain or compressed). Hidden names are passed over, and so is a folder or file met again
// through a link (which ends a loop); unless quiet, a folder passed over is told on standard
// error. *anyFolder tells whether a folder was given.
std::vector<BatchInput> CollectInputs(const std::vector<std::string>& given, bool quiet,
                                      bool* anyFolder);

// True when path names a folder.
bool IsFolder(const std::string& path);

}  // namespace qdw::tool
