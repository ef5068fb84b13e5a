/*
 * Builds, recognises and reads the fixed header at the start of a drawing file. Bytes 0 to 8 hold
 * the signature, byte 9 the compressed flag, and bytes 12 to 15 one number whose meaning goes with
 * the flag: the class table's offset in a plain file, the expanded size in a container. ReadHeader
 * works on an open handle and judges only the length; ReadFileHeader adds opening by path, and
 * ReadContainerHeader adds the signature and compression checks.
 */
#include "format/header.h"

#include "platform/error_text.h"
#include "platform/system.h"

namespace format {
namespace {

// The closing 0 is part of the signature: all nine bytes are written and compared.
constexpr char kSignature[9] = {'q', 'u', 'o', 'r', 'v', 'a', 'n', 'e', 0};

FileHeader WithField(std::uint8_t compressedFlag, std::uint32_t field) {
  FileHeader header;
  for (std::size_t i = 0; i < sizeof kSignature; ++i)
    header.bytes[i] = static_cast<std::uint8_t>(kSignature[i]);
  header.bytes[9] = compressedFlag;
  header.SetField(field);
  return header;
}

}  // namespace

FileHeader FileHeader::Plain(std::uint32_t classTableOffset) {
  return WithField(0, classTableOffset);
}
FileHeader FileHeader::Compressed(std::uint32_t expandedSize) {
  return WithField(1, expandedSize);
}

bool FileHeader::HasSignature() const {
  for (std::size_t i = 0; i < sizeof kSignature; ++i) {
    std::uint8_t c = bytes[i];
    // Folds ASCII capitals only, independent of the locale, so "QUORVANE" and its 0 match too.
    if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
    if (c != static_cast<std::uint8_t>(kSignature[i])) return false;
  }
  return true;
}

std::uint32_t FileHeader::Field() const {
  return std::uint32_t{bytes[12]} | std::uint32_t{bytes[13]} << 8 | std::uint32_t{bytes[14]} << 16 |
         std::uint32_t{bytes[15]} << 24;
}

void FileHeader::SetField(std::uint32_t value) {
  // Lowest byte first on any machine: 0x00012345 is stored as 45 23 01 00.
  for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Reads from the handle's current position, so the caller must have it at offset 0.
HeaderRead ReadHeader(HANDLE file, FileHeader* header) {
  DWORD read = 0;
  if (!platform::ReadFile(file, header->bytes.data(), kHeaderSize, &read, nullptr))
    return HeaderRead::kFailed;
  return read == kHeaderSize ? HeaderRead::kRead : HeaderRead::kShort;
}

// Does not look at the signature: any disk file of at least kHeaderSize bytes succeeds.
bool ReadFileHeader(const std::string& path, FileHeader* header, std::string* why) {
  HANDLE h = platform::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *why = "cannot open: " + platform::SystemMessage(platform::GetLastError());
    return false;
  }
  bool ok = false;
  if (platform::GetFileType(h) != platform::kFileTypeDisk) {
    *why = "cannot open: " + platform::SystemMessage(platform::kErrorBadFileType);
  } else {
    switch (ReadHeader(h, header)) {
      case HeaderRead::kRead:
        ok = true;
        break;
      case HeaderRead::kFailed:
        *why = "cannot read: " + platform::SystemMessage(platform::GetLastError());
        break;
      case HeaderRead::kShort:
        *why = "not a drawing file: shorter than a header";
        break;
    }
  }
  platform::CloseHandle(h);
  return ok;
}

bool ReadContainerHeader(const std::string& path, FileHeader* header, std::string* why) {
  if (!ReadFileHeader(path, header, why)) return false;
  if (!header->HasSignature())
    *why = "not a drawing file";
  else if (!header->IsCompressed())
    *why = "not a compressed container";
  else
    return true;
  return false;
}

}  // namespace format
