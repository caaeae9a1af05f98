// The headless backend for tests: the test's thread is the UI thread; it
// pumps the posted tasks until a condition holds (with a deadline), fires
// events on controls, answers message boxes from a script, and reads the
// windows back as a widget dump or as the screen the terminal would show.
//
// Use: HeadlessBackend backend; Ui ui(backend); backend.Attach(ui); ...
// Not thread-safe apart from Wake (called by Ui::Post from any thread).
#ifndef ORYX_TOOLS_COMMON_UI_HEADLESS_H_
#define ORYX_TOOLS_COMMON_UI_HEADLESS_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/ui/backend.h"
#include "tools/common/ui/ui.h"

namespace oryx::ui {

// A message box as it was shown (texts in UTF-8).
struct ShownMessage {
  std::string text;
  std::string title;
  MessageIcon icon = MessageIcon::kNone;
};

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend() = default;
  void Attach(Ui& ui) { ui_ = &ui; }

  void Wake() override;
  int32_t FrameWidth() const override { return frame_; }
  int32_t FrameHeight() const override { return frame_; }
  void set_frame(int32_t pixels) { frame_ = pixels; }
  // Answers the box at once: the next scripted answer, else kOk (kYes for
  // yes/no boxes).
  void MessageQueued(Ui& ui) override;

  // Answers for the next message boxes, in order.
  void ScriptAnswers(std::vector<MessageAnswer> answers);
  const std::vector<ShownMessage>& messages() const { return messages_; }
  // Texts of the boxes shown so far, and whether one had this text.
  bool Showed(const std::string& utf8_text) const;

  // A terminal's mouse report (X10 or SGR 1006 bytes) fed to the Ui as the
  // terminal backend feeds it; false when the bytes are no report. The
  // backend's clock moves 40 ms with every report.
  bool SendMouse(std::string_view bytes);
  // A left click, a double-click and a wheel step at a screen cell, sent as
  // SGR reports; a second passes after each, so clicks stay apart.
  void Click(int32_t col, int32_t row);
  void DoubleClick(int32_t col, int32_t row);
  void Wheel(int32_t col, int32_t row, bool down);

  // Runs posted tasks until `done` holds; false when the deadline passed
  // first.
  bool PumpUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds deadline = std::chrono::seconds(20));
  // Runs what is queued now.
  void Pump();

  // The top window's widget dump (UTF-8), and the screen text of a
  // terminal of the Ui's size.
  std::string Dump() const;
  std::string Screen() const;

 private:
  Ui* ui_ = nullptr;
  int32_t frame_ = 0;
  std::deque<MessageAnswer> answers_;
  std::vector<ShownMessage> messages_;
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t wakes_ = 0;
  int64_t clock_ms_ = 0;
};

}  // namespace oryx::ui

#endif  // ORYX_TOOLS_COMMON_UI_HEADLESS_H_
