// The command functions linked into this image, one per row of
// command_table.def: each slot holds the function its row names, or null
// when that function is not linked in. Only library_info.cc reads it.
#ifndef ORYX_CORE_EXPORTS_LINKED_COMMANDS_H_
#define ORYX_CORE_EXPORTS_LINKED_COMMANDS_H_

#include "oryxlib/core/host_record.h"

namespace oryx::detail {

// kLibraryCommandCount slots.
extern const CommandFn kLinkedCommands[];

}  // namespace oryx::detail

#endif  // ORYX_CORE_EXPORTS_LINKED_COMMANDS_H_
