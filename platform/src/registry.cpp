// The Win32-shaped registry API over the persisted hives. A handle names a key by its hive and
// path; every call looks the path up again, so a key deleted by another handle or process
// makes later calls on the handle fail with kErrorKeyDeleted.
#include "platform/registry.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/system.h"
#include "registry_store.h"

// What an HKEY points to. Its fields stay fixed once NewHandle has listed it, and it holds no
// pointer into a hive's tree, so a tree can be reloaded or dropped while handles to its keys stay
// open.
struct RegistryKey {
  platform::reg::Hive hive;
  std::vector<std::u16string> path;  // names as stored, from the hive's root
  // The rights as widened by EffectiveRights, or KEY_ALL_ACCESS when Resolve builds this for a
  // predefined key.
  REGSAM sam;
};

namespace {

using platform::reg::Hive;
using platform::reg::kErrorKeyDeleted;
using platform::reg::Key;
using platform::reg::Transaction;
using platform::reg::Value;

// The live handles, so that a closed or foreign handle is refused instead of followed.
struct Handles {
  // Guards the set and, through it, the objects: a handle is followed only while it is listed, and
  // it is unlisted before it is deleted.
  std::mutex mutex;
  std::unordered_set<HKEY> live;
};

Handles& TheHandles() {
  static Handles* handles = new Handles();  // lives as long as the process
  return *handles;
}

// Predefined keys are constants, not pointers to a RegistryKey, so they have to be recognised by
// value before a handle is dereferenced.
std::optional<Hive> PredefinedHive(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return platform::reg::kClassesRoot;
  if (key == HKEY_CURRENT_USER) return platform::reg::kCurrentUser;
  if (key == HKEY_LOCAL_MACHINE) return platform::reg::kLocalMachine;
  return std::nullopt;
}

// A copy of what a handle names, taken under the handle lock so that a concurrent close
// cannot pull it away.
bool Resolve(HKEY key, RegistryKey& out) {
  if (auto hive = PredefinedHive(key)) {
    // A predefined key is its hive's root: an empty path with full rights, and no entry in the
    // live set.
    out = RegistryKey{*hive, {}, KEY_ALL_ACCESS};
    return true;
  }
  Handles& handles = TheHandles();
  std::lock_guard lock(handles.mutex);
  // The lookup compares the pointer value alone, so a closed handle is refused without reading the
  // memory it pointed to.
  if (!handles.live.count(key)) return false;
  out = *key;
  return true;
}

// The object is listed before the caller gets the handle, so the handle works at once; from then
// on RegCloseKey is what frees it.
HKEY NewHandle(RegistryKey key) {
  HKEY handle = new RegistryKey(std::move(key));
  Handles& handles = TheHandles();
  std::lock_guard lock(handles.mutex);
  handles.live.insert(handle);
  return handle;
}

// All the needed bits must be present. A handle opened with KEY_READ can query and enumerate, but
// lacks KEY_SET_VALUE, so setting a value through it gives ERROR_ACCESS_DENIED.
bool Allowed(const RegistryKey& key, REGSAM needed) {
  return (key.sam & needed) == needed;
}

// The specific key rights that generic and maximum-allowed requests stand for.
REGSAM EffectiveRights(REGSAM sam) {
  constexpr REGSAM kMaximumAllowed = 0x02000000, kGenericAll = 0x10000000,
                   kGenericExecute = 0x20000000;
  // Specific bits are added and the generic ones stay set; Allowed does not mind, since it tests
  // only the bits it is asked for.
  if (sam & (kMaximumAllowed | kGenericAll)) sam |= KEY_ALL_ACCESS;
  if (sam & (GENERIC_READ | kGenericExecute)) sam |= KEY_READ;
  if (sam & GENERIC_WRITE) sam |= KEY_WRITE;
  return sam;
}

// Splits "A\B\C" into its names. A trailing backslash is allowed; empty names elsewhere,
// over-long names and paths deeper than a hive allows are refused.
LONG SplitPath(std::u16string_view text, std::size_t baseDepth, std::vector<std::u16string>& out) {
  out.clear();
  // Only one trailing backslash goes: "A\B\" gives A and B, and "\" alone gives no names, meaning
  // the base key itself. "\A" and "A\\" still contain an empty name and are refused in the loop.
  if (!text.empty() && text.back() == u'\\') text.remove_suffix(1);
  if (text.empty()) return ERROR_SUCCESS;
  while (true) {
    std::size_t end = text.find(u'\\');
    std::u16string_view name = text.substr(0, end);
    if (name.empty() || name.size() > platform::reg::kMaxKeyNameLength)
      return ERROR_INVALID_PARAMETER;
    out.emplace_back(name);
    // The limit counts from the hive's root, not from the handle: with baseDepth 3, "A\B" is
    // checked as depth 4 and then 5.
    if (baseDepth + out.size() > platform::reg::kMaxDepth) return ERROR_INVALID_PARAMETER;
    if (end == std::u16string_view::npos) return ERROR_SUCCESS;
    text.remove_prefix(end + 1);
  }
}

std::u16string_view View(LPCWSTR s) {
  return s ? std::u16string_view(s) : std::u16string_view();
}

// A template so that the same walk serves the const trees of ReadHive and the changeable ones of a
// transaction. An empty path returns key itself and a missing name gives null. If names is given,
// it receives each key's stored spelling in place of the one asked for.
template <class K>
K* Walk(K* key, const std::vector<std::u16string>& path,
        std::vector<std::u16string>* names = nullptr) {
  for (const std::u16string& name : path) {
    if (!key) return nullptr;
    key = key->Find(name);
    if (key && names) names->push_back(key->name);
  }
  return key;
}

// Opens the hive of key in a transaction and finds the key itself.
Key* OpenForChange(Transaction& tx, const RegistryKey& key, LONG* rc) {
  Key* root = tx.Open(key.hive, rc);
  if (!root) return nullptr;
  Key* found = Walk(root, key.path);
  // When the hive itself cannot be opened, tx.Open has already set *rc; here the hive is usable
  // but the handle's path is no longer in it.
  if (!found) *rc = kErrorKeyDeleted;
  return found;
}

// The value as the Win32 calls hand it out: REG_SZ with its terminating 0 (UTF-16 or, for the
// 8-bit forms, UTF-8), REG_DWORD as 4 bytes.
std::string ValueBytes(const Value& value, bool narrow) {
  if (value.type == REG_DWORD) return std::string(reinterpret_cast<const char*>(&value.number), 4);
  if (narrow) return platform::Narrow(value.text) + '\0';
  // The size counts bytes, including the terminator: "ab" is 6 bytes here and 3 in the narrow form
  // above.
  std::string bytes(reinterpret_cast<const char*>(value.text.data()),
                    value.text.size() * sizeof(char16_t));
  bytes.append(sizeof(char16_t), '\0');
  return bytes;
}

// The Win32 contract for handing out value data: no buffer asks for the size only; a buffer
// too small gets ERROR_MORE_DATA and the size needed.
LONG CopyData(const std::string& bytes, DWORD valueType, DWORD* type, BYTE* data, DWORD* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  if (type) *type = valueType;
  DWORD needed = static_cast<DWORD>(bytes.size());
  // With no buffer the call succeeds even when size is null too, which lets a caller ask for the
  // type alone.
  if (!data) {
    if (size) *size = needed;
    return ERROR_SUCCESS;
  }
  // For a 6-byte value and *size 4, nothing is copied, *size becomes 6 and the caller can retry
  // with a larger buffer.
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, bytes.data(), bytes.size());
  *size = needed;
  return ERROR_SUCCESS;
}

