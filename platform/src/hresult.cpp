/*
 * Maps an HRESULT to the name of its constant for a fixed set of codes; a code outside the set
 * gives null, so callers must be ready for that before they print the result.
 */
#include "platform/wintypes.h"

namespace platform {

const char* HResultName(HRESULT hr) {
  // HRESULT is signed and failure codes are negative; the cast lets them match the unsigned
  // labels, as E_FAIL does with 0x80004005.
  switch (static_cast<std::uint32_t>(hr)) {
    case 0x00000000u: return "S_OK";
    case 0x00000001u: return "S_FALSE";
    case 0x80004001u: return "E_NOTIMPL";
    case 0x80004002u: return "E_NOINTERFACE";
    case 0x80004003u: return "E_POINTER";
    case 0x80004004u: return "E_ABORT";
    case 0x80004005u: return "E_FAIL";
    case 0x8000FFFFu: return "E_UNEXPECTED";
    case 0x80070005u: return "E_ACCESSDENIED";
    case 0x80070006u: return "E_HANDLE";
    case 0x8007000Eu: return "E_OUTOFMEMORY";
    case 0x80070057u: return "E_INVALIDARG";
    case 0x80040110u: return "CLASS_E_NOAGGREGATION";
    case 0x80040111u: return "CLASS_E_CLASSNOTAVAILABLE";
    case 0x80040154u: return "REGDB_E_CLASSNOTREG";
    case 0x80040150u: return "REGDB_E_READREGDB";
    case 0x80040151u: return "REGDB_E_WRITEREGDB";
    case 0x800401F3u: return "CO_E_CLASSSTRING";
    case 0x800401F8u: return "CO_E_DLLNOTFOUND";
    case 0x800401F9u: return "CO_E_ERRORINDLL";
    case 0x8002801Cu: return "TYPE_E_REGISTRYACCESS";
    case 0x80029C4Au: return "TYPE_E_CANTLOADLIBRARY";
    default: return nullptr;
  }
}

}  // namespace platform
