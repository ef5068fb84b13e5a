/*
 * Moves raw bytes and length-prefixed strings between an archive and its file, with CMemFile as a
 * store in memory. A file reports how much it moved, and CArchive turns a short read or a failed
 * write into a CArchiveException. String reading and writing must agree on the prefix format,
 * whose larger forms are announced by marker values.
 */
#include "office_automator/framework/archive.h"

#include <algorithm>
#include <cstring>

#include "platform/system.h"

UINT CMemFile::Read(void* buffer, UINT count) {
  // Near the end a read returns just what is left; CArchive::Read treats the shortfall as
  // endOfFile.
  const std::size_t n = std::min<std::size_t>(count, bytes_.size() - at_);
  if (n) std::memcpy(buffer, bytes_.data() + at_, n);
  at_ += n;
  return static_cast<UINT>(n);
}

bool CMemFile::Write(const void* buffer, UINT count) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  // Grows the buffer when the write passes its end; a write inside it overwrites the bytes there.
  if (at_ + count > bytes_.size()) bytes_.resize(at_ + count);
  std::copy(p, p + count, bytes_.begin() + static_cast<std::ptrdiff_t>(at_));
  at_ += count;
  return true;
}

const char* CArchiveException::what() const noexcept {
  switch (m_cause) {
    case endOfFile:
      return "the stored data ends early";
    case badLength:
      return "a stored length is larger than the data that follows";
    case writeFault:
      return "the data could not be written";
  }
  return "archive failure";
}

void CArchive::Read(void* buffer, UINT count) {
  if (m_pFile->Read(buffer, count) != count) throw CArchiveException(CArchiveException::endOfFile);
}

void CArchive::Write(const void* buffer, UINT count) {
  if (!m_pFile->Write(buffer, count)) throw CArchiveException(CArchiveException::writeFault);
}

// The prefix grows with the length: 5 is the byte 5, 300 is the byte 0xFF and the word 300, and
// 70000 is 0xFF, 0xFFFF and a 32-bit length. A length of 0xFFFE takes the long form, because that
// word marks 16-bit text when read.
CArchive& CArchive::operator<<(const CString& text) {
  const std::size_t n = text.size();
  if (n < 0xFF) {
    *this << static_cast<BYTE>(n);
  } else if (n < 0xFFFE) {
    *this << BYTE{0xFF} << static_cast<WORD>(n);
  } else {
    if (n > 0xFFFFFFFEu) throw CArchiveException(CArchiveException::badLength);
    *this << BYTE{0xFF} << WORD{0xFFFF} << static_cast<DWORD>(n);
  }
  Write(text.data(), static_cast<UINT>(n));
  return *this;
}

// The caller must pass *wide as false; it comes back true for 16-bit text, and the result then
// counts 16-bit units, not bytes.
std::uint32_t CArchive::ReadStringLength(bool* wide) {
  BYTE b = 0;
  *this >> b;
  if (b < 0xFF) return b;
  WORD w = 0;
  *this >> w;
  if (w == 0xFFFE) {
    // A 16-bit text: its own length prefix follows. The marker does not nest.
    if (*wide) throw CArchiveException(CArchiveException::badLength);
    *wide = true;
    return ReadStringLength(wide);
  }
  if (w < 0xFFFF) return w;
  DWORD d = 0;
  *this >> d;
  return d;
}

CArchive& CArchive::operator>>(CString& text) {
  bool wide = false;
  // Held in 64 bits so that doubling a large 32-bit length cannot wrap and slip past the check
  // below.
  const std::uint64_t n = ReadStringLength(&wide);
  // The length is checked against what is left before anything is allocated for it.
  const std::uint64_t bytes = wide ? n * 2 : n;
  if (bytes > BytesLeft()) throw CArchiveException(CArchiveException::badLength);
  if (!wide) {
    std::string value(static_cast<std::size_t>(n), '\0');
    Read(value.data(), static_cast<UINT>(n));
    text = std::move(value);
    return *this;
  }
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(bytes));
  Read(raw.data(), static_cast<UINT>(bytes));
  std::u16string units(static_cast<std::size_t>(n), u'\0');
  // Units are stored low byte first: 0x41, 0x30 gives 0x3041.
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
  text = platform::Narrow(units);
  return *this;
}
