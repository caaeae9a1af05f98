// Every command the table names is referenced weakly, so the core links
// whatever families it carries and a family still missing leaves a null
// slot instead of a link error. This file must not see the families'
// headers: their declarations are not weak.
#include "oryxlib/core/exports/linked_commands.h"

#include "oryxlib/core/export.h"
#include "oryxlib/core/library_record.h"

#define ORYX_COMMAND(number, category, type, also, english, chinese, state, level, defaults, command) \
  ORYX_EXPORT __attribute__((weak)) void command(oryx::HostArg*, int32_t, oryx::HostArg*);
#include "oryxlib/core/exports/command_table.def"
#undef ORYX_COMMAND

namespace oryx::detail {

#define ORYX_COMMAND(number, category, type, also, english, chinese, state, level, defaults, command) command,
const CommandFn kLinkedCommands[] = {
#include "oryxlib/core/exports/command_table.def"
};
#undef ORYX_COMMAND

static_assert(sizeof kLinkedCommands / sizeof kLinkedCommands[0] == kLibraryCommandCount,
              "one slot per command number");

}  // namespace oryx::detail
