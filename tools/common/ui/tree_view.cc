/*
 * Keeps a tree as two lists: items_ holds the nodes, with item i at index i - 1, and order_ holds
 * their numbers in tree order. InView filters order_ down to the items whose parents are expanded,
 * and key handling, mouse handling and painting all count lines in that filtered list. SetCurrent
 * changes the current item and asks for it to be scrolled into view; the scrolling itself happens
 * in the next Paint, which knows the number of rows.
 */
#include "tools/common/ui/tree_view.h"

#include <algorithm>

#include "tools/common/ui/canvas.h"
#include "tools/common/ui/text_cells.h"

namespace oryx::ui {

TreeView::TreeView(Widget* parent, const Rect& r) : Widget(parent) { SetRect(r); }

void TreeView::SetCheckBoxes(bool on) {
  check_boxes_ = on;
  Changed();
}

TreeView::Item TreeView::AddItem(Item parent, std::string text) {
  // An unknown parent is treated as 0, so the item becomes a top item.
  if (!Valid(parent)) parent = 0;
  Node n;
  n.text = std::move(text);
  n.parent = parent;
  n.level = parent ? At(parent).level + 1 : 0;
  items_.push_back(std::move(n));
  // The number is the count after the push. It stays valid until Clear, since items are not
  // removed singly.
  const Item id = Count();
  // After the parent's subtree: the first item after the parent that is
  // not deeper than it.
  auto at = order_.end();
  // With 1 at the top, 2 under it and 3 at the top, a new child 4 of item 1 skips 2 and stops at
  // 3, giving 1, 2, 4, 3.
  if (parent) {
    auto p = std::find(order_.begin(), order_.end(), parent);
    at = p + 1;
    while (at != order_.end() && At(*at).level > At(parent).level) ++at;
  }
  order_.insert(at, id);
  Changed();
  return id;
}

void TreeView::Clear() {
  items_.clear();
  order_.clear();
  // The current item goes without on_selection_changed being raised.
  current_ = 0;
  top_ = 0;
  Changed();
}

const std::string& TreeView::Text(Item i) const {
  // Static, so the reference returned for an invalid item stays good.
  static const std::string kEmpty;
  return Valid(i) ? At(i).text : kEmpty;
}

TreeView::Item TreeView::Parent(Item i) const { return Valid(i) ? At(i).parent : 0; }

int32_t TreeView::Level(Item i) const { return Valid(i) ? At(i).level : 0; }

TreeView::Item TreeView::NextInOrder(Item i) const {
  // Goes by order_, whether or not the items are in view, and searches it from the start.
  auto p = std::find(order_.begin(), order_.end(), i);
  return p == order_.end() || p + 1 == order_.end() ? 0 : *(p + 1);
}

bool TreeView::Checked(Item i) const { return Valid(i) && At(i).checked; }

void TreeView::SetChecked(Item i, bool on) {
  // A handler that sets the same mark again ends here, so it cannot recurse without end. Marks of
  // parents and children are left as they are.
  if (!Valid(i) || At(i).checked == on) return;
  At(i).checked = on;
  Changed();
  if (on_check_changed) on_check_changed(i, on);
}

bool TreeView::Expanded(Item i) const { return Valid(i) && At(i).expanded; }

void TreeView::Expand(Item i, bool on) {
  if (!Valid(i)) return;
  // The flag is kept on an item without children too; children added to it later then show at
  // once.
  At(i).expanded = on;
  Changed();
}

void TreeView::EnsureVisible(Item i) {
  for (Item p = Parent(i); p; p = Parent(p)) At(p).expanded = true;
  Changed();
}

void TreeView::SetCurrent(Item i) {
  if (!Valid(i)) return;
  EnsureVisible(i);
  // Comes before the test for an unchanged item, so that choosing the current item again still
  // brings it back into view after the wheel has scrolled it away.
  shown_current_ = -1;
  if (current_ == i) return;
  current_ = i;
  Changed();
  if (on_selection_changed) on_selection_changed();
}

bool TreeView::HasChildren(Item i) const {
  // In tree order a first child directly follows its parent, so looking at one neighbour is
  // enough.
  const Item next = NextInOrder(i);
  return next && At(next).parent == i;
}

std::vector<TreeView::Item> TreeView::InView() const {
  std::vector<Item> out;
  for (Item i : order_) {
    bool shown = true;
    // One collapsed ancestor at any level hides the item, and the climb stops there.
    for (Item p = At(i).parent; p && shown; p = At(p).parent) shown = At(p).expanded;
    if (shown) out.push_back(i);
  }
  return out;
}

bool TreeView::HandleKey(const Key& key) {
  const std::vector<Item> view = InView();
  if (view.empty()) return false;
  auto pos = std::find(view.begin(), view.end(), current_);
  // With no current item, or one hidden under a collapsed parent, movement counts from the first
  // line.
  const std::ptrdiff_t at = pos == view.end() ? 0 : pos - view.begin();
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(view.size()) - 1;
  auto go = [&](std::ptrdiff_t n) { SetCurrent(view[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(n, 0, last))]); };
  switch (key.code) {
    case KeyCode::kUp: go(at - 1); return true;
    case KeyCode::kDown: go(at + 1); return true;
    case KeyCode::kHome: go(0); return true;
    case KeyCode::kEnd: go(last); return true;
    // A page is at least one line, so the key still moves in a control of no height.
    case KeyCode::kPageUp: go(at - std::max(CellsDown(rect().height()), 1)); return true;
    case KeyCode::kPageDown: go(at + std::max(CellsDown(rect().height()), 1)); return true;
    case KeyCode::kRight:
      if (!current_) return true;
      if (HasChildren(current_) && !Expanded(current_)) Expand(current_, true);
      else if (HasChildren(current_)) go(at + 1);
      return true;
    case KeyCode::kLeft:
      if (!current_) return true;
      if (Expanded(current_) && HasChildren(current_)) Expand(current_, false);
      else if (Parent(current_)) SetCurrent(Parent(current_));
      return true;
    case KeyCode::kEnter:
      if (current_) Expand(current_, !Expanded(current_));
      return true;
    case KeyCode::kChar:
      // Space without check boxes, and other characters, are reported as unused.
      if (key.ch != U' ' || !check_boxes_ || !current_) return false;
      SetChecked(current_, !Checked(current_));
      return true;
    default:
      return false;
  }
}

