// Keys as the UI layer hands them to windows and controls: a code, and for
// kChar the character (Unicode). Backends translate their input into these.
#ifndef ORYX_TOOLS_COMMON_UI_KEYS_H_
#define ORYX_TOOLS_COMMON_UI_KEYS_H_

#include <cstdint>

namespace oryx::ui {

enum class KeyCode {
  kChar,  // a printable character in Key::ch
  kEnter,
  kTab,
  kBackTab,
  kEscape,
  kUp,
  kDown,
  kLeft,
  kRight,
  kPageUp,
  kPageDown,
  kHome,
  kEnd,
  kBackspace,
  kDelete,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kQuit,  // Ctrl-C: close the main window
};

struct Key {
  KeyCode code = KeyCode::kChar;
  char32_t ch = 0;

  static Key Char(char32_t c) { return Key{KeyCode::kChar, c}; }
  static Key Of(KeyCode code) { return Key{code, 0}; }
  bool Is(KeyCode c) const { return code == c; }
  // 1-12 for F1-F12, else 0.
  int FunctionNumber() const {
    const int n = static_cast<int>(code) - static_cast<int>(KeyCode::kF1) + 1;
    return n >= 1 && n <= 12 ? n : 0;
  }
};

}  // namespace oryx::ui

#endif  // ORYX_TOOLS_COMMON_UI_KEYS_H_
