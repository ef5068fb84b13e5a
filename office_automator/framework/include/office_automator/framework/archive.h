// The archive: typed reads and writes over a file object, with the string forms documents
// store (a length prefix of one, three or seven bytes, or a 16-bit text behind a marker).
// A read past the end, or a length that the bytes left cannot hold, throws
// CArchiveException, which the document's load or save turns into a failure.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/wintypes.h"

using CString = std::string;

// A file the archive reads or writes: a stream of a storage, or memory.
class CFile {
 public:
  virtual ~CFile() = default;
  // Returns the bytes read, fewer at the end.
  virtual UINT Read(void* buffer, UINT count) = 0;
  // False when the bytes could not all be written.
  virtual bool Write(const void* buffer, UINT count) = 0;
  virtual std::uint64_t GetLength() const = 0;
  virtual std::uint64_t GetPosition() const = 0;
};

// Memory as a file.
class CMemFile final : public CFile {
 public:
  CMemFile() = default;
  explicit CMemFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  CMemFile(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}
  UINT Read(void* buffer, UINT count) override;
  bool Write(const void* buffer, UINT count) override;
  std::uint64_t GetLength() const override { return bytes_.size(); }
  std::uint64_t GetPosition() const override { return at_; }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// A file read through a function (a disk file, a storage's stream), of a known length.
class CReadOnlyFile final : public CFile {
 public:
  // read(buffer, count) gives the number of bytes read, 0 at the end or on failure.
  CReadOnlyFile(std::function<UINT(void*, UINT)> read, std::uint64_t length)
      : read_(std::move(read)), length_(length) {}
  UINT Read(void* buffer, UINT count) override {
    const UINT n = read_(buffer, count);
    at_ += n;
    return n;
  }
  bool Write(const void*, UINT) override { return false; }
  std::uint64_t GetLength() const override { return length_; }
  std::uint64_t GetPosition() const override { return at_; }

 private:
  std::function<UINT(void*, UINT)> read_;
  std::uint64_t length_;
  std::uint64_t at_ = 0;
};

class CArchiveException : public std::exception {
 public:
  enum Cause { endOfFile, badLength, writeFault };
  explicit CArchiveException(Cause cause) : m_cause(cause) {}
  const char* what() const noexcept override;
  Cause m_cause;
};

class CArchive {
 public:
  enum Mode { load = 1, store = 0 };
  CArchive(CFile* file, Mode mode) : m_pFile(file), m_nMode(mode) {}

  bool IsLoading() const { return m_nMode == load; }
  bool IsStoring() const { return m_nMode == store; }
  CFile* GetFile() const { return m_pFile; }
  // Bytes not yet read.
  std::uint64_t BytesLeft() const { return m_pFile->GetLength() - m_pFile->GetPosition(); }

  // Exactly count bytes, or CArchiveException.
  void Read(void* buffer, UINT count);
  void Write(const void* buffer, UINT count);

  CArchive& operator<<(BYTE value) { return Put(value); }
  CArchive& operator<<(WORD value) { return Put(value); }
  CArchive& operator<<(DWORD value) { return Put(value); }
  CArchive& operator<<(LONG value) { return Put(value); }
  CArchive& operator<<(const CString& text);
  CArchive& operator>>(BYTE& value) { return Get(value); }
  CArchive& operator>>(WORD& value) { return Get(value); }
  CArchive& operator>>(DWORD& value) { return Get(value); }
  CArchive& operator>>(LONG& value) { return Get(value); }
  CArchive& operator>>(CString& text);

 private:
  // Little-endian whatever the machine.
  template <class T>
  CArchive& Put(T value) {
    std::uint8_t bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
      bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    Write(bytes, sizeof bytes);
    return *this;
  }
  template <class T>
  CArchive& Get(T& value) {
    std::uint8_t bytes[sizeof(T)];
    Read(bytes, sizeof bytes);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
      v |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    value = static_cast<T>(v);
    return *this;
  }
  // The length prefix after which the characters follow; *wide for a 16-bit text.
  std::uint32_t ReadStringLength(bool* wide);

  CFile* m_pFile;
  Mode m_nMode;
};
