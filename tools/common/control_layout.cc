/*
 * Computes new rectangles for a window's registered controls from its change in client size, and
 * can put a caller's procedure in front of the window's own. Each entry keeps the rectangle its
 * control had at registration, and each pass starts from that, so rounding does not build up over
 * many resizes. The bound client rectangle and the registered ones must come from the same window
 * size, because the shift is measured between them. Attach empties the list, so controls are
 * registered after it.
 */
#include "tools/common/control_layout.h"

#include <algorithm>

#include "tools/common/ui/ui.h"

namespace oryx::tools {

void ControlLayout::Attach(ui::Window* window) {
  // With a null window the former binding stays and only the controls are dropped.
  if (window) SetWindow(window);
  ClearControls();
}

void ControlLayout::SetWindow(ui::Window* window) {
  window_ = window;
  bound_ = window ? window->ClientRect() : ui::Rect{};
}

void ControlLayout::SetControl(ui::Widget* control, const AnchorRecord& anchors) {
  const Entry e{control, anchors, GetControlRect(control)};
  // The position is 1-based, so 0 doubles as "not found". Registering a control again keeps its
  // slot, and with it its turn in the layout pass.
  if (const int32_t at = FindControl(control)) {
    controls_[static_cast<std::size_t>(at - 1)] = e;
  } else {
    controls_.push_back(e);
  }
}

void ControlLayout::AddControl(ui::Widget* control, int32_t left, int32_t top, int32_t right, int32_t bottom,
                               int32_t min_width, int32_t min_height, ui::Widget* centre_x_on,
                               ui::Widget* centre_y_on) {
  SetControl(control, AnchorRecord{left, top, right, bottom, min_width, min_height, centre_x_on, centre_y_on});
}

bool ControlLayout::RemoveControl(ui::Widget* control) {
  const int32_t at = FindControl(control);
  if (at == 0) return false;
  controls_.erase(controls_.begin() + (at - 1));
  return true;
}

int32_t ControlLayout::FindControl(ui::Widget* control) const {
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].control == control) return static_cast<int32_t>(i + 1);
  }
  return 0;
}

void ControlLayout::MoveRect(ui::Rect* rect, int32_t dx, int32_t dy) {
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
}

bool ControlLayout::Layout() {
  if (!window_) return false;
  const ui::Rect current = window_->ClientRect();
  const ui::Backend& backend = window_->owner().backend();
  const int32_t dx = RectWidth(current) - RectWidth(bound_) - backend.FrameWidth();
  const int32_t dy = RectHeight(current) - RectHeight(bound_) - backend.FrameHeight();
  for (const Entry& e : controls_) {
    ui::Rect r = e.registered;
    const AnchorRecord& a = e.anchors;
    const int32_t w = RectWidth(r), h = RectHeight(r);
    // With left 10, right 110 and dx 50, both anchors stretch the control to 10..160, right alone
    // moves it to 60..160, and left alone leaves it as it was. Any anchor on this axis overrides
    // centring.
    if (a.left || a.right) {
      if (a.right) r.right += dx;
      if (!a.left) r.left = r.right - w;
    } else if (a.centre_x_on) {
      // Read live, not from registration, so a reference control that moves too must be registered
      // earlier to have its new place by now. A control wider than the reference is cut to its
      // width.
      const ui::Rect ref = GetControlRect(a.centre_x_on);
      const int32_t m = std::min(RectWidth(r), RectWidth(ref));
      r.left = ref.left + (RectWidth(ref) - m) / 2;
      r.right = r.left + m;
    }
    if (a.top || a.bottom) {
      if (a.bottom) r.bottom += dy;
      if (!a.top) r.top = r.bottom - h;
    } else if (a.centre_y_on) {
      const ui::Rect ref = GetControlRect(a.centre_y_on);
      const int32_t m = std::min(RectHeight(r), RectHeight(ref));
      r.top = ref.top + (RectHeight(ref) - m) / 2;
      r.bottom = r.top + m;
    }
    // The minimum comes last and keeps the left and top edges, growing the control right and down.
    if (RectWidth(r) < a.min_width) r.right = r.left + a.min_width;
    if (RectHeight(r) < a.min_height) r.bottom = r.top + a.min_height;
    e.control->SetRect(r);
  }
  return true;
}

ui::Window::Procedure ControlLayout::Subclass(ui::Window::Procedure routine, std::optional<int32_t> min_width,
                                              std::optional<int32_t> min_height) {
  // Recorded before the early return, so a later call can change the minimum without installing a
  // second procedure.
  if (min_width) min_width_ = *min_width;
  if (min_height) min_height_ = *min_height;
  if (subclassed_ || !window_) return {};
  previous_ = window_->SetProcedure(std::move(routine));
  subclassed_ = true;
  return previous_;
}

void ControlLayout::Unsubclass() {
  if (!subclassed_) return;
  if (window_) window_->SetProcedure(std::move(previous_));
  previous_ = {};
  subclassed_ = false;
}

bool ControlLayout::FilterMessage(ui::Window&, uint32_t message, intptr_t, intptr_t lparam) const {
  if (message != ui::kGetMinMaxInfo || lparam == 0) return false;
  auto* info = reinterpret_cast<ui::MinMaxInfo*>(lparam);
  info->min_track = ui::Point{min_width_, min_height_};
  return true;
}

intptr_t ControlLayout::CallPreviousProc(ui::Window&, uint32_t message, intptr_t wparam, intptr_t lparam) const {
  if (!previous_ || !window_) return 0;
  return previous_(*window_, message, wparam, lparam);
}

}  // namespace oryx::tools
