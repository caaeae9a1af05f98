// A tab control: a header line of titles and one page per tab, of which
// only the selected one shows. F1-F12 pick the tab of that number (the
// focus goes to the page's first control); Left and Right do while the
// header has the focus. A click on a title in the header picks its tab.
//
// Pages are widgets whose children the caller adds; they fill the control
// below its header. UI thread only.
#ifndef ORYX_TOOLS_COMMON_UI_TABS_H_
#define ORYX_TOOLS_COMMON_UI_TABS_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tools/common/ui/widget.h"

namespace oryx::ui {

class TabPage : public Widget {
 public:
  TabPage(Widget* parent, std::string title);
  const char* TypeName() const override { return "Page"; }
};

class Tabs : public Widget {
 public:
  Tabs(Widget* parent, const Rect& r);

  TabPage* AddPage(std::string title);
  std::size_t page_count() const { return pages_.size(); }
  TabPage* page(std::size_t i) const { return pages_[i]; }
  std::size_t selected() const { return selected_; }
  // Shows page i (on_changed runs when that changes the page).
  void Select(std::size_t i);
  std::function<void(std::size_t)> on_changed;

  Point ClientOffset() const override { return Point{0, kCellHeight}; }
  Rect ClientRect() const override;
  bool ShowsChild(const Widget* child) const override;
  bool AcceptsFocus() const override { return false; }
  bool HandleShortcut(const Key& key) override;
  bool HandleMouse(const MouseEvent& e) override;
  void Paint(const Painter& p) const override;
  const char* TypeName() const override { return "Tabs"; }
  std::string Describe() const override;

 private:
  void OnRectChanged(const Rect& old) override;
  // Page i's title as the header shows it.
  std::string Title(std::size_t i) const;
  // Shows page i and focuses its first control.
  void Pick(std::size_t i);
  std::vector<TabPage*> pages_;
  std::size_t selected_ = 0;
};

}  // namespace oryx::ui

#endif  // ORYX_TOOLS_COMMON_UI_TABS_H_
