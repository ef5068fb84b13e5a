// Shared pieces of the add-in's tests: a private folder with its own registry and temporary
// folder, files, registry values, bounded waits, and a real HTTP server on 127.0.0.1.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/registry.h"

namespace acad_test {

namespace fs = std::filesystem;

// A fresh folder for one test, removed at its end. The process's registry and temporary folder
// move into it (QDW_REGISTRY_DIR, TMPDIR), so tests running side by side never meet; programs
// the test starts inherit both.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  const fs::path& Root() const { return root_; }
  fs::path Temp() const { return root_ / "tmp"; }
  // A subfolder (made if missing).
  fs::path Folder(const std::string& name) const;

 private:
  fs::path root_;
  std::string previousRegistry_, previousTemp_;
};

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& contents);
std::vector<std::string> Lines(const std::string& text);

void SetString(HKEY root, const std::string& key, const char* name, const std::string& value);
void SetNumber(HKEY root, const std::string& key, const char* name, DWORD value);

// Waits until the condition holds, at most timeout; true when it did.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A Python http.server on 127.0.0.1 (a free port) answering every request as its response file
// says, and logging each request. Ended when the object goes.
class HttpServer {
 public:
  struct Response {
    int status = 200;
    std::string body = {};
    // Answered only with this "user:password" (Basic); others get 401 with a challenge.
    std::string credentials = {};
    bool silent = false;        // accepts the connection and never answers
    std::size_t padding = 0;    // bytes of "x" after the body
  };
  struct Request {
    std::string version, path, agent, authorization, connection, cacheControl, pragma, accept;
  };

  explicit HttpServer(const fs::path& folder);
  ~HttpServer();
  bool Started() const { return port_ != 0; }
  int Port() const { return port_; }
  std::string HostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }
  void Respond(const Response& response);
  std::vector<Request> Requests() const;

 private:
  fs::path folder_;
  platform::Process process_;
  int port_ = 0;
};

}  // namespace acad_test
