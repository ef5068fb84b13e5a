// LodestarFile: a legacy drawing file opened for reading or writing, with its object
// stream, its table of processed objects and its class table.
#pragma once

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/small_objects.h"
#include "format/header.h"
#include "format/pointer_index.h"
#include "orvexqdw/persistence.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/system.h"

namespace format {

class LodestarStream;

class LodestarFile final : public platform::ComObject<LodestarFile, ILodestarFile> {
 public:
  LodestarFile();
  ~LodestarFile();

  HRESULT STDMETHODCALLTYPE Open(LPCWSTR inFilename, EIOMode inMode) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE GetIOMode(EIOMode* outIOMode) override;
  HRESULT STDMETHODCALLTYPE GetFilename(LPWSTR* outFilename) override;
  HRESULT STDMETHODCALLTYPE GetStream(ILodestarStream** outStream) override;
  HRESULT STDMETHODCALLTYPE GetObjectLoaded(LONG inIndex, ILodestarSavableObject** outObject) override;
  HRESULT STDMETHODCALLTYPE GetObjectSaved(ILodestarSavableObject* inObject, LONG* outObjectIndex,
                                           LONG* outIsSaved) override;
  HRESULT STDMETHODCALLTYPE SetObjectLoaded(ILodestarSavableObject* inLoadedObject) override;
  HRESULT STDMETHODCALLTYPE SetObjectSaved(ILodestarSavableObject* inSavedObject) override;
  HRESULT STDMETHODCALLTYPE GetNumObjectsProcessed(LONG* outNumObjects) override;
  HRESULT STDMETHODCALLTYPE RemoteRead(BYTE* outBuffer, ULONG inNumToRead, ULONG* outNumRead) override;
  HRESULT STDMETHODCALLTYPE RemoteWrite(const BYTE* inBuffer, ULONG inNumToWrite, ULONG* outNumWritten) override;
  HRESULT STDMETHODCALLTYPE GetShortIdFromClsId(REFCLSID inClsId, SHORT* outShortId) override;
  HRESULT STDMETHODCALLTYPE GetClsIdFromShortId(SHORT inShortId, CLSID* outCLSID) override;
  HRESULT STDMETHODCALLTYPE OpenQuorvane(LPCWSTR inFilename, ILodestarSavableObject** outQuorvane) override;
  HRESULT STDMETHODCALLTYPE SaveQuorvane(LPCWSTR inFilename, ILodestarSavableObject* inQuorvane) override;

 private:
  HRESULT OpenForReading();
  // Reads the header and class table of the file open at its start.
  HRESULT ReadOpenFile(bool allowExpansion);
  HRESULT OpenForWriting();
  HRESULT Expand();
  // Closes the handle and gives hr, with reason as the last error.
  HRESULT Refuse(HRESULT hr, DWORD reason);
  HRESULT StartStream();
  HRESULT WriteTrailer();
  void CloseHandleOnly();
  void ReleaseContents();
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size);
  bool FlushWrites();

  std::u16string fileName_;
  EIOMode mode_ = eRead;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  // Set when writing the document failed: the trailer is then not written, so the
  // incomplete file keeps class-table offset 0 and no reader takes it for a whole drawing.
  bool writeAbandoned_ = false;
  ComPtr<ILodestarStream> stream_;
  LodestarStream* streamImpl_ = nullptr;
  FileHeader header_ = FileHeader::Plain(0);
  using ObjectTable =
      std::vector<ComPtr<ILodestarSavableObject>, base::LargeArrayAllocator<ComPtr<ILodestarSavableObject>>>;
  ObjectTable processed_;
  PointerIndex savedIndex_;  // object -> position in processed_
  // The pointer the saved-object index compares with, for a position in processed_.
  auto SavedKey() const {
    return [this](std::int32_t position) -> const void* { return processed_[position].Get(); };
  }
  std::vector<std::pair<SHORT, CLSID>> classIdsWritten_;  // in short-id order
  std::unordered_map<CLSID, SHORT, platform::GuidHash> shortIdsWritten_;
  std::uint16_t nextShortId_ = 0;
  std::unordered_map<SHORT, CLSID> classTableRead_;

  // Buffered I/O: records are read and written a few bytes per field.
  std::vector<std::uint8_t> buffer_;
  std::size_t bufferPos_ = 0;
  std::size_t bufferEnd_ = 0;
  std::uint64_t position_ = 0;  // logical position in the file
};

}  // namespace format
