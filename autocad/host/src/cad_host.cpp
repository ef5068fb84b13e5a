// The CAD host stand-in: application modules, documents, commands, menus, saving, xrefs.
#include "autocad/host/cad_host.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

#include "autolisp.h"
#include "platform/files.h"

// The contract only declares this type, so modules can do no more than pass the pointer on. The
// contents are plain bytes that acdbSaveAs2000 writes out as they are.
struct AcDbDatabase {
  std::string contents;
};

namespace cad_host {

namespace {

// The state the exported functions act on, null while there is no host. It is not owned here: the
// Host that set it clears it again.
Host::State* g_current = nullptr;

// Names of commands, groups and menus are compared through this. The parameter is unsigned because
// tolower is undefined for negative char values.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Lets null arguments be logged and compared as text instead of being read.
std::string Text(const char* s) { return s ? s : "(null)"; }

}  // namespace

// Documents stay in the State's list until the host ends, so pointers to them and to their
// databases hold until then.
struct Document final : AcApDocument {
  std::string name;
  std::unique_ptr<AcDbDatabase> db = std::make_unique<AcDbDatabase>();
  XrefGraphSpec xrefs;
  const char* fileName() const override { return name.c_str(); }
  AcDbDatabase* database() const override { return db.get(); }
};

// The address of this object is the application id a module receives, so it must not move; the
// State therefore keeps pointers to applications, not the objects themselves.
struct Application {
  std::string path;
  HMODULE module = nullptr;
  AcrxEntryPointFn entry = nullptr;
  // An application starts locked, and UnloadApplication refuses it until the module has called
  // unlockApplication.
  bool locked = true;
  bool mdiAware = false;
};

struct Command {
  std::string group, globalName, localName;
  int flags = 0;
  AcRxFunctionPtr function = nullptr;
};

// One object is both the system registry and the document manager, so a single pointer serves both
// exports. The contract's methods are const, which is why those that log cast that away.
struct Host::State final : AcRxDictionary, AcApDocManager {
  std::vector<std::string> calls;
  std::vector<std::unique_ptr<Application>> applications;
  std::vector<std::unique_ptr<Document>> documents;
  // Points into documents, or is null when no document is active.
  Document* active = nullptr;
  std::vector<Command> commands;
  std::vector<std::string> queued;
  std::vector<std::string> menuGroups;
  std::vector<std::string> supportFolders;
  Acad::ErrorStatus saveFailure = Acad::eOk;
  Acad::ErrorStatus xrefFailure = Acad::eOk;
  HWND mainWindow = nullptr;

  void Log(std::string line) { calls.push_back(std::move(line)); }

  // Only compares addresses and never reads through appId, so an unknown or null id simply gives
  // null.
  Application* FindApp(void* appId) const {
    for (const auto& app : applications)
      if (app.get() == appId) return app.get();
    return nullptr;
  }

  // The registry's entries are this object seen through each of its classes.
  const char* rxClassName() const override { return AcRxDictionary::kRxClassName; }
  AcRxObject* at(const char* key) const override {
    auto* self = const_cast<State*>(this);
    const std::string name = Text(key);
    if (name == "DynamicLinker") return &self->linker;
    if (name == "ACAD_REGISTERED_COMMANDS") return &self->stack;
    return nullptr;
  }

  // Views of this state as the registry's entries, each answering its own class name.
  struct LinkerView final : AcRxDynamicLinker {
    // Points back to the State that holds this view. The State must therefore stay where it was
    // made, which the Host ensures by keeping it behind a unique_ptr.
    State* s;
    explicit LinkerView(State* state) : s(state) {}
    const char* rxClassName() const override { return AcRxDynamicLinker::kRxClassName; }
    bool unlockApplication(void* appId) const { return s->unlockApplication(appId); }
    bool registerAppMDIAware(void* appId) const { return s->registerAppMDIAware(appId); }
  } linker{this};
  struct StackView final : AcEdCommandStack {
    State* s;
    explicit StackView(State* state) : s(state) {}
    const char* rxClassName() const override { return AcEdCommandStack::kRxClassName; }
    Acad::ErrorStatus addCommand(const char* group, const char* globalName, const char* localName, int flags,
                                 AcRxFunctionPtr function, AcEdUIContext* context, int functionCode,
                                 HINSTANCE resource, AcEdCommand** command) override {
      return s->addCommand(group, globalName, localName, flags, function, context, functionCode, resource, command);
    }
    Acad::ErrorStatus removeGroup(const char* group) override { return s->removeGroup(group); }
  } stack{this};

