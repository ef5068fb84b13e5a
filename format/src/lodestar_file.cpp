/*
 * Opens, reads, writes and closes drawing files laid out as a header, a stream of objects and a
 * class table at the end. Opening checks or writes the header and then creates the stream object,
 * which is given this file to work on; RemoteRead and RemoteWrite move the bytes through one
 * shared buffer. The file also keeps the numbered table of objects processed and the mapping
 * between class ids and short ids. In write mode the class table and its offset reach the disk
 * only in Close, so a save is complete only once Close has succeeded.
 */
#include "format/lodestar_file.h"

#include <algorithm>
#include <cstring>

#include "base/utf8.h"
#include "format/compression.h"
#include "format/lodestar_stream.h"
#include "platform/com_runtime.h"

namespace format {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// A 16-byte class id followed by its 2-byte short id.
constexpr std::size_t kClassEntrySize = 18;

std::uint32_t LoadU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void StoreU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Caps the entries reserved up front at 16,777,216, which an object stream of 128 MiB reaches; a
// larger table grows as objects arrive.
constexpr std::uint64_t kMaxReserved = std::uint64_t{1} << 24;

// Returns 0 on failure, which makes the class table checks in ReadOpenFile refuse the file.
std::uint64_t FileSize(HANDLE h) {
  DWORD high = 0;
  DWORD low = platform::GetFileSize(h, &high);
  // 0xFFFFFFFF can also be the low half of a real size, so only the last error tells a failure.
  if (low == INVALID_FILE_SIZE && platform::GetLastError() != 0) return 0;
  return (std::uint64_t{high} << 32) | low;
}

bool Seek(HANDLE h, std::uint64_t offset) {
  LONG high = static_cast<LONG>(offset >> 32);
  DWORD low = platform::SetFilePointer(h, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
  // As in FileSize, the low half alone cannot show a failure.
  return !(low == INVALID_SET_FILE_POINTER && platform::GetLastError() != 0);
}

}  // namespace

LodestarFile::LodestarFile() = default;

// Closes first and sets the last error afterwards, because closing may change it; callers report
// the reason from there.
HRESULT LodestarFile::Refuse(HRESULT hr, DWORD reason) {
  CloseHandleOnly();
  platform::SetLastError(reason);
  return hr;
}

LodestarFile::~LodestarFile() {
  if (FAILED(Close())) {
    // The trailer could not be written; let go of the file anyway.
    writeAbandoned_ = true;
    // With writeAbandoned_ set this call skips WriteTrailer, so it does reach the closing of the
    // handle and the release of the objects.
    Close();
  }
}

HRESULT LodestarFile::Open(LPCWSTR inFilename, EIOMode inMode) {
  if (!inFilename) return E_POINTER;
  Close();
  fileName_ = inFilename;
  // Set only after Close, which reads the old mode to decide whether the previous file still needs
  // its trailer.
  mode_ = inMode;
  // Left set from an earlier failed save, it would keep the new file from getting its class table.
  writeAbandoned_ = false;
  if (inMode == eRead) return OpenForReading();
  if (inMode == eWrite) return OpenForWriting();
  return ILodestarFile_E_INVALIDIOMODE;
}

// Moves the file pointer and bypasses buffer_, so it belongs before stream reading starts. A short
// read counts as failure.
bool LodestarFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  DWORD read = 0;
  return Seek(handle_, offset) && platform::ReadFile(handle_, buffer, static_cast<DWORD>(size), &read, nullptr) &&
         read == size;
}

HRESULT LodestarFile::OpenForReading() {
  const std::string name = base::NarrowFileName(fileName_);
  handle_ = platform::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) return ILodestarFile_E_OPENFAILED;  // the reason is the system's
  // A FIFO or a device would hold the reader waiting, or never end.
  if (platform::GetFileType(handle_) != platform::kFileTypeDisk)
    return Refuse(ILodestarFile_E_OPENFAILED, platform::kErrorBadFileType);
  return ReadOpenFile(true);
}