// Copies a name with its terminating 0 into a buffer of *chars units; *chars becomes the
// length without the 0.
LONG CopyName(std::u16string_view name, LPWSTR buffer, DWORD* chars) {
  if (!buffer || !chars) return ERROR_INVALID_PARAMETER;
  // The terminator needs a unit of its own: "abc" fits when *chars is 4 but not when it is 3. On
  // failure *chars keeps the caller's value.
  if (*chars <= name.size()) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.data(), name.size() * sizeof(char16_t));
  buffer[name.size()] = u'\0';
  *chars = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Shared by both open calls and tried first by CreateKey, which relies on ERROR_FILE_NOT_FOUND
// meaning that the handle's own key exists but the subkey does not. *result is cleared early so
// that later failures leave no stale handle in it.
LONG OpenKey(HKEY key, std::u16string_view subKey, REGSAM sam, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  RegistryKey base;
  if (!Resolve(key, base)) return ERROR_INVALID_HANDLE;
  std::vector<std::u16string> path;
  if (LONG rc = SplitPath(subKey, base.path.size(), path); rc != ERROR_SUCCESS) return rc;
  RegistryKey opened{base.hive, {}, EffectiveRights(sam)};
  LONG rc = ERROR_SUCCESS;
  platform::reg::ReadHive(base.hive, [&](const Key& root) {
    // Both walks append to opened.path, so the new handle gets the full path from the root in
    // stored spelling. The tree may be used only inside the callback, so names and a code are all
    // that leave it.
    const Key* k = Walk(&root, base.path, &opened.path);
    if (!k) {
      rc = kErrorKeyDeleted;
    } else if (!Walk(k, path, &opened.path)) {
      rc = ERROR_FILE_NOT_FOUND;
    }
  });
  if (rc == ERROR_SUCCESS) *result = NewHandle(std::move(opened));
  return rc;
}