  // The call is logged before the id is looked up, so a call with a wrong id shows in the list as
  // well.
  bool unlockApplication(void* appId) const {
    const_cast<State*>(this)->Log("unlockApplication");
    Application* app = FindApp(appId);
    if (app) app->locked = false;
    return app != nullptr;
  }
  bool registerAppMDIAware(void* appId) const {
    const_cast<State*>(this)->Log("registerAppMDIAware");
    Application* app = FindApp(appId);
    if (app) app->mdiAware = true;
    return app != nullptr;
  }

  Acad::ErrorStatus addCommand(const char* group, const char* globalName, const char* localName, int flags,
                               AcRxFunctionPtr function, AcEdUIContext* context, int functionCode,
                               HINSTANCE resource, AcEdCommand** command) {
    char line[512];
    // Pointers are written as set or null, since their addresses would differ from run to run. A
    // line longer than the buffer is cut off.
    std::snprintf(line, sizeof line, "addCommand %s %s %s flags=%d context=%s fcode=%d resource=%s command=%s",
                  Text(group).c_str(), Text(globalName).c_str(), Text(localName).c_str(), flags,
                  context ? "set" : "null", functionCode, resource ? "set" : "null", command ? "set" : "null");
    // Logging comes before the checks, so refused registrations are in the call list too.
    Log(line);
    if (!group || !globalName || !localName || !function) return Acad::eInvalidInput;
    // Within a group either name alone is enough for a clash, in any letter case. The same names
    // in another group are accepted.
    for (const Command& c : commands)
      if (Lower(c.group) == Lower(group) &&
          (Lower(c.globalName) == Lower(globalName) || Lower(c.localName) == Lower(localName)))
        return Acad::eDuplicateKey;
    commands.push_back({group, globalName, localName, flags, function});
    return Acad::eOk;
  }
  Acad::ErrorStatus removeGroup(const char* group) {
    Log("removeGroup " + Text(group));
    const std::size_t before = commands.size();
    // A null group matches nothing, so it removes no command and gives eKeyNotFound like an
    // unknown group.
    std::erase_if(commands, [&](const Command& c) { return group && Lower(c.group) == Lower(group); });
    return commands.size() < before ? Acad::eOk : Acad::eKeyNotFound;
  }

  AcApDocument* curDocument() const override {
    const_cast<State*>(this)->Log("curDocument");
    return active;
  }

  // The module gets the application's address as its id and hands it back to the dynamic linker.
  // The module's return code is ignored.
  void Send(Application& app, AcRx::AppMsgCode message) { app.entry(message, &app); }

  std::string FindMenuFile(const std::string& name) const {
    // A name with a path separator is taken as it is. A bare name is looked for only in the
    // support folders, in the order they were added, and the first hit wins.
    if (name.find(platform::kPathSeparator) != std::string::npos) return platform::FileExists(name) ? name : "";
    for (const std::string& folder : supportFolders)
      if (platform::FileExists(folder + "/" + name)) return folder + "/" + name;
    return {};
  }

  void MenuLoad(const std::string& name) {
    const std::string path = FindMenuFile(name);
    std::ifstream in(path);
    std::string line;
    if (path.empty() || !in) return Log("menuload " + name + ": file not found");
    while (std::getline(in, line))
      if (line.starts_with("***MENUGROUP=")) {
        // The prefix ***MENUGROUP= has 13 characters, so ***MENUGROUP=TOOLS gives TOOLS. The first
        // such line decides and the rest of the file is not read.
        const std::string group = line.substr(13);
        // Loading a menu again adds no second entry, but it is logged each time.
        if (!IsGroupLoaded(group)) menuGroups.push_back(group);
        return Log("menuload " + path + ": group " + group);
      }
    Log("menuload " + path + ": no menu group");
  }

