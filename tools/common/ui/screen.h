// Draws what the terminal shows: the top window's title line, the window
// with its controls (the focused control's drop-down over them), the
// message box on screen, and the key line; or, when the terminal is
// smaller than the window's minimum size, a notice in its place.
#ifndef ORYX_TOOLS_COMMON_UI_SCREEN_H_
#define ORYX_TOOLS_COMMON_UI_SCREEN_H_

#include <cstdint>

#include "tools/common/ui/canvas.h"

namespace oryx::ui {

class Ui;
enum class MessageAnswer;

// UI thread only. The canvas's size is the screen's.
void RenderScreen(Ui& ui, Canvas& canvas);

// The answer of the message-box button drawn at a screen cell; false when
// no box is up or no button is there.
bool MessageAnswerAt(const Ui& ui, int32_t col, int32_t row, MessageAnswer* answer);

}  // namespace oryx::ui

#endif  // ORYX_TOOLS_COMMON_UI_SCREEN_H_