// Expects handle_ at offset 0. Each refusal closes the handle, so a failed open leaves nothing for
// Close to write or close.
HRESULT LodestarFile::ReadOpenFile(bool allowExpansion) {
  const HeaderRead read = ReadHeader(handle_, &header_);
  if (read == HeaderRead::kFailed)
    return Refuse(ILodestarFile_E_OPENFAILED, platform::GetLastError());
  // A file shorter than its header cannot carry the signature.
  if (read == HeaderRead::kShort || !header_.HasSignature())
    return Refuse(ILodestarFile_E_INVALIDQDW, 0);
  if (header_.IsCompressed()) {
    // An expansion that is itself compressed is refused: layers would multiply the expansion.
    if (!allowExpansion) return Refuse(E_FAIL, platform::kErrorInvalidData);
    return Expand();
  }

  // The class table must lie wholly within the file; offset 0 marks a file whose writing
  // was never completed.
  std::uint64_t size = FileSize(handle_);
  std::uint64_t offset = header_.Field();
  std::uint8_t countBytes[4];
  // The sums are 64-bit, so an offset near 4 GiB cannot wrap round and pass.
  if (offset < kHeaderSize || offset + 4 > size || !ReadAt(offset, countBytes, 4))
    return Refuse(E_FAIL, platform::kErrorFileCorrupt);
  std::int32_t count = static_cast<std::int32_t>(LoadU32(countBytes));
  // Also bounds the allocation below by the file's real size. With a size of 100 and an offset of
  // 60, two entries end exactly at 60 + 4 + 36 = 100 and pass; three would end at 118 and are
  // refused.
  if (count < 0 || offset + 4 + std::uint64_t(count) * kClassEntrySize > size)
    return Refuse(E_FAIL, platform::kErrorFileCorrupt);
  std::vector<std::uint8_t> table(std::size_t(count) * kClassEntrySize);
  if (!table.empty() && !ReadAt(offset + 4, table.data(), table.size()))
    return Refuse(E_FAIL, platform::kErrorFileCorrupt);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = table.data() + std::size_t(i) * kClassEntrySize;
    CLSID id;
    std::memcpy(&id, entry, 16);
    SHORT shortId;
    std::memcpy(&shortId, entry + 16, 2);
    classTableRead_.emplace(shortId, id);  // a repeated short id keeps its first entry
  }
  // ReadAt left the pointer in the class table, and RemoteRead reads on from wherever the pointer
  // stands.
  if (!Seek(handle_, kHeaderSize)) return Refuse(E_FAIL, platform::GetLastError());
  position_ = kHeaderSize;
  // Every new object takes at least 8 bytes of the stream: reserving that many entries once
  // spares a large load the copies of a growing table. Pages never written cost nothing.
  processed_.reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>((offset - kHeaderSize) / 8, kMaxReserved)));
  return StartStream();
}

// The container is expanded into a temporary file that has no name, so that nothing of it
// remains however the process ends; the plain file is then read from there. The recorded
// name stays the container's.
HRESULT LodestarFile::Expand() {
  HANDLE plain = platform::CreateUnnamedTemporaryFile();
  if (plain == INVALID_HANDLE_VALUE) return Refuse(E_FAIL, platform::GetLastError());
  const bool expanded = ExpandContainer(handle_, plain);
  // Taken before the container's handle is closed, since closing may replace it.
  const DWORD reason = platform::GetLastError();
  CloseHandleOnly();
  // From here the member owns the temporary file, so Refuse closes it on the failure paths below.
  handle_ = plain;
  if (!expanded) return Refuse(E_FAIL, reason);
  // Writing the expansion left the pointer at its end, while ReadOpenFile starts with the header.
  if (platform::SetFilePointer(handle_, 0, nullptr, FILE_BEGIN) != 0) return Refuse(E_FAIL, platform::GetLastError());
  // What opening the expansion gives, as for a plain file of the same bytes.
  return ReadOpenFile(false);
}

// CREATE_ALWAYS empties an existing file at once, before anything of the new drawing is written.
HRESULT LodestarFile::OpenForWriting() {
  const std::string name = base::NarrowFileName(fileName_);
  handle_ = platform::CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE)
    return platform::GetLastError() == DWORD(ERROR_ACCESS_DENIED) ? ILodestarFile_E_ACCESSDENIED : ILodestarFile_E_OPENFAILED;
  // The offset stays 0 until WriteTrailer puts in the real one. ReadOpenFile refuses offsets below
  // kHeaderSize, so a file abandoned halfway is not taken for a drawing.
  header_ = FileHeader::Plain(0);
  DWORD written = 0;
  if (!platform::WriteFile(handle_, header_.bytes.data(), kHeaderSize, &written, nullptr) ||
      written != kHeaderSize) {
    CloseHandleOnly();
    return E_FAIL;
  }
  position_ = kHeaderSize;
  return StartStream();
}

