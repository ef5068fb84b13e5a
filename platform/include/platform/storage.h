// Streams and storages: the interfaces through which a container hands an embedded object
// its part of a compound file. Declared here (in their slot order) so that they can be
// marshaled between processes; the compound file itself is the embedding server's.
#pragma once

#include "platform/unknown.h"

using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;

// One 64-bit value seen whole or as two 32-bit halves. LowPart comes first to match little-endian
// memory, so 0x100000002 reads as LowPart 2 and HighPart 1. HighPart is signed because it carries
// the sign: -1 is LowPart 0xFFFFFFFF with HighPart -1.
union LARGE_INTEGER {
  __extension__ struct {
    DWORD LowPart;
    LONG HighPart;
  };
  LONGLONG QuadPart;
};
// The unsigned counterpart, for sizes and absolute positions; Seek takes a signed distance but
// reports the new position in this form.
union ULARGE_INTEGER {
  __extension__ struct {
    DWORD LowPart;
    DWORD HighPart;
  };
  ULONGLONG QuadPart;
};
// Two separate 32-bit halves, so it needs only 4-byte alignment. Combine them by shifting the high
// half left by 32 rather than reading the struct through a 64-bit pointer.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// Filled in by Stat of both streams and storages. The layout is part of the interface contract, so
// fields must not be reordered or resized.
struct STATSTG {
  WCHAR* pwcsName;  // task memory, freed by the caller; null with STATFLAG_NONAME
  // One of the STGTY_ values, telling a storage from a stream.
  DWORD type;
  ULARGE_INTEGER cbSize;
  // The times stand here as modified, created, accessed, while SetElementTimes takes created,
  // accessed, modified.
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

using SNB = WCHAR**;
// Declared by name only, which is enough for the pointer that EnumElements gives back.
struct IEnumSTATSTG;

// The access modes are values, not independent bits: STGM_READ is 0 and cannot be tested with &,
// and STGM_READ | STGM_WRITE is 1, not STGM_READWRITE. The sharing and creation flags are or-ed on
// top, e.g. 0x2 | 0x10 | 0x1000 = 0x1012.
inline constexpr DWORD STGM_READ = 0x0;
inline constexpr DWORD STGM_WRITE = 0x1;
inline constexpr DWORD STGM_READWRITE = 0x2;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x10;
inline constexpr DWORD STGM_CREATE = 0x1000;
// Changes stay pending until Commit; Revert drops them.
inline constexpr DWORD STGM_TRANSACTED = 0x10000;
inline constexpr DWORD STGTY_STORAGE = 1;
inline constexpr DWORD STGTY_STREAM = 2;
inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;
inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

// These carry the storage facility (0x8003), so STG_E_FILENOTFOUND differs from the HRESULT
// 0x80070002 made from the Win32 code 2, and a comparison must use the right family.
inline constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHResult(0x80030001u);
inline constexpr HRESULT STG_E_FILENOTFOUND = MakeHResult(0x80030002u);
inline constexpr HRESULT STG_E_ACCESSDENIED = MakeHResult(0x80030005u);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = MakeHResult(0x80030008u);
inline constexpr HRESULT STG_E_INVALIDPOINTER = MakeHResult(0x80030009u);
inline constexpr HRESULT STG_E_READFAULT = MakeHResult(0x8003001Eu);
inline constexpr HRESULT STG_E_WRITEFAULT = MakeHResult(0x8003001Du);
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = MakeHResult(0x80030050u);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = MakeHResult(0x80030057u);
inline constexpr HRESULT STG_E_MEDIUMFULL = MakeHResult(0x80030070u);

struct ISequentialStream : IUnknown {
  // Near the end of the data fewer bytes than asked for may arrive, so callers go by *read, not by
  // success alone.
  virtual HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* written) = 0;
};
QDW_INTERFACE(ISequentialStream, IUnknown, "{0C733A30-2A1C-11CE-ADE5-00AA0044773D}");

struct IStream : ISequentialStream {
  // A move of 0 from STREAM_SEEK_CUR leaves the position alone and reports it.
  virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                         ULARGE_INTEGER* position) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) = 0;
  // Copies from this stream's current position to the target's current position, not from the
  // start of either.
  virtual HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER size,
                                           ULARGE_INTEGER* read, ULARGE_INTEGER* written) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
  virtual HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size,
                                               DWORD type) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size,
                                                 DWORD type) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) = 0;
  // The clone shares the bytes but has its own seek position.
  virtual HRESULT STDMETHODCALLTYPE Clone(IStream** clone) = 0;
};
QDW_INTERFACE(IStream, ISequentialStream, "{0000000C-0000-0000-C000-000000000046}");

struct IStorage : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateStream(const WCHAR* name, DWORD mode, DWORD reserved1,
                                                 DWORD reserved2, IStream** stream) = 0;
  // The reserved pointer comes before mode here, unlike in CreateStream.
  virtual HRESULT STDMETHODCALLTYPE OpenStream(const WCHAR* name, void* reserved1, DWORD mode,
                                               DWORD reserved2, IStream** stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateStorage(const WCHAR* name, DWORD mode, DWORD reserved1,
                                                  DWORD reserved2, IStorage** storage) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenStorage(const WCHAR* name, IStorage* priority, DWORD mode,
                                                SNB exclude, DWORD reserved,
                                                IStorage** storage) = 0;
  // The interface ids come with a count; the names have none because an SNB ends with a null
  // pointer.
  virtual HRESULT STDMETHODCALLTYPE CopyTo(DWORD excludeCount, const IID* exclude, SNB excludeNames,
                                           IStorage* target) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveElementTo(const WCHAR* name, IStorage* target,
                                                  const WCHAR* newName, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3,
                                                 IEnumSTATSTG** elements) = 0;
  virtual HRESULT STDMETHODCALLTYPE DestroyElement(const WCHAR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE RenameElement(const WCHAR* oldName, const WCHAR* newName) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetElementTimes(const WCHAR* name, const FILETIME* created,
                                                    const FILETIME* accessed,
                                                    const FILETIME* modified) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetClass(REFCLSID clsid) = 0;
  // Only bits set in mask change: state 0x5 with bits 0x2 and mask 0x3 becomes 0x6.
  virtual HRESULT STDMETHODCALLTYPE SetStateBits(DWORD bits, DWORD mask) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) = 0;
};
QDW_INTERFACE(IStorage, IUnknown, "{0000000B-0000-0000-C000-000000000046}");
