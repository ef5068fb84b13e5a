#include "autocad/testing/support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace acad_test {

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void Restore(const char* name, const std::string& value) {
  if (value.empty()) ::unsetenv(name);
  else ::setenv(name, value.c_str(), 1);
}

}  // namespace

Sandbox::Sandbox() : previousRegistry_(Variable("QDW_REGISTRY_DIR")), previousTemp_(Variable("TMPDIR")) {
  std::random_device random;
  root_ = fs::temp_directory_path() / ("qdw-acad-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  fs::create_directories(root_ / "tmp");
  fs::create_directories(root_ / "registry");
  ::setenv("QDW_REGISTRY_DIR", (root_ / "registry").c_str(), 1);
  ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
}

Sandbox::~Sandbox() {
  Restore("QDW_REGISTRY_DIR", previousRegistry_);
  Restore("TMPDIR", previousTemp_);
  std::error_code error;
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(root_, error);
}

fs::path Sandbox::Folder(const std::string& name) const {
  fs::path folder = root_ / name;
  fs::create_directories(folder);
  return folder;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void SetString(HKEY root, const std::string& key, const char* name, const std::string& value) {
  HKEY opened = nullptr;
  platform::RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr);
  platform::RegSetValueExA(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  platform::RegCloseKey(opened);
}

void SetNumber(HKEY root, const std::string& key, const char* name, DWORD value) {
  HKEY opened = nullptr;
  platform::RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr);
  platform::RegSetValueExA(opened, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  platform::RegCloseKey(opened);
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

HttpServer::HttpServer(const fs::path& folder) : folder_(folder) {
  Respond({});
  if (FAILED(process_.Start({"/usr/bin/python3", QDW_HTTP_SERVER, folder_.string()}))) return;
  const fs::path portFile = folder_ / "port";
  if (WaitFor([&] { return fs::exists(portFile) && !ReadFile(portFile).empty(); }))
    port_ = std::atoi(ReadFile(portFile).c_str());
}

HttpServer::~HttpServer() {
  process_.Kill();
  process_.Wait(5000);
}

void HttpServer::Respond(const Response& r) {
  // One "key=value" a line; the body is the rest of the file after an empty line.
  std::ostringstream text;
  text << "status=" << r.status << "\ncredentials=" << r.credentials << "\nsilent=" << (r.silent ? 1 : 0)
       << "\npadding=" << r.padding << "\n\n"
       << r.body;
  WriteFile(folder_ / "response.new", text.str());
  fs::rename(folder_ / "response.new", folder_ / "response");
}

std::vector<HttpServer::Request> HttpServer::Requests() const {
  std::vector<Request> requests;
  for (const std::string& line : Lines(ReadFile(folder_ / "requests"))) {
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
    f.resize(8);
    requests.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]});
  }
  return requests;
}

}  // namespace acad_test
