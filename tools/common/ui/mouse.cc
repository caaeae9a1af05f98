/*
 * Turns the bytes of terminal mouse reports into MouseReport values and back, and left presses
 * into clicks and double-clicks. DecodeMouseReport picks the form by its prefix and makes the cell
 * 0-based; both forms then leave the button code to KindOfCode. Only ClickTracker keeps state: the
 * press before.
 */
#include "tools/common/ui/mouse.h"

namespace oryx::ui {
namespace {

// The kind of a button code (both report forms share its bits: 0-2 the
// button, 3 an X10 release, +32 motion, 64/65 the wheel; 4, 8, 16 are the
// modifier keys).
bool KindOfCode(int code, bool release, MouseReport* r) {
  // Modifiers are dropped first, so code 16 (a left press with one held) reads as 0.
  const int base = code & ~(4 | 8 | 16);
  if (base >= 64 && base <= 65) {
    r->kind = base == 64 ? MouseReport::Kind::kWheelUp : MouseReport::Kind::kWheelDown;
    r->button = -1;
    return !release;
  }
  if (base >= 66) return false;
  const int button = base & 3;
  // Tested before button 3: code 35 is motion with no button held, while 3 alone is a release.
  if (base & 32) {
    r->kind = MouseReport::Kind::kMotion;
    r->button = button == 3 ? -1 : button;
    return true;
  }
  if (button == 3) {  // X10 names no button on release
    r->kind = MouseReport::Kind::kRelease;
    r->button = -1;
    return true;
  }
  r->kind = release ? MouseReport::Kind::kRelease : MouseReport::Kind::kPress;
  r->button = button;
  return true;
}

// A decimal number of at most 5 digits at `at`, ended by `end`.
bool Number(std::string_view s, std::size_t* at, char end, int* out) {
  int value = 0, digits = 0;
  while (*at < s.size() && s[*at] >= '0' && s[*at] <= '9') {
    // The cap keeps the value at 99999 or less, so it cannot overflow. `at` stops on the ending
    // character, which the caller steps over.
    if (++digits > 5) return false;
    value = value * 10 + (s[*at] - '0');
    ++*at;
  }
  if (digits == 0 || *at >= s.size() || (end != 0 && s[*at] != end)) return false;
  *out = value;
  return true;
}

}  // namespace

bool DecodeMouseReport(std::string_view s, MouseReport* r) {
  if (s.size() == 6 && s.substr(0, 3) == "\x1b[M") {
    // The bytes are read as unsigned, or cells past 94 would turn negative where char is signed.
    const int code = static_cast<unsigned char>(s[3]) - 32;
    const int col = static_cast<unsigned char>(s[4]) - 33;
    const int row = static_cast<unsigned char>(s[5]) - 33;
    if (code < 0 || col < 0 || row < 0) return false;
    r->col = col;
    r->row = row;
    return KindOfCode(code, false, r);
  }
  if (s.size() < 9 || s.substr(0, 3) != "\x1b[<") return false;
  const char final = s.back();
  if (final != 'M' && final != 'm') return false;
  std::size_t at = 3;
  int code, col, row;
  if (!Number(s, &at, ';', &code)) return false;
  ++at;
  if (!Number(s, &at, ';', &col)) return false;
  ++at;
  // The final letter must be the last byte, so two reports run together are refused.
  if (!Number(s, &at, final, &row) || at + 1 != s.size()) return false;
  if (col < 1 || row < 1) return false;
  r->col = col - 1;
  r->row = row - 1;
  return KindOfCode(code, final == 'm', r);
}

std::string SgrMouseReport(MouseReport::Kind kind, int32_t col, int32_t row, int button) {
  int code = button;
  char final = 'M';
  switch (kind) {
    case MouseReport::Kind::kRelease:
      final = 'm';
      break;
    case MouseReport::Kind::kWheelUp:
      code = 64;
      break;
    case MouseReport::Kind::kWheelDown:
      code = 65;
      break;
    case MouseReport::Kind::kMotion:
      code = 32 + button;
      break;
    case MouseReport::Kind::kPress:
      break;
  }
  return "\x1b[<" + std::to_string(code) + ";" + std::to_string(col + 1) + ";" + std::to_string(row + 1) + final;
}

MouseEvent::Kind ClickTracker::Press(int32_t col, int32_t row, int64_t now_ms) {
  // A clock that steps back gives no double-click. Presses on one cell at 0, 100 and 200 ms give
  // click, double-click, click, as the pair clears have_.
  const bool twice = have_ && col == col_ && row == row_ && now_ms - at_ >= 0 && now_ms - at_ <= kDoubleClickMs;
  have_ = !twice;
  col_ = col;
  row_ = row;
  at_ = now_ms;
  return twice ? MouseEvent::Kind::kDoubleClick : MouseEvent::Kind::kClick;
}

}  // namespace oryx::ui
