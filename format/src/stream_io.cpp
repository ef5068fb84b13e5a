/*
 * Moves typed fields between memory and the stream, with bytes in little-endian order. Plain
 * values pass through ReadBytes or WriteBytes, where a short transfer is a failure; nested objects
 * go through the stream's LoadObject and SaveObject. Failures go to Abandon, which must not
 * return, because the readers would go on to use buffers that were not filled.
 */
#include "format/stream_io.h"

#include <bit>
#include <cstring>
#include <limits>

namespace format {
namespace {

static_assert(std::endian::native == std::endian::little, "records are little-endian; add byte swapping");

template <class T>
T FromBytes(const unsigned char* p) {
  // Copied rather than cast, since p need not be aligned for T.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

void StreamIO::ReadBytes(void* buffer, ULONG size) {
  ULONG read = 0;
  HRESULT hr = stream_->RemoteRead(static_cast<BYTE*>(buffer), size, &read);
  // A short read at the end of the file is a failed read: the record is incomplete.
  if (FAILED(hr) || read != size) Abandon(ILodestarSavableObject_E_READFAILED);
}

void StreamIO::WriteBytes(const void* buffer, ULONG size) {
  ULONG written = 0;
  HRESULT hr = stream_->RemoteWrite(static_cast<const BYTE*>(buffer), size, &written);
  if (FAILED(hr) || written != size) Abandon(ILodestarSavableObject_E_WRITEFAILED);
}

std::uint8_t StreamIO::ReadByte() {
  std::uint8_t v;
  ReadBytes(&v, 1);
  return v;
}

std::int16_t StreamIO::ReadInt16() {
  unsigned char b[2];
  ReadBytes(b, 2);
  return FromBytes<std::int16_t>(b);
}

std::int32_t StreamIO::ReadInt32() {
  unsigned char b[4];
  ReadBytes(b, 4);
  return FromBytes<std::int32_t>(b);
}

double StreamIO::ReadFloat32() {
  unsigned char b[4];
  ReadBytes(b, 4);
  return FromBytes<float>(b);
}

double StreamIO::ReadFloat64() {
  unsigned char b[8];
  ReadBytes(b, 8);
  return FromBytes<double>(b);
}

std::int32_t StreamIO::ReadCount() {
  std::int32_t n = ReadInt32();
  // Callers use the count as a length, and a negative one would turn into a huge unsigned size.
  if (n < 0) Abandon(ILodestarSavableObject_E_READFAILED);
  return n;
}

void StreamIO::ReadWString(std::u16string& s) {
  std::int32_t n = ReadCount();
  // A count of 0 leaves s as the caller passed it. An empty string written by WriteWString has
  // count 1, for its terminator, and does clear s.
  if (n == 0) return;
  // Read in bounded chunks so that a forged length costs no more memory than the file holds.
  std::u16string text;
  constexpr std::int32_t kChunk = 4096;
  char16_t chunk[kChunk];
  bool terminated = false;
  for (std::int32_t left = n; left > 0;) {
    std::int32_t take = left < kChunk ? left : kChunk;
    ReadBytes(chunk, static_cast<ULONG>(take) * 2);
    // The text ends at the first zero, but the remaining units are still read so that the next
    // field starts in the right place. A count of 5000 takes chunks of 4096 and 904; a zero at
    // index 10 gives 10 characters, with all 10000 bytes consumed.
    if (!terminated) {
      std::int32_t len = 0;
      while (len < take && chunk[len] != 0) ++len;
      text.append(chunk, static_cast<std::size_t>(len));
      terminated = len < take;
    }
    left -= take;
  }
  s = std::move(text);
}

Vector2D StreamIO::ReadPoint2f() {
  unsigned char b[8];
  ReadBytes(b, 8);
  return {FromBytes<float>(b), FromBytes<float>(b + 4)};
}

Vector3D StreamIO::ReadPoint3f() {
  unsigned char b[12];
  ReadBytes(b, 12);
  return {FromBytes<float>(b), FromBytes<float>(b + 4), FromBytes<float>(b + 8)};
}

Matrix StreamIO::ReadMatrix() {
  Matrix m;
  // The entries are stored as they lie in memory, so their type and order are part of the file
  // format.
  ReadBytes(m.entries, sizeof m.entries);
  return m;
}

ComPtr<ILodestarSavableObject> StreamIO::ReadObject() {
  ComPtr<ILodestarSavableObject> object;
  HRESULT hr = stream_->LoadObject(object.Put());
  // The loader's code is passed on unchanged, while WriteObject reports any failure as
  // WRITEFAILED. A stored null reference is no failure and gives a null pointer.
  if (FAILED(hr)) Abandon(hr);
  return object;
}

void StreamIO::WriteByte(std::uint8_t v) { WriteBytes(&v, 1); }
void StreamIO::WriteInt16(std::int16_t v) { WriteBytes(&v, 2); }
void StreamIO::WriteInt32(std::int32_t v) { WriteBytes(&v, 4); }

void StreamIO::WriteFloat32(double v) {
  // Narrowing loses digits: 0.1 comes back as about 0.1000000015.
  float f = static_cast<float>(v);
  WriteBytes(&f, 4);
}

void StreamIO::WriteFloat64(double v) { WriteBytes(&v, 8); }

void StreamIO::WriteCount(std::size_t n) {
  // Tested before the cast, which would turn 2147483648 into a negative count that ReadCount
  // refuses.
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    Abandon(ILodestarSavableObject_E_WRITEFAILED);
  WriteInt32(static_cast<std::int32_t>(n));
}

void StreamIO::WriteWString(std::u16string_view s) {
  // The count includes the terminator: "ab" is written as 3, four bytes of text and two zero
  // bytes. WriteCount's upper bound also keeps the byte size below within 32 bits.
  WriteCount(s.size() + 1);
  WriteBytes(s.data(), static_cast<ULONG>(s.size() * 2));
  char16_t zero = 0;
  WriteBytes(&zero, 2);
}

void StreamIO::WritePoint2f(const Vector2D& v) {
  float f[2] = {static_cast<float>(v.x), static_cast<float>(v.y)};
  WriteBytes(f, sizeof f);
}

void StreamIO::WritePoint3f(const Vector3D& v) {
  float f[3] = {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
  WriteBytes(f, sizeof f);
}

void StreamIO::WriteMatrix(const Matrix& m) { WriteBytes(m.entries, sizeof m.entries); }

void StreamIO::WriteObject(ILodestarSavableObject* object) {
  // SaveObject refuses null, so the tag that LoadObject reads as no object is written here.
  if (!object) return WriteInt32(-1);
  if (FAILED(stream_->SaveObject(object))) Abandon(ILodestarSavableObject_E_WRITEFAILED);
}

void StreamIO::WriteObject(IUnknown* object) {
  ComPtr<ILodestarSavableObject> savable;
  // A null object and one without the interface both leave savable null and are stored as -1.
  if (object) object->QueryInterface(platform::IidOf<ILodestarSavableObject>(), savable.PutVoid());
  WriteObject(savable.Get());
}

}  // namespace format
