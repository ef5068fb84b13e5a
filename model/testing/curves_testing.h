// Helpers of the curve and text tests: hand-built records and files, and a memory stream
// that fails at a chosen byte.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "model/core/classes.h"
#include "model/testing/model_testing.h"
#include "platform/com_object.h"
#include "platform/com_runtime.h"

namespace model::testing {

// A new object of one of the module's classes, or null while the module does not provide
// the class yet. Asks the module's own table, so that an unprovided class is never looked
// up in the registry.
template <class I>
ComPtr<I> TryMake(REFCLSID clsid) {
  if (!model::ServesClass(clsid)) return nullptr;
  return Make<I>(clsid);
}

// Little-endian record bytes, built field by field.
struct Bytes {
  std::vector<std::uint8_t> data;

  template <class T>
  Bytes& Raw(T value) {
    std::uint8_t b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    data.insert(data.end(), b, b + sizeof(T));
    return *this;
  }
  Bytes& Byte(std::uint8_t v) { return Raw(v); }
  Bytes& Int16(std::int16_t v) { return Raw(v); }
  Bytes& Int32(std::int32_t v) { return Raw(v); }
  Bytes& Float32(float v) { return Raw(v); }
  Bytes& Float64(double v) { return Raw(v); }
  Bytes& Point2f(float x, float y) { return Float32(x).Float32(y); }
  Bytes& WString(std::u16string_view s) {
    Int32(static_cast<std::int32_t>(s.size() + 1));
    for (char16_t c : s) Raw(static_cast<std::uint16_t>(c));
    return Raw(std::uint16_t{0});
  }
  // The geometry base record without layer and attribute set.
  Bytes& GeometryBase(std::uint8_t colorLocation = eEntity) {
    return Int32(-1).Int32(-1).Byte(colorLocation);
  }
  Bytes& Append(const std::vector<std::uint8_t>& more) {
    data.insert(data.end(), more.begin(), more.end());
    return *this;
  }
};

// A whole file whose top object is one record of the class stored as storedClassId.
inline std::vector<std::uint8_t> FileWithRecord(const CLSID& storedClassId, std::int16_t version,
                                                const std::vector<std::uint8_t>& record) {
  Bytes file;
  for (char c : std::string_view("quorvane")) file.Byte(static_cast<std::uint8_t>(c));
  file.Byte(0).Byte(0).Int16(0).Int32(0);
  file.Int32(0).Int16(0).Int16(version).Append(record);
  auto tableOffset = static_cast<std::uint32_t>(file.data.size());
  std::memcpy(file.data.data() + 12, &tableOffset, 4);
  file.Int32(1).Raw(storedClassId).Int16(0);
  return file.data;
}

// The class ids that files store for the classes of this family.
inline constexpr CLSID kStoredText = platform::Guid("{4E35EE0D-436C-11D3-AEBC-00C04F610D45}");
inline constexpr CLSID kStoredLine = platform::Guid("{DBDBC508-43BD-11D3-AC10-000000000000}");
inline constexpr CLSID kStoredArc = platform::Guid("{DBDBC50A-43BD-11D3-AC10-000000000000}");
inline constexpr CLSID kStoredCircle = platform::Guid("{DBDBC50E-43BD-11D3-AC10-000000000000}");
inline constexpr CLSID kStoredPolyline = platform::Guid("{DBDBC510-43BD-11D3-AC10-000000000000}");
inline constexpr CLSID kStoredPoint = platform::Guid("{3EA5A054-4536-11D3-AEBE-00C04F610D45}");

// A stream over bytes in memory whose reads and writes fail once they would pass failAt.
// An object reference is -1 for null or the number of an object in `objects` (1 based):
// records are read and written alone, their references standing for objects known before.
class MemoryStream final : public platform::ComObject<MemoryStream, ILodestarStream> {
 public:
  std::vector<std::uint8_t> bytes;
  std::size_t position = 0;
  std::size_t failAt = SIZE_MAX;
  std::vector<ComPtr<ILodestarSavableObject>> objects;