// Tries a plain open, and only if the subkey is missing goes on to a transaction that creates the
// absent keys along the path. Both create calls end here.
LONG CreateKey(HKEY key, std::u16string_view subKey, REGSAM sam, PHKEY result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  // Opening an existing key needs no write access to the registry.
  if (LONG rc = OpenKey(key, subKey, sam, result); rc != ERROR_FILE_NOT_FOUND) {
    if (rc == ERROR_SUCCESS && disposition) *disposition = REG_OPENED_EXISTING_KEY;
    return rc;
  }
  RegistryKey base;
  if (!Resolve(key, base)) return ERROR_INVALID_HANDLE;
  // Checked only now because the right is needed to add a key, not to open one that is already
  // there.
  if (!Allowed(base, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
  std::vector<std::u16string> path;
  if (LONG rc = SplitPath(subKey, base.path.size(), path); rc != ERROR_SUCCESS) return rc;
  RegistryKey created{base.hive, {}, EffectiveRights(sam)};
  bool createdAny = false;
  LONG rc = platform::reg::Transact([&](Transaction& tx) {
    LONG error = ERROR_SUCCESS;
    Key* root = tx.Open(base.hive, &error);
    if (!root) return error;
    created.path.clear();
    Key* k = Walk(root, base.path, &created.path);
    if (!k) return kErrorKeyDeleted;
    // Each name is found or added in turn. For "A\B\C" with only A present, B and C are new and
    // createdAny becomes true. If another process made the whole path after the open above failed,
    // createdAny stays false, the hive is not written, and the disposition reports an existing
    // key.
    for (const std::u16string& name : path) {
      bool isNew = false;
      k = &k->Child(name, &isNew);
      createdAny = createdAny || isNew;
      created.path.push_back(k->name);
    }
    if (createdAny) tx.Changed(base.hive);
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  *result = NewHandle(std::move(created));
  if (disposition) *disposition = createdAny ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// The handle, its rights and the name's length are checked before the transaction starts, so these
// refusals never wait for the registry lock.
LONG SetValue(HKEY key, Value value) {
  RegistryKey target;
  if (!Resolve(key, target)) return ERROR_INVALID_HANDLE;
  if (!Allowed(target, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (value.name.size() > platform::reg::kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  return platform::reg::Transact([&](Transaction& tx) {
    LONG rc = ERROR_SUCCESS;
    Key* k = OpenForChange(tx, target, &rc);
    if (!k) return rc;
    // Moving the captured value is possible because Transact runs the change at most once.
    k->SetValue(std::move(value));
    tx.Changed(target.hive);
    return ERROR_SUCCESS;
  });
}

// Copies the value out while the tree may still be read, so callers can convert it afterwards. A
// deleted key is reported ahead of a missing value.
LONG QueryValue(HKEY key, std::u16string_view name, Value& out) {
  RegistryKey target;
  if (!Resolve(key, target)) return ERROR_INVALID_HANDLE;
  if (!Allowed(target, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  LONG rc = ERROR_SUCCESS;
  platform::reg::ReadHive(target.hive, [&](const Key& root) {
    const Key* k = Walk(&root, target.path);
    const Value* v = k ? k->FindValue(name) : nullptr;
    if (v) out = *v;
    rc = !k ? kErrorKeyDeleted : !v ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
  });
  return rc;
}

// REG_DWORD data must be exactly 4 bytes; REG_SZ data may carry its terminating 0.
LONG ValueFromData(DWORD type, const BYTE* data, DWORD size, bool narrow, Value& value) {
  // A null pointer is accepted with size 0, which as REG_SZ stores an empty string.
  if (size && !data) return ERROR_INVALID_PARAMETER;
  if (type == REG_DWORD) {
    if (size != sizeof(DWORD)) return ERROR_INVALID_PARAMETER;
    value.type = REG_DWORD;
    // Copied bytewise because the caller's buffer need not be aligned for a DWORD.
    std::memcpy(&value.number, data, sizeof(DWORD));
    return ERROR_SUCCESS;
  }
  if (type != REG_SZ) return ERROR_INVALID_PARAMETER;
  value.type = REG_SZ;
  if (narrow) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // At most one terminator is dropped: "ab" given as 2 bytes, or as 3 with its 0, is stored as
    // the same two characters.
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    value.text = platform::Widen(text);
    return ERROR_SUCCESS;
  }
  // An odd number of bytes cannot be whole UTF-16 units. With 6 bytes holding "ab" and its 0, the
  // text is resized to 3 units and then cut to 2.
  if (size % sizeof(char16_t) != 0) return ERROR_INVALID_PARAMETER;
  value.text.resize(size / sizeof(char16_t));
  if (size) std::memcpy(value.text.data(), data, size);
  if (!value.text.empty() && value.text.back() == u'\0') value.text.pop_back();
  return ERROR_SUCCESS;
}

}  // namespace

namespace platform {

// The reserved, class, options and security arguments are left unnamed and have no effect.
LONG QDW_STDCALL RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM sam, void*,
                                 PHKEY result, DWORD* disposition) {
  return CreateKey(key, View(subKey), sam, result, disposition);
}

// A null or empty subKey yields a second handle to the same key, with its own rights and needing
// its own RegCloseKey.
LONG QDW_STDCALL RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM sam, PHKEY result) {
  return OpenKey(key, View(subKey), sam, result);
}

// Closing a predefined key does nothing and succeeds, since no object stands behind it.
LONG QDW_STDCALL RegCloseKey(HKEY key) {
  if (PredefinedHive(key)) return ERROR_SUCCESS;
  Handles& handles = TheHandles();
  {
    std::lock_guard lock(handles.mutex);
    // Of two threads closing the same handle, only the one whose erase succeeds goes on to delete.
    // The delete can follow outside the lock because Resolve copies the object while holding it.
    if (!handles.live.erase(key)) return ERROR_INVALID_HANDLE;
  }
  delete key;
  return ERROR_SUCCESS;
}

LONG QDW_STDCALL RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data,
                                DWORD size) {
  Value value;
  value.name = View(name);
  // The data is checked before the handle, so malformed data is reported even when the handle is
  // bad too.
  if (LONG rc = ValueFromData(type, data, size, false, value); rc != ERROR_SUCCESS) return rc;
  return SetValue(key, std::move(value));
}

// A value may change between a call that asks for the size and the one that fetches the data; the
// second then returns ERROR_MORE_DATA with the new size if it has grown, so callers should be
// ready to loop.
LONG QDW_STDCALL RegQueryValueExW(HKEY key, LPCWSTR name, DWORD*, DWORD* type, BYTE* data,
                                  DWORD* size) {
  Value value;
  if (LONG rc = QueryValue(key, View(name), value); rc != ERROR_SUCCESS) return rc;
  return CopyData(ValueBytes(value, false), value.type, type, data, size);
}

LONG QDW_STDCALL RegDeleteValueW(HKEY key, LPCWSTR name) {
  RegistryKey target;
  if (!Resolve(key, target)) return ERROR_INVALID_HANDLE;
  if (!Allowed(target, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  return platform::reg::Transact([&](Transaction& tx) {
    LONG rc = ERROR_SUCCESS;
    Key* k = OpenForChange(tx, target, &rc);
    if (!k) return rc;
    if (!k->RemoveValue(View(name))) return ERROR_FILE_NOT_FOUND;
    tx.Changed(target.hive);
    return ERROR_SUCCESS;
  });
}

// Deletes one key that has no subkeys; its values go with it. An empty subKey means the handle's
// own key, while a null one is refused.
LONG QDW_STDCALL RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  RegistryKey target;
  if (!Resolve(key, target)) return ERROR_INVALID_HANDLE;
  std::vector<std::u16string> path;
  if (LONG rc = SplitPath(View(subKey), target.path.size(), path); rc != ERROR_SUCCESS) return rc;
  // The path is made absolute so that the parent can be found even when the handle's own key is
  // the one to delete. A handle on A with "B\C" becomes A\B\C, split into the parent A\B and the
  // name C.
  path.insert(path.begin(), target.path.begin(), target.path.end());
  if (path.empty()) return ERROR_ACCESS_DENIED;  // a hive's root is never deleted
  std::u16string name = std::move(path.back());
  path.pop_back();
  return platform::reg::Transact([&](Transaction& tx) {
    LONG rc = ERROR_SUCCESS;
    Key* root = tx.Open(target.hive, &rc);
    if (!root) return rc;
    Key* base = Walk(root, target.path);
    // Looked up separately so that a handle whose key is gone gives kErrorKeyDeleted rather than
    // ERROR_FILE_NOT_FOUND.
    if (!base) return kErrorKeyDeleted;
    Key* parent = Walk(root, path);
    Key* doomed = parent ? parent->Find(name) : nullptr;
    if (!doomed) return ERROR_FILE_NOT_FOUND;
    if (!doomed->subkeys.empty()) return ERROR_ACCESS_DENIED;
    parent->Remove(name);
    tx.Changed(target.hive);
    return ERROR_SUCCESS;
  });
}

// Unlike RegDeleteKeyW this takes subkeys along. With a subKey, that key goes too; without one,
// the handle's key is emptied but kept.
LONG QDW_STDCALL RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
  RegistryKey target;
  if (!Resolve(key, target)) return ERROR_INVALID_HANDLE;
  std::vector<std::u16string> path;
  if (LONG rc = SplitPath(View(subKey), target.path.size(), path); rc != ERROR_SUCCESS) return rc;
  return platform::reg::Transact([&](Transaction& tx) {
    LONG rc = ERROR_SUCCESS;
    Key* base = OpenForChange(tx, target, &rc);
    if (!base) return rc;
    if (path.empty()) {
      // Everything below the key, which itself stays.
      if (base->subkeys.empty() && base->values.empty()) return ERROR_SUCCESS;
      base->subkeys.clear();
      base->values.clear();
    } else {
      std::u16string name = std::move(path.back());
      path.pop_back();
      Key* parent = Walk(base, path);
      if (!parent || !parent->Remove(name)) return ERROR_FILE_NOT_FOUND;
    }
    tx.Changed(target.hive);
    return ERROR_SUCCESS;
  });
}

// An index is only a position in the subkeys at the time of this call. Deleting a key shifts those
// after it, so a caller that deletes while counting upwards skips entries; deleting index 0
// repeatedly does not.
LONG QDW_STDCALL RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars, DWORD*,
                               LPWSTR keyClass, DWORD* classChars, void* lastWriteTime) {
  RegistryKey target;
  if (!Resolve(key, target)) return ERROR_INVALID_HANDLE;
  if (!Allowed(target, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  if (!name || !nameChars) return ERROR_INVALID_PARAMETER;
  std::u16string found;
  LONG rc = ERROR_SUCCESS;
  platform::reg::ReadHive(target.hive, [&](const Key& root) {
    const Key* k = Walk(&root, target.path);
    if (!k) {
      rc = kErrorKeyDeleted;
    } else if (index >= k->subkeys.size()) {
      rc = ERROR_NO_MORE_ITEMS;
    } else {
      found = std::next(k->subkeys.begin(), index)->second->name;
    }
  });
  if (rc != ERROR_SUCCESS) return rc;
  // Key classes are not stored, so each key reports an empty one of length 0.
  if (keyClass && classChars && *classChars) keyClass[0] = u'\0';
  if (classChars) *classChars = 0;
  if (lastWriteTime) std::memset(lastWriteTime, 0, 8);  // a FILETIME; no write times are kept
  return CopyName(found, name, nameChars);
}

LONG QDW_STDCALL RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars, DWORD*,
                               DWORD* type, BYTE* data, DWORD* size) {
  RegistryKey target;
  if (!Resolve(key, target)) return ERROR_INVALID_HANDLE;
  if (!Allowed(target, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (!name || !nameChars) return ERROR_INVALID_PARAMETER;
  Value value;
  LONG rc = ERROR_SUCCESS;
  platform::reg::ReadHive(target.hive, [&](const Key& root) {
    const Key* k = Walk(&root, target.path);
    if (!k) {
      rc = kErrorKeyDeleted;
    } else if (index >= k->values.size()) {
      rc = ERROR_NO_MORE_ITEMS;
    } else {
      value = std::next(k->values.begin(), index)->second;
    }
  });
  if (rc != ERROR_SUCCESS) return rc;
  // The name is written before the data is tried, and *nameChars then holds its length without the
  // terminator. After ERROR_MORE_DATA for the data, a retry has to set *nameChars to the buffer's
  // size again.
  if (rc = CopyName(value.name, name, nameChars); rc != ERROR_SUCCESS) return rc;
  return CopyData(ValueBytes(value, false), value.type, type, data, size);
}

// The 8-bit forms widen their UTF-8 arguments and then share the code of the wide ones, so both
// kinds of call see the same keys.
LONG QDW_STDCALL RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM sam, PHKEY result) {
  return OpenKey(key, subKey ? platform::Widen(subKey) : std::u16string(), sam, result);
}

LONG QDW_STDCALL RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM sam, void*,
                                 PHKEY result, DWORD* disposition) {
  return CreateKey(key, subKey ? platform::Widen(subKey) : std::u16string(), sam, result,
                   disposition);
}

LONG QDW_STDCALL RegQueryValueExA(HKEY key, LPCSTR name, DWORD*, DWORD* type, BYTE* data,
                                  DWORD* size) {
  Value value;
  if (LONG rc = QueryValue(key, name ? platform::Widen(name) : std::u16string(), value);
      rc != ERROR_SUCCESS)
    return rc;
  // Sizes are in UTF-8 bytes here: a stored "é" takes 3 bytes with its terminator, against 4 from
  // the wide call.
  return CopyData(ValueBytes(value, true), value.type, type, data, size);
}

LONG QDW_STDCALL RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data,
                                DWORD size) {
  Value value;
  if (name) value.name = platform::Widen(name);
  if (LONG rc = ValueFromData(type, data, size, true, value); rc != ERROR_SUCCESS) return rc;
  return SetValue(key, std::move(value));
}

}  // namespace platform