// The last step of both open paths: when reading, the class table must already be filled, because
// BindToOpenFile lets the stream remember look-ups.
HRESULT LodestarFile::StartStream() {
  ComPtr<ILodestarStream> stream;
  HRESULT hr = LodestarStream::Instantiate(nullptr, platform::IidOf<ILodestarStream>(), stream.PutVoid());
  if (SUCCEEDED(hr)) hr = stream->Init(this);
  if (FAILED(hr)) {
    // With the handle gone, a later Close only releases contents and tries no trailer.
    CloseHandleOnly();
    return hr;
  }
  // An uncounted pointer to the object that stream_ holds, kept to reach BindToOpenFile and
  // Detach, which are not part of the interface.
  streamImpl_ = static_cast<LodestarStream*>(stream.Get());
  streamImpl_->BindToOpenFile();
  stream_ = std::move(stream);
  return S_OK;
}

// In write mode bufferEnd_ is the number of bytes waiting in buffer_; bufferPos_ plays no part.
bool LodestarFile::FlushWrites() {
  if (bufferEnd_ == 0) return true;
  DWORD written = 0;
  bool ok = platform::WriteFile(handle_, buffer_.data(), static_cast<DWORD>(bufferEnd_), &written, nullptr) &&
            written == bufferEnd_;
  bufferEnd_ = 0;
  return ok;
}

// Appends the class table through the normal write path, then rewrites the header. The header
// comes last so that its offset only ever points to a table already handed to the system.
HRESULT LodestarFile::WriteTrailer() {
  if (position_ > 0xFFFFFFFFu) return E_FAIL;  // the format's offsets are 32 bits
  // position_ counts bytes still in the buffer too, so it is the table's offset, provided it is
  // taken before the table itself is written.
  std::uint32_t tableOffset = static_cast<std::uint32_t>(position_);
  // Two classes make 4 + 2 * 18 = 40 bytes.
  std::vector<std::uint8_t> table(4 + classIdsWritten_.size() * kClassEntrySize);
  StoreU32(table.data(), static_cast<std::uint32_t>(classIdsWritten_.size()));
  std::uint8_t* p = table.data() + 4;
  for (const auto& [shortId, id] : classIdsWritten_) {
    std::memcpy(p, &id, 16);
    std::memcpy(p + 16, &shortId, 2);
    p += kClassEntrySize;
  }
  ULONG written = 0;
  // The flush must come before the seek to 0, or the waiting bytes would land at the start of the
  // file.
  if (FAILED(RemoteWrite(table.data(), static_cast<ULONG>(table.size()), &written)) || !FlushWrites())
    return E_FAIL;
  header_.SetField(tableOffset);
  DWORD headerWritten = 0;
  if (!Seek(handle_, 0) ||
      !platform::WriteFile(handle_, header_.bytes.data(), kHeaderSize, &headerWritten, nullptr) ||
      headerWritten != kHeaderSize)
    return E_FAIL;
  return S_OK;
}

// May be called repeatedly: without an open handle it only releases what is left. When the trailer
// fails it returns early, keeping the handle, the stream and the objects.
HRESULT LodestarFile::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) {
    ReleaseContents();
    return S_OK;
  }
  if (mode_ == eWrite) {
    if (writeAbandoned_) {
      // Keeps what was produced so far, but the header's offset stays 0 and marks the file as
      // incomplete.
      FlushWrites();
    } else if (HRESULT hr = WriteTrailer(); FAILED(hr)) {
      return hr;  // the handle stays open
    }
  }
  CloseHandleOnly();
  ReleaseContents();
  return S_OK;
}

// Drops bytes still waiting in the buffer, so a writer must flush first. The object table, class
// tables and stream are left for ReleaseContents.
void LodestarFile::CloseHandleOnly() {
  if (handle_ != INVALID_HANDLE_VALUE) platform::CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  bufferPos_ = bufferEnd_ = 0;
  position_ = 0;
}

