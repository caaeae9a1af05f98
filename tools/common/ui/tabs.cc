#include "tools/common/ui/tabs.h"

#include "tools/common/ui/canvas.h"
#include "tools/common/ui/text_cells.h"
#include "tools/common/ui/window.h"

namespace oryx::ui {
namespace {

Widget* FirstFocusable(Widget* w) {
  if (w->CanFocus()) return w;
  for (const auto& c : w->children()) {
    if (Widget* f = FirstFocusable(c.get())) return f;
  }
  return nullptr;
}

}  // namespace

TabPage::TabPage(Widget* parent, std::string title) : Widget(parent) { SetText(std::move(title)); }

Tabs::Tabs(Widget* parent, const Rect& r) : Widget(parent) { SetRect(r); }

Rect Tabs::ClientRect() const { return Rect{0, 0, rect().width(), std::max(rect().height() - kCellHeight, 0)}; }

TabPage* Tabs::AddPage(std::string title) {
  TabPage* p = Add<TabPage>(std::move(title));
  p->SetRect(ClientRect());
  pages_.push_back(p);
  return p;
}

void Tabs::OnRectChanged(const Rect&) {
  for (TabPage* p : pages_) p->SetRect(ClientRect());
}

void Tabs::Select(std::size_t i) {
  if (i >= pages_.size() || i == selected_) return;
  // The focus leaves the page that goes out of view.
  Widget* f = window()->focus();
  bool focus_inside = false;
  for (Widget* w = f; w; w = w->parent()) focus_inside |= w == pages_[selected_];
  selected_ = i;
  Changed();
  if (focus_inside) window()->SetFocus(nullptr);
  if (on_changed) on_changed(i);
}

bool Tabs::ShowsChild(const Widget* child) const {
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i] == child) return i == selected_;
  }
  return true;
}

bool Tabs::HandleShortcut(const Key& key) {
  const int n = key.FunctionNumber();
  if (n < 1 || static_cast<std::size_t>(n) > pages_.size()) return false;
  Select(static_cast<std::size_t>(n - 1));
  if (Widget* f = FirstFocusable(pages_[selected_])) window()->SetFocus(f);
  return true;
}

void Tabs::Paint(const Painter& p) const {
  int32_t col = 0;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const std::string label = " F" + std::to_string(i + 1) + " " + pages_[i]->text() + " ";
    const uint8_t attr = i == selected_ ? kAttrReverse : kAttrNone;
    col += p.Text(0, col, label, attr);
    if (i + 1 < pages_.size()) col += p.Glyphs(0, col, {Glyph{U'\u2502'}}, kAttrNone);
  }
}

std::string Tabs::Describe() const {
  std::string out = Widget::Describe() + " selected=" + std::to_string(selected_);
  if (selected_ < pages_.size()) out += " \"" + GbkToUtf8(pages_[selected_]->text()) + "\"";
  return out;
}

}  // namespace oryx::ui
