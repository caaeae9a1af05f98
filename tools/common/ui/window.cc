/*
 * Builds the root of a widget tree, passes messages to a replaceable procedure and moves the
 * focus. FocusNext and EnsureFocus collect candidates afresh from the shown tree, so a widget
 * hidden or disabled meanwhile is not picked.
 */
#include "tools/common/ui/window.h"

#include <vector>

#include "tools/common/ui/text_cells.h"
#include "tools/common/ui/ui.h"

namespace oryx::ui {

Window::Window(Ui& ui, uint64_t id, std::string title, Size size)
    : Widget(nullptr), ui_(&ui), id_(id), design_(size) {
  // Comes first because SetText and SetRect reach the Ui through window_ and skip the repaint
  // while it is null.
  BecomeRoot(this);
  SetText(std::move(title));
  SetRect(Rect{0, 0, size.width, size.height});
}

void Window::SetCaptionButtons(bool on) {
  caption_buttons_ = on;
  Changed();
}

Window::Procedure Window::SetProcedure(Procedure p) {
  Procedure old = std::move(procedure_);
  procedure_ = std::move(p);
  return old;
}

intptr_t Window::Send(uint32_t message, intptr_t wparam, intptr_t lparam) {
  return procedure_ ? procedure_(*this, message, wparam, lparam) : 0;
}

Size Window::MinimumSize() {
  MinMaxInfo info;
  // A procedure that sets only x to 200 on a 279 by 214 design yields 200 by 214; without a
  // procedure the design size stands.
  info.min_track = Point{design_.width, design_.height};
  Send(kGetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&info));
  return Size{info.min_track.x, info.min_track.y};
}

namespace {

// A hidden widget cuts off its whole subtree, a disabled one only itself; Shortcut below stops at
// both.
void CollectFocusable(Widget* w, std::vector<Widget*>* out) {
  if (!w->IsShown()) return;
  if (w->CanFocus()) out->push_back(w);
  for (const auto& c : w->children()) CollectFocusable(c.get(), out);
}

bool Shortcut(Widget* w, const Key& key) {
  if (!w->IsShown() || !w->enabled()) return false;
  if (w->HandleShortcut(key)) return true;
  for (const auto& c : w->children()) {
    if (Shortcut(c.get(), key)) return true;
  }
  return false;
}

}  // namespace

void Window::SetFocus(Widget* w) {
  if (w == focus_) return;
  focus_ = w;
  Changed();
}

void Window::FocusNext(bool forward) {
  std::vector<Widget*> all;
  CollectFocusable(this, &all);
  if (all.empty()) {
    SetFocus(nullptr);
    return;
  }
  // all.size() stands for a focus that is null or can no longer be taken.
  std::size_t at = all.size();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == focus_) at = i;
  }
  if (at == all.size()) {
    SetFocus(forward ? all.front() : all.back());
  } else {
    // Adding size - 1 steps back without going below zero in unsigned arithmetic: with 3 widgets,
    // index 0 gives 2 % 3 = 2, the last.
    SetFocus(all[(at + (forward ? 1 : all.size() - 1)) % all.size()]);
  }
}

void Window::EnsureFocus() {
  if (focus_ && focus_->CanFocus()) return;
  std::vector<Widget*> all;
  CollectFocusable(this, &all);
  SetFocus(all.empty() ? nullptr : all.front());
}

bool Window::DispatchShortcut(const Key& key) { return Shortcut(this, key); }

std::string Window::Describe() const {
  std::string out = "Window";
  if (!name().empty()) out += " #" + name();
  out += " \"" + GbkToUtf8(title()) + "\" " + std::to_string(rect().width()) + "x" +
         std::to_string(rect().height());
  if (modal_) out += " modal";
  if (!caption_buttons_) out += " no-caption-buttons";
  return out;
}

void Window::OnRectChanged(const Rect& old) {
  // A move alone does not fire on_resized, nor does the constructor's SetRect, as open_ is still
  // false then.
  if (open_ && (old.width() != rect().width() || old.height() != rect().height()) && on_resized) on_resized();
}

}  // namespace oryx::ui
