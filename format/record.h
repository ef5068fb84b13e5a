// The two directions of a class record. Each persistable class lists its stored fields once:
//
//   template <class Io> void Transfer(Io& io, SHORT version) {
//     io.Int32(color_);
//     io.ObjectList(sheets_);
//     if (version >= 3) io.Float64(lineSpacing_);
//   }
//
// and ReadRecord/WriteRecord run that list as reader or writer, mapping an abandoned record
// to the class's result code. One-direction logic sits in `if constexpr (Io::kLoading)`.
#pragma once

#include <algorithm>
#include <new>
#include <vector>

#include "format/stream_io.h"

namespace format {

class RecordReader {
 public:
  static constexpr bool kLoading = true;
  explicit RecordReader(ILodestarStream* stream) : io_(stream) {}

  void Byte(std::uint8_t& v) { v = io_.ReadByte(); }
  void Int16(std::int16_t& v) { v = io_.ReadInt16(); }
  void Int32(std::int32_t& v) { v = io_.ReadInt32(); }
  // Colours are unsigned 32-bit values stored with the int32 encoding.
  void Color(std::uint32_t& v) { v = static_cast<std::uint32_t>(io_.ReadInt32()); }
  void Float32(double& v) { v = io_.ReadFloat32(); }
  void Float64(double& v) { v = io_.ReadFloat64(); }
  void WString(std::u16string& v) { io_.ReadWString(v); }
  void Point2f(Vector2D& v) { v = io_.ReadPoint2f(); }
  void Point3f(Vector3D& v) { v = io_.ReadPoint3f(); }
  void MatrixValue(Matrix& v) { v = io_.ReadMatrix(); }
  template <class I>
  void Object(ComPtr<I>& p) {
    p = io_.ReadObjectAs<I>();
  }
  // int32 N, then N object references asked for I, appended in order; an element that is
  // null or lacks the interface is appended as null. Reserves room for N elements only up to
  // kReserveAtMost: beyond that the list grows as elements arrive, so a forged count costs
  // only what the file really holds.
  template <class I>
  void ObjectList(std::vector<ComPtr<I>>& list) {
    const std::int32_t n = io_.ReadCount();
    ReserveFor(list, n);
    for (std::int32_t i = 0; i < n; ++i) list.push_back(io_.ReadObjectAs<I>());
  }
  // int32 N, then N elements, each transferred by element(io, value).
  template <class T, class F>
  void List(std::vector<T>& list, F&& element) {
    const std::int32_t n = io_.ReadCount();
    ReserveFor(list, n);
    for (std::int32_t i = 0; i < n; ++i) {
      T value{};
      element(*this, value);
      list.push_back(std::move(value));
    }
  }
  StreamIO& Io() { return io_; }

  static constexpr std::int32_t kReserveAtMost = 1024;
  template <class T>
  static void ReserveFor(std::vector<T>& list, std::int32_t count) {
    list.reserve(list.size() + static_cast<std::size_t>(std::min(count, kReserveAtMost)));
  }

 private:
  StreamIO io_;
};

class RecordWriter {
 public:
  static constexpr bool kLoading = false;
  explicit RecordWriter(ILodestarStream* stream) : io_(stream) {}

  void Byte(const std::uint8_t& v) { io_.WriteByte(v); }
  void Int16(const std::int16_t& v) { io_.WriteInt16(v); }
  void Int32(const std::int32_t& v) { io_.WriteInt32(v); }
  void Color(const std::uint32_t& v) { io_.WriteInt32(static_cast<std::int32_t>(v)); }
  void Float32(const double& v) { io_.WriteFloat32(v); }
  void Float64(const double& v) { io_.WriteFloat64(v); }
  void WString(const std::u16string& v) { io_.WriteWString(v); }
  void Point2f(const Vector2D& v) { io_.WritePoint2f(v); }
  void Point3f(const Vector3D& v) { io_.WritePoint3f(v); }
  void MatrixValue(const Matrix& v) { io_.WriteMatrix(v); }
  template <class I>
  void Object(const ComPtr<I>& p) {
    io_.WriteObject(p.Get());
  }
  template <class I>
  void ObjectList(const std::vector<ComPtr<I>>& list) {
    io_.WriteCount(list.size());
    for (const ComPtr<I>& p : list) io_.WriteObject(p.Get());
  }
  template <class T, class F>
  void List(std::vector<T>& list, F&& element) {
    io_.WriteCount(list.size());
    for (T& value : list) element(*this, value);
  }
  StreamIO& Io() { return io_; }

 private:
  StreamIO io_;
};

// The frame of every class's Read: version check, the fields, the failure mapped.
template <class Obj>
HRESULT ReadRecord(Obj& object, ILodestarStream* stream, SHORT version, SHORT currentVersion) {
  if (!stream) return E_POINTER;
  if (version > currentVersion) return ILodestarSavableObject_E_NEWERVERSION;
  if (version < 0) return ILodestarSavableObject_E_READFAILED;
  try {
    RecordReader reader(stream);
    object.Transfer(reader, version);
    return S_OK;
  } catch (const RecordAbandoned& a) {
    return a.hr == ILodestarSavableObject_E_READFAILED ? a.hr : E_UNEXPECTED;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// The frame of every class's Write: always the current version's fields.
template <class Obj>
HRESULT WriteRecord(Obj& object, ILodestarStream* stream, SHORT currentVersion) {
  if (!stream) return E_POINTER;
  try {
    RecordWriter writer(stream);
    object.Transfer(writer, currentVersion);
    return S_OK;
  } catch (const RecordAbandoned& a) {
    return a.hr == ILodestarSavableObject_E_WRITEFAILED ? a.hr : E_UNEXPECTED;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace format
