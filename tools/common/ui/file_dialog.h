// The file-open dialog: a modal window that browses directories and shows
// the files its filter admits. Its name box takes a typed path (a file, or
// a directory to open); Enter on a list row opens a directory or picks a
// file; Esc cancels.
//
// The filter is "description|pattern;pattern": patterns with "*" and "?"
// matched against whole file names, byte for byte. Paths are GBK. UI
// thread only.
#ifndef ORYX_TOOLS_COMMON_UI_FILE_DIALOG_H_
#define ORYX_TOOLS_COMMON_UI_FILE_DIALOG_H_

#include <functional>
#include <string>
#include <vector>

namespace oryx::ui {

class Ui;
class Window;

struct FileDialogOptions {
  std::string title;
  std::string filter;
  std::string initial_dir;  // empty: the working directory
};

// Opens the dialog over the top window; `done` runs with the chosen file's
// absolute path, or with "" when it was cancelled. Returns the dialog.
Window* ShowFileOpenDialog(Ui& ui, FileDialogOptions options, std::function<void(const std::string&)> done);

// The patterns of a filter text (after its "|"; the whole text when it has
// none).
std::vector<std::string> FilterPatterns(const std::string& filter);
// Whether the name matches one of the patterns (every name when there are
// none).
bool FilterAdmits(const std::vector<std::string>& patterns, const std::string& name);

}  // namespace oryx::ui

#endif  // ORYX_TOOLS_COMMON_UI_FILE_DIALOG_H_
