/*
 * Runs the windows, message boxes, input, tasks and worker threads of one terminal program. Input
 * goes to the front message box if there is one, else to the top window of stack_, and there to
 * the focused control or the one under the pointer. Worker threads reach the windows through Post,
 * which queues a task that RunTasks later runs on the UI thread. A closed window leaves stack_ at
 * once but is kept in closed_ until Collect, so a handler that closes its own window can still
 * return through it.
 */
#include "tools/common/ui/ui.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tools/common/ui/screen.h"

namespace oryx::ui {

// The thread that constructs the Ui becomes the UI thread.
Ui::Ui(Backend& backend) : backend_(&backend), ui_thread_(std::this_thread::get_id()) {}

Ui::~Ui() {
  quitting_ = true;
  // Joined before the queue is cleared, because a worker can go on posting until it ends. Post
  // calls the backend, so the backend has to outlive this object.
  JoinWorkers();
  // Tasks the workers queued for windows that are about to go are dropped.
  std::lock_guard<std::mutex> lock(tasks_mu_);
  tasks_.clear();
}

void Ui::CheckUiThread() const {
  if (OnUiThread()) return;
  std::fputs("ui: a control was changed outside the UI thread\n", stderr);
  // Window state has no lock, so a call from another thread ends the program instead of risking a
  // data race.
  std::abort();
}

// ---- windows -------------------------------------------------------------------------

Window* Ui::NewWindow(std::string title, Size size) {
  CheckUiThread();
  windows_.push_back(std::make_unique<Window>(*this, next_id_++, std::move(title), size));
  return windows_.back().get();
}

void Ui::Show(Window* w) { Open(w, false); }

void Ui::ShowModal(Window* w) { Open(w, true); }

void Ui::Open(Window* w, bool modal) {
  CheckUiThread();
  if (w->open_) return;
  w->modal_ = modal;
  // Runs before the window joins stack_: controls made here exist when Fit sizes the window and
  // EnsureFocus picks one, but FindWindow does not find the window yet.
  if (w->on_created) w->on_created();
  w->open_ = true;
  stack_.push_back(w);
  Fit(w);
  w->EnsureFocus();
  Invalidate();
}

void Ui::Fit(Window* w) {
  // On a screen below the minimum the window keeps its old size; it is fitted again when the
  // screen grows.
  if (!w->resizable() || TooSmallFor(w)) return;
  const Size s = ScreenClientSize();
  const Rect r = w->rect();
  w->SetRect(Rect{r.left, r.top, r.left + s.width, r.top + s.height});
}

bool Ui::Close(Window* w) {
  CheckUiThread();
  if (!w->open_) return false;
  // on_closing can refuse by returning false. Destroy does not ask it.
  if (w->on_closing && !w->on_closing()) return false;
  Destroy(w);
  return true;
}

void Ui::Destroy(Window* w) {
  CheckUiThread();
  if (!w->open_) return;
  // Cleared first, so an on_closed handler that closes the same window again returns early.
  w->open_ = false;
  stack_.erase(std::remove(stack_.begin(), stack_.end(), w), stack_.end());
  if (w->on_closed) w->on_closed();
  Remove(w);
  // Tested after on_closed, so a handler that opens a follow-up window keeps the program running.
  if (stack_.empty()) Quit();
  Invalidate();
}

void Ui::Remove(Window* w) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->get() == w) {
      // Ownership moves to closed_, because callers further up may still hold the pointer.
      closed_.push_back(std::move(*it));
      windows_.erase(it);
      return;
    }
  }
}

// Frees the closed windows, so it belongs after a handler has returned and its window pointer is
// no longer needed.
void Ui::Collect() { closed_.clear(); }

Window* Ui::FindWindow(uint64_t id) const {
  // Searches open windows only; one that is closed or not yet shown gives null.
  for (Window* w : stack_) {
    if (w->id() == id) return w;
  }
  return nullptr;
}

// ---- screen --------------------------------------------------------------------------

void Ui::SetScreenCells(int32_t cols, int32_t rows) {
  CheckUiThread();
  screen_cols_ = std::max(cols, 1);
  screen_rows_ = std::max(rows, 1);
  // Works on a copy, so the loop stays valid if resizing leads to a window being opened or closed.
  for (Window* w : std::vector<Window*>(stack_)) Fit(w);
  Invalidate();
}

