// The type library text held against what C++ clients compile against: each interface's IID,
// base and operations in slot order, each enumerator's IID and slots, and each class's name and
// CLSID against the one list of classes. The entries are read from the text when the build is
// configured (typelib/*.inc in the build folder).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "orvexqdw/model.h"
#include "orvexqdw/persistence.h"

namespace {

// The vtable slot of a virtual member function. In the Itanium C++ ABI a pointer to a virtual
// member function holds 1 + the slot's offset in bytes.
template <class F>
std::ptrdiff_t SlotOf(F method) {
  struct Raw {
    std::uintptr_t pointer;
    std::ptrdiff_t adjustment;
  };
  static_assert(sizeof(F) == sizeof(Raw));
  Raw raw;
  std::memcpy(&raw, &method, sizeof raw);
  if ((raw.pointer & 1) == 0) return -1;  // not virtual
  return static_cast<std::ptrdiff_t>((raw.pointer - 1) / sizeof(void*));
}

// The first slot after those of I: how many slots I has.
template <class I>
struct SlotAfter : I {
  virtual void SlotAfterTheLast() {}
};
template <class I>
std::ptrdiff_t SlotCount() {
  return SlotOf(&SlotAfter<I>::SlotAfterTheLast);
}

struct Interface {
  const char* name;
  const char* base;
  bool baseDeclared;  // the C++ interface derives from the base the text names
  IID listed;
  IID declared;
  std::ptrdiff_t slots;
};

struct Operation {
  const char* interfaceName;
  const char* name;
  std::ptrdiff_t slot;
};

struct Enumerator {
  const char* name;
  IID listed;
  IID declared;
  std::ptrdiff_t slots;
  std::ptrdiff_t remoteNext, skip, reset, clone;
};

struct Coclass {
  const char* name;
  CLSID listed;
  IID defaultInterface;
};

#define QDW_TYPELIB_INTERFACE(I, BaseI, iid)                  \
  {#I,                                                        \
   #BaseI,                                                    \
   std::is_same_v<platform::InterfaceTraits<I>::Base, BaseI>, \
   platform::Guid(iid),                                       \
   platform::IidOf<I>(),                                      \
   SlotCount<I>()},
const Interface kInterfaces[] = {
#include "typelib/interfaces.inc"
};
#undef QDW_TYPELIB_INTERFACE

#define QDW_TYPELIB_OPERATION(I, M) {#I, #M, SlotOf(&I::M)},
const Operation kOperations[] = {
#include "typelib/operations.inc"
};
#undef QDW_TYPELIB_OPERATION

#define QDW_TYPELIB_ENUMERATOR(I, iid) \
  {#I,                                 \
   platform::Guid(iid),                \
   platform::IidOf<I>(),               \
   SlotCount<I>(),                     \
   SlotOf(&I::RemoteNext),             \
   SlotOf(&I::Skip),                   \
   SlotOf(&I::Reset),                  \
   SlotOf(&I::Clone)},
const Enumerator kEnumerators[] = {
#include "typelib/enumerators.inc"
};
#undef QDW_TYPELIB_ENUMERATOR

#define QDW_TYPELIB_COCLASS(Name, clsid, DefaultInterface) \
  {#Name, platform::Guid(clsid), platform::IidOf<DefaultInterface>()},
const Coclass kCoclasses[] = {
#include "typelib/coclasses.inc"
};
#undef QDW_TYPELIB_COCLASS

struct ListedClass {
  const char* name;
  CLSID clsid;
};
const ListedClass kListedClasses[] = {
#define QDW_CLASS(name, progIdName, clsid, stored, resource) {#name, platform::Guid(clsid)},
#include "orvexqdw/classes.def"
};

TEST(TypeLibrary, InterfacesMatchTheirDeclarations) {
  std::map<std::string, std::ptrdiff_t> slots = {{"IUnknown", 3}};
  std::map<std::string, std::vector<const Operation*>> operations;
  for (const Operation& op : kOperations) operations[op.interfaceName].push_back(&op);
  for (const Interface& i : kInterfaces) {
    SCOPED_TRACE(i.name);
    EXPECT_TRUE(i.listed == i.declared) << "IID";
    EXPECT_TRUE(i.baseDeclared) << "base " << i.base;
    // A base comes before the interfaces that derive from it.
    ASSERT_TRUE(slots.count(i.base)) << "base " << i.base;
    const std::ptrdiff_t first = slots[i.base];
    const std::vector<const Operation*>& own = operations[i.name];
    for (std::size_t k = 0; k < own.size(); ++k)
      EXPECT_EQ(own[k]->slot, first + static_cast<std::ptrdiff_t>(k)) << own[k]->name;
    EXPECT_EQ(i.slots, first + static_cast<std::ptrdiff_t>(own.size()))
        << "slots of the C++ interface";
    slots[i.name] = i.slots;
  }
  for (const Enumerator& e : kEnumerators) {
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(e.listed == e.declared) << "IID";
    EXPECT_EQ(std::vector<std::ptrdiff_t>({e.remoteNext, e.skip, e.reset, e.clone, e.slots}),
              std::vector<std::ptrdiff_t>({3, 4, 5, 6, 7}));
  }
}

// Every class of the list is a coclass of the library under its name and CLSID, and the
// library has no other.
TEST(TypeLibrary, ClassesAreTheListedOnes) {
  std::map<std::string, CLSID> listed;
  for (const ListedClass& c : kListedClasses) listed[c.name] = c.clsid;
  EXPECT_EQ(std::size(kCoclasses), std::size(kListedClasses));
  std::map<std::string, IID> interfaces;
  for (const Interface& i : kInterfaces) interfaces[i.name] = i.declared;
  for (const Coclass& c : kCoclasses) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(listed.count(c.name));
    EXPECT_TRUE(listed[c.name] == c.listed) << "CLSID";
    bool known = false;
    for (const auto& [name, iid] : interfaces) known = known || iid == c.defaultInterface;
    EXPECT_TRUE(known) << "its first interface is one of the library's";
  }
}

// What the configure step read is the whole text: every interface, operation, enumerator and
// class line of the library has its entry.
TEST(TypeLibrary, EveryEntryOfTheTextIsChecked) {
  std::ifstream in(QDW_SOURCE_DIR "/com/typelib/ORVEXQDWLib.typelib");
  ASSERT_TRUE(in);
  std::size_t interfaces = 0, operations = 0, enumerators = 0, coclasses = 0;
  for (std::string line; std::getline(in, line);) {
    interfaces += line.rfind("interface ", 0) == 0;
    operations += line.rfind("  ", 0) == 0;
    enumerators += line.rfind("enumerator ", 0) == 0;
    coclasses += line.rfind("coclass ", 0) == 0;
  }
  EXPECT_EQ(interfaces, std::size(kInterfaces));
  EXPECT_EQ(operations, std::size(kOperations));
  EXPECT_EQ(enumerators, std::size(kEnumerators));
  EXPECT_EQ(coclasses, std::size(kCoclasses));
}

}  // namespace
