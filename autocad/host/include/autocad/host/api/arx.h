// The CAD host's contract with the applications it loads, as far as the publishing module uses
// it: application messages and the module's two exports, the runtime's system registry with
// its dynamic linker and command stack, menu groups and queued AutoLISP expressions, the
// document manager with documents and their databases, saving in the 2000 format, the current
// drawing's xref graph and the main window. The host exports the functions; a module links
// against the host library.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/system.h"

#define QDW_CAD_HOST_API __attribute__((visibility("default")))

// The contract version a module is built against; the host refuses a module of another.
inline constexpr int kArxApiVersion = 1;

namespace AcRx {
enum AppMsgCode {
  kNullMsg = 0,
  kInitAppMsg = 1,
  kUnloadAppMsg = 2,
  kLoadDwgMsg = 3,
  kUnloadDwgMsg = 4,
  kInvkSubrMsg = 5,
  kCfgMsg = 6,
  kEndMsg = 7,
  kQuitMsg = 8,
  kSaveMsg = 9,
};
enum AppRetCode { kRetOK = 0, kRetError = 3 };
}  // namespace AcRx

namespace Acad {
enum ErrorStatus {
  eOk = 0,
  eNotApplicable = 3,
  eInvalidInput = 4,
  eKeyNotFound = 6,
  eDuplicateKey = 7,
  eFileAccessErr = 12,
  eFileSystemErr = 13,
};
}  // namespace Acad

// ads_queueexpr results.
inline constexpr int RTNORM = 1;
inline constexpr int RTERROR = -1;

// The module's exports: the host calls the entry with each application message and the
// module's application id, and asks for the contract version before the first message.
using AcrxEntryPointFn = AcRx::AppRetCode (*)(AcRx::AppMsgCode message, void* appId);
using AcrxGetApiVersionFn = int (*)();

// Objects of the runtime's system registry say what they are, so that an entry can be cast.
struct AcRxObject {
  virtual const char* rxClassName() const = 0;
};

template <class T>
T* AcRxCast(AcRxObject* object) {
  return object && std::strcmp(object->rxClassName(), T::kRxClassName) == 0 ? static_cast<T*>(object) : nullptr;
}

struct AcRxDictionary : AcRxObject {
  static constexpr const char* kRxClassName = "AcRxDictionary";
  // Null when there is no entry of that name.
  virtual AcRxObject* at(const char* key) const = 0;
};

struct AcRxDynamicLinker : AcRxObject {
  static constexpr const char* kRxClassName = "AcRxDynamicLinker";
  // Lets the host unload the application (a locked one stays until the host ends).
  virtual bool unlockApplication(void* appId) const = 0;
  // Declares that the application works with several documents open.
  virtual bool registerAppMDIAware(void* appId) const = 0;
};

using AcRxFunctionPtr = void (*)();
struct AcEdUIContext;
struct AcEdCommand;

namespace ACRX_CMD {
inline constexpr int MODAL = 0;
inline constexpr int TRANSPARENT = 1;
}  // namespace ACRX_CMD

struct AcEdCommandStack : AcRxObject {
  static constexpr const char* kRxClassName = "AcEdCommandStack";
  // eDuplicateKey when the global or local name is taken in the group.
  virtual Acad::ErrorStatus addCommand(const char* groupName, const char* globalName, const char* localName,
                                       int flags, AcRxFunctionPtr function, AcEdUIContext* context,
                                       int functionCode, HINSTANCE resourceHandle, AcEdCommand** command) = 0;
  // eKeyNotFound when there is no such group.
  virtual Acad::ErrorStatus removeGroup(const char* groupName) = 0;
};

// A drawing's contents; only the host looks inside.
struct AcDbDatabase;

struct AcApDocument {
  // Full path of the drawing file; a bare name for a drawing never saved.
  virtual const char* fileName() const = 0;
  virtual AcDbDatabase* database() const = 0;
};

struct AcApDocManager {
  // The active document, or null.
  virtual AcApDocument* curDocument() const = 0;
};

namespace AcDb {
enum XrefStatus {
  kXrfNotAnXref = 0,
  kXrfResolved = 1,
  kXrfUnloaded = 2,
  kXrfUnreferenced = 3,
  kXrfFileNotFound = 4,
  kXrfUnresolved = 5,
};
}  // namespace AcDb

// A node of an xref graph: a drawing (node 0 is the current one) with the drawings it refers to.
class AcDbXrefGraphNode {
 public:
  AcDbXrefGraphNode(std::string name, AcDb::XrefStatus status) : name_(std::move(name)), status_(status) {}
  const char* name() const { return name_.c_str(); }
  AcDb::XrefStatus xrefStatus() const { return status_; }
  int numOut() const { return static_cast<int>(out_.size()); }
  AcDbXrefGraphNode* out(int index) const {
    return index >= 0 && index < numOut() ? out_[static_cast<std::size_t>(index)] : nullptr;
  }
  void addOut(AcDbXrefGraphNode* node) { out_.push_back(node); }

 private:
  std::string name_;
  AcDb::XrefStatus status_;
  std::vector<AcDbXrefGraphNode*> out_;
};

// The graph a caller hands to the host to fill. Edges may form cycles.
class AcDbXrefGraph {
 public:
  int numNodes() const { return static_cast<int>(nodes_.size()); }
  AcDbXrefGraphNode* node(int index) const {
    return index >= 0 && index < numNodes() ? nodes_[static_cast<std::size_t>(index)].get() : nullptr;
  }
  AcDbXrefGraphNode* addNode(std::string name, AcDb::XrefStatus status) {
    nodes_.push_back(std::make_unique<AcDbXrefGraphNode>(std::move(name), status));
    return nodes_.back().get();
  }
  void reset() { nodes_.clear(); }

 private:
  std::vector<std::unique_ptr<AcDbXrefGraphNode>> nodes_;
};

// What the host exports.
QDW_CAD_HOST_API AcRxDictionary* acrxSysRegistry();
QDW_CAD_HOST_API bool acedIsMenuGroupLoaded(const char* groupName);
// Queues an AutoLISP expression that the host evaluates when it is next idle at its prompt.
QDW_CAD_HOST_API int ads_queueexpr(const char* expression);
QDW_CAD_HOST_API AcApDocManager* acDocManagerPtr();
// Writes the database to the file in the 2000 format.
QDW_CAD_HOST_API Acad::ErrorStatus acdbSaveAs2000(AcDbDatabase* database, const char* fileName);
QDW_CAD_HOST_API Acad::ErrorStatus acedGetCurDwgXrefGraph(AcDbXrefGraph& graph, bool includeGhosts);
// The host's main window, or null.
QDW_CAD_HOST_API HWND adsw_acadMainWnd();
