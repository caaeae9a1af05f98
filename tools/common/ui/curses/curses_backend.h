// The shipped backend: the tools' windows on a terminal through ncursesw.
// It feeds the Ui the terminal's size (a resize is the size-changed
// event), its keys, and bracketed pastes: a paste is handed on both as
// text (for an edit box) and as dropped file paths (ParseDroppedPaths),
// converted from the terminal's charset to GBK. Mouse reports, X10 and SGR
// 1006, are switched on and read by the backend itself (whatever the
// terminal description says) and handed to Ui::HandleMouse. Worker threads wake its
// loop through a pipe; SIGTERM and SIGHUP end it like F10.
//
// Life: construct -> Start (curses mode on; the locale must be set with
// setlocale before) -> Run until the Ui quits -> destruction (curses mode
// off). Wake may be called from any thread; the rest on the UI thread.
#ifndef ORYX_TOOLS_COMMON_UI_CURSES_CURSES_BACKEND_H_
#define ORYX_TOOLS_COMMON_UI_CURSES_CURSES_BACKEND_H_

#include <string>

#include "tools/common/ui/backend.h"

namespace oryx::ui {

class CursesBackend : public Backend {
 public:
  CursesBackend();
  ~CursesBackend() override;
  CursesBackend(const CursesBackend&) = delete;
  CursesBackend& operator=(const CursesBackend&) = delete;

  // False, with the reason, when standard input or output is no terminal
  // or curses cannot start.
  bool Start(std::string* error);
  // Runs the UI thread's loop until ui.quitting().
  void Run(Ui& ui);
  void Wake() override;
  // Leaves curses mode while `run` runs (a program on the terminal), then
  // restores it and redraws the whole screen.
  int LendTerminal(const std::function<int()>& run) override;

 private:
  void Stop();
  int wake_[2] = {-1, -1};
  bool started_ = false;
};

}  // namespace oryx::ui

#endif  // ORYX_TOOLS_COMMON_UI_CURSES_CURSES_BACKEND_H_