void LodestarFile::ReleaseContents() {
  // Others may still hold the stream after stream_ lets go of it, so its uncounted pointer back to
  // this file is cleared first.
  if (streamImpl_) streamImpl_->Detach();
  streamImpl_ = nullptr;
  stream_.Reset();
  // Objects may refer to each other; release them after the bookkeeping is empty.
  ObjectTable processed;
  // After the swap, a release that calls back into this file finds an empty table rather than one
  // being taken apart.
  processed.swap(processed_);
  savedIndex_.Clear();
  classIdsWritten_.clear();
  shortIdsWritten_.clear();
  classTableRead_.clear();
  // Each release reaches an object that is usually long out of the cache: fetch ahead.
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0, n = processed.size(); i < n; ++i) {
    if (i + kAhead < n) {
      if (const char* ahead = reinterpret_cast<const char*>(processed[i + kAhead].Get())) {
        // The 1 asks for the cache line for writing, since a release changes the object's
        // reference count.
        __builtin_prefetch(ahead, 1);
        __builtin_prefetch(ahead + 64, 1);
      }
    }
    processed[i].Reset();
  }
  processed.clear();
}

HRESULT LodestarFile::GetIOMode(EIOMode* outIOMode) {
  if (!outIOMode) return E_POINTER;
  *outIOMode = mode_;
  return S_OK;
}

HRESULT LodestarFile::GetFilename(LPWSTR* outFilename) {
  if (!outFilename) return E_POINTER;
  *outFilename = platform::TaskMemWideCopy(fileName_);
  return *outFilename ? S_OK : E_OUTOFMEMORY;
}

HRESULT LodestarFile::GetStream(ILodestarStream** outStream) { return stream_.CopyTo(outStream); }

// Numbers start at 1 in the order of the SetObjectLoaded calls: with three objects, 1 to 3 are
// valid and 1 gives processed_[0].
HRESULT LodestarFile::GetObjectLoaded(LONG inIndex, ILodestarSavableObject** outObject) {
  if (!outObject) return E_POINTER;
  *outObject = nullptr;
  if (inIndex < 1 || static_cast<std::size_t>(inIndex) > processed_.size()) return E_INVALIDARG;
  return processed_[inIndex - 1].CopyTo(outObject);
}

// A null object counts as not saved and is no error. outObjectIndex is needed only for a saved
// object and is otherwise left untouched; the number given starts at 1, as in GetObjectLoaded.
HRESULT LodestarFile::GetObjectSaved(ILodestarSavableObject* inObject, LONG* outObjectIndex, LONG* outIsSaved) {
  if (!outIsSaved) return E_POINTER;
  std::int32_t position = inObject ? savedIndex_.Find(inObject, SavedKey()) : -1;
  *outIsSaved = position >= 0;
  if (*outIsSaved) {
    if (!outObjectIndex) return E_POINTER;
    *outObjectIndex = position + 1;
  }
  return S_OK;
}

HRESULT LodestarFile::SetObjectLoaded(ILodestarSavableObject* inLoadedObject) {
  if (!inLoadedObject) return E_POINTER;
  // The position in this table is the object's number, so objects must be registered in the order
  // the file numbers them.
  processed_.emplace_back(inLoadedObject);
  return S_OK;
}

HRESULT LodestarFile::SetObjectSaved(ILodestarSavableObject* inSavedObject) {
  if (!inSavedObject) return E_POINTER;
  // Holding the object until ReleaseContents also keeps its address from being reused by another
  // object while savedIndex_ still lists it.
  processed_.emplace_back(inSavedObject);
  savedIndex_.Set(inSavedObject, static_cast<LONG>(processed_.size() - 1), SavedKey());
  return S_OK;
}

HRESULT LodestarFile::GetNumObjectsProcessed(LONG* outNumObjects) {
  if (!outNumObjects) return E_POINTER;
  *outNumObjects = static_cast<LONG>(processed_.size());
  return S_OK;
}

// The end of the file is no error: the call returns S_OK with a smaller count, which callers must
// compare with what they asked for. After a failed read the count stays 0, even if some bytes were
// already copied.
HRESULT LodestarFile::RemoteRead(BYTE* outBuffer, ULONG inNumToRead, ULONG* outNumRead) {
  if (!outBuffer || !outNumRead) return E_POINTER;
  *outNumRead = 0;
  if (handle_ == INVALID_HANDLE_VALUE || mode_ != eRead) return E_FAIL;
  ULONG done = 0;
  while (done < inNumToRead) {
    // A request for 100,000 bytes on an empty buffer takes 65,536, refills, and takes the
    // remaining 34,464.
    if (bufferPos_ == bufferEnd_) {
      if (buffer_.size() != kBufferSize) buffer_.resize(kBufferSize);
      DWORD got = 0;
      if (!platform::ReadFile(handle_, buffer_.data(), kBufferSize, &got, nullptr)) return E_FAIL;
      bufferPos_ = 0;
      bufferEnd_ = got;
      if (got == 0) break;  // end of file
    }
    std::size_t take = std::min<std::size_t>(inNumToRead - done, bufferEnd_ - bufferPos_);
    std::memcpy(outBuffer + done, buffer_.data() + bufferPos_, take);
    bufferPos_ += take;
    done += static_cast<ULONG>(take);
  }
  position_ += done;
  *outNumRead = done;
  return S_OK;
}

