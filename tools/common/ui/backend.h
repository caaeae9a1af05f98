// What a UI backend gives the Ui: waking its UI thread when work was
// posted, the frame metric, and the hook for message boxes. The backend
// also owns the loop that feeds the Ui its keys, pastes and screen size
// (see headless.h and curses_backend.h).
#ifndef ORYX_TOOLS_COMMON_UI_BACKEND_H_
#define ORYX_TOOLS_COMMON_UI_BACKEND_H_

#include <cstdint>
#include <functional>

namespace oryx::ui {

class Ui;

class Backend {
 public:
  virtual ~Backend() = default;
  // A task was posted: the UI thread must call Ui::RunTasks soon. Called
  // from any thread.
  virtual void Wake() = 0;
  // The width of a window's sizing frame (the platform's SM_CXFRAME and
  // SM_CYFRAME); 0 on the terminal.
  virtual int32_t FrameWidth() const { return 0; }
  virtual int32_t FrameHeight() const { return 0; }
  // A message box was queued (UI thread); a backend that answers boxes
  // itself calls Ui::AnswerMessage.
  virtual void MessageQueued(Ui&) {}
  // Hands the terminal to `run` (a program in the foreground) and takes it
  // back afterwards; gives run's result. UI thread; the caller repaints.
  virtual int LendTerminal(const std::function<int()>& run) { return run(); }
};

}  // namespace oryx::ui

#endif  // ORYX_TOOLS_COMMON_UI_BACKEND_H_
