// A file that forwards to a real LodestarFile but fails every read or write beyond a byte
// budget, so a test can make any primitive of a record fail; and the loads and saves that
// go through it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <vector>

#include "format/lodestar_file.h"
#include "format/lodestar_stream.h"
#include "model/testing/model_testing.h"
#include "platform/com_object.h"
#include "platform/system.h"

namespace model::testing {

class FailingFile final : public platform::ComObject<FailingFile, ILodestarFile> {
 public:
  void Init(ILodestarFile* real, std::uint64_t budget) {
    real_ = real;
    budget_ = budget;
  }

  HRESULT STDMETHODCALLTYPE RemoteRead(BYTE* outBuffer, ULONG inNumToRead,
                                       ULONG* outNumRead) override {
    if (!Spend(inNumToRead)) return E_FAIL;
    return real_->RemoteRead(outBuffer, inNumToRead, outNumRead);
  }
  HRESULT STDMETHODCALLTYPE RemoteWrite(const BYTE* inBuffer, ULONG inNumToWrite,
                                        ULONG* outNumWritten) override {
    if (!Spend(inNumToWrite)) return E_FAIL;
    return real_->RemoteWrite(inBuffer, inNumToWrite, outNumWritten);
  }

  HRESULT STDMETHODCALLTYPE Open(LPCWSTR name, EIOMode mode) override {
    return real_->Open(name, mode);
  }
  HRESULT STDMETHODCALLTYPE Close() override { return real_->Close(); }
  HRESULT STDMETHODCALLTYPE GetIOMode(EIOMode* out) override { return real_->GetIOMode(out); }
  HRESULT STDMETHODCALLTYPE GetFilename(LPWSTR* out) override { return real_->GetFilename(out); }
  HRESULT STDMETHODCALLTYPE GetStream(ILodestarStream** out) override {
    return real_->GetStream(out);
  }
  HRESULT STDMETHODCALLTYPE GetObjectLoaded(LONG index, ILodestarSavableObject** out) override {
    return real_->GetObjectLoaded(index, out);
  }
  HRESULT STDMETHODCALLTYPE GetObjectSaved(ILodestarSavableObject* o, LONG* index,
                                           LONG* saved) override {
    return real_->GetObjectSaved(o, index, saved);
  }
  HRESULT STDMETHODCALLTYPE SetObjectLoaded(ILodestarSavableObject* o) override {
    return real_->SetObjectLoaded(o);
  }
  HRESULT STDMETHODCALLTYPE SetObjectSaved(ILodestarSavableObject* o) override {
    return real_->SetObjectSaved(o);
  }
  HRESULT STDMETHODCALLTYPE GetNumObjectsProcessed(LONG* out) override {
    return real_->GetNumObjectsProcessed(out);
  }
  HRESULT STDMETHODCALLTYPE GetShortIdFromClsId(REFCLSID id, SHORT* out) override {
    return real_->GetShortIdFromClsId(id, out);
  }
  HRESULT STDMETHODCALLTYPE GetClsIdFromShortId(SHORT id, CLSID* out) override {
    return real_->GetClsIdFromShortId(id, out);
  }
  HRESULT STDMETHODCALLTYPE OpenQuorvane(LPCWSTR name, ILodestarSavableObject** out) override {
    return real_->OpenQuorvane(name, out);
  }
  HRESULT STDMETHODCALLTYPE SaveQuorvane(LPCWSTR name, ILodestarSavableObject* o) override {
    return real_->SaveQuorvane(name, o);
  }

 private:
  bool Spend(ULONG n) {
    if (n > budget_) {
      budget_ = 0;
      return false;
    }
    budget_ -= n;
    return true;
  }

  ILodestarFile* real_ = nullptr;  // outlived by the test that made both
  std::uint64_t budget_ = 0;
};

// Loads the top object of a file's bytes, failing every read after `budget` record bytes
// (the bytes after the 16-byte header). Gives the result of LoadObject.
inline HRESULT LoadWithBudget(const std::vector<std::uint8_t>& bytes, std::uint64_t budget) {
  TempFolder dir;
  std::filesystem::path path = dir.path / "in.qdw";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  ComPtr<ILodestarFile> real;
  format::LodestarFile::Create(real.Put());
  EXPECT_EQ(real->Open(platform::Widen(path.string()).c_str(), eRead), S_OK);
  ComPtr<ILodestarFile> failing;
  FailingFile::Create(failing.Put());
  static_cast<FailingFile*>(failing.Get())->Init(real.Get(), budget);
  ComPtr<ILodestarStream> stream;
  format::LodestarStream::Create(stream.Put());
  stream->Init(failing.Get());
  ComPtr<ILodestarSavableObject> loaded;
  HRESULT hr = stream->LoadObject(loaded.Put());
  ReleaseGraph(real.Get());
  real->Close();
  return hr;
}

// Saves object through a stream whose writes fail after `budget` bytes; gives the result.
inline HRESULT SaveWithBudget(IUnknown* object, std::uint64_t budget) {
  TempFolder dir;
  std::filesystem::path path = dir.path / "out.qdw";
  ComPtr<ILodestarFile> real;
  format::LodestarFile::Create(real.Put());
  EXPECT_EQ(real->Open(platform::Widen(path.string()).c_str(), eWrite), S_OK);
  ComPtr<ILodestarFile> failing;
  FailingFile::Create(failing.Put());
  static_cast<FailingFile*>(failing.Get())->Init(real.Get(), budget);
  ComPtr<ILodestarStream> stream;
  format::LodestarStream::Create(stream.Put());
  stream->Init(failing.Get());
  ComPtr<ILodestarSavableObject> savable;
  object->QueryInterface(platform::IidOf<ILodestarSavableObject>(), savable.PutVoid());
  HRESULT hr = stream->SaveObject(savable.Get());
  real->Close();
  return hr;
}

// Every budget short of the whole record makes loading fail with a read failure and saving
// with a write failure; the whole record loads and saves.
inline void ExpectEveryTruncationFails(IUnknown* object) {
  std::vector<std::uint8_t> bytes = SaveBytes(object);
  ASSERT_GE(bytes.size(), 24u);
  std::uint32_t table =
      bytes[12] | bytes[13] << 8 | bytes[14] << 16 | std::uint32_t(bytes[15]) << 24;
  std::uint64_t length = table - 16;
  for (std::uint64_t budget = 0; budget < length; ++budget) {
    EXPECT_EQ(LoadWithBudget(bytes, budget), ILodestarSavableObject_E_READFAILED)
        << "read budget " << budget;
    EXPECT_EQ(SaveWithBudget(object, budget), ILodestarSavableObject_E_WRITEFAILED)
        << "write budget " << budget;
  }
  EXPECT_EQ(LoadWithBudget(bytes, length), S_OK);
  EXPECT_EQ(SaveWithBudget(object, length), S_OK);
}

}  // namespace model::testing
