// Mouse input as the UI layer takes it. A backend reads the terminal's
// reports, X10 ("ESC [ M" and three bytes) and SGR 1006 ("ESC [ < b;x;y"
// with a final "M" or "m"), decodes them with DecodeMouseReport into a
// MouseReport and hands them to Ui::HandleMouse, which tells clicks from
// double-clicks (ClickTracker) and offers the MouseEvent to the control
// under the pointer.
//
// Pure functions and plain values; a ClickTracker belongs to one Ui.
#ifndef ORYX_TOOLS_COMMON_UI_MOUSE_H_
#define ORYX_TOOLS_COMMON_UI_MOUSE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace oryx::ui {

// One report of the terminal, at a screen cell (0-based).
struct MouseReport {
  enum class Kind { kPress, kRelease, kWheelUp, kWheelDown, kMotion };
  Kind kind = Kind::kPress;
  int button = 0;  // 0 left, 1 middle, 2 right; -1 when the report names none (an X10 release)
  int32_t col = 0;
  int32_t row = 0;
};

// What a control is offered, at a cell of the control (0-based, relative
// to its own top left cell).
struct MouseEvent {
  enum class Kind { kClick, kDoubleClick, kWheelUp, kWheelDown };
  Kind kind = Kind::kClick;
  int32_t col = 0;
  int32_t row = 0;
  bool Is(Kind k) const { return kind == k; }
};

// Decodes a whole report, its "ESC [" included: "\x1b[M" + three bytes
// (button + 32, column + 33, row + 33), or "\x1b[<" b ";" x ";" y then "M"
// (press) or "m" (release), x and y from 1. False for anything else (a
// truncated report, coordinates below 1).
bool DecodeMouseReport(std::string_view bytes, MouseReport* report);

// The SGR 1006 report of a left press or release, and of a wheel step, at
// a screen cell (for tests and tools that drive a terminal).
std::string SgrMouseReport(MouseReport::Kind kind, int32_t col, int32_t row, int button = 0);

// Turns left-button presses into clicks and double-clicks: a press on the
// cell of the press before, within kDoubleClickMs, is a double-click (and
// the press after that is a click again).
class ClickTracker {
 public:
  static constexpr int64_t kDoubleClickMs = 500;
  // The event kind of a left press at a cell at `now_ms`.
  MouseEvent::Kind Press(int32_t col, int32_t row, int64_t now_ms);

 private:
  bool have_ = false;
  int32_t col_ = 0, row_ = 0;
  int64_t at_ = 0;
};

}  // namespace oryx::ui

#endif  // ORYX_TOOLS_COMMON_UI_MOUSE_H_
