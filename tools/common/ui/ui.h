// The UI layer's centre: the open windows (a stack, modal dialogs over
// their owner), message boxes, the task queue through which worker threads
// hand every control change to the UI thread, the workers themselves, and
// the dispatch of keys, pastes and screen sizes that a backend feeds in.
//
// Life: construct with a backend on the thread that becomes the UI thread
// -> NewWindow / Show -> the backend's loop feeds input and calls RunTasks
// -> Quit -> destruction joins the workers (they must end: the tools stop
// them with their own flags).
//
// Thread safety: Post, MessageBox, StartWorker, Quit and quitting() may be
// called from any thread; everything else on the UI thread only.
#ifndef ORYX_TOOLS_COMMON_UI_UI_H_
#define ORYX_TOOLS_COMMON_UI_UI_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/common/ui/backend.h"
#include "tools/common/ui/keys.h"
#include "tools/common/ui/mouse.h"
#include "tools/common/ui/window.h"

namespace oryx::ui {

enum class MessageIcon { kNone, kInformation, kWarning, kError, kQuestion };
enum class MessageButtons { kOk, kOkCancel, kYesNo };
enum class MessageAnswer { kOk, kCancel, kYes, kNo };

struct MessageRequest {
  std::string text;   // GBK; lines separated by CR LF
  std::string title;  // GBK; may be empty
  MessageIcon icon = MessageIcon::kNone;
  MessageButtons buttons = MessageButtons::kOk;
  std::function<void(MessageAnswer)> done;
};

class Ui {
 public:
  explicit Ui(Backend& backend);
  ~Ui();
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;

  Backend& backend() const { return *backend_; }
  bool OnUiThread() const { return std::this_thread::get_id() == ui_thread_; }

  // ---- windows ----
  // A new window (not shown yet) that the Ui owns until it is closed or
  // destroyed.
  Window* NewWindow(std::string title, Size size);
  // Shows a window: on_created runs (at the design size), the window goes
  // on top, gets its size for the screen (on_resized when that changes it)
  // and the focus goes to its first control. ShowModal shows it as a
  // dialog over the current top window.
  void Show(Window* w);
  void ShowModal(Window* w);
  // Asks the window (on_closing) and closes it; false when it refused.
  bool Close(Window* w);
  // Closes without asking (on_closed still runs).
  void Destroy(Window* w);
  // The open window with this id, or null.
  Window* FindWindow(uint64_t id) const;
  Window* top() const { return stack_.empty() ? nullptr : stack_.back(); }
  const std::vector<Window*>& open_windows() const { return stack_; }

  // ---- screen ----
  // The terminal's size in cells: the top row holds the title, the bottom
  // row the key line, the rows between are the window's client area.
  void SetScreenCells(int32_t cols, int32_t rows);
  int32_t screen_cols() const { return screen_cols_; }
  int32_t screen_rows() const { return screen_rows_; }
  // The client size (pixels) the screen gives a window.
  Size ScreenClientSize() const;
  // True when the screen is smaller than the window's minimum size.
  bool TooSmallFor(Window* w);

  // ---- tasks and workers ----
  // Queues a task for the UI thread; any thread.
  void Post(std::function<void()> task);
  // Queues a task that runs only if the window is still open then.
  void PostFor(const Window* w, std::function<void()> task);
  // Runs the tasks queued so far (UI thread); true when any ran.
  bool RunTasks();
  // Starts a worker thread; any thread. Finished workers are joined when
  // the next one starts and at destruction.
  void StartWorker(std::function<void()> work);
  // Waits for every worker to end.
  void JoinWorkers();

  // ---- message boxes ----
  // Queues a message box; any thread (the box is shown on the UI thread;
  // `done`, if any, runs there with the answer).
  void MessageBox(std::string text, std::string title = std::string(),
                  MessageIcon icon = MessageIcon::kNone, MessageButtons buttons = MessageButtons::kOk,
                  std::function<void(MessageAnswer)> done = {});
  // The box on screen, or null.
  const MessageRequest* current_message() const { return messages_.empty() ? nullptr : &messages_.front(); }
  // Answers the box on screen.
  void AnswerMessage(MessageAnswer answer);

  // ---- input ----
  void HandleKey(const Key& key);
  // A mouse report of the terminal at `now_ms` (any steady clock): a left
  // press is a click or a double-click, offered to the control under the
  // pointer (which takes the focus when it can) and then to its parents
  // until one uses it; the wheel goes the same way. A click on a message
  // box's button answers the box; elsewhere it does nothing while a box is
  // up. Releases and motion are not used.
  void HandleMouse(const MouseReport& report, int64_t now_ms);
  // Pasted text: `text` (GBK, its first line) goes to a focused widget that
  // takes typing; otherwise `paths` (GBK, CR LF separated) is dropped on
  // the top window.
  void Paste(const std::string& text, const std::string& paths);
  // Drops paths on a window; nothing when its drop target is off.
  bool Drop(Window* w, const std::string& paths);

  // ---- end ----
  void Quit();
  bool quitting() const { return quitting_.load(); }

  // ---- repainting ----
  bool dirty() const { return dirty_; }
  void Invalidate() { dirty_ = true; }
  void ClearDirty() { dirty_ = false; }
  // The key line for the top window (GBK).
  std::string KeyLine();
  // Aborts when called off the UI thread.
  void CheckUiThread() const;

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void Open(Window* w, bool modal);
  void Fit(Window* w);
  void Remove(Window* w);
  void Collect();
  void ReapWorkers(bool all);
  void MouseOnWindow(Window* w, MouseEvent::Kind kind, int32_t col, int32_t row);

  Backend* backend_;
  std::thread::id ui_thread_;
  uint64_t next_id_ = 1;
  std::vector<std::unique_ptr<Window>> windows_;  // every window not yet collected
  std::vector<Window*> stack_;                    // open ones, bottom first
  std::vector<std::unique_ptr<Window>> closed_;   // freed at the next safe point
  int32_t screen_cols_ = 120;
  int32_t screen_rows_ = 40;
  std::deque<MessageRequest> messages_;
  ClickTracker clicks_;
  bool dirty_ = true;
  std::atomic<bool> quitting_{false};

  std::mutex tasks_mu_;
  std::deque<std::function<void()>> tasks_;
  std::mutex workers_mu_;
  std::vector<Worker> workers_;
};

}  // namespace oryx::ui

#endif  // ORYX_TOOLS_COMMON_UI_UI_H_
