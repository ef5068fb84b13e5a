// A failed load in words: every code a load gives, with and without the system's reason.
#include "format/results.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "orvexqdw/persistence.h"
#include "platform/system.h"

namespace format {
namespace {

// Runs DescribeLoadResult over a table of result codes and system reasons and compares each whole
// sentence, including the code's name in brackets. The same code appears with several reasons,
// because OPENFAILED and E_FAIL each cover causes that only the reason tells apart.
TEST(LoadResults, EachCodeHasItsSentenceAndName) {
  // Taken from the C library, since its wording differs between systems; a literal text would tie
  // the test to one of them.
  const std::string noSuchFile = std::strerror(ENOENT);
  // A reason of 0 means the system gave none, and the sentence then has no cause after a colon.
  // The last rows cover the fallbacks: a code with a name but no sentence of its own is just
  // "failed" with that name, and an unnamed one shows its hexadecimal value, as in 0x80041234.
  struct Case {
    HRESULT hr;
    DWORD reason;
    std::string expected;
  } cases[] = {
      {ILodestarFile_E_OPENFAILED, ERROR_FILE_NOT_FOUND, "cannot open: " + noSuchFile + " (ILodestarFile_E_OPENFAILED)"},
      {ILodestarFile_E_OPENFAILED, platform::kErrorBadFileType,
       "cannot open: Not a regular file (ILodestarFile_E_OPENFAILED)"},
      {ILodestarFile_E_OPENFAILED, platform::kErrorFileCorrupt,
       "damaged drawing: its objects cannot be read (ILodestarFile_E_OPENFAILED)"},
      {ILodestarFile_E_OPENFAILED, 0, "cannot open (ILodestarFile_E_OPENFAILED)"},
      {ILodestarFile_E_INVALIDQDW, 0, "not a drawing file (ILodestarFile_E_INVALIDQDW)"},
      {ILodestarSavableObject_E_NEWERVERSION, 0,
       "made by a newer version: its document record is newer than this reader "
       "(ILodestarSavableObject_E_NEWERVERSION)"},
      {ILodestarFile_E_ACCESSDENIED, 0, "cannot write: access denied (ILodestarFile_E_ACCESSDENIED)"},
      {ILodestarFile_E_SAVEFAILED, platform::kErrorDiskFull,
       "cannot save: " + std::string(std::strerror(ENOSPC)) + " (ILodestarFile_E_SAVEFAILED)"},
      {E_FAIL, platform::kErrorFileCorrupt, "damaged drawing: its class table does not fit in the file (E_FAIL)"},
      {E_FAIL, platform::kErrorInvalidData, "unreadable compressed drawing: it cannot be expanded (E_FAIL)"},
      {E_FAIL, platform::kErrorFileTooLarge,
       "compressed drawing too large: it expands to more than the MaxExpandedSize limit allows (E_FAIL)"},
      {E_FAIL, ERROR_FILE_NOT_FOUND, "failed: " + noSuchFile + " (E_FAIL)"},
      {kSceneLimitExceeded, 0,
       "too much to draw: it takes more elements than the MaxSceneElements limit allows "
       "(HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_QUOTA))"},
      {E_POINTER, 0, "damaged drawing: an object it needs is missing (E_POINTER)"},
      {E_OUTOFMEMORY, 0, "out of memory (E_OUTOFMEMORY)"},
      {REGDB_E_CLASSNOTREG, 0, "failed (REGDB_E_CLASSNOTREG)"},
      {MakeHResult(0x80041234u), 0, "failed (0x80041234)"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeLoadResult(c.hr, c.reason), c.expected);
}

}  // namespace
}  // namespace format
