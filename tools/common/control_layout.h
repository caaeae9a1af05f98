// ControlLayout keeps a window's controls in place when the window is
// resized: each registered control is anchored to any of the window's four
// edges, or centred on another control, and may have a minimum size; a
// layout pass moves every control for the window's present client size,
// always from the rectangles taken at registration. It can also install a
// window procedure of the caller's that imposes a minimum tracking size.
//
// Life: construct (unbound) -> Attach / SetWindow -> AddControl /
// SetControl -> Layout on each size change -> ClearControls when the
// window closes. The object refers to the window and controls; they must
// outlive its use. Window thread only.
#ifndef ORYX_TOOLS_COMMON_CONTROL_LAYOUT_H_
#define ORYX_TOOLS_COMMON_CONTROL_LAYOUT_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/common/ui/window.h"

namespace oryx::tools {

// How one control follows the window: the four anchors (0 or 1), the
// minimum width and height, and the controls to centre on (null: none).
struct AnchorRecord {
  int32_t left = 1;
  int32_t top = 1;
  int32_t right = 1;
  int32_t bottom = 1;
  int32_t min_width = 0;
  int32_t min_height = 0;
  ui::Widget* centre_x_on = nullptr;
  ui::Widget* centre_y_on = nullptr;
};

class ControlLayout {
 public:
  // Unbound, no controls, minimum tracking size 0 x 0, not subclassed.
  ControlLayout() = default;
  // Copies are deep (the entries are copied); the window procedure is not
  // put back by destruction.
  ControlLayout(const ControlLayout&) = default;
  ControlLayout& operator=(const ControlLayout&) = default;

  // SetWindow(window) when one is given; in any case ClearControls().
  void Attach(ui::Window* window = nullptr);
  // Binds the window and takes its client rectangle as the bound one.
  void SetWindow(ui::Window* window);
  ui::Window* GetWindow() const { return window_; }

  // Registers (or re-registers) a control with a copy of the anchors and
  // its present rectangle.
  void SetControl(ui::Widget* control, const AnchorRecord& anchors);
  void AddControl(ui::Widget* control, int32_t left = 1, int32_t top = 1, int32_t right = 1,
                  int32_t bottom = 1, int32_t min_width = 0, int32_t min_height = 0,
                  ui::Widget* centre_x_on = nullptr, ui::Widget* centre_y_on = nullptr);
  void ClearControls() { controls_.clear(); }
  // False when the control has no entry.
  bool RemoveControl(ui::Widget* control);
  // 1-based position of the control's entry; 0 when it has none.
  int32_t FindControl(ui::Widget* control) const;

  // The layout pass; false when no window is bound.
  bool Layout();

  // The control's rectangle in its parent's client coordinates.
  static ui::Rect GetControlRect(const ui::Widget* control) { return control->rect(); }
  static void MoveRect(ui::Rect* rect, int32_t dx, int32_t dy);
  static int32_t RectWidth(const ui::Rect& rect) { return rect.right - rect.left; }
  static int32_t RectHeight(const ui::Rect& rect) { return rect.bottom - rect.top; }

  // Records the minimum tracking size (an absent number keeps the one
  // recorded) and, unless the window is subclassed already, installs
  // `routine` as its procedure; returns the replaced procedure when it
  // installs one, else an empty one.
  ui::Window::Procedure Subclass(ui::Window::Procedure routine, std::optional<int32_t> min_width,
                                 std::optional<int32_t> min_height);
  // Puts the previous procedure back.
  void Unsubclass();
  // For kGetMinMaxInfo: sets the minimum tracking size and returns true;
  // false for any other message.
  bool FilterMessage(ui::Window& window, uint32_t message, intptr_t wparam, intptr_t lparam) const;
  // Hands the message to the procedure that Subclass replaced.
  intptr_t CallPreviousProc(ui::Window& window, uint32_t message, intptr_t wparam, intptr_t lparam) const;

 private:
  struct Entry {
    ui::Widget* control;
    AnchorRecord anchors;
    ui::Rect registered;
  };

  ui::Window* window_ = nullptr;
  ui::Rect bound_;
  std::vector<Entry> controls_;
  int32_t min_width_ = 0;
  int32_t min_height_ = 0;
  bool subclassed_ = false;
  ui::Window::Procedure previous_;
};

}  // namespace oryx::tools

#endif  // ORYX_TOOLS_COMMON_CONTROL_LAYOUT_H_
