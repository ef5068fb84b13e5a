// The three passes over a class record. Each persistable class lists its stored fields once,
// each with its name:
//
//   template <class Io> void Transfer(Io& io, SHORT version) {
//     io.Int32("color", color_);
//     io.ObjectList("sheets", sheets_);
//     if (version >= 3) io.Float64("lineSpacing", lineSpacing_);
//   }
//
// and ReadRecord/WriteRecord run that list as reader or writer, mapping an abandoned record
// to the class's result code; DescribeRecord runs it as a writer that also names each field
// and its encoding, which is how `qdw dump` knows what every value is. One-direction logic
// sits in `if constexpr (Io::kLoading)`.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "format/stream_io.h"

namespace format {

// The encodings records are made of, as declarations name them (format/FORMAT.md).
enum class FieldType : std::int32_t {
  kByte,
  kInt16,
  kInt32,
  kColor,  // int32 holding 0x00BBGGRR
  kFloat32,
  kFloat64,
  kWString,
  kPoint2f,
  kPoint3f,
  kMatrix,
  kObject,  // an object reference
  kCount,   // int32: the number of elements of the list that follows
};

namespace detail {
struct Encoding {
  const char* name;
  std::size_t size;  // 0: a wstring, whose count gives its size
};
// By FieldType. An object reference takes 4 bytes as the null tag; any other goes through the
// stream's SaveObject.
inline constexpr Encoding kEncodings[] = {
    {"byte", 1},     {"int16", 2},    {"int32", 4},   {"color", 4},
    {"float32", 4},  {"float64", 8},  {"wstring", 0}, {"point2f", 8},
    {"point3f", 12}, {"matrix", 128}, {"object", 4},  {"count", 4},
};
}  // namespace detail

// "byte", "int16", ... as dumps and FORMAT.md name the encodings.
constexpr const char* FieldTypeName(FieldType type) {
  const auto index = static_cast<std::size_t>(type);
  return index < std::size(detail::kEncodings) ? detail::kEncodings[index].name : "?";
}

// How many bytes the encoding takes, given the bytes a field wrote (a wstring's begin with
// its count of units).
inline std::size_t EncodedSize(FieldType type, const std::uint8_t* bytes, std::size_t available) {
  const auto index = static_cast<std::size_t>(type);
  if (index >= std::size(detail::kEncodings)) return 0;
  if (type != FieldType::kWString) return detail::kEncodings[index].size;
  std::int32_t units = 0;
  if (available >= 4) std::memcpy(&units, bytes, 4);
  return 4 + 2 * static_cast<std::size_t>(std::max(units, 0));
}

// Told the name and encoding of each field before its bytes reach the stream. A list's
// elements are named "list[i]", or "list[i].field" where an element has several fields.
struct IRecordFields {
  virtual void STDMETHODCALLTYPE Field(const char* name, FieldType type) = 0;
};

}  // namespace format

// The module's own extension of a savable object, for tools that show records (qdw dump): not
// part of the type library. Describe writes the record to inStream exactly as Write does and
// names each field to inFields first.
struct IDescribedRecord : ILodestarSavableObject {
  virtual HRESULT STDMETHODCALLTYPE Describe(ILodestarStream* inStream,
                                             format::IRecordFields* inFields) = 0;
};
QDW_INTERFACE(IDescribedRecord, ILodestarSavableObject, "{6F678AC7-FD88-41CA-BD1D-498C11278617}");

namespace format {

class RecordReader {
 public:
  static constexpr bool kLoading = true;
  explicit RecordReader(ILodestarStream* stream) : io_(stream) {}