  bool IsGroupLoaded(const std::string& group) const {
    return std::any_of(menuGroups.begin(), menuGroups.end(),
                       [&](const std::string& g) { return Lower(g) == Lower(group); });
  }
};

Host::Host() : state_(std::make_unique<State>()) { g_current = state_.get(); }

Host::~Host() {
  // The host ends: every application is told and unloaded, locked or not.
  for (auto& app : state_->applications) {
    // The message must go out before the library is freed, because the entry lives in it.
    // g_current is still set here, so a module can call the host while it cleans up.
    state_->Send(*app, AcRx::kUnloadAppMsg);
    platform::FreeLibrary(app->module);
  }
  if (state_->mainWindow) platform::DestroyWindow(state_->mainWindow);
  // A Host made later may have taken over, and its state must stay in place.
  if (g_current == state_.get()) g_current = nullptr;
}

bool Host::LoadApplication(const std::string& path, std::string* error) {
  auto app = std::make_unique<Application>();
  app->path = path;
  app->module = platform::LoadLibraryA(path.c_str());
  if (!app->module) return *error = "cannot load " + path, false;
  app->entry = reinterpret_cast<AcrxEntryPointFn>(platform::GetProcAddress(app->module, "acrxEntryPoint"));
  auto version = reinterpret_cast<AcrxGetApiVersionFn>(platform::GetProcAddress(app->module, "acrxGetApiVersion"));
  // The version is asked for before any message is sent, and only when both exports were found. A
  // refused module is freed at once.
  if (!app->entry || !version || version() != kArxApiVersion) {
    platform::FreeLibrary(app->module);
    return *error = path + " is not an application of this host", false;
  }
  // The move below empties app, but the Application stays at its address, so this reference
  // remains good.
  Application& loaded = *app;
  // The application has to be in the list before kInitAppMsg: a module that unlocks itself while
  // handling it is looked up there by its id.
  state_->applications.push_back(std::move(app));
  state_->Send(loaded, AcRx::kInitAppMsg);
  return true;
}

bool Host::UnloadApplication(const std::string& path, std::string* error) {
  auto& apps = state_->applications;
  // The path must be spelled exactly as it was for LoadApplication.
  auto it = std::find_if(apps.begin(), apps.end(), [&](const auto& a) { return a->path == path; });
  if (it == apps.end()) return *error = path + " is not loaded", false;
  if ((*it)->locked) return *error = path + " is locked", false;
  // Commands are not removed here. A module has to call removeGroup while it handles this message,
  // or the list keeps pointers into a library that is gone.
  state_->Send(**it, AcRx::kUnloadAppMsg);
  platform::FreeLibrary((*it)->module);
  apps.erase(it);
  return true;
}

AcApDocument* Host::OpenDocument(const std::string& fileName, std::string contents, XrefGraphSpec xrefs) {
  auto doc = std::make_unique<Document>();
  doc->name = fileName;
  doc->db->contents = std::move(contents);
  doc->xrefs = std::move(xrefs);
  // Set before the move, after which doc would be null, and before the message, so that a module
  // asking for the current document finds the new one.
  state_->active = doc.get();
  state_->documents.push_back(std::move(doc));
  for (auto& app : state_->applications) state_->Send(*app, AcRx::kLoadDwgMsg);
  return state_->active;
}

void Host::DeactivateDocuments() { state_->active = nullptr; }

// The group plays no part: when two groups use the same global name, the command registered first
// runs.
bool Host::RunCommand(const std::string& name) {
  for (const Command& c : state_->commands)
    if (Lower(c.globalName) == Lower(name)) {
      c.function();
      // Leaving right after the call matters, as the command may have changed the list this loop
      // walks.
      return true;
    }
  return false;
}

bool Host::HasCommand(const std::string& name) const {
  return std::any_of(state_->commands.begin(), state_->commands.end(),
                     [&](const Command& c) { return Lower(c.globalName) == Lower(name); });
}

const std::vector<std::string>& Host::QueuedExpressions() const { return state_->queued; }

void Host::RunIdle() {
  // The queue is taken over whole and then cleared, since a moved-from vector need not be empty.
  // Each expression is thus evaluated once.
  std::vector<std::string> queued = std::move(state_->queued);
  state_->queued.clear();
  for (const std::string& expression : queued) {
    std::vector<std::string> words;
    std::string error;
    if (!ReadCommandForm(expression, &words, &error)) {
      // A bad expression is only logged, and the ones after it are still evaluated.
      state_->Log("lisp error: " + error);
    } else if (words.size() == 2 && Lower(words[0]) == "_.menuload") {
      state_->MenuLoad(words[1]);
    } else {
      state_->Log("lisp: unknown command" + (words.empty() ? std::string() : " " + words[0]));
    }
  }
}

void Host::AddSupportFolder(const std::string& folder) { state_->supportFolders.push_back(folder); }

bool Host::IsMenuGroupLoaded(const std::string& group) const { return state_->IsGroupLoaded(group); }

void Host::FailSavesWith(Acad::ErrorStatus status) { state_->saveFailure = status; }

void Host::FailXrefGraphWith(Acad::ErrorStatus status) { state_->xrefFailure = status; }

// The window is made once, and later calls return the same one. It answers every message with 0
// and is destroyed with the Host.
HWND Host::CreateMainWindow() {
  if (!state_->mainWindow)
    state_->mainWindow = platform::CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  return state_->mainWindow;
}

const std::vector<std::string>& Host::Calls() const { return state_->calls; }

void Host::ClearCalls() { state_->calls.clear(); }

}  // namespace cad_host