Size Ui::ScreenClientSize() const {
  // Two rows go to the title line and the key line: 24 rows leave 22 for the window.
  return Size{screen_cols_ * kCellWidth, std::max(screen_rows_ - 2, 0) * kCellHeight};
}

bool Ui::TooSmallFor(Window* w) {
  const Size min = w->MinimumSize();
  return screen_cols_ < CellsAcross(min.width) || screen_rows_ - 2 < CellsDown(min.height);
}

// ---- tasks and workers ---------------------------------------------------------------

void Ui::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(tasks_mu_);
    // The lock covers just the push and is released before the backend is woken.
    tasks_.push_back(std::move(task));
  }
  backend_->Wake();
}

void Ui::PostFor(const Window* w, std::function<void()> task) {
  // Keeps the id and not the pointer, as the window may be gone when the task runs; the task is
  // then dropped. The window itself must be alive during this call.
  const uint64_t id = w->id();
  Post([this, id, task = std::move(task)] {
    if (FindWindow(id)) task();
  });
}

bool Ui::RunTasks() {
  CheckUiThread();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(tasks_mu_);
    // Takes the whole queue and runs it without the lock, so tasks may call Post. What they post
    // waits for the next call, which keeps a task that reposts itself from blocking input.
    batch.swap(tasks_);
  }
  for (auto& t : batch) {
    t();
    Collect();
  }
  return !batch.empty();
}

void Ui::StartWorker(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(workers_mu_);
  // Joins the workers that have finished, so their threads do not pile up.
  ReapWorkers(false);
  // Shared between the list entry and the thread, so it stays valid when the entry moves within
  // the vector.
  auto done = std::make_shared<std::atomic<bool>>(false);
  workers_.push_back(Worker{std::thread([work = std::move(work), done] {
                              work();
                              done->store(true);
                            }),
                            done});
}

