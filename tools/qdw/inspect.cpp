/*
 * Turns a loaded drawing into text or JSON, object by object or as one summary. For the dump, each
 * object puts its record into an in-memory stream, the pieces kept there are decoded by their
 * declared type into a plain and a JSON form, and the result goes to the caller's writer.
 * References are shown as numbers through a map keyed by COM identity, which has to be complete
 * before the first object is dumped and must outlive the streams that refer to it. The summary
 * reads the header from the path and the rest from the object model.
 */
#include "inspect.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "format/header.h"
#include "format/record.h"
#include "format/results.h"
#include "platform/com_ptr.h"
#include "platform/error_text.h"
#include "platform/system.h"

namespace qdw {
namespace {

std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Nine significant digits tell any two different floats apart, while a double is rounded:
// 1234567890.5 shows as 1.23456789e+09.
std::string Number(double value) { return Format("%.9g", value); }

// A stream that keeps what an object's record puts into it, field by field: the name and
// encoding its declaration gives each field (told before the field's bytes), then the byte
// runs and object references the field wrote.
class RecordingStream final : public ILodestarStream, public format::IRecordFields {
 public:
  struct Recorded {
    std::string name;  // empty for a record that names no fields
    std::optional<format::FieldType> type;
    std::vector<std::uint8_t> bytes;
    bool isObject = false;  // written as an object reference through SaveObject
    LONG objectIndex = -1;  // -1: not one of the file's objects
  };

