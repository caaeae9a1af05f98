/*
 * Shows one of several pages under a header line of numbered titles. A function key or a click on
 * a title goes through Pick, which has Select switch the page and then moves the focus into it;
 * Select called directly just drops a focus that would end up out of view. Paint and HandleMouse
 * both build the header from Title, so the columns drawn and the columns clicked have to follow
 * the same arithmetic.
 */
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
  // Climbs from the focus to the root. This has to come before selected_ changes, as it looks for
  // the outgoing page.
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
  // A child that is not a page shows whichever tab is selected.
  return true;
}

void Tabs::Pick(std::size_t i) {
  Select(i);
  // Goes by selected_ rather than i, since on_changed may have selected another page during
  // Select.
  if (Widget* f = FirstFocusable(pages_[selected_])) window()->SetFocus(f);
}

bool Tabs::HandleShortcut(const Key& key) {
  const int n = key.FunctionNumber();
  // F3 with two pages is not used here and returns false.
  if (n < 1 || static_cast<std::size_t>(n) > pages_.size()) return false;
  Pick(static_cast<std::size_t>(n - 1));
  return true;
}

std::string Tabs::Title(std::size_t i) const { return " F" + std::to_string(i + 1) + " " + pages_[i]->text() + " "; }

bool Tabs::HandleMouse(const MouseEvent& e) {
  if (e.row != 0) return false;
  int32_t col = 0;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    // Titles A and BC give " F1 A " in columns 0-5, the bar in column 6 and " F2 BC " from column
    // 7.
    const int32_t w = GbkWidth(Title(i));
    if (e.col >= col && e.col < col + w) {
      if (e.Is(MouseEvent::Kind::kClick) || e.Is(MouseEvent::Kind::kDoubleClick)) Pick(i);
      return true;
    }
    col += w + 1;  // the bar between titles
  }
  return true;
}

void Tabs::Paint(const Painter& p) const {
  int32_t col = 0;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const std::string label = Title(i);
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
