/* A plain C client of the module: it loads the module file, asks DllGetClassObject for the
   file class, creates an object and calls it through raw vtable slots. Passing proves that
   the interfaces have the COM layout in their declared slot order. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int32_t HRESULT;
typedef struct { uint32_t d1; uint16_t d2, d3; uint8_t d4[8]; } Guid;
/* The part of a COM object that a C caller needs: its first word points to the table of methods.
   Each call below casts a slot to its signature and passes the object itself as the first
   argument, which C++ would pass as this. */
typedef struct { void** vtbl; } Object;

static const Guid kLodestarFile = {0x168E5E85, 0x1F89, 0x4CC6, {0xA5, 0x5D, 0x12, 0xFA, 0x8F, 0x30, 0x64, 0x1A}};
static const Guid kClassFactory = {0x00000001, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const Guid kLodestarFileIid = {0x423D3CCA, 0x62CF, 0x4707, {0x96, 0xE6, 0x15, 0xA1, 0xC2, 0x20, 0x68, 0x0A}};
static const Guid kCompression = {0xB92D8C07, 0x89B8, 0x4854, {0xBB, 0x27, 0x78, 0x5C, 0xD7, 0xBF, 0x8D, 0x63}};
static const Guid kCompressionIid = {0x6095D576, 0x05E8, 0x4F15, {0x96, 0xBB, 0x04, 0x87, 0x2E, 0xAD, 0x91, 0x5A}};

static int passed, failed;
/* Counts a result and goes on, so one failed check does not hide the later ones; only failures are
   named, on stderr. */
static void Check(int ok, const char* what) {
  if (ok) ++passed; else { ++failed; fprintf(stderr, "FAILED: %s\n", what); }
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* module = dlopen(argv[1], RTLD_NOW);
  if (!module) { fprintf(stderr, "%s\n", dlerror()); return 1; }
  HRESULT (*getClassObject)(const Guid*, const Guid*, void**) =
      (HRESULT (*)(const Guid*, const Guid*, void**))dlsym(module, "DllGetClassObject");
  HRESULT (*canUnloadNow)(void) = (HRESULT (*)(void))dlsym(module, "DllCanUnloadNow");
  Check(getClassObject && canUnloadNow, "entry points exported");
  /* Without both entry points the calls below would go through a null pointer, so the run ends
     here. */
  if (!getClassObject || !canUnloadNow) return 1;

  Object* factory = NULL;
  Check(getClassObject(&kLodestarFile, &kClassFactory, (void**)&factory) == 0, "DllGetClassObject");
  /* IClassFactory: QueryInterface 0, AddRef 1, Release 2, CreateInstance 3, LockServer 4 */
  Object* file = NULL;
  HRESULT hr = ((HRESULT (*)(Object*, void*, const Guid*, void**))factory->vtbl[3])(factory, NULL, &kLodestarFileIid,
                                                                                     (void**)&file);
  Check(hr == 0 && file, "CreateInstance");
  /* 1 is S_FALSE, the COM answer for not ready to unload; 0 is S_OK. */
  Check(canUnloadNow() == 1, "a live object keeps the module loaded");
  /* ILodestarFile after IUnknown: Open 3, Close 4, GetIOMode 5, ..., GetNumObjectsProcessed 12 */
  const uint16_t missing[] = {'/', 'n', 'o', '/', 's', 'u', 'c', 'h', '.', 'q', 'D', 'w', 0};
  /* The path is an array of 16-bit units because a wide literal has 32-bit characters on this
     platform. */
  hr = ((HRESULT (*)(Object*, const uint16_t*, int32_t))file->vtbl[3])(file, missing, 2);
  Check((uint32_t)hr == 0x80040200u, "Open of a missing file gives ILodestarFile_E_OPENFAILED");
  hr = ((HRESULT (*)(Object*, const uint16_t*, int32_t))file->vtbl[3])(file, missing, 7);
  Check((uint32_t)hr == 0x80040202u, "Open with a bad mode gives ILodestarFile_E_INVALIDIOMODE");
  /* The mode of the refused Open is expected back: 7, not the 2 of the first call. Starting from 0
     shows that the call wrote the value. */
  int32_t mode = 0;
  hr = ((HRESULT (*)(Object*, int32_t*))file->vtbl[5])(file, &mode);
  Check(hr == 0 && mode == 7, "GetIOMode");
  /* A start value of -1 makes the check fail if the method reports success without writing its
     result. */
  int32_t count = -1;
  hr = ((HRESULT (*)(Object*, int32_t*))file->vtbl[12])(file, &count);
  Check(hr == 0 && count == 0, "GetNumObjectsProcessed");
  Check(((HRESULT (*)(Object*))file->vtbl[4])(file) == 0, "Close");
  ((uint32_t (*)(Object*))file->vtbl[2])(file);
  /* The factory has not been released here, so the check also expects that a held factory alone
     does not keep the module loaded. */
  Check(canUnloadNow() == 0, "unloadable after the last release");

  /* IQDWCompression: CompressQDW 3, UncompressQDW 4, MakeQDWEXE 5 */
  Object* codec = NULL;
  getClassObject(&kCompression, &kClassFactory, (void**)&factory);
  ((HRESULT (*)(Object*, void*, const Guid*, void**))factory->vtbl[3])(factory, NULL, &kCompressionIid, (void**)&codec);
  Check(codec != NULL, "compression object");
  if (codec) {
    /* One path serves for both arguments, as the two calls are expected to fail anyway. */
    hr = ((HRESULT (*)(Object*, const uint16_t*, const uint16_t*, int32_t))codec->vtbl[3])(codec, missing, missing, 1);
    Check((uint32_t)hr == 0x80004001u, "CompressQDW is E_NOTIMPL");
    hr = ((HRESULT (*)(Object*, const uint16_t*, const uint16_t*))codec->vtbl[4])(codec, missing, missing);
    Check((uint32_t)hr == 0x80004005u, "UncompressQDW of a missing file is E_FAIL");
    ((uint32_t (*)(Object*))codec->vtbl[2])(codec);
  }
  printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
