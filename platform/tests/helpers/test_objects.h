// The test local server's class, shared by the server program and the tests that drive it.
#pragma once

#include "platform/guid.h"

QDW_CLSID(QdwTestServer, "{5E1A7C3B-9D42-4F0B-A6E8-1C2D3E4F5A6B}");
inline constexpr char16_t kQdwTestServerProgId[] = u"QdwTest.LocalServer";

// DISPIDs of the test object.
enum TestDispid : int {
  kEcho = 1,       // (BSTR text, VARIANT value) -> BSTR "text|value as text|vt"
  kProcessId = 2,  // get -> I4
  kSaveTo = 3,     // (IUnknown storage, BSTR content) -> I4 size of the stream written
  kChild = 4,      // get -> IDispatch, another object of this process
  kCallBack = 5,   // (IDispatch sink, BSTR text) -> BSTR: the sink's method 1 with text, then "!"
  kCrash = 6,      // ends the server process with status 3 during the call
  kSleep = 7,      // (I4 ms): blocks without serving anything
  kSame = 8,       // (IDispatch) -> BOOL: is it this very object
  kTwice = 9,      // (BYREF I4, BYREF BSTR): doubles the number, appends "+" to the text
  kFail = 10,      // raises "Server says no." with E_ACCESSDENIED
  kName = 11,      // BSTR property, get and put
};
