// StreamIO: reads and writes the primitive encodings of class records through an object
// stream. A failed primitive abandons the whole record by throwing RecordAbandoned, which the
// record frame (record.h) turns into the class's result code; it never crosses an interface.
#pragma once

#include <cstdint>
#include <string>

#include "orvexqdw/persistence.h"
#include "platform/com_ptr.h"

namespace format {

struct RecordAbandoned {
  HRESULT hr;
};

[[noreturn]] inline void Abandon(HRESULT hr) { throw RecordAbandoned{hr}; }

// Used for the length of one record; the caller holds the stream for that long.
class StreamIO {
 public:
  explicit StreamIO(ILodestarStream* stream) : stream_(stream) {}

  void ReadBytes(void* buffer, ULONG size);
  void WriteBytes(const void* buffer, ULONG size);

  std::uint8_t ReadByte();
  std::int16_t ReadInt16();
  std::int32_t ReadInt32();
  double ReadFloat32();
  double ReadFloat64();
  // N = 0 leaves s unchanged; otherwise s becomes the text up to the first 0 unit.
  void ReadWString(std::u16string& s);
  Vector2D ReadPoint2f();
  Vector3D ReadPoint3f();
  Matrix ReadMatrix();
  // One object reference; abandons with the stream's failure code.
  ComPtr<ILodestarSavableObject> ReadObject();
  // One object reference asked for I: no such interface gives null, another failure abandons.
  template <class I>
  ComPtr<I> ReadObjectAs() {
    ComPtr<ILodestarSavableObject> object = ReadObject();
    if (!object) return nullptr;
    if constexpr (std::is_same_v<I, ILodestarSavableObject>) {
      return object;
    } else {
      ComPtr<I> result;
      HRESULT hr = object->QueryInterface(platform::IidOf<I>(), result.PutVoid());
      if (hr == E_NOINTERFACE) return nullptr;
      if (FAILED(hr)) Abandon(hr);
      return result;
    }
  }
  // A count: an int32 that must not be negative.
  std::int32_t ReadCount();

  void WriteByte(std::uint8_t v);
  void WriteInt16(std::int16_t v);
  void WriteInt32(std::int32_t v);
  void WriteFloat32(double v);
  void WriteFloat64(double v);
  void WriteWString(std::u16string_view s);
  void WritePoint2f(const Vector2D& v);
  void WritePoint3f(const Vector3D& v);
  void WriteMatrix(const Matrix& m);
  // A null pointer is written as tag -1; anything else through the stream's SaveObject.
  void WriteObject(ILodestarSavableObject* object);
  // An object held through another interface; one that is not savable is written as null.
  void WriteObject(IUnknown* object);
  void WriteCount(std::size_t n);

 private:
  ILodestarStream* stream_;  // not held: a reference count per record is measurable in a large load
};

}  // namespace format
