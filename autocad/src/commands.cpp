/*
 * Keeps the module's commands in one constant table and adds them to, or removes them from, the
 * host's command stack. The stack is looked up at each use, and without one nothing happens.
 */
#include "commands.h"

#include "help.h"
#include "publish.h"

namespace acad {

namespace {

AcEdCommandStack* CommandStack() {
  AcRxDictionary* registry = acrxSysRegistry();
  return registry ? AcRxCast<AcEdCommandStack>(registry->at("ACAD_REGISTERED_COMMANDS")) : nullptr;
}

// Removal goes by group name, so an entry with another group would outlive RemoveCommands.
constexpr CommandEntry kCommands[] = {
    {kCommandGroup, "qdw", "qdw", ACRX_CMD::MODAL, &PublishCommand},
    {kCommandGroup, "qdwhelp", "qdwhelp", ACRX_CMD::MODAL, &HelpCommand},
};

}  // namespace

std::span<const CommandEntry> CommandTable() { return kCommands; }

void AddCommands() {
  for (const CommandEntry& c : kCommands)
    if (AcEdCommandStack* stack = CommandStack())
      stack->addCommand(c.group, c.globalName, c.localName, c.flags, c.function, nullptr, -1, nullptr, nullptr);
}

void RemoveCommands() {
  if (AcEdCommandStack* stack = CommandStack()) stack->removeGroup(kCommandGroup);
}

}  // namespace acad
