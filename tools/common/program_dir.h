// Where the running program lives: its directory (from /proc/self/exe),
// for files installed beside the tools.
#ifndef ORYX_TOOLS_COMMON_PROGRAM_DIR_H_
#define ORYX_TOOLS_COMMON_PROGRAM_DIR_H_

#include <string>

namespace oryx::tools {

// The directory of the program's file, without a trailing "/"; "." when it
// cannot be told.
std::string ProgramDirectory();

}  // namespace oryx::tools

#endif  // ORYX_TOOLS_COMMON_PROGRAM_DIR_H_