using cad_host::g_current;

// The State converts to its dictionary base here; without a host the result is null, which callers
// must expect. This call is not logged.
AcRxDictionary* acrxSysRegistry() { return g_current; }

bool acedIsMenuGroupLoaded(const char* groupName) {
  if (!g_current) return false;
  g_current->Log("acedIsMenuGroupLoaded " + cad_host::Text(groupName));
  return groupName && g_current->IsGroupLoaded(groupName);
}

int ads_queueexpr(const char* expression) {
  if (!g_current || !expression) return RTERROR;
  // The expression is only queued here; RunIdle evaluates it later.
  g_current->Log(std::string("ads_queueexpr ") + expression);
  g_current->queued.emplace_back(expression);
  return RTNORM;
}

AcApDocManager* acDocManagerPtr() { return g_current; }

Acad::ErrorStatus acdbSaveAs2000(AcDbDatabase* database, const char* fileName) {
  if (!g_current) return Acad::eNotApplicable;
  g_current->Log("acdbSaveAs2000 " + cad_host::Text(fileName));
  // A failure set by the test comes before the argument checks, so it is returned even for a null
  // database.
  if (g_current->saveFailure != Acad::eOk) return g_current->saveFailure;
  if (!database || !fileName || !*fileName) return Acad::eInvalidInput;
  // Written beside the target and renamed over it, as a save that cannot leave half a drawing.
  const std::string temporary = std::string(fileName) + ".saving";
  {
    // The inner block closes the stream before the file is renamed.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(database->contents.data(), static_cast<std::streamsize>(database->contents.size()));
    // Flushing brings out write errors while the target is still untouched. A file that could not
    // be opened ends up here too.
    if (!out.flush()) {
      platform::DeleteFileA(temporary.c_str());
      return Acad::eFileAccessErr;
    }
  }
  return platform::MoveFileExA(temporary.c_str(), fileName, MOVEFILE_REPLACE_EXISTING) ? Acad::eOk : Acad::eFileAccessErr;
}

Acad::ErrorStatus acedGetCurDwgXrefGraph(AcDbXrefGraph& graph, bool includeGhosts) {
  // Emptied first, so a failing call never leaves the caller with the nodes of an earlier one.
  graph.reset();
  if (!g_current) return Acad::eNotApplicable;
  g_current->Log(std::string("acedGetCurDwgXrefGraph ghosts=") + (includeGhosts ? "1" : "0"));
  if (g_current->xrefFailure != Acad::eOk) return g_current->xrefFailure;
  if (!g_current->active) return Acad::eNotApplicable;
  const cad_host::XrefGraphSpec& spec = g_current->active->xrefs;
  // Maps positions in the spec to nodes, as left-out ghosts shift the graph's own numbering. With
  // node 1 a ghost, spec node 2 becomes graph node 1, and the edge 0 to 2 still finds it.
  std::map<int, AcDbXrefGraphNode*> made;
  for (std::size_t i = 0; i < spec.nodes.size(); ++i)
    if (includeGhosts || !spec.nodes[i].ghost)
      made[static_cast<int>(i)] = graph.addNode(spec.nodes[i].name, spec.nodes[i].status);
  // An edge with an end that was left out, or that names no node, is dropped.
  for (const auto& [from, to] : spec.edges)
    if (made.count(from) && made.count(to)) made[from]->addOut(made[to]);
  return Acad::eOk;
}

HWND adsw_acadMainWnd() {
  if (!g_current) return nullptr;
  g_current->Log("adsw_acadMainWnd");
  return g_current->mainWindow;
}
