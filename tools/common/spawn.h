// Starting another program from a tool: by an argument vector (never
// through a shell), found on PATH when the first word has no "/".
//
// StartProgram does not wait; children that have ended are reaped at the
// next call. RunProgram waits for the child and gives its exit status.
// Arguments are the bytes the program receives (file names in the file
// system's UTF-8). Not thread-safe: call from the UI thread.
#ifndef ORYX_TOOLS_COMMON_SPAWN_H_
#define ORYX_TOOLS_COMMON_SPAWN_H_

#include <string>
#include <vector>

namespace oryx::tools {

// False, with the reason, when the program cannot be started.
bool StartProgram(const std::vector<std::string>& argv, std::string* error);

// The child's exit status (128 + signal when killed); -1, with the reason,
// when it cannot be started.
int RunProgram(const std::vector<std::string>& argv, std::string* error);

}  // namespace oryx::tools

#endif  // ORYX_TOOLS_COMMON_SPAWN_H_
