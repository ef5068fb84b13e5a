/*
 * Turns a result code into its symbolic name or into a sentence for the user. There are two tables
 * because one code can mean different things: 0x80040201 is a denied access for a file but a
 * failed write for a record. Names are looked up by code alone, sentences by code and system error
 * together. DescribeLoadResult joins the sentence, the system's reason where it adds something,
 * and the name.
 */
#include "format/results.h"

#include <cstdint>
#include <cstdio>

#include "platform/error_text.h"
#include "platform/system.h"

namespace format {
namespace {

struct Row {
  std::uint32_t code;
  DWORD systemError;  // 0: any; the row's sentence then takes the system's reason, if any
  const char* name;
  const char* sentence;
};

// First match wins: rows for a code with a particular system error come before its general row.
constexpr Row kRows[] = {
    {0x80040200u, platform::kErrorFileCorrupt, "ILodestarFile_E_OPENFAILED", "damaged drawing: its objects cannot be read"},
    {0x80040200u, 0, "ILodestarFile_E_OPENFAILED", "cannot open"},
    {0x80040201u, 0, "ILodestarFile_E_ACCESSDENIED", "cannot write: access denied"},
    {0x80040202u, 0, "ILodestarSavableObject_E_NEWERVERSION",
     "made by a newer version: its document record is newer than this reader"},
    {0x80040203u, 0, "ILodestarFile_E_INVALIDQDW", "not a drawing file"},
    {0x80040204u, 0, "ILodestarFile_E_SAVEFAILED", "cannot save"},
    {0x80004005u, platform::kErrorFileCorrupt, "E_FAIL", "damaged drawing: its class table does not fit in the file"},
    {0x80004005u, platform::kErrorInvalidData, "E_FAIL", "unreadable compressed drawing: it cannot be expanded"},
    {0x80004005u, platform::kErrorFileTooLarge, "E_FAIL",
     "compressed drawing too large: it expands to more than the MaxExpandedSize limit allows"},
    {0x80004005u, 0, "E_FAIL", "failed"},
    {static_cast<std::uint32_t>(kSceneLimitExceeded), 0, "HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_QUOTA)",
     "too much to draw: it takes more elements than the MaxSceneElements limit allows"},
    {0x80004003u, 0, "E_POINTER", "damaged drawing: an object it needs is missing"},
    {0x8007000Eu, 0, "E_OUTOFMEMORY", "out of memory"},
};

// What a class record's Read and Write give besides the generic codes.
constexpr Row kRecordRows[] = {
    {0x80040200u, 0, "ILodestarSavableObject_E_READFAILED", ""},
    {0x80040201u, 0, "ILodestarSavableObject_E_WRITEFAILED", ""},
    {0x80040202u, 0, "ILodestarSavableObject_E_NEWERVERSION", ""},
};

// The module's name for hr from rows, else the generic name, else hex.
template <std::size_t N>
std::string NameFrom(const Row (&rows)[N], HRESULT hr) {
  // The system error can be ignored here because rows of one table that share a code also share
  // the name.
  for (const Row& row : rows)
    if (row.code == static_cast<std::uint32_t>(hr)) return row.name;
  if (const char* name = platform::HResultName(hr)) return name;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(hr));
  return hex;
}

// E_FAIL with kErrorInvalidData finds the row for unreadable compressed drawings; E_FAIL with an
// error that has no row of its own falls through to "failed". Null means that no row has the code.
const Row* Find(HRESULT hr, DWORD systemError) {
  for (const Row& row : kRows)
    if (row.code == static_cast<std::uint32_t>(hr) && (row.systemError == 0 || row.systemError == systemError))
      return &row;
  return nullptr;
}

}  // namespace

std::string LoadResultName(HRESULT hr) {
  return NameFrom(kRows, hr);
}

std::string RecordResultName(HRESULT hr) {
  return NameFrom(kRecordRows, hr);
}

std::string DescribeLoadResult(HRESULT hr, DWORD systemError) {
  const Row* row = Find(hr, systemError);
  std::string text = row ? row->sentence : SUCCEEDED(hr) ? "not loaded" : "failed";
  // A row chosen by its system error already explains it, so the system's text is added only to
  // general rows and to codes without a row.
  if (systemError != 0 && (!row || row->systemError == 0)) text += ": " + platform::SystemMessage(systemError);
  return text + " (" + LoadResultName(hr) + ")";
}

}  // namespace format
