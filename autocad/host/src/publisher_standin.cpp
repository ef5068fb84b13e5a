// A stand-in for the viewer's publisher: a local server of the class that the ProgID
// "OrvexViewer.QDrwViewer.7" names. Started by the COM runtime with "-Embedding"; "-RegServer"
// and "-UnregServer" write and remove its registration (both ProgIDs and LocalServer32).
//
// It records what it is asked, line by line, into the file named by the string value "Record"
// of HKEY_CURRENT_USER\Software\Quorvanes\PublisherStandIn, and behaves as that key's "Mode"
// says: "" publishes; "refuse" fails the object's creation with E_ACCESSDENIED; "fail-get"
// fails the creation interface's method with E_FAIL; "null" makes it hand out nothing; and
// "no-interface" hands out an object without the publishing interface. "PublishResult" (a
// number) is what publishing returns.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "autocad/publisher.h"
#include "platform/com_object.h"
#include "platform/dispatch.h"
#include "platform/local_server.h"
#include "platform/messages.h"
#include "platform/modules.h"
#include "platform/registry.h"

namespace {

QDW_CLSID(PublisherStandIn, "{6C1D9A57-3E2B-4F0C-9D1A-7B5E2C8F4A31}");
constexpr char kBehaviourKey[] = "Software\\Quorvanes\\PublisherStandIn";

// The key is opened anew on each call, so a changed "Mode" or "Record" counts from the next call
// on, with no restart. The size passed is one byte less than the zeroed buffer, so a value stored
// without its terminator still ends in a zero. A missing key or value, another type, or more than
// 4095 bytes gives an empty string, which callers cannot tell from a value set to "".
std::string ReadString(const char* name) {
  HKEY key = nullptr;
  if (platform::RegOpenKeyExA(HKEY_CURRENT_USER, kBehaviourKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  char buffer[4096] = {};
  DWORD type = 0, size = sizeof buffer - 1;
  const LONG rc = platform::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  platform::RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_SZ ? std::string(buffer) : std::string();
}

// The number is taken bit for bit as an HRESULT: a DWORD of 0x80004005 comes back as E_FAIL. A
// missing key or value, or one of another type, means S_OK.
HRESULT ReadResult() {
  HKEY key = nullptr;
  if (platform::RegOpenKeyExA(HKEY_CURRENT_USER, kBehaviourKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return S_OK;
  DWORD type = 0, value = 0, size = sizeof value;
  const LONG rc = platform::RegQueryValueExA(key, "PublishResult", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  platform::RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_DWORD ? static_cast<HRESULT>(value) : S_OK;
}

// The file is opened for appending and closed again for each line, so a line has left the stream
// before the call returns and another process can read it while this one runs. Lines of earlier
// runs stay in the file.
void Record(const std::string& line) {
  const std::string path = ReadString("Record");
  if (path.empty()) return;
  std::ofstream out(path, std::ios::app);
  out << line << '\n';
}

// Objects hold the server process while they live.
struct ServerObject {
  // Counts up here and down in the destructor, in pairs. As a base of Viewer, Plain and Publisher
  // it keeps the count above zero while a client holds a publisher whose Viewer is already
  // released.
  ServerObject() { platform::CoAddRefServerProcess(); }
  ~ServerObject() { platform::CoReleaseServerProcess(); }
};

// Names no interface of its own, where Publisher names IQDrwPublisher, so it can be created and
// held but a query for publishing finds nothing.
class Plain final : public platform::ComObject<Plain, platform::DispatchImpl<Plain>>, ServerObject {
 public:
  static std::span<const platform::DispatchMember<Plain>> DispatchMembers() { return {}; }
};

class Publisher final : public platform::ComObject<Publisher, platform::DispatchImpl<Publisher, IQDrwPublisher>>,
                        ServerObject {
 public:
  static std::span<const platform::DispatchMember<Publisher>> DispatchMembers() { return {}; }
  // The three reserved methods must stay ahead of Publish and in this order, since callers reach
  // Publish by its position in the interface.
  HRESULT STDMETHODCALLTYPE Reserved1() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
  // Writes three lines, "publish", "drawing" and "folder", in that order, and only then reads the
  // result, so a call told to fail leaves the same record as one that succeeds.
  HRESULT STDMETHODCALLTYPE Publish(BSTR drawingPath, BSTR outputName, BSTR reserved1, BSTR reserved2, LONG option1,
                                    LONG option2) override {
    const std::string drawing = platform::Utf8FromBstr(drawingPath);
    // Fields are parted by tabs, and the brackets make an empty reserved argument visible: two
    // empty ones with options 0 and 1 end the line with "[]", "[]", "0", "1".
    Record("publish\t" + drawing + "\t" + platform::Utf8FromBstr(outputName) + "\t[" +
           platform::Utf8FromBstr(reserved1) + "]\t[" + platform::Utf8FromBstr(reserved2) + "]\t" +
           std::to_string(option1) + "\t" + std::to_string(option2));
    // What was there when publishing: the drawing copy's contents and the files beside it.
    std::ifstream in(drawing, std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration. A drawing that
    // cannot be opened leaves the contents empty, and the line is still written.
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Record("drawing\t" + contents);
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty range instead of an
    // exception, and so an empty listing.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(drawing).parent_path(), error))
      names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting makes the line repeatable. Files b.txt and a.dwg are
    // recorded as "a.dwg|b.txt".
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& name : names) listing += (listing.empty() ? "" : "|") + name;
    Record("folder\t" + listing);
    return ReadResult();
  }
};

class Viewer final : public platform::ComObject<Viewer, platform::DispatchImpl<Viewer, IQDrwViewer>>,
                     ServerObject {
 public:
  static std::span<const platform::DispatchMember<Viewer>> DispatchMembers() { return {}; }
  // The mode is tested before anything is recorded, so a refused creation leaves no "created"
  // line.
  HRESULT FinalConstruct() {
    if (ReadString("Mode") == "refuse") return E_ACCESSDENIED;
    Record("created");
    return S_OK;
  }
  ~Viewer() {
    // Mirrors the test in FinalConstruct, so an object that wrote no "created" writes no
    // "released". The mode is read again here, so the two lines pair up as long as it stays the
    // same over the object's life.
    if (ReadString("Mode") != "refuse") Record("released");
  }
  HRESULT STDMETHODCALLTYPE GetPublisher(IUnknown** publisher) override {
    if (!publisher) return E_POINTER;
    *publisher = nullptr;
    // The caller's pointer is already null by now, so no mode leaves it with an old value. "null"
    // returns success all the same: a caller has to test the pointer as well as the result.
    const std::string mode = ReadString("Mode");
    if (mode == "fail-get") return E_FAIL;
    if (mode == "null") return S_OK;
    // Both kinds of object are handed out as IUnknown, so the difference shows when the caller
    // queries for IQDrwPublisher.
    if (mode == "no-interface") return Plain::Create<IUnknown>(publisher);
    return Publisher::Create<IUnknown>(publisher);
  }
};

LONG SetDefault(const std::string& key, const std::string& value) {
  HKEY opened = nullptr;
  LONG rc = platform::RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // The null name selects the key's default value, and the size counts the terminating zero, as
  // REG_SZ data requires.
  rc = platform::RegSetValueExA(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                      static_cast<DWORD>(value.size() + 1));
  platform::RegCloseKey(opened);
  return rc;
}

int Register(bool doRegister) {
  const std::string clsid = platform::FormatGuid(CLSID_PublisherStandIn);
  // Results of the deletions are ignored, so removing a registration that is absent or partial
  // also ends with 0.
  if (!doRegister) {
    for (const char* key : {"OrvexViewer.QDrwViewer.7", "OrvexViewer.QDrwViewer"})
      platform::RegDeleteTreeW(HKEY_CLASSES_ROOT, platform::Widen(key).c_str());
    platform::RegDeleteTreeW(HKEY_CLASSES_ROOT, platform::Widen("CLSID\\" + clsid).c_str());
    return 0;
  }
  char program[4096];
  if (!platform::GetModuleFileNameA(nullptr, program, sizeof program)) return 1;
  // The single bars do not short-circuit: all three writes are tried even after one fails. The
  // result is zero only if each is zero (0 | 5 | 0 is 5); two failures can mix their codes, so it
  // is compared with success and nothing more.
  const LONG rc = SetDefault("OrvexViewer.QDrwViewer.7\\CLSID", clsid) | SetDefault("OrvexViewer.QDrwViewer\\CLSID", clsid) |
                  SetDefault("CLSID\\" + clsid + "\\LocalServer32", program);
  return rc == ERROR_SUCCESS ? 0 : 1;
}

}  // namespace

// The exit code tells the outcome: 0 for a normal end, 1 for a failed registration, 2 without a
// known switch, 4 when the factory cannot be created and 5 when the class cannot be registered. A
// registration switch returns at once, even after "-Embedding".
int main(int argc, char** argv) {
  bool embedding = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "-RegServer" || a == "/RegServer") return Register(true);
    if (a == "-UnregServer" || a == "/UnregServer") return Register(false);
    embedding |= a == "-Embedding" || a == "/Embedding";
  }
  if (!embedding) return 2;
  platform::CoInitialize(nullptr);
  IClassFactory* factory = nullptr;
  if (FAILED(platform::ClassFactory<Viewer>::Create(&factory))) return 4;
  DWORD cookie = 0;
  // Single use means that one client takes the class object; a further creation makes COM start
  // another process.
  if (FAILED(platform::CoRegisterClassObject(CLSID_PublisherStandIn, factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie)))
    return 5;
  // COM holds its own reference from the registration until it is revoked, so the local one can
  // go.
  factory->Release();
  // CoInitialize makes this a single-threaded apartment, where calls from other processes arrive
  // through the message queue: without this loop no method would run.
  MSG msg;
  while (platform::GetMessage(&msg, nullptr, 0, 0)) platform::DispatchMessage(&msg);
  platform::CoRevokeClassObject(cookie);
  platform::CoUninitialize();
  return 0;
}
