/*
 * Keeps the state of a widget tree and answers what depends on a widget's place in it. The setters
 * return early on an equal value, otherwise store it and go through Changed, which checks the
 * thread and marks the Ui for repainting. Position and visibility are worked out up the parent
 * chain, name lookup and the text dump down the children.
 */
#include "tools/common/ui/widget.h"

#include "tools/common/ui/text_cells.h"
#include "tools/common/ui/ui.h"
#include "tools/common/ui/window.h"

namespace oryx::ui {

// The window pointer is copied from the parent once, so a root must have called BecomeRoot before
// it gets children.
Widget::Widget(Widget* parent) : parent_(parent), window_(parent ? parent->window_ : nullptr) {}

Widget::~Widget() = default;

Ui& Widget::ui() const { return window_->owner(); }

Widget* Widget::Find(std::string_view name) {
  if (name_ == name) return this;
  for (const auto& c : children_) {
    if (Widget* w = c->Find(name)) return w;
  }
  return nullptr;
}

void Widget::SetRect(const Rect& r) {
  if (r == rect_) return;
  const Rect old = rect_;
  rect_ = r;
  Changed();
  // Runs after rect_ is stored, so an override can compare `old` with rect().
  OnRectChanged(old);
}

Rect Widget::WindowRect() const {
  if (!parent_) return Rect{0, 0, rect_.width(), rect_.height()};
  const Rect p = parent_->WindowRect();
  const Point off = parent_->ClientOffset();
  // With the parent at 20, its client offset 2 and rect_.left 8, x is 30.
  const int32_t x = p.left + off.x + rect_.left, y = p.top + off.y + rect_.top;
  return Rect{x, y, x + rect_.width(), y + rect_.height()};
}

void Widget::SetText(std::string gbk) {
  if (gbk == text_) return;
  text_ = std::move(gbk);
  Changed();
}

void Widget::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  Changed();
}

void Widget::SetVisible(bool on) {
  if (on == visible_) return;
  visible_ = on;
  Changed();
}

bool Widget::IsShown() const {
  for (const Widget* w = this; w; w = w->parent_) {
    if (!w->visible_) return false;
    // Each ancestor is asked about its own child on the path, not about the widget the walk began
    // at.
    if (w->parent_ && !w->parent_->ShowsChild(w)) return false;
  }
  return true;
}

bool Widget::HasFocus() const { return window_ && window_->focus() == this; }

void Widget::Focus() {
  if (window_) window_->SetFocus(this);
}

std::string Widget::Describe() const {
  std::string out = TypeName();
  if (!name_.empty()) out += " #" + name_;
  if (!text_.empty()) out += " \"" + GbkToUtf8(text_) + "\"";
  if (!enabled_) out += " disabled";
  return out;
}

void Widget::Changed() const {
  if (!window_) return;
  Ui& u = window_->owner();
  u.CheckUiThread();
  u.Invalidate();
}

namespace {

void DumpInto(const Widget& w, int depth, std::string* out) {
  out->append(static_cast<std::size_t>(depth) * 2, ' ');
  *out += w.Describe();
  if (!w.IsShown()) *out += " hidden";
  *out += '\n';
  std::vector<std::string> more;
  w.DescribeMore(&more);
  // These lines take the indent of the children: 2 spaces under a widget at depth 0.
  for (const std::string& line : more) {
    out->append(static_cast<std::size_t>(depth + 1) * 2, ' ');
    *out += line + '\n';
  }
  for (const auto& c : w.children()) DumpInto(*c, depth + 1, out);
}

}  // namespace

std::string DumpTree(const Widget& root) {
  std::string out;
  DumpInto(root, 0, &out);
  return out;
}

}  // namespace oryx::ui
