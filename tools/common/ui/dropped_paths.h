// The paths in a paste that stands for dropped files: what a terminal
// receives when files are dropped on it, or their names are pasted. Paths
// are separated by line ends or blanks; each is plain, shell-quoted ('a b',
// "a b", a\ b) or a "file://" URI (percent-encoded; a host part such as
// "localhost" is dropped). A whole line that names an existing file counts
// as one path even when it holds blanks.
#ifndef ORYX_TOOLS_COMMON_UI_DROPPED_PATHS_H_
#define ORYX_TOOLS_COMMON_UI_DROPPED_PATHS_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace oryx::ui {

// The paths, in order, with their bytes as in the paste. `exists`, when
// given, tells whether a file is there.
std::vector<std::string> ParseDroppedPaths(std::string_view paste,
                                           const std::function<bool(const std::string&)>& exists = {});

// Paths joined with CR LF, the form a drop hands on.
std::string JoinDroppedPaths(const std::vector<std::string>& paths);

}  // namespace oryx::ui

#endif  // ORYX_TOOLS_COMMON_UI_DROPPED_PATHS_H_
