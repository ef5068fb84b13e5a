// One PDF of the pages of many drawings, put together from parts that each drawing's render
// wrote on its own (in a process of its own): the pages in the order their parts are added,
// an outline entry for each part with one below it for each of its pages, and each page's
// metadata naming its drawing and sheet. The book is written front to back as parts arrive,
// so its memory does not grow with the pages, only with their count.
//
// A part is a PDF file without catalog or page tree: its pages name object 1, which it never
// writes, as their parent, and its trailer lists them (/QdwPages) with their titles, UTF-8 in
// hex strings (/QdwTitles). Its objects are copied into the book renumbered; streams are
// copied as they are, still compressed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qdw::host {

class PdfFile;

// The trailer entries of a part whose pages are the references pageRefs ("5 0 R 9 0 R ").
std::string PdfPartTrailer(std::string_view pageRefs, const std::vector<std::string>& titles);

class PdfBook {
 public:
  PdfBook();
  ~PdfBook();
  PdfBook(const PdfBook&) = delete;
  PdfBook& operator=(const PdfBook&) = delete;

  // Starts the book, which appears at path only once Finish completes it.
  bool Open(const std::string& path, std::string* error);

  // Adds the pages of the part at partPath after those added before, under an outline entry
  // titled title (UTF-8). False, with *error in words, when the part cannot be read or is not
  // a part: then none of it is shown. Broken() tells whether the book itself failed with it
  // (it could not be written, or the part stopped reading half way through its copy).
  bool Append(const std::string& partPath, const std::string& title, std::string* error);
  bool Broken() const { return broken_; }
  std::size_t PageCount() const { return kids_.size(); }

  // Writes the page tree, the outline and the catalog, and puts the file in place; false
  // (and no file) when no page was added or anything failed.
  bool Finish(std::string* error);

 private:
  struct Entry {
    std::string title;
    std::vector<std::size_t> pages;  // indexes into kids_
    std::vector<std::string> sheets;
  };

  std::unique_ptr<PdfFile> file_;
  int pagesRoot_ = 0;
  std::string path_;
  std::vector<int> kids_;  // page objects in order
  std::vector<Entry> entries_;
  bool broken_ = false;
};

}  // namespace qdw::host
