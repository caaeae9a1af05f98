/*
 * Stands in for a terminal so that a Ui can be driven by code. Mouse actions are encoded as
 * terminal reports and decoded again on their way to the Ui, time for them is a counter that moves
 * by fixed steps, and message boxes are recorded and answered at once. Queued tasks run only when
 * the caller pumps; Wake may come from other threads and shares just the counter under `mu_`.
 */
#include "tools/common/ui/headless.h"

#include "tools/common/ui/canvas.h"
#include "tools/common/ui/screen.h"
#include "tools/common/ui/text_cells.h"

namespace oryx::ui {

void HeadlessBackend::Wake() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++wakes_;
  }
  cv_.notify_all();
}

// Scripted answers are used up in order; once they run out, a yes/no box gets Yes and others get
// OK. The text is stored before answering, because `m` may not outlive the answer.
void HeadlessBackend::MessageQueued(Ui& ui) {
  const MessageRequest* m = ui.current_message();
  if (!m) return;
  messages_.push_back(ShownMessage{GbkToUtf8(m->text), GbkToUtf8(m->title), m->icon});
  MessageAnswer a = m->buttons == MessageButtons::kYesNo ? MessageAnswer::kYes : MessageAnswer::kOk;
  if (!answers_.empty()) {
    a = answers_.front();
    answers_.pop_front();
  }
  ui.AnswerMessage(a);
}

void HeadlessBackend::ScriptAnswers(std::vector<MessageAnswer> answers) {
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

bool HeadlessBackend::Showed(const std::string& utf8_text) const {
  for (const ShownMessage& m : messages_) {
    if (m.text == utf8_text) return true;
  }
  return false;
}

bool HeadlessBackend::SendMouse(std::string_view bytes) {
  MouseReport r;
  if (!ui_ || !DecodeMouseReport(bytes, &r)) return false;
  // Each report moves the clock 40 ms, so the two presses of DoubleClick are 80 ms apart. The
  // extra 1000 ms after a gesture keeps separate clicks from pairing up.
  clock_ms_ += 40;
  ui_->HandleMouse(r, clock_ms_);
  return true;
}

void HeadlessBackend::Click(int32_t col, int32_t row) {
  SendMouse(SgrMouseReport(MouseReport::Kind::kPress, col, row));
  SendMouse(SgrMouseReport(MouseReport::Kind::kRelease, col, row));
  clock_ms_ += 1000;
}

void HeadlessBackend::DoubleClick(int32_t col, int32_t row) {
  for (int i = 0; i < 2; ++i) {
    SendMouse(SgrMouseReport(MouseReport::Kind::kPress, col, row));
    SendMouse(SgrMouseReport(MouseReport::Kind::kRelease, col, row));
  }
  clock_ms_ += 1000;
}

void HeadlessBackend::Wheel(int32_t col, int32_t row, bool down) {
  SendMouse(SgrMouseReport(down ? MouseReport::Kind::kWheelDown : MouseReport::Kind::kWheelUp, col, row));
  clock_ms_ += 1000;
}

void HeadlessBackend::Pump() {
  if (ui_) ui_->RunTasks();
}

bool HeadlessBackend::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (true) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Read before pumping: a wake that comes during Pump or `done` changes the count, so the
      // wait below returns at once instead of missing it.
      seen = wakes_;
    }
    Pump();
    if (done()) return true;
    std::unique_lock<std::mutex> lock(mu_);
    if (!cv_.wait_until(lock, until, [&] { return wakes_ != seen; })) {
      // Released before the last pump, since a task that calls Wake would lock `mu_` again on this
      // thread. That pump gives work queued near the deadline a final chance.
      lock.unlock();
      Pump();
      return done();
    }
  }
}

std::string HeadlessBackend::Dump() const {
  if (!ui_ || !ui_->top()) return std::string();
  return DumpTree(*ui_->top());
}

std::string HeadlessBackend::Screen() const {
  if (!ui_) return std::string();
  // Draws into a fresh canvas of the Ui's current size, leaving the dirty flag to others.
  MemoryCanvas canvas(ui_->screen_cols(), ui_->screen_rows());
  RenderScreen(*ui_, canvas);
  return canvas.Text();
}

}  // namespace oryx::ui
