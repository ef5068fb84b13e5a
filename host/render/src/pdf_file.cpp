/*
 * Collects a PDF file in one memory buffer that is flushed to the output file when full, so
 * position_ + used_ is the file offset of the next byte. Objects record that offset as they begin,
 * and the cross-reference table is built from those records at the end. Streams share a single
 * zlib state that is reset after each one, so they cannot be nested. Open comes first, then
 * objects and streams one after another, then a Finish call, which flushes and commits.
 */
#include "pdf_file.h"

#include <cstdio>
#include <cstring>

namespace qdw::host {
namespace {

constexpr std::size_t kChunk = 1 << 18;  // bytes written to the file at a time

}  // namespace

PdfFile::PdfFile() { buffer_.resize(kChunk); }

// zip_ may be released only if deflateInit succeeded, which zipReady_ records.
PdfFile::~PdfFile() {
  if (zipReady_) deflateEnd(&zip_);
}

bool PdfFile::Open(const std::string& path, std::string* error) {
  if (!file_.Open(path, error)) return false;
  if (deflateInit(&zip_, Z_BEST_SPEED) != Z_OK) {
    file_.Fail("cannot start the compressor");
    return file_.Commit(error);  // fails, leaves nothing and says why
  }
  zipReady_ = true;
  // A comment of bytes above 127 marks the file as binary for programs that look.
  Put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  return true;
}

// offsets_ starts out holding entry 0, the head of the free list, so the first number handed out
// is 1.
int PdfFile::NewObject() {
  offsets_.push_back(0);
  return static_cast<int>(offsets_.size() - 1);
}

void PdfFile::BeginObject(int number) {
  // Taken before the heading is put, because the table must point at the first digit of "n 0 obj".
  offsets_[static_cast<std::size_t>(number)] = position_ + used_;
  char head[32];
  Put(std::string_view(head, static_cast<std::size_t>(std::snprintf(head, sizeof head, "%d 0 obj\n", number))));
}

void PdfFile::EndObject() { Put("\nendobj\n"); }

void PdfFile::Put(std::string_view text) {
  while (!text.empty()) {
    if (used_ == buffer_.size()) Flush();
    const std::size_t n = std::min(text.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void PdfFile::Flush() {
  file_.Write(buffer_.data(), used_);
  position_ += used_;
  used_ = 0;
}

void PdfFile::BeginStream(int number, std::string_view dictionary) {
  // The compressed length is unknown until the data has gone through, so /Length refers to an
  // object of its own, which EndStream writes right after the stream.
  lengthObject_ = NewObject();
  BeginObject(number);
  Put("<<");
  Put(dictionary);
  char tail[64];
  Put(std::string_view(tail, static_cast<std::size_t>(std::snprintf(tail, sizeof tail, " /Length %d 0 R /Filter /FlateDecode>>\nstream\n", lengthObject_))));
  streamStart_ = position_ + used_;
  inStream_ = true;
}

// Runs the compressor over what it was given, its output going straight into the buffer.
void PdfFile::Deflate(int mode) {
  for (;;) {
    if (used_ == buffer_.size()) Flush();
    zip_.next_out = reinterpret_cast<Bytef*>(buffer_.data() + used_);
    zip_.avail_out = static_cast<uInt>(buffer_.size() - used_);
    const int result = deflate(&zip_, mode);
    used_ = buffer_.size() - zip_.avail_out;
    if (result == Z_STREAM_ERROR || (result == Z_BUF_ERROR && zip_.avail_out != 0)) {
      failed_ = result == Z_STREAM_ERROR || mode == Z_FINISH;  // else: there was nothing to do
      return;
    }
    // While feeding, used-up input is not enough: a completely filled buffer may mean more output
    // is waiting, so the loop flushes and runs again. When finishing, only Z_STREAM_END tells that
    // the last byte is out.
    if (mode == Z_FINISH ? result == Z_STREAM_END : zip_.avail_in == 0 && zip_.avail_out != 0) return;
  }
}

void PdfFile::StreamWrite(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const Bytef*>(data);
  while (size) {
    // avail_in is narrower than size_t on 64-bit platforms, so input goes in pieces of at most 1
    // GiB.
    const std::size_t n = std::min<std::size_t>(size, 1u << 30);
    zip_.next_in = const_cast<Bytef*>(bytes);
    zip_.avail_in = static_cast<uInt>(n);
    Deflate(Z_NO_FLUSH);
    bytes += n, size -= n;
  }
}

void PdfFile::EndStream() {
  zip_.next_in = nullptr;
  zip_.avail_in = 0;
  Deflate(Z_FINISH);
  deflateReset(&zip_);
  inStream_ = false;
  // Measured before the newline ahead of endstream, which is not part of the data.
  const std::uint64_t length = position_ + used_ - streamStart_;
  Put("\nendstream\nendobj\n");
  BeginObject(lengthObject_);
  Put(std::to_string(length));
  EndObject();
}

bool PdfFile::Finish(int catalog, std::string* error) {
  return FinishWithTrailer("/Root " + std::to_string(catalog) + " 0 R", error);
}

bool PdfFile::FinishWithTrailer(std::string_view entries, std::string* error) {
  const std::uint64_t table = position_ + used_;
  char line[64];
  Put(std::string_view(line, static_cast<std::size_t>(std::snprintf(line, sizeof line, "xref\n0 %zu\n", offsets_.size()))));
  // Free entries chain from entry 0 through every number left unwritten.
  auto nextFree = [&](std::size_t after) {
    for (std::size_t i = after + 1; i < offsets_.size(); ++i)
      if (!offsets_[i]) return i;
    return std::size_t{0};
  };
  // With numbers 3 and 5 unwritten, entry 0 names 3, entry 3 names 5 and entry 5 names 0, which
  // ends the chain.
  Put(std::string_view(line, static_cast<std::size_t>(std::snprintf(line, sizeof line, "%010zu 65535 f \n", nextFree(0)))));
  for (std::size_t i = 1; i < offsets_.size(); ++i) {
    // An entry must be exactly 20 bytes, hence the padded digits and the space before the newline:
    // readers find entry n by multiplication.
    const int n = offsets_[i] ? std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(offsets_[i]))
                              : std::snprintf(line, sizeof line, "%010zu 00001 f \n", nextFree(i));
    Put(std::string_view(line, static_cast<std::size_t>(n)));
  }
  Put(std::string_view(line, static_cast<std::size_t>(std::snprintf(line, sizeof line, "trailer\n<< /Size %zu ", offsets_.size()))));
  Put(entries);
  Put(" >>\n");
  Put(std::string_view(line, static_cast<std::size_t>(std::snprintf(line, sizeof line, "startxref\n%llu\n%%%%EOF\n",
                                                                    static_cast<unsigned long long>(table)))));
  Flush();
  if (failed_ || inStream_) file_.Fail("the compressor failed");
  return file_.Commit(error);
}

}  // namespace qdw::host
