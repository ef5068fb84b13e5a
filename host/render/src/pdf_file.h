// The structure of a PDF file as it is written front to back: numbered objects, streams
// compressed on the way (zlib at its fastest level), the cross-reference table at the end.
// Object numbers may be taken before their objects are written.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/output_file.h"

namespace qdw::host {

class PdfFile {
 public:
  PdfFile();
  ~PdfFile();
  PdfFile(const PdfFile&) = delete;
  PdfFile& operator=(const PdfFile&) = delete;

  // Starts the file (written to path only once Finish completes it).
  bool Open(const std::string& path, std::string* error);
  bool IsOpen() const { return file_.IsOpen(); }

  int NewObject();
  // "n 0 obj" and "endobj" around what is put between.
  void BeginObject(int number);
  void EndObject();
  void Put(std::string_view text);

  // An object that is a compressed stream; dictionary holds its entries but /Length and
  // /Filter. Only Put or StreamWrite may follow until EndStream.
  void BeginStream(int number, std::string_view dictionary);
  void StreamWrite(const void* data, std::size_t size);
  void StreamWrite(std::string_view text) { StreamWrite(text.data(), text.size()); }
  void EndStream();

  // Writes the cross-reference table and the trailer naming the catalog, and puts the file
  // in place. False (naming the path) when anything could not be written.
  bool Finish(int catalog, std::string* error);
  // The same with the trailer's entries as given (but /Size). Numbers taken but never written
  // are listed as free.
  bool FinishWithTrailer(std::string_view entries, std::string* error);
  // Drops what was written: nothing appears at the path.
  void Abandon() { file_.Abandon(); }

 private:
  void Flush();
  void Deflate(int mode);

  platform::OutputFile file_;
  std::vector<std::uint64_t> offsets_{0};  // of each object by number; 0 while unwritten
  std::uint64_t position_ = 0;
  std::vector<char> buffer_;  // what is written, before it goes to the file
  std::size_t used_ = 0;
  z_stream zip_{};
  bool zipReady_ = false, inStream_ = false;
  std::uint64_t streamStart_ = 0;
  int lengthObject_ = 0;
  bool failed_ = false;  // of the compressor
};

}  // namespace qdw::host
