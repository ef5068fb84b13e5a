/*
 * Reads and writes a graph of savable objects through one file. A four-byte tag introduces each
 * object: -1 for none, a positive number for one already processed, 0 for a new one followed by
 * its short class id, version and body. LoadObject and SaveObject hand this stream to the object's
 * own Read and Write, which may call back for children; depth_ bounds that nesting. An object is
 * registered with the file before its body is processed, so a child can refer back to it by
 * number. Init must supply the file first; without one, loading and saving give E_FAIL.
 */
#include "format/lodestar_stream.h"

#include <cstring>
#include <new>

#include "class_ids.h"
#include "platform/com_runtime.h"

namespace format {

HRESULT LodestarStream::Init(ILodestarFile* inFile) {
  if (!inFile) return E_POINTER;
  file_ = inFile;
  ForgetClasses();  // short ids belong to one file
  return S_OK;
}

HRESULT LodestarStream::GetFile(ILodestarFile** outFile) {
  if (!outFile) return E_POINTER;
  *outFile = file_;
  // The caller gets a reference of its own to release. With no file set, the result is S_OK and a
  // null pointer.
  if (file_) file_->AddRef();
  return S_OK;
}

HRESULT LodestarStream::ReadExact(void* buffer, ULONG size) {
  ULONG read = 0;
  HRESULT hr = RemoteRead(static_cast<BYTE*>(buffer), size, &read);
  // A short transfer counts as a failure: 3 bytes where 4 were asked for give READFAILED. The
  // file's own error code is not passed on.
  return SUCCEEDED(hr) && read == size ? S_OK : ILodestarSavableObject_E_READFAILED;
}

HRESULT LodestarStream::WriteExact(const void* buffer, ULONG size) {
  ULONG written = 0;
  HRESULT hr = RemoteWrite(static_cast<const BYTE*>(buffer), size, &written);
  return SUCCEEDED(hr) && written == size ? S_OK : ILodestarSavableObject_E_WRITEFAILED;
}

HRESULT LodestarStream::CreateObject(REFCLSID clsid, ILodestarSavableObject** out) {
  // The class object is asked for once per class and kept while the stream lives.
  auto it = factories_.find(clsid);
  if (it == factories_.end()) {
    ComPtr<IClassFactory> factory;
    // A failure is not remembered, so the next object of the class asks again.
    HRESULT hr = platform::CoGetClassObject(clsid, CLSCTX_ALL, nullptr, platform::IidOf<IClassFactory>(), factory.PutVoid());
    if (FAILED(hr)) return hr;
    it = factories_.emplace(clsid, std::move(factory)).first;
  }
  return it->second->CreateInstance(nullptr, platform::IidOf<ILodestarSavableObject>(),
                                    reinterpret_cast<void**>(out));
}

HRESULT LodestarStream::LoadObject(ILodestarSavableObject** outObject) {
  if (!outObject) return E_POINTER;
  *outObject = nullptr;
  if (!file_) return E_FAIL;
  std::int32_t tag = 0;
  if (HRESULT hr = ReadExact(&tag, 4); FAILED(hr)) return hr;
  // The stored null reference: callers get S_OK with a null object and must test the pointer as
  // well as the result.
  if (tag == -1) return S_OK;
  if (tag > 0) {
    LONG processed = 0;
    file_->GetNumObjectsProcessed(&processed);
    // A number may only point backwards. After 5 processed objects, tag 6 is refused.
    if (tag > processed) return ILodestarSavableObject_E_READFAILED;
    return file_->GetObjectLoaded(tag, outObject);
  }
  if (tag != 0) return ILodestarSavableObject_E_READFAILED;

  SHORT shortId = 0, version = 0;
  if (HRESULT hr = ReadExact(&shortId, 2); FAILED(hr)) return hr;
  // Unsigned, so that a negative short id is still a valid index: -1 becomes 65535, and the table
  // never exceeds 65536 entries.
  const auto key = static_cast<std::uint16_t>(shortId);
  const CLSID* created = key < readClasses_.size() ? readClasses_[key] : nullptr;
  if (!created) {
    CLSID stored{};
    if (HRESULT hr = file_->GetClsIdFromShortId(shortId, &stored); FAILED(hr)) return hr;
    created = CreatedClassFor(stored);
    if (!created) return ILodestarSavableObject_E_READFAILED;
    if (classesFixed_) {
      try {
        if (key >= readClasses_.size()) readClasses_.resize(std::size_t{key} + 1);
        readClasses_[key] = created;
      } catch (const std::bad_alloc&) {
        // Remembering is only a shortcut.
      }
    }
  }
  if (HRESULT hr = ReadExact(&version, 2); FAILED(hr)) return hr;
  // Checked before the object is created, since each nested object adds a LoadObject and a Read
  // call to the stack.
  if (depth_ >= kMaxObjectDepth) return ILodestarSavableObject_E_READFAILED;

  ComPtr<ILodestarSavableObject> object;
  if (HRESULT hr = CreateObject(*created, object.Put()); FAILED(hr)) return hr;
  // Must come before Read: a child that refers back to this object carries its number, which would
  // otherwise still be above the processed count.
  if (HRESULT hr = file_->SetObjectLoaded(object.Get()); FAILED(hr)) return hr;
  ++depth_;
  HRESULT hr = object->Read(this, version);
  --depth_;
  if (FAILED(hr)) return hr;
  *outObject = object.Detach();
  return S_OK;
}

HRESULT LodestarStream::SaveObject(ILodestarSavableObject* inObject) {
  if (!inObject) return E_POINTER;
  if (!file_) return E_FAIL;
  LONG number = 0, saved = 0;
  if (HRESULT hr = file_->GetObjectSaved(inObject, &number, &saved); FAILED(hr)) return hr;
  // An object met again is written as its number alone, which keeps shared objects shared and ends
  // cycles.
  if (saved) {
    std::int32_t tag = number;
    return WriteExact(&tag, 4);
  }
  // Files carry the stored class id of the class-id table, which is all a reader recognises;
  // an object whose class files cannot hold is refused rather than written unreadably.
  CLSID own{};
  if (FAILED(inObject->GetCLSID(&own))) return E_UNEXPECTED;
  // One slot per class, picked by the low bits of Data1; the mask needs a table size that is a
  // power of two. Classes that share a slot replace each other, so the full id is compared before
  // an entry is used.
  SaveClass& known = saveClasses_[own.Data1 & (saveClasses_.size() - 1)];
  if (!known.stored || known.created != own) {
    const CLSID* stored = StoredClassFor(own);
    if (!stored) return E_UNEXPECTED;
    known = {own, stored, 0, false};
  }
  // Refused before the header goes out, so no header is left without its body.
  if (depth_ >= kMaxObjectDepth) return E_UNEXPECTED;
  // A class keeps its short id for the whole file once it has one.
  if (!classesFixed_ || !known.shortIdKnown) {
    if (HRESULT hr = file_->GetShortIdFromClsId(*known.stored, &known.shortId); FAILED(hr)) return hr;
    known.shortIdKnown = classesFixed_;
  }
  SHORT shortId = known.shortId, version = 0;
  if (HRESULT hr = inObject->GetClassVersion(&version); FAILED(hr)) return hr;
  // Tag 0, short id, version: one write.
  BYTE head[8] = {0, 0, 0, 0};
  std::memcpy(head + 4, &shortId, 2);
  std::memcpy(head + 6, &version, 2);
  if (HRESULT hr = WriteExact(head, 8); FAILED(hr)) return hr;
  // Registered between header and body: a reference back from inside Write then finds a number
  // instead of writing the object again.
  if (HRESULT hr = file_->SetObjectSaved(inObject); FAILED(hr)) return hr;
  ++depth_;
  HRESULT hr = inObject->Write(this);
  --depth_;
  return hr;
}

HRESULT LodestarStream::RemoteRead(BYTE* outBuffer, ULONG inNumToRead, ULONG* outNumRead) {
  if (!file_) return E_FAIL;
  return file_->RemoteRead(outBuffer, inNumToRead, outNumRead);
}

HRESULT LodestarStream::RemoteWrite(const BYTE* inBuffer, ULONG inNumToWrite, ULONG* outNumWritten) {
  if (!file_) return E_FAIL;
  return file_->RemoteWrite(inBuffer, inNumToWrite, outNumWritten);
}

}  // namespace format
