// Storages and streams as COM objects over a compound file read into memory. The root of a
// file writes the whole file again on Commit (atomically, see WriteCompoundFile); a storage
// opened without STGM_TRANSACTED also commits when its last reference goes.
#pragma once

#include <string>

#include "platform/storage.h"

namespace oa::storage {

// A new compound file at path (replacing one that exists with STGM_CREATE in mode).
HRESULT CreateDocfile(const std::string& path, DWORD mode, IStorage** storage);
// An existing compound file; STG_E_FILENOTFOUND, or STG_E_INVALIDHEADER for one that is not
// a compound file or is damaged.
HRESULT OpenDocfile(const std::string& path, DWORD mode, IStorage** storage);

}  // namespace oa::storage
