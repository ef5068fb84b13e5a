// The host a qdw command works in, with the add-in module loaded, and how a command ends.
#pragma once

#include <string>

#include "host/app/application.h"
#include "options.h"
#include "orvexqdw/model.h"
#include "orvexqdw/persistence.h"
#include "platform/com_ptr.h"

namespace qdw::tool {

// The add-in module: QDW_MODULE, else the one installed beside the program, else the build's.
std::string ModulePath();

// The host with the add-in module loaded.
struct Host {
  qdw::host::HostApplicationImpl app;
  std::string module = ModulePath();
  // Loads the module and gives it the limits of the command line.
  bool Load(const Options& o, std::string* error);
};

// Loads file into a new model of the host. What the file holds decides, not its name: the
// add-in registered for its extension is asked first, then every other, and an add-in that
// finds the file is not of its kind passes it on. Null, with *why in words (and *result, the
// add-in's result code, where it told one), when none loads it.
host_api::HostModel* LoadIntoHost(Host& host, const std::string& file, std::string* why,
                                  HRESULT* result = nullptr);

// The path of a model's segment ("/models/model0").
std::string ModelPath(Host& host, host_api::HostModel* model);

// A drawing opened through the model (the module's classes, created through COM).
struct OpenedDrawing {
  ComPtr<ILodestarFile> file;
  ComPtr<IQuorvane> document;
  HRESULT result = E_FAIL;
  DWORD systemError = 0;  // what the system said of a failed open
  explicit OpenedDrawing(const std::string& path);
  ~OpenedDrawing();
};

// Ends a command whose work is complete and written (see session.cpp); gives code back where
// the process must free what it made first.
int Finished(int code);

// "qdw: FILE: why" or "qdw: why" on standard error; both give kFailed.
int FileFailed(const std::string& file, const std::string& why);
int Failed(const std::string& why);

}  // namespace qdw::tool