// S_OK means the bytes were accepted, not that they are on disk: a write error may surface only in
// a later call or in Close.
HRESULT LodestarFile::RemoteWrite(const BYTE* inBuffer, ULONG inNumToWrite, ULONG* outNumWritten) {
  if (!inBuffer || !outNumWritten) return E_POINTER;
  *outNumWritten = 0;
  if (handle_ == INVALID_HANDLE_VALUE || mode_ != eWrite) return E_FAIL;
  if (buffer_.size() != kBufferSize) buffer_.resize(kBufferSize);
  ULONG done = 0;
  while (done < inNumToWrite) {
    // Flushes only when more bytes are to come, so exactly 65,536 bytes stay in the buffer until
    // the next write or the trailer.
    if (bufferEnd_ == kBufferSize && !FlushWrites()) return E_FAIL;
    std::size_t take = std::min<std::size_t>(inNumToWrite - done, kBufferSize - bufferEnd_);
    std::memcpy(buffer_.data() + bufferEnd_, inBuffer + done, take);
    bufferEnd_ += take;
    done += static_cast<ULONG>(take);
  }
  position_ += done;
  *outNumWritten = done;
  return S_OK;
}

// The first request for a class assigns its short id and lists it for the trailer; later requests
// return the same one.
HRESULT LodestarFile::GetShortIdFromClsId(REFCLSID inClsId, SHORT* outShortId) {
  if (!outShortId) return E_POINTER;
  auto it = shortIdsWritten_.find(inClsId);
  if (it == shortIdsWritten_.end()) {
    SHORT id = static_cast<SHORT>(nextShortId_++);
    it = shortIdsWritten_.emplace(inClsId, id).first;
    classIdsWritten_.emplace_back(id, inClsId);
  }
  *outShortId = it->second;
  return S_OK;
}

HRESULT LodestarFile::GetClsIdFromShortId(SHORT inShortId, CLSID* outCLSID) {
  if (!outCLSID) return E_POINTER;
  auto it = classTableRead_.find(inShortId);
  // A short id absent from the file's table is reported as a failed record read, the code
  // ReadRecord uses too.
  if (it == classTableRead_.end()) return ILodestarSavableObject_E_READFAILED;
  *outCLSID = it->second;
  return S_OK;
}

// The file stays open afterwards, on success and when loading the object fails, until Close, the
// next Open or destruction.
HRESULT LodestarFile::OpenQuorvane(LPCWSTR inFilename, ILodestarSavableObject** outQuorvane) {
  if (!outQuorvane) return E_POINTER;
  *outQuorvane = nullptr;
  if (HRESULT hr = Open(inFilename, eRead); FAILED(hr)) return hr;
  HRESULT hr = stream_->LoadObject(outQuorvane);
  // Passed on unchanged, so that a caller can tell a drawing from a newer program from a damaged
  // one.
  if (hr == ILodestarSavableObject_E_NEWERVERSION) return hr;
  // A file whose document reference is null holds no drawing: that is a failure too.
  if (SUCCEEDED(hr) && !*outQuorvane) hr = E_FAIL;
  if (SUCCEEDED(hr)) return S_OK;
  // The result code is the same for every cause; the last error tells them apart.
  platform::SetLastError(hr == E_OUTOFMEMORY ? DWORD(ERROR_NOT_ENOUGH_MEMORY) : platform::kErrorFileCorrupt);
  return ILodestarFile_E_OPENFAILED;
}

// Success leaves the file open and without its class table; the caller must still call Close and
// check its result.
HRESULT LodestarFile::SaveQuorvane(LPCWSTR inFilename, ILodestarSavableObject* inQuorvane) {
  if (!inQuorvane) return E_POINTER;
  if (HRESULT hr = Open(inFilename, eWrite); FAILED(hr)) return hr;
  if (FAILED(stream_->SaveObject(inQuorvane))) {
    // Makes Close leave out the trailer, so the half-written stream never gets a valid table
    // offset.
    writeAbandoned_ = true;
    return ILodestarFile_E_SAVEFAILED;
  }
  return S_OK;
}

}  // namespace format