  explicit RecordingStream(const std::unordered_map<IUnknown*, LONG>& indexes) : indexes_(indexes) {}
  std::vector<Recorded>& Fields() { return fields_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == platform::IidOf<IUnknown>() || riid == platform::IidOf<ILodestarStream>()) {
      *ppv = static_cast<ILodestarStream*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on its user's stack.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // Opens an entry that collects the RemoteWrite calls up to the next Field, so a string written
  // as a count and then its text becomes one value.
  void STDMETHODCALLTYPE Field(const char* name, format::FieldType type) override {
    fields_.push_back({name, type, {}, false, -1});
  }

  HRESULT STDMETHODCALLTYPE Init(ILodestarFile*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetFile(ILodestarFile** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE LoadObject(ILodestarSavableObject** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  // The entry that Field just opened takes the reference if it is still blank; otherwise an
  // unnamed one is added. A null object or one outside the map leaves objectIndex at -1, and the
  // call still succeeds so that the rest of the record is recorded.
  HRESULT STDMETHODCALLTYPE SaveObject(ILodestarSavableObject* object) override {
    // A record that names no fields: each piece is a value of its own.
    if (fields_.empty() || !fields_.back().type || fields_.back().isObject ||
        !fields_.back().bytes.empty())
      fields_.emplace_back();
    Recorded& field = fields_.back();
    field.isObject = true;
    if (object) {
      // Pointers to different interfaces of one object may differ, but COM promises one IUnknown
      // pointer per object, so only that can be looked up in the map.
      ComPtr<IUnknown> identity;
      if (SUCCEEDED(object->QueryInterface(platform::IidOf<IUnknown>(), identity.PutVoid()))) {
        auto it = indexes_.find(identity.Get());
        if (it != indexes_.end()) field.objectIndex = it->second;
      }
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoteRead(BYTE*, ULONG, ULONG* read) override {
    if (read) *read = 0;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RemoteWrite(const BYTE* buffer, ULONG size, ULONG* written) override {
    // Without an open declared field, each call becomes an entry of its own: writes of 4 and then
    // 8 bytes give two values, where under one Field they would give one of 12 bytes.
    if (fields_.empty() || !fields_.back().type || fields_.back().isObject) fields_.emplace_back();
    if (size) fields_.back().bytes.insert(fields_.back().bytes.end(), buffer, buffer + size);
    if (written) *written = size;
    return S_OK;
  }

 private:
  const std::unordered_map<IUnknown*, LONG>& indexes_;
  std::vector<Recorded> fields_;
};

// Copies instead of casting because the bytes may be unaligned for T. Nothing checks the length:
// the caller must know that sizeof(T) bytes are there. The byte order is the host's.
template <class T>
T Load(const std::uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

struct Value {
  std::string name;  // as the record declares it; empty when it names none
  std::string kind;  // the declared encoding ("float64", "wstring", "object", ...), or "bytes"
  std::string text;  // plain form
  std::string json;  // JSON form
};

std::string JoinNumbers(const std::vector<double>& values, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? separator : "") + Number(values[i]);
  return out;
}

// A single number also becomes an array in JSON, so 0.5 is bare in text but a one-element list in
// JSON. JSON has no literal for NaN or infinity, hence JsonNumber there and Number in the plain
// form.
Value NumbersValue(const char* kind, const std::vector<double>& values) {
  std::string json;
  for (std::size_t i = 0; i < values.size(); ++i) json += (i ? "," : "") + JsonNumber(values[i]);
  return {"", kind, JoinNumbers(values, " "), "[" + json + "]"};
}

Value Whole(const char* kind, long long value) {
  return {"", kind, std::to_string(value), std::to_string(value)};
}

// The count follows from the length: 12 bytes read as float give three values. A tail shorter than
// T is ignored, so 10 bytes would give two.
template <class T>
std::vector<double> Numbers(const std::vector<std::uint8_t>& bytes) {
  std::vector<double> values;
  for (std::size_t at = 0; at + sizeof(T) <= bytes.size(); at += sizeof(T))
    values.push_back(Load<T>(bytes.data() + at));
  return values;
}

Value Bytes(const std::vector<std::uint8_t>& bytes) {
  std::string hex;
  char two[3];
  for (std::uint8_t b : bytes) std::snprintf(two, sizeof two, "%02x", b), hex += two;
  return {"", "bytes", hex, "\"" + hex + "\""};
}

// The bytes of one field's encoding as its value; bytes that are not that encoding (a record
// cut short by a failure) are shown as they are.
Value Decode(const RecordingStream::Recorded& f) {
  using format::FieldType;
  if (f.isObject) {
    if (f.objectIndex < 0) return {"", "object", "null", "null"};
    return {"", "object", '#' + std::to_string(f.objectIndex), std::to_string(f.objectIndex)};
  }
  const std::vector<std::uint8_t>& b = f.bytes;
  if (!f.type) return Bytes(b);
  const char* kind = format::FieldTypeName(*f.type);
  // The loads in the switch do no bounds checks and rely on this test. The bytes go in as well
  // because a string's length depends on its content.
  if (b.size() != format::EncodedSize(*f.type, b.data(), b.size())) return Bytes(b);
  switch (*f.type) {
    case FieldType::kByte:
      return Whole(kind, b[0]);
    case FieldType::kInt16:
      return Whole(kind, Load<std::int16_t>(b.data()));
    case FieldType::kInt32:
    case FieldType::kCount:
      return Whole(kind, Load<std::int32_t>(b.data()));
    case FieldType::kColor: {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", Load<std::uint32_t>(b.data()));
      return {"", kind, hex, std::to_string(Load<std::uint32_t>(b.data()))};
    }
    case FieldType::kFloat32:
    case FieldType::kPoint2f:
    case FieldType::kPoint3f:
      return NumbersValue(kind, Numbers<float>(b));
    case FieldType::kFloat64:
    case FieldType::kMatrix:
      return NumbersValue(kind, Numbers<double>(b));
    case FieldType::kObject:
      return {"", kind, "null", "null"};
    case FieldType::kWString: {
      // The count includes the terminating zero unit; the text ends at the first zero unit.
      std::u16string text((b.size() - 4) / 2, u'\0');
      // "Hi" takes 10 bytes: a 4-byte count, then three 2-byte units with the zero last. Three
      // units are copied here and the next line cuts them to two.
      std::memcpy(text.data(), b.data() + 4, text.size() * 2);
      // Without a zero unit find gives npos, the largest size, and min then keeps the whole text.
      text.resize(std::min(text.size(), text.find(u'\0')));
      const std::string narrow = platform::Narrow(text);
      return {"", kind, "\"" + TextEscape(narrow) + "\"", "\"" + JsonEscape(narrow) + "\""};
    }
  }
  return Bytes(b);
}

// The values of one record, each with the name its declaration gives it.
std::vector<Value> Decode(const std::vector<RecordingStream::Recorded>& fields) {
  std::vector<Value> values;
  values.reserve(fields.size());
  for (const RecordingStream::Recorded& f : fields) {
    values.push_back(Decode(f));
    values.back().name = f.name;
  }
  return values;
}

std::string ClassNameOf(REFCLSID clsid) {
  LPWSTR progId = nullptr;
  if (SUCCEEDED(platform::ProgIDFromCLSID(clsid, &progId)) && progId) {
    std::string name = platform::Narrow(progId);
    platform::CoTaskMemFree(progId);
    // "OrvexQDW.Line.1" -> "Line"
    if (name.rfind("OrvexQDW.", 0) == 0) name = name.substr(9);
    if (const auto dot = name.find('.'); dot != std::string::npos) name = name.substr(0, dot);
    return name;
  }
  LPWSTR text = nullptr;
  if (SUCCEEDED(platform::StringFromCLSID(clsid, &text)) && text) {
    std::string name = platform::Narrow(text);
    platform::CoTaskMemFree(text);
    return name;
  }
  return "?";
}

// Class names by class: the registry is asked once per class, not once per object (a drawing
// has millions of objects and a handful of classes).
class ClassNames {
 public:
  // The reference stays valid while this object lives, since an unordered_map does not move its
  // elements when it grows. A null object or a failed GetCLSID gives a question mark and is not
  // cached.
  const std::string& operator()(ILodestarSavableObject* object) {
    CLSID clsid{};
    if (!object || FAILED(object->GetCLSID(&clsid))) return unknown_;
    auto it = names_.find(clsid);
    if (it == names_.end()) it = names_.emplace(clsid, ClassNameOf(clsid)).first;
    return it->second;
  }

 private:
  std::unordered_map<CLSID, std::string, platform::GuidHash> names_;
  std::string unknown_ = "?";
};

// objects owns the references; the keys of indexes are bare pointers that are good only while
// objects is alive, so the two must stay together.
struct Loaded {
  std::vector<ComPtr<ILodestarSavableObject>> objects;
  std::unordered_map<IUnknown*, LONG> indexes;
};

// The file's objects in their stored order; with indexes, also each object's index by identity
// (what a dump shows in place of a reference).
Loaded Objects(ILodestarFile* file, bool withIndexes) {
  Loaded loaded;
  LONG count = 0;
  // Here the vector stays without even slot 0, so a caller must test for empty before it subtracts
  // that slot.
  if (!file || FAILED(file->GetNumObjectsProcessed(&count)) || count <= 0) return loaded;
  loaded.objects.reserve(static_cast<std::size_t>(count) + 1);
  if (withIndexes) loaded.indexes.reserve(static_cast<std::size_t>(count));
  // Objects are numbered from 1, as references store them; slot 0 stays empty.
  loaded.objects.emplace_back();
  for (LONG i = 1; i <= count; ++i) {
    ComPtr<ILodestarSavableObject> object;
    file->GetObjectLoaded(i, object.Put());
    // emplace keeps an existing entry, so an object listed under two numbers is shown by the lower
    // one. The reference taken here is dropped at the end of the pass; objects keeps the object
    // alive.
    ComPtr<IUnknown> identity;
    if (withIndexes && object &&
        SUCCEEDED(object->QueryInterface(platform::IidOf<IUnknown>(), identity.PutVoid())))
      loaded.indexes.emplace(identity.Get(), i);
    // Pushed even when null to keep position and number equal: if object 2 is missing, object 3 is
    // still objects[3].
    loaded.objects.push_back(std::move(object));
  }
  return loaded;
}

// Calls f on one item at a time and releases the item afterwards, so f must take its own reference
// to keep it. A null item is passed on too, which f has to expect.
template <class Enum, class F>
void ForEach(Enum* e, F&& f) {
  if (!e) return;
  for (;;) {
    typename Enum::ElementType item = nullptr;
    ULONG fetched = 0;
    // The end of an enumeration is commonly reported as S_FALSE, which FAILED does not catch, so
    // the fetched count is tested as well.
    if (FAILED(e->RemoteNext(1, &item, &fetched)) || fetched == 0) break;
    f(item);
    if (item) item->Release();
  }
}

// Takes over the string: the pointer is dead after the call. Null gives an empty string, which
// covers a getter that set no name.
std::string TakeString(LPWSTR s) {
  if (!s) return "";
  std::string narrow = platform::Narrow(s);
  platform::CoTaskMemFree(s);
  return narrow;
}

}  // namespace

bool WriteObjects(ILodestarFile* file, bool json, const Writer& write) {
  Loaded loaded = Objects(file, true);
  ClassNames className;
  // Written in pieces of about a megabyte: a large drawing's dump is never whole in memory.
  std::string out = json ? "[\n" : "";
  bool ok = true, first = true;
  // In the loop the limit is 1048576 bytes; the last call uses 1, so a remainder goes out but an
  // empty piece does not. After a failed write ok stays false and the text is still cleared, so
  // the loop runs on without calling write or piling up memory.
  auto flush = [&](std::size_t atLeast) {
    if (out.size() < atLeast) return;
    if (ok) ok = write(out);
    out.clear();
  };
  for (std::size_t i = 0; i < loaded.objects.size(); ++i) {
    ILodestarSavableObject* object = loaded.objects[i].Get();
    if (!object) continue;  // a slot the file keeps for no object
    RecordingStream stream(loaded.indexes);
    SHORT version = 0;
    object->GetClassVersion(&version);
    // The record as its class declares it; an object of another module's making, which cannot
    // describe its record, shows the bytes its Write gives.
    ComPtr<IDescribedRecord> described;
    object->QueryInterface(platform::IidOf<IDescribedRecord>(), described.PutVoid());
    // The stream goes in twice because it plays both parts, taking the bytes and being told the
    // fields. A failure does not stop the dump: what was recorded up to then is decoded and the
    // error is added behind it.
    const HRESULT hr = described ? described->Describe(&stream, &stream) : object->Write(&stream);
    const std::vector<Value> values = Decode(stream.Fields());
    const std::string& name = className(object);
    if (json) {
      // The comma depends on first rather than on i, because slot 0 is skipped and the first
      // object written has at least index 1.
      out += first ? "" : ",\n";
      out += "  {\"index\":" + std::to_string(i) + ",\"class\":\"" + JsonEscape(name) +
             "\",\"version\":" + std::to_string(version) + ",\"values\":[";
      for (std::size_t k = 0; k < values.size(); ++k) {
        out += k ? ",{" : "{";
        if (!values[k].name.empty()) out += "\"name\":\"" + JsonEscape(values[k].name) + "\",";
        out += "\"type\":\"" + values[k].kind + "\",\"value\":" + values[k].json + "}";
      }
      out += "]";
      if (FAILED(hr)) out += ",\"error\":\"" + format::RecordResultName(hr) + "\"";
      out += "}";
    } else {
      out += "#" + std::to_string(i) + " " + name + " v" + std::to_string(version) + "\n";
      for (const Value& v : values)
        out +=
            "  " + (v.name.empty() ? "" : TextEscape(v.name) + " ") + v.kind + " " + v.text + "\n";
      if (FAILED(hr)) out += "  (record not complete: " + format::RecordResultName(hr) + ")\n";
    }
    first = false;
    flush(std::size_t{1} << 20);
  }
  // The last object ends without a line break, so one is added before the bracket; with no objects
  // the output is just the two brackets on their own lines.
  if (json) out += first ? "]\n" : "\n]\n";
  flush(1);
  return ok;
}

int SheetCount(IQuorvane* document) {
  int count = 0;
  ComPtr<IEnumSheets> sheets;
  if (document && SUCCEEDED(document->EnumSheets(sheets.Put()))) ForEach(sheets.Get(), [&](ISheet*) { ++count; });
  return count;
}

int ActiveSheetIndex(IQuorvane* document) {
  ComPtr<ISheet> active;
  int index = -1;
  // GetSheetIndex is asked only for a sheet that was really returned. A failure or a negative
  // index ends in 0, so 0 alone does not prove that a sheet is active.
  if (document && SUCCEEDED(document->GetActiveSheet(active.Put())) && active &&
      SUCCEEDED(document->GetSheetIndex(active.Get(), &index)) && index >= 0)
    return index;
  return 0;
}

std::string Summary(const std::string& path, ILodestarFile* file, IQuorvane* document, bool json) {
  // Header facts straight from the file: signature, the byte after it, the compressed flag and
  // the class-table offset (or, compressed, the stored field).
  format::FileHeader header;
  std::string unread;
  const bool compressed = format::ReadFileHeader(path, &header, &unread) && header.IsCompressed();
  const std::uint32_t offset = header.Field();

  Loaded loaded = Objects(file, false);
  // Slot 0 is taken off: six slots mean five objects. Null slots are part of this count but not of
  // the counts by class, so those can add up to less.
  const std::size_t objectCount = loaded.objects.empty() ? 0 : loaded.objects.size() - 1;
  std::map<std::string, int> byClass;
  ClassNames className;
  for (const auto& object : loaded.objects)
    if (object) ++byClass[className(object.Get())];

  struct SheetInfo {
    std::string name;
    std::vector<std::string> views;
    Rect extent{};
  };
  std::vector<SheetInfo> sheets;
  ComPtr<IEnumSheets> sheetEnum;
  if (document && SUCCEEDED(document->EnumSheets(sheetEnum.Put())))
    ForEach(sheetEnum.Get(), [&](ISheet* sheet) {
      SheetInfo info;
      if (!sheet) return sheets.push_back(info);
      LPWSTR name = nullptr;
      sheet->GetSheetName(&name);
      info.name = TakeString(name);
      sheet->GetBoundingRect(&info.extent);
      ComPtr<IEnumViews> views;
      if (SUCCEEDED(sheet->EnumViews(views.Put())))
        ForEach(views.Get(), [&](IView* view) {
          LPWSTR viewName = nullptr;
          if (view) view->GetViewName(&viewName);
          info.views.push_back(TakeString(viewName));
        });
      sheets.push_back(std::move(info));
    });
  const int active = ActiveSheetIndex(document);
  ULONG background = 0;
  if (document) document->GetBackgroundColor(&background);

  auto rect = [&](const Rect& r, bool asJson) {
    // Only x and y of the two corners are shown, near corner first, so 0 0 297 210 is 297 wide and
    // 210 high.
    const Value v = NumbersValue("rect", {r.leftTopNear.x, r.leftTopNear.y, r.rightBottomFar.x, r.rightBottomFar.y});
    return asJson ? v.json : v.text;
  };
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(background));
  std::string out;
  if (json) {
    out += "{\"file\":\"" + JsonEscape(path) +
           "\",\"compressed\":" + (compressed ? "true" : "false") +
           ",\"header\":{\"signature\":\"" +
           JsonEscape(std::string(reinterpret_cast<const char*>(header.bytes.data()), 8)) +
           "\",\"byte8\":" + std::to_string(header.bytes[8]) +
           ",\"compressedFlag\":" + std::to_string(header.bytes[9]) +
           ",\"offset\":" + std::to_string(offset) +
           "},\"objects\":" + std::to_string(objectCount) + ",\"background\":\"" + hex +
           "\",\"activeSheet\":" + std::to_string(active) + ",\"sheets\":[";
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      out += std::string(i ? "," : "") + "{\"name\":\"" + JsonEscape(sheets[i].name) + "\",\"extent\":" +
             rect(sheets[i].extent, true) + ",\"views\":[";
      for (std::size_t k = 0; k < sheets[i].views.size(); ++k)
        out += std::string(k ? "," : "") + "\"" + JsonEscape(sheets[i].views[k]) + "\"";
      out += "]}";
    }
    out += "],\"classes\":{";
    bool first = true;
    for (const auto& [name, count] : byClass) {
      out += std::string(first ? "" : ",") + "\"" + JsonEscape(name) + "\":" + std::to_string(count);
      first = false;
    }
    out += "}}\n";
  } else {
    // Paths and names go through TextEscape so that a control character in them does not break the
    // line layout.
    out += "file: " + TextEscape(path) + "\n";
    out += std::string("compressed: ") + (compressed ? "yes" : "no") + "\n";
    out += "header: signature \"" +
           TextEscape(std::string(reinterpret_cast<const char*>(header.bytes.data()), 8)) +
           "\", byte 8 = " + std::to_string(header.bytes[8]) +
           ", compressed flag = " + std::to_string(header.bytes[9]) +
           ", offset = " + std::to_string(offset) + "\n";
    out += "objects: " + std::to_string(objectCount) + "\n";
    out += std::string("background: ") + hex + "\n";
    out += "sheets: " + std::to_string(sheets.size()) + " (active " + std::to_string(active) + ")\n";
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      out += "  sheet " + std::to_string(i) + " \"" + TextEscape(sheets[i].name) + "\": " +
             std::to_string(sheets[i].views.size()) + " views, extent " + rect(sheets[i].extent, false) + "\n";
      for (const std::string& view : sheets[i].views) out += "    view \"" + TextEscape(view) + "\"\n";
    }
    out += "classes:\n";
    for (const auto& [name, count] : byClass) out += "  " + TextEscape(name) + " " + std::to_string(count) + "\n";
  }
  return out;
}

}  // namespace qdw