bool TreeView::HandleMouse(const MouseEvent& e) {
  const std::vector<Item> view = InView();
  if (e.Is(MouseEvent::Kind::kWheelUp) || e.Is(MouseEvent::Kind::kWheelDown)) {
    const std::size_t rows = static_cast<std::size_t>(std::max(CellsDown(rect().height()), 1));
    // The highest first line that still fills the view: 10 lines in 4 rows give 6, so scrolling
    // down from 5 stops at 6. The wheel leaves shown_current_ alone, which keeps Paint from
    // scrolling back.
    const std::size_t most = view.size() > rows ? view.size() - rows : 0;
    top_ = e.Is(MouseEvent::Kind::kWheelUp) ? (top_ > 3 ? top_ - 3 : 0) : std::min(top_ + 3, most);
    Changed();
    return true;
  }
  const std::size_t line = top_ + static_cast<std::size_t>(std::max(e.row, 0));
  if (e.row < 0 || line >= view.size()) return true;
  const Item i = view[line];
  SetCurrent(i);
  const int32_t indent = At(i).level * 2;
  // These columns mirror Line: an item at level 1 has its sign in columns 2-3 and its mark in
  // columns 4-6. A change to one needs the same change in the other.
  if (e.col >= indent && e.col < indent + 2 && HasChildren(i)) {
    Expand(i, !Expanded(i));
  } else if (check_boxes_ && e.col >= indent + 2 && e.col < indent + 5) {
    SetChecked(i, !Checked(i));
  } else if (e.Is(MouseEvent::Kind::kDoubleClick)) {
    Expand(i, !Expanded(i));
  }
  return true;
}

std::string TreeView::Line(Item i) const {
  std::string line(static_cast<std::size_t>(At(i).level) * 2, ' ');
  // An item without children gets two blanks, which keeps its text in line with that of its
  // siblings.
  line += HasChildren(i) ? (Expanded(i) ? "- " : "+ ") : "  ";
  if (check_boxes_) line += At(i).checked ? "[x] " : "[ ] ";
  return line + At(i).text;
}

void TreeView::Paint(const Painter& p) const {
  const std::vector<Item> view = InView();
  const std::size_t rows = static_cast<std::size_t>(std::max(p.rows(), 1));
  auto pos = std::find(view.begin(), view.end(), current_);
  // Scrolls only once for a newly chosen item; otherwise each repaint would undo the wheel.
  if (pos != view.end() && current_ != shown_current_) {
    shown_current_ = current_;
    const std::size_t at = static_cast<std::size_t>(pos - view.begin());
    if (at < top_) top_ = at;
    if (at >= top_ + rows) top_ = at - rows + 1;
  }
  // Collapsing or clearing may have left fewer lines than top_ assumed.
  top_ = std::min(top_, view.size() > rows ? view.size() - rows : 0);
  for (std::size_t line = 0; line < rows && top_ + line < view.size(); ++line) {
    const Item i = view[top_ + line];
    const bool sel = i == current_;
    const uint8_t attr = sel ? (HasFocus() ? kAttrReverse : kAttrBold) : kAttrNone;
    // Fills the whole row first, so the highlight reaches the right edge and not just the end of
    // the text.
    if (sel) p.Fill(static_cast<int32_t>(line), 0, p.cols(), U' ', attr);
    p.Text(static_cast<int32_t>(line), 0, Line(i), attr);
  }
}

std::string TreeView::Describe() const {
  std::string out = Widget::Describe() + " items=" + std::to_string(items_.size());
  if (current_) out += " current=\"" + GbkToUtf8(At(current_).text) + "\"";
  return out;
}

void TreeView::DescribeMore(std::vector<std::string>* lines) const {
  for (Item i : InView()) lines->push_back(GbkToUtf8(Line(i)));
}

}  // namespace oryx::ui