  void Byte(const char*, std::uint8_t& v) { v = io_.ReadByte(); }
  void Int16(const char*, std::int16_t& v) { v = io_.ReadInt16(); }
  void Int32(const char*, std::int32_t& v) { v = io_.ReadInt32(); }
  // Colours are unsigned 32-bit values stored with the int32 encoding.
  void Color(const char*, std::uint32_t& v) { v = static_cast<std::uint32_t>(io_.ReadInt32()); }
  void Float32(const char*, double& v) { v = io_.ReadFloat32(); }
  void Float64(const char*, double& v) { v = io_.ReadFloat64(); }
  void WString(const char*, std::u16string& v) { io_.ReadWString(v); }
  void Point2f(const char*, Vector2D& v) { v = io_.ReadPoint2f(); }
  void Point3f(const char*, Vector3D& v) { v = io_.ReadPoint3f(); }
  void MatrixValue(const char*, Matrix& v) { v = io_.ReadMatrix(); }
  template <class I>
  void Object(const char*, ComPtr<I>& p) {
    p = io_.ReadObjectAs<I>();
  }
  // int32 N, then N object references asked for I, appended in order; an element that is
  // null or lacks the interface is appended as null. Reserves room for N elements only up to
  // kReserveAtMost: beyond that the list grows as elements arrive, so a forged count costs
  // only what the file really holds.
  template <class I>
  void ObjectList(const char*, std::vector<ComPtr<I>>& list) {
    const std::int32_t n = io_.ReadCount();
    ReserveFor(list, n);
    for (std::int32_t i = 0; i < n; ++i) list.push_back(io_.ReadObjectAs<I>());
  }
  // int32 N, then N elements, each transferred by element(io, value).
  template <class T, class F>
  void List(const char*, std::vector<T>& list, F&& element) {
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

namespace detail {

// The writer's naming policies: none for a plain write (it compiles to nothing), and one that
// tells each field's full name to an IRecordFields.
struct NoFieldNames {
  struct Element {};
  void Field(const char*, FieldType) {}
  Element InElement(const char*, std::size_t) { return {}; }
};

class FieldNames {
 public:
  explicit FieldNames(IRecordFields* fields) : fields_(fields) {}
  void Field(const char* name, FieldType type) {
    if (prefix_.empty()) return fields_->Field(name, type);
    fields_->Field((*name ? prefix_ + "." + name : prefix_).c_str(), type);
  }
  // While it lives, fields are named as parts of element index of list.
  class Element {
   public:
    Element(std::string& prefix, std::size_t keep) : prefix_(prefix), keep_(keep) {}
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
    ~Element() { prefix_.resize(keep_); }

   private:
    std::string& prefix_;
    std::size_t keep_;
  };
  Element InElement(const char* list, std::size_t index) {
    const std::size_t keep = prefix_.size();
    prefix_ = (prefix_.empty() ? std::string(list) : prefix_ + "." + list) + "[" +
              std::to_string(index) + "]";
    return Element(prefix_, keep);
  }

 private:
  IRecordFields* fields_;
  std::string prefix_;  // "list[i]" inside a list element
};

}  // namespace detail

template <class Names>
class BasicRecordWriter {
 public:
  static constexpr bool kLoading = false;
  template <class... NameArgs>
  explicit BasicRecordWriter(ILodestarStream* stream, NameArgs... nameArgs)
      : io_(stream), names_(nameArgs...) {}

  void Byte(const char* name, const std::uint8_t& v) {
    names_.Field(name, FieldType::kByte);
    io_.WriteByte(v);
  }
  void Int16(const char* name, const std::int16_t& v) {
    names_.Field(name, FieldType::kInt16);
    io_.WriteInt16(v);
  }
  void Int32(const char* name, const std::int32_t& v) {
    names_.Field(name, FieldType::kInt32);
    io_.WriteInt32(v);
  }
  void Color(const char* name, const std::uint32_t& v) {
    names_.Field(name, FieldType::kColor);
    io_.WriteInt32(static_cast<std::int32_t>(v));
  }
  void Float32(const char* name, const double& v) {
    names_.Field(name, FieldType::kFloat32);
    io_.WriteFloat32(v);
  }
  void Float64(const char* name, const double& v) {
    names_.Field(name, FieldType::kFloat64);
    io_.WriteFloat64(v);
  }
  void WString(const char* name, const std::u16string& v) {
    names_.Field(name, FieldType::kWString);
    io_.WriteWString(v);
  }
  void Point2f(const char* name, const Vector2D& v) {
    names_.Field(name, FieldType::kPoint2f);
    io_.WritePoint2f(v);
  }
  void Point3f(const char* name, const Vector3D& v) {
    names_.Field(name, FieldType::kPoint3f);
    io_.WritePoint3f(v);
  }
  void MatrixValue(const char* name, const Matrix& v) {
    names_.Field(name, FieldType::kMatrix);
    io_.WriteMatrix(v);
  }
  template <class I>
  void Object(const char* name, const ComPtr<I>& p) {
    names_.Field(name, FieldType::kObject);
    io_.WriteObject(p.Get());
  }
  template <class I>
  void ObjectList(const char* name, const std::vector<ComPtr<I>>& list) {
    names_.Field(name, FieldType::kCount);
    io_.WriteCount(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      [[maybe_unused]] const auto element = names_.InElement(name, i);
      names_.Field("", FieldType::kObject);
      io_.WriteObject(list[i].Get());
    }
  }
  template <class T, class F>
  void List(const char* name, std::vector<T>& list, F&& element) {
    names_.Field(name, FieldType::kCount);
    io_.WriteCount(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      [[maybe_unused]] const auto scope = names_.InElement(name, i);
      element(*this, list[i]);
    }
  }
  StreamIO& Io() { return io_; }

 private:
  StreamIO io_;
  Names names_;
};

using RecordWriter = BasicRecordWriter<detail::NoFieldNames>;
// Writes as RecordWriter does, telling each field's name and encoding before its bytes.
using RecordDescriber = BasicRecordWriter<detail::FieldNames>;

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

namespace detail {

template <class Obj, class Writer>
HRESULT RunWriter(Obj& object, Writer& writer, SHORT currentVersion) {
  try {
    object.Transfer(writer, currentVersion);
    return S_OK;
  } catch (const RecordAbandoned& a) {
    return a.hr == ILodestarSavableObject_E_WRITEFAILED ? a.hr : E_UNEXPECTED;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace detail

// The frame of every class's Write: always the current version's fields.
template <class Obj>
HRESULT WriteRecord(Obj& object, ILodestarStream* stream, SHORT currentVersion) {
  if (!stream) return E_POINTER;
  RecordWriter writer(stream);
  return detail::RunWriter(object, writer, currentVersion);
}

// Write with every field named to fields first.
template <class Obj>
HRESULT DescribeRecord(Obj& object, ILodestarStream* stream, IRecordFields* fields,
                       SHORT currentVersion) {
  if (!stream || !fields) return E_POINTER;
  RecordDescriber describer(stream, fields);
  return detail::RunWriter(object, describer, currentVersion);
}

}  // namespace format
