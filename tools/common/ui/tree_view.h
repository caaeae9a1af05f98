// A tree of items (GBK texts) with levels, expanding and optional check
// boxes; one item is the current one. Up and Down move among the items in
// view, Right expands (or steps into) the current item, Left collapses it
// (or steps to its parent), Enter toggles expanding, and Space toggles the
// current item's mark as a click does. A click makes the item under the
// pointer current, and on its "+"/"-" expands or collapses it, on its mark
// toggles the mark; a double-click toggles expanding as Enter does; the
// wheel scrolls by three lines without moving the current item.
//
// Items are numbered from 1 in the order they were added; 0 is "none". A
// child goes after the last item of its parent's subtree, so the items in
// tree order are a parent, then its subtrees in order. UI thread only.
#ifndef ORYX_TOOLS_COMMON_UI_TREE_VIEW_H_
#define ORYX_TOOLS_COMMON_UI_TREE_VIEW_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/common/ui/widget.h"

namespace oryx::ui {

class TreeView : public Widget {
 public:
  using Item = int32_t;

  TreeView(Widget* parent, const Rect& r);

  bool check_boxes() const { return check_boxes_; }
  void SetCheckBoxes(bool on);

  // A new item under `parent` (0: a top item), collapsed and unchecked.
  Item AddItem(Item parent, std::string text);
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool Valid(Item i) const { return i >= 1 && i <= Count(); }

  const std::string& Text(Item i) const;
  Item Parent(Item i) const;
  // 0 for top items.
  int32_t Level(Item i) const;
  // The items in tree order.
  const std::vector<Item>& Order() const { return order_; }
  // The item after `i` in tree order, 0 at the end.
  Item NextInOrder(Item i) const;

  bool Checked(Item i) const;
  // Raises on_check_changed when the mark changes, from code exactly as
  // from a click.
  void SetChecked(Item i, bool on);
  std::function<void(Item, bool)> on_check_changed;

  bool Expanded(Item i) const;
  void Expand(Item i, bool on);
  // Expands every parent of the item.
  void EnsureVisible(Item i);

  Item current() const { return current_; }
  // Makes the item current (its parents expanded); on_selection_changed
  // runs when it changes.
  void SetCurrent(Item i);
  std::function<void()> on_selection_changed;

  bool AcceptsFocus() const override { return true; }
  bool HandleKey(const Key& key) override;
  bool HandleMouse(const MouseEvent& e) override;
  void Paint(const Painter& p) const override;
  const char* TypeName() const override { return "Tree"; }
  std::string Describe() const override;
  // One line per item in view, indented by level.
  void DescribeMore(std::vector<std::string>* lines) const override;

 private:
  struct Node {
    std::string text;
    Item parent = 0;
    int32_t level = 0;
    bool checked = false;
    bool expanded = false;
  };
  const Node& At(Item i) const { return items_[static_cast<std::size_t>(i - 1)]; }
  Node& At(Item i) { return items_[static_cast<std::size_t>(i - 1)]; }
  bool HasChildren(Item i) const;
  // The items whose parents are all expanded, in tree order.
  std::vector<Item> InView() const;
  std::string Line(Item i) const;

  std::vector<Node> items_;
  std::vector<Item> order_;
  Item current_ = 0;
  bool check_boxes_ = false;
  mutable std::size_t top_ = 0;
  mutable Item shown_current_ = -1;  // the current item the view was last brought to
};

}  // namespace oryx::ui

#endif  // ORYX_TOOLS_COMMON_UI_TREE_VIEW_H_
