// Registry scripts: parsing into a tree of key entries, and applying one to the registry in
// register or unregister mode as a single change.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry_store.h"

namespace platform::reg {

struct ScriptKey {
  enum class Flag { kNone, kForceRemove, kNoRemove, kDelete };
  Flag flag = Flag::kNone;
  std::u16string name;
  std::optional<Value> defaultValue;
  std::vector<Value> values;
  std::vector<ScriptKey> keys;
};

struct ScriptRoot {
  Hive hive;
  std::vector<ScriptKey> keys;
};

struct Replacement {
  std::u16string name;
  std::u16string value;
};

// Replaces every %NAME% with its item (names compare without regard to ASCII case) and %% with
// a percent sign. Fails on an unknown name or a lone percent sign.
bool ExpandReplacements(std::u16string_view script, const std::vector<Replacement>& replacements,
                        std::u16string& out);

// Parses an expanded script; fails on anything malformed.
bool ParseScript(std::u16string_view text, std::vector<ScriptRoot>& roots);

// Expands, parses and applies a script: the whole script or nothing. A script that does not
// expand or parse is DISP_E_EXCEPTION; a registry failure is its Win32 error as an HRESULT.
HRESULT RunScript(std::u16string_view script, const std::vector<Replacement>& replacements,
                  bool doRegister);

}  // namespace platform::reg
