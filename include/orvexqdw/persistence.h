// Interfaces of the persistence framework: savable objects, the object stream, the file,
// and the compressed container.
#pragma once

#include "orvexqdw/classes.h"
#include "orvexqdw/types.h"

// Declares how objects are written to a file and read back. A savable object reports its class id
// and version and transfers its own data through the stream, which in turn works on a file that
// keeps track of the objects loaded and saved. Documents appear here only as savable objects, so
// this layer does not depend on the drawing model. A stream has to be given its file through Init
// before it can transfer anything.
struct ILodestarStream;
struct ILodestarFile;

struct ILodestarSavableObject : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCLSID(CLSID* outCLSID) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClassVersion(SHORT* outClassVersion) = 0;
  // The version passed in describes the stored data, which may be older than what GetClassVersion
  // reports, so the layout is chosen by the argument. The stream has no seek, so Read must consume
  // the fields in the order in which Write produced them.
  virtual HRESULT STDMETHODCALLTYPE Read(ILodestarStream* inStream, SHORT inVersion) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(ILodestarStream* inStream) = 0;
};
QDW_INTERFACE(ILodestarSavableObject, IUnknown, "{2910BD4E-6F3E-41FA-82D4-A70BCAF15D03}");

struct ILodestarStream : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Init(ILodestarFile* inFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFile(ILodestarFile** outFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE LoadObject(ILodestarSavableObject** outObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveObject(ILodestarSavableObject* inObject) = 0;
  // The count is returned separately because it can differ from the request. Check it as well as
  // the HRESULT before using the buffer.
  virtual HRESULT STDMETHODCALLTYPE RemoteRead(BYTE* outBuffer, ULONG inNumToRead, ULONG* outNumRead) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoteWrite(const BYTE* inBuffer, ULONG inNumToWrite,
                                                ULONG* outNumWritten) = 0;
};
QDW_INTERFACE(ILodestarStream, IUnknown, "{FA67C3FC-DBD3-43B4-A8F7-A535A76E04D7}");

struct ILodestarFile : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Open(LPCWSTR inFilename, EIOMode inMode) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIOMode(EIOMode* outIOMode) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFilename(LPWSTR* outFilename) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStream(ILodestarStream** outStream) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetObjectLoaded(LONG inIndex, ILodestarSavableObject** outObject) = 0;
  // Returns a flag beside the index, so test outIsSaved before relying on the index. An object
  // that several others share can then be stored once and referred to afterwards.
  virtual HRESULT STDMETHODCALLTYPE GetObjectSaved(ILodestarSavableObject* inObject, LONG* outObjectIndex,
                                                   LONG* outIsSaved) = 0;
  // No index is passed, so the number of an object follows from the file's own state. The order of
  // registration when loading therefore has to match the order when saving.
  virtual HRESULT STDMETHODCALLTYPE SetObjectLoaded(ILodestarSavableObject* inLoadedObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetObjectSaved(ILodestarSavableObject* inSavedObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNumObjectsProcessed(LONG* outNumObjects) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoteRead(BYTE* outBuffer, ULONG inNumToRead, ULONG* outNumRead) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoteWrite(const BYTE* inBuffer, ULONG inNumToWrite,
                                                ULONG* outNumWritten) = 0;
  // Maps a 128-bit class id to a 16-bit number, and the next method maps it back. The two must
  // agree, or stored objects would be created as the wrong class.
  virtual HRESULT STDMETHODCALLTYPE GetShortIdFromClsId(REFCLSID inClsId, SHORT* outShortId) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClsIdFromShortId(SHORT inShortId, CLSID* outCLSID) = 0;
  // The result is a savable object; query it for the document interface before working with
  // sheets.
  virtual HRESULT STDMETHODCALLTYPE OpenQuorvane(LPCWSTR inFilename, ILodestarSavableObject** outQuorvane) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveQuorvane(LPCWSTR inFilename, ILodestarSavableObject* inQuorvane) = 0;
};
QDW_INTERFACE(ILodestarFile, IUnknown, "{423D3CCA-62CF-4707-96E6-15A1C220680A}");

struct IQDWCompression : IUnknown {
  // The source path comes first and the target second, here and in UncompressQDW. Both are plain
  // strings, so the compiler does not notice a swap.
  virtual HRESULT STDMETHODCALLTYPE CompressQDW(LPCWSTR inUncompQDWFile, LPCWSTR inCompQDWFile,
                                                LONG inDeleteUncompQDWFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE UncompressQDW(LPCWSTR inCompQDWFile, LPCWSTR inUncompQDWFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE MakeQDWEXE(LPCWSTR inQDWFile, LPCWSTR inQDWEXEFile, LPCWSTR inInstallDir,
                                               ECompressedLang inLanguage) = 0;
};
QDW_INTERFACE(IQDWCompression, IUnknown, "{6095D576-05E8-4F15-96BB-04872EAD915A}");
