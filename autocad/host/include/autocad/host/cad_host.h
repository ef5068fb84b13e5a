// A stand-in for the CAD host: it loads application modules as the host does and drives them
// with application messages, keeps documents with their databases, commands, menu groups and
// queued expressions, saves databases and hands out the current drawing's xref graph. Every
// call that reaches it from a module is written to its call list, so a test sees them all.
//
// One Host at a time is the host of the process: the exported functions of the contract
// (autocad/host/api/arx.h) act on it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "autocad/host/api/arx.h"

namespace cad_host {

struct XrefNodeSpec {
  std::string name;
  AcDb::XrefStatus status = AcDb::kXrfResolved;
  bool ghost = false;
};

// The xref graph of a drawing: node 0 is the drawing itself; edges go from a drawing to the
// drawings it refers to, in order.
struct XrefGraphSpec {
  std::vector<XrefNodeSpec> nodes;
  std::vector<std::pair<int, int>> edges;
};

class QDW_CAD_HOST_API Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Loads an application module and sends it kInitAppMsg. Fails (with a reason) when the module
  // cannot be loaded, lacks the entry or was built for another contract version.
  bool LoadApplication(const std::string& path, std::string* error);
  // Sends kUnloadAppMsg and unloads the module; refused while the application is locked.
  bool UnloadApplication(const std::string& path, std::string* error);

  // Opens a drawing (or, with a bare name, one never saved) holding `contents`; it becomes the
  // active document and every application gets kLoadDwgMsg.
  AcApDocument* OpenDocument(const std::string& fileName, std::string contents, XrefGraphSpec xrefs = {});
  // No document is active any more (the documents stay open).
  void DeactivateDocuments();

  // Runs a registered command by its global name (any case); false when there is none.
  bool RunCommand(const std::string& name);
  bool HasCommand(const std::string& name) const;

  // The expressions queued and not yet evaluated, oldest first.
  const std::vector<std::string>& QueuedExpressions() const;
  // Evaluates the queued expressions as the prompt does when idle. Understood is one form
  // (command "name" "argument"...) followed by a line end; "_.menuload" loads the menu group
  // named in the file's "***MENUGROUP=" line, looking for a bare file name in the support
  // folders. What it did, or why not, goes to the call list.
  void RunIdle();
  void AddSupportFolder(const std::string& folder);
  bool IsMenuGroupLoaded(const std::string& group) const;

  // Saving fails with this status from now on (eOk: saving works again).
  void FailSavesWith(Acad::ErrorStatus status);
  // Getting the xref graph fails with this status from now on.
  void FailXrefGraphWith(Acad::ErrorStatus status);

  // Gives the host a main window (a window object of the calling thread).
  HWND CreateMainWindow();

  const std::vector<std::string>& Calls() const;
  void ClearCalls();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace cad_host
