// Where the running program lives: its directory (from /proc/self/exe),
// for files installed beside the tools; and where a tool keeps its own
// settings.
#ifndef ORYX_TOOLS_COMMON_PROGRAM_DIR_H_
#define ORYX_TOOLS_COMMON_PROGRAM_DIR_H_

#include <string>

namespace oryx::tools {

// The directory of the program's file, without a trailing "/"; "." when it
// cannot be told.
std::string ProgramDirectory();

// The settings directory of a tool: $XDG_CONFIG_HOME/oryx/<tool> when that
// variable holds an absolute path, else ~/.config/oryx/<tool> (/tmp when
// there is no home either). Not created here.
std::string ConfigDirectory(const std::string& tool);

}  // namespace oryx::tools

#endif  // ORYX_TOOLS_COMMON_PROGRAM_DIR_H_
