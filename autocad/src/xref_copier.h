// Copies the external references of the current drawing next to its published copy, and
// deletes those copies when it goes.
#pragma once

#include <string>
#include <vector>

namespace acad {

class XrefCopier {
 public:
  // drawingPath: the drawing's own file (its folder is where xrefs are looked for);
  // folder: where the copies go (with its trailing separator); drawingCopy: the published copy,
  // which no xref copy may replace.
  XrefCopier(std::string drawingPath, std::string folder, std::string drawingCopy);
  ~XrefCopier();
  XrefCopier(const XrefCopier&) = delete;
  XrefCopier& operator=(const XrefCopier&) = delete;

  // Finds the xref files of the current drawing and copies them.
  void CopyXrefs();

  const std::vector<std::string>& Found() const { return found_; }
  const std::vector<std::string>& Copies() const { return copies_; }

 private:
  std::string drawingPath_;
  std::string folder_;
  std::string drawingCopy_;
  std::vector<std::string> found_;
  std::vector<std::string> copies_;
};

}  // namespace acad