void Ui::ReapWorkers(bool all) {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (all || it->done->load()) {
      // With all false the flag is already set, so this join waits only for the thread's last
      // steps.
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void Ui::JoinWorkers() {
  std::vector<Worker> all;
  {
    std::lock_guard<std::mutex> lock(workers_mu_);
    // The list is taken out under the lock and joined without it, so the mutex is not held during
    // what may be a long wait.
    all.swap(workers_);
  }
  for (Worker& w : all) w.thread.join();
}

// ---- message boxes -------------------------------------------------------------------

void Ui::MessageBox(std::string text, std::string title, MessageIcon icon, MessageButtons buttons,
                    std::function<void(MessageAnswer)> done) {
  MessageRequest r{std::move(text), std::move(title), icon, buttons, std::move(done)};
  if (!OnUiThread()) {
    // From another thread the call queues itself and returns at once; the answer arrives later
    // through done, on the UI thread.
    Post([this, r = std::move(r)]() mutable {
      MessageBox(std::move(r.text), std::move(r.title), r.icon, r.buttons, std::move(r.done));
    });
    return;
  }
  messages_.push_back(std::move(r));
  Invalidate();
  // A box queued behind another is not announced now; AnswerMessage does that when its turn comes.
  if (messages_.size() == 1) backend_->MessageQueued(*this);
}

void Ui::AnswerMessage(MessageAnswer answer) {
  CheckUiThread();
  if (messages_.empty()) return;
  // Moved out and removed before done runs, so done may queue a further box without disturbing
  // this request.
  MessageRequest r = std::move(messages_.front());
  messages_.pop_front();
  Invalidate();
  if (r.done) r.done(answer);
  if (!messages_.empty()) backend_->MessageQueued(*this);
}

// ---- input ---------------------------------------------------------------------------

namespace {

MessageAnswer AnswerFor(const MessageRequest& m, const Key& key) {
  // Enter, Space and y agree. Escape and n fall to the refusing answer, except in a box with just
  // OK, where each accepted key means OK.
  const bool yes = key.Is(KeyCode::kEnter) || (key.Is(KeyCode::kChar) && (key.ch == U' ' || key.ch == U'y'));
  switch (m.buttons) {
    case MessageButtons::kOk:
      return MessageAnswer::kOk;
    case MessageButtons::kOkCancel:
      return yes ? MessageAnswer::kOk : MessageAnswer::kCancel;
    case MessageButtons::kYesNo:
      return yes ? MessageAnswer::kYes : MessageAnswer::kNo;
  }
  return MessageAnswer::kOk;
}

bool AnswersMessage(const Key& key) {
  return key.Is(KeyCode::kEnter) || key.Is(KeyCode::kEscape) ||
         (key.Is(KeyCode::kChar) && (key.ch == U' ' || key.ch == U'y' || key.ch == U'n'));
}

}  // namespace

void Ui::HandleKey(const Key& key) {
  CheckUiThread();
  // Tested first, so quitting works even while a message box is up.
  if (key.Is(KeyCode::kQuit) || key.Is(KeyCode::kF10)) {
    Quit();
    return;
  }
  if (!messages_.empty()) {
    if (AnswersMessage(key)) AnswerMessage(AnswerFor(messages_.front(), key));
    // The done callback may have closed windows.
    Collect();
    return;
  }
  Window* w = top();
  if (!w || TooSmallFor(w)) return;
  w->EnsureFocus();
  Widget* f = w->focus();
  // The focused control has first claim, even on Tab and Escape; the window's own meanings apply
  // to keys it leaves unused.
  if (f && f->HandleKey(key)) {
    // used by the focused control
  } else if (key.Is(KeyCode::kTab) || key.Is(KeyCode::kBackTab)) {
    w->FocusNext(key.Is(KeyCode::kTab));
  } else if (key.Is(KeyCode::kEscape)) {
    // Escape closes only a modal window with caption buttons, and on_closing may still refuse.
    if (w->modal() && w->caption_buttons()) Close(w);
  } else if (key.FunctionNumber() != 0) {
    w->DispatchShortcut(key);
  }
  // The handler may have closed w. Its memory lasts until Collect below, so reading the id is
  // still valid.
  if (FindWindow(w->id())) w->EnsureFocus();
  Collect();
  Invalidate();
}

namespace {

// The deepest shown widget whose cells hold the window cell (col, row);
// later children lie over earlier ones.
Widget* WidgetAt(Widget* w, int32_t col, int32_t row) {
  const auto& kids = w->children();
  // Goes backwards to meet the topmost child first. A child is reached only through cells its
  // parent also covers.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    Widget* c = it->get();
    if (!c->IsShown()) continue;
    const CellRect r = ToCells(c->WindowRect());
    if (col >= r.col && col < r.col + r.cols && row >= r.row && row < r.row + r.rows) return WidgetAt(c, col, row);
  }
  return w;
}

MouseEvent EventFor(const Widget& w, MouseEvent::Kind kind, int32_t col, int32_t row) {
  const CellRect r = ToCells(w.WindowRect());
  // A press at window cell (12, 4) on a widget starting at (10, 3) becomes (2, 1).
  return MouseEvent{kind, col - r.col, row - r.row};
}

}  // namespace

void Ui::HandleMouse(const MouseReport& report, int64_t now_ms) {
  CheckUiThread();
  MouseEvent::Kind kind;
  switch (report.kind) {
    case MouseReport::Kind::kPress:
      // Presses of button 0 and the wheel go on; other buttons and kinds of report end here.
      if (report.button != 0) return;
      kind = clicks_.Press(report.col, report.row, now_ms);
      break;
    case MouseReport::Kind::kWheelUp:
      kind = MouseEvent::Kind::kWheelUp;
      break;
    case MouseReport::Kind::kWheelDown:
      kind = MouseEvent::Kind::kWheelDown;
      break;
    default:
      return;
  }
  if (!messages_.empty()) {
    MessageAnswer answer;
    // A press that counts as a double-click does not answer, so double-clicking a button cannot
    // also answer the next box.
    if (kind == MouseEvent::Kind::kClick && MessageAnswerAt(*this, report.col, report.row, &answer))
      AnswerMessage(answer);
    Collect();
    return;
  }
  Window* w = top();
  if (!w || TooSmallFor(w)) return;
  MouseOnWindow(w, kind, report.col, report.row - 1);  // the window starts below the title line
  if (FindWindow(w->id())) w->EnsureFocus();
  Collect();
  Invalidate();
}

void Ui::MouseOnWindow(Window* w, MouseEvent::Kind kind, int32_t col, int32_t row) {
  const bool click = kind == MouseEvent::Kind::kClick || kind == MouseEvent::Kind::kDoubleClick;
  // An open drop-down lies over the other controls.
  if (Widget* f = w->focus(); f && f->IsShown()) {
    const MouseEvent e = EventFor(*f, kind, col, row);
    // Asked before the search by position, because the drop-down can extend over cells that belong
    // to other widgets.
    if (f->OverlayHolds(e.col, e.row)) {
      f->HandleMouse(e);
      return;
    }
  }
  Widget* target = WidgetAt(w, col, row);
  // A click elsewhere closes the drop-down; the wheel leaves both it and the focus alone.
  if (Widget* f = w->focus(); click && f && f != target) f->CloseOverlay();
  if (click && target->CanFocus()) w->SetFocus(target);
  const uint64_t id = w->id();
  // The event climbs until a widget uses it, converted to each one's own cells. A disabled widget
  // is passed over, but its parents still get their turn.
  for (Widget* t = target; t; t = t->parent()) {
    if (!t->enabled()) continue;
    if (t->HandleMouse(EventFor(*t, kind, col, row))) break;
    // A handler can close the window and still return false; its parents then get nothing.
    if (!FindWindow(id)) break;
  }
}

void Ui::Paste(const std::string& text, const std::string& paths) {
  CheckUiThread();
  Window* w = top();
  if (!w || !messages_.empty() || TooSmallFor(w)) return;
  Widget* f = w->focus();
  // The focused control gets the text first. If it does not take it, the paste counts as files
  // dropped on the window.
  if (f && f->CanFocus() && f->InsertText(text)) return;
  Drop(w, paths);
  Collect();
}

bool Ui::Drop(Window* w, const std::string& paths) {
  CheckUiThread();
  if (!w->open_ || !w->drop_enabled() || !w->on_drop) return false;
  w->on_drop(paths);
  return true;
}

// ---- end -----------------------------------------------------------------------------

void Ui::Quit() {
  // Only sets the flag and wakes the backend; no window is closed here.
  quitting_ = true;
  backend_->Wake();
}

// ---- key line ------------------------------------------------------------------------

namespace {

bool HasTabs(const Widget& w) {
  // Recognises tab controls by the type name they report, so the string has to match
  // Tabs::TypeName.
  if (std::string(w.TypeName()) == "Tabs" && w.IsShown()) return true;
  for (const auto& c : w.children()) {
    if (HasTabs(*c)) return true;
  }
  return false;
}

}  // namespace

std::string Ui::KeyLine() {
  // "Tab:下一项  Enter:按下/打开  ↑↓:选择"
  std::string line = "Tab:\xCF\xC2\xD2\xBB\xCF\xEE  Enter:\xB0\xB4\xCF\xC2/\xB4\xF2\xBF\xAA  "
                     "\xA1\xFC\xA1\xFD:\xD1\xA1\xD4\xF1";
  Window* w = top();
  if (!messages_.empty()) {
    // Replaces the line built so far, as the window's keys do nothing while a box is up.
    line = "Enter:\xC8\xB7\xB6\xA8  Esc:\xC8\xA1\xCF\xFB";  // "Enter:确定  Esc:取消"
  } else if (w) {
    if (HasTabs(*w)) line += "  F1-F6:\xB1\xEA\xC7\xA9\xD2\xB3";             // "  F1-F6:标签页"
    if (w->modal() && w->caption_buttons()) line += "  Esc:\xB9\xD8\xB1\xD5";  // "  Esc:关闭"
    if (w->drop_enabled()) line += "  \xD5\xB3\xCC\xF9\xC2\xB7\xBE\xB6:\xCD\xCF\xB7\xC5";  // "  粘贴路径:拖放"
  }
  line += "  F10:\xCD\xCB\xB3\xF6";  // "  F10:退出"
  return line;
}

}  // namespace oryx::ui
