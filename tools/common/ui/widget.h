// The base of every control: a node of a window's widget tree with its
// place in pixels (in the parent's client coordinates), its text (GBK), and
// the enabled, visible and focus states. Controls draw themselves into a
// Painter that covers their cells and take the keys of the focused control.
//
// A widget belongs to its parent, which creates it with Add<T>(...) and
// destroys it with itself. Widgets are used on the UI thread only; a
// change from another thread aborts the program (worker threads hand their
// changes over with Ui::Post).
#ifndef ORYX_TOOLS_COMMON_UI_WIDGET_H_
#define ORYX_TOOLS_COMMON_UI_WIDGET_H_

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/common/ui/geometry.h"
#include "tools/common/ui/keys.h"
#include "tools/common/ui/mouse.h"

namespace oryx::ui {

class Painter;
class Ui;
class Window;

class Widget {
 public:
  // A child of `parent`; only a Window has none.
  explicit Widget(Widget* parent);
  virtual ~Widget();
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

  // A new child of type T, constructed from (this, args...).
  template <class T, class... A>
  T* Add(A&&... args) {
    auto child = std::make_unique<T>(this, std::forward<A>(args)...);
    T* raw = child.get();
    children_.push_back(std::move(child));
    Changed();
    return raw;
  }

  Widget* parent() const { return parent_; }
  Window* window() const { return window_; }
  Ui& ui() const;
  const std::vector<std::unique_ptr<Widget>>& children() const { return children_; }

  // A name for lookups (tests, layouts); empty by default.
  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  // The first widget of this subtree with the name (this one included).
  Widget* Find(std::string_view name);
  template <class T>
  T* FindAs(std::string_view name) {
    return dynamic_cast<T*>(Find(name));
  }

  // Place in the parent's client coordinates, pixels.
  const Rect& rect() const { return rect_; }
  void SetRect(const Rect& r);
  // Where the client area (children's origin) starts inside the widget.
  virtual Point ClientOffset() const { return Point{}; }
  // The client rectangle: (0, 0) to the client area's size.
  virtual Rect ClientRect() const { return Rect{0, 0, rect_.width(), rect_.height()}; }
  // The widget's rectangle in its window's client coordinates.
  Rect WindowRect() const;

  const std::string& text() const { return text_; }
  void SetText(std::string gbk);

  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool visible() const { return visible_; }
  void SetVisible(bool on);
  // Visible, and every parent visible and showing it (a tab page shows
  // only while it is selected).
  bool IsShown() const;
  virtual bool ShowsChild(const Widget*) const { return true; }

  virtual bool AcceptsFocus() const { return false; }
  bool CanFocus() const { return AcceptsFocus() && enabled_ && IsShown(); }
  bool HasFocus() const;
  void Focus();

  // A key for the focused widget; true when it was used.
  virtual bool HandleKey(const Key&) { return false; }
  // A key nobody focused used (F1-F12), offered to every shown widget.
  virtual bool HandleShortcut(const Key&) { return false; }
  // A mouse event at a cell of the widget (its own coordinates); true when
  // it was used (else the parent is offered it).
  virtual bool HandleMouse(const MouseEvent&) { return false; }
  // Whether the widget's overlay (an open drop-down) covers the cell (in
  // the widget's coordinates; the overlay may lie outside its rectangle).
  virtual bool OverlayHolds(int32_t /*col*/, int32_t /*row*/) const { return false; }
  // Closes the overlay (a click went elsewhere).
  virtual void CloseOverlay() {}
  // Pasted text (GBK, one line) for a widget that takes typing.
  virtual bool InsertText(const std::string&) { return false; }

  // Draws the widget itself (children are drawn after it) into a painter
  // that covers its cells.
  virtual void Paint(const Painter&) const {}
  // Drawn over everything else while the widget has the focus (an open
  // drop-down list); the painter covers the whole window.
  virtual void PaintOverlay(const Painter&, CellRect) const {}

  virtual const char* TypeName() const = 0;
  // The widget's line in the text dump of its window (UTF-8), and lines
  // shown below it (a list's rows).
  virtual std::string Describe() const;
  virtual void DescribeMore(std::vector<std::string>*) const {}

 protected:
  // Asks for a repaint; checks that the caller is on the UI thread.
  void Changed() const;
  virtual void OnRectChanged(const Rect& /*old*/) {}
  // For Window's constructor: the widget is the root of its own tree.
  void BecomeRoot(Window* self) { window_ = self; }

 private:
  Widget* parent_;
  Window* window_;
  std::vector<std::unique_ptr<Widget>> children_;
  std::string name_;
  Rect rect_;
  std::string text_;
  bool enabled_ = true;
  bool visible_ = true;
};

// The text dump of a widget and its children, two spaces per level
// (UTF-8); hidden children are dumped too, marked "hidden".
std::string DumpTree(const Widget& root);

}  // namespace oryx::ui

#endif  // ORYX_TOOLS_COMMON_UI_WIDGET_H_