  HRESULT STDMETHODCALLTYPE Init(ILodestarFile*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFile(ILodestarFile**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LoadObject(ILodestarSavableObject** outObject) override {
    std::int32_t tag = 0;
    ULONG read = 0;
    if (FAILED(RemoteRead(reinterpret_cast<BYTE*>(&tag), 4, &read)))
      return ILodestarSavableObject_E_READFAILED;
    *outObject = nullptr;
    if (tag == -1) return S_OK;
    if (tag < 1 || static_cast<std::size_t>(tag) > objects.size()) return E_FAIL;
    return objects[static_cast<std::size_t>(tag) - 1].CopyTo(outObject);
  }
  HRESULT STDMETHODCALLTYPE SaveObject(ILodestarSavableObject* inObject) override {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (platform::SameObject(objects[i].Get(), inObject)) {
        auto tag = static_cast<std::int32_t>(i + 1);
        ULONG written = 0;
        return RemoteWrite(reinterpret_cast<const BYTE*>(&tag), 4, &written);
      }
    }
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE RemoteRead(BYTE* outBuffer, ULONG inNumToRead,
                                       ULONG* outNumRead) override {
    if (position + inNumToRead > failAt || position + inNumToRead > bytes.size()) return E_FAIL;
    std::memcpy(outBuffer, bytes.data() + position, inNumToRead);
    position += inNumToRead;
    *outNumRead = inNumToRead;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoteWrite(const BYTE* inBuffer, ULONG inNumToWrite,
                                        ULONG* outNumWritten) override {
    if (bytes.size() + inNumToWrite > failAt) return E_FAIL;
    bytes.insert(bytes.end(), inBuffer, inBuffer + inNumToWrite);
    *outNumWritten = inNumToWrite;
    return S_OK;
  }
};

inline ComPtr<MemoryStream> NewMemoryStream(std::vector<std::uint8_t> bytes = {},
                                            std::size_t failAt = SIZE_MAX) {
  ComPtr<ILodestarStream> stream;
  MemoryStream::Create(stream.Put());
  auto* memory = static_cast<MemoryStream*>(stream.Get());
  memory->bytes = std::move(bytes);
  memory->failAt = failAt;
  return memory;
}

// Every field of the object that its interfaces show, one per line.
inline std::string Describe(IUnknown* object) {
  std::ostringstream out;
  out.precision(17);
  auto put = [&out](const char* name, const Vector2D& v) {
    out << name << ' ' << v.x << ' ' << v.y << '\n';
  };
  if (auto geometry = ComPtr<IUnknown>(object).As<IGeometry>()) {
    ComPtr<ILayer> layer;
    ComPtr<IAttributes> attributes;
    geometry->GetLayer(layer.Put());
    geometry->GetAttributes(attributes.Put());
    ULONG color = 0;
    if (attributes) attributes->GetColor(&color);
    EAttributeLocation location{};
    out << "layer " << bool(layer) << " attributes " << bool(attributes) << ' ' << color
        << " colour from " << geometry->GetGeometryAttributeLocation(eGeometryColor, &location)
        << ' ' << location << '\n';
  }
  if (auto curve = ComPtr<IUnknown>(object).As<ICurve>()) {
    EAttributeLocation style{}, width{};
    curve->GetCurveAttributeLocation(eCurveLineStyle, &style);
    curve->GetCurveAttributeLocation(eCurveLineWidth, &width);
    double length = 0;
    curve->GetLength(&length);
    out << "style " << style << " width " << width << " length " << length << '\n';
  }
  Vector2D a{}, b{}, c{};
  double d = 0;
  if (auto line = ComPtr<IUnknown>(object).As<ILine>()) {
    line.As<ICurve>()->GetPointAt(0, &a);
    line.As<ICurve>()->GetPointAt(1, &b);
    put("start", a);
    put("end", b);
  }
  if (auto arc = ComPtr<IUnknown>(object).As<IArc>()) {
    arc->GetCenter(&a);
    arc->GetStartPoint(&b);
    arc->GetEndPoint(&c);
    put("center", a);
    put("start", b);
    put("end", c);
  }
  if (auto circle = ComPtr<IUnknown>(object).As<ICircle>()) {
    circle->GetCenter(&a);
    circle->GetRadius(&d);
    put("center", a);
    out << "radius " << d << '\n';
  }
  if (auto polyline = ComPtr<IUnknown>(object).As<IPolyline>()) {
    ComPtr<IEnumVector2D> points;
    polyline->EnumPoints(points.Put());
    ULONG fetched = 0;
    while (points->RemoteNext(1, &a, &fetched) == S_OK) put("vertex", a);
  }
  if (auto point = ComPtr<IUnknown>(object).As<IPoint>()) {
    point->GetLocation(&a);
    put("location", a);
  }
  if (auto text = ComPtr<IUnknown>(object).As<IText>()) {
    LPWSTR chars = nullptr;
    text->GetText(&chars);
    std::u16string s = chars;
    platform::CoTaskMemFree(chars);
    text->GetLocation(&a);
    put("location", a);
    out << "text";
    for (char16_t unit : s) out << ' ' << int(unit);
    out << '\n';
    ETextJustification justification{};
    text->GetTextJustification(&justification);
    double width = 0, height = 0, direction = 0, spacing = 0;
    text->GetWidth(&width);
    text->GetHeight(&height);
    text->GetDirection(&direction);
    text->GetLineSpacing(&spacing);
    out << "box " << width << ' ' << height << ' ' << direction << ' ' << spacing << " justified "
        << justification << '\n';
  }
  return out.str();
}

}  // namespace model::testing
