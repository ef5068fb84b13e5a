// The module's commands, registered with the host's command stack as one group.
#pragma once

#include <span>

#include "autocad/host/api/arx.h"

namespace acad {

inline constexpr char kCommandGroup[] = "qMaker";

struct CommandEntry {
  const char* group;
  const char* globalName;
  const char* localName;
  int flags;
  AcRxFunctionPtr function;
};
std::span<const CommandEntry> CommandTable();

// Adds the table's commands in order (nothing is reported when the stack is missing or a name
// is taken); RemoveCommands drops the group, so that no command leads into an unloaded module.
void AddCommands();
void RemoveCommands();

}  // namespace acad
