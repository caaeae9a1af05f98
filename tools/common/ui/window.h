// A top-level window or modal dialog: the root of a widget tree, with its
// title, its design size, the events the tools' handlers hang on (created,
// closing, closed, size changed, files dropped), a window procedure for
// messages such as the minimum tracking size, and the focus.
//
// Windows are made by Ui::NewWindow and belong to the Ui; on the terminal
// an open window fills the screen below the title line when it is
// resizable, and keeps its design size otherwise. UI thread only.
#ifndef ORYX_TOOLS_COMMON_UI_WINDOW_H_
#define ORYX_TOOLS_COMMON_UI_WINDOW_H_

#include <cstdint>
#include <functional>
#include <string>

#include "tools/common/ui/widget.h"

namespace oryx::ui {

// Window messages that reach the window procedure.
enum WindowMessage : uint32_t {
  // lparam points to a MinMaxInfo, filled with the window's design size;
  // a procedure may change its minimum tracking size.
  kGetMinMaxInfo = 36,
};

struct MinMaxInfo {
  Point min_track;
};

class Window : public Widget {
 public:
  // A window procedure: (window, message, wparam, lparam) -> result.
  using Procedure = std::function<intptr_t(Window&, uint32_t, intptr_t, intptr_t)>;

  // Use Ui::NewWindow.
  Window(Ui& ui, uint64_t id, std::string title, Size size);

  Ui& owner() const { return *ui_; }
  // A number that no other window of the Ui has or had.
  uint64_t id() const { return id_; }
  const std::string& title() const { return text(); }
  void SetTitle(std::string gbk) { SetText(std::move(gbk)); }

  Size design_size() const { return design_; }
  bool resizable() const { return resizable_; }
  void SetResizable(bool on) { resizable_ = on; }
  // The caption buttons: while off, the window cannot be closed by the user.
  bool caption_buttons() const { return caption_buttons_; }
  void SetCaptionButtons(bool on);
  bool modal() const { return modal_; }

  // The drop target: while on, dropped files reach on_drop as CR LF
  // separated paths (GBK).
  bool drop_enabled() const { return drop_enabled_; }
  void SetDropEnabled(bool on) { drop_enabled_ = on; }

  // Events.
  std::function<void()> on_created;
  std::function<bool()> on_closing;  // false keeps the window open
  std::function<void()> on_closed;
  std::function<void()> on_resized;
  std::function<void(const std::string&)> on_drop;

  // The window procedure (the default one answers 0 to everything);
  // returns the one it replaces.
  Procedure SetProcedure(Procedure p);
  intptr_t Send(uint32_t message, intptr_t wparam, intptr_t lparam);
  // The smallest client size the window accepts (kGetMinMaxInfo).
  Size MinimumSize();

  Widget* focus() const { return focus_; }
  void SetFocus(Widget* w);
  // Moves the focus to the next (or previous) widget that can take it.
  void FocusNext(bool forward);
  // The focus on the first widget that can take it, when it has none that
  // can.
  void EnsureFocus();
  // Offers a shortcut key to every shown widget in tree order.
  bool DispatchShortcut(const Key& key);

  const char* TypeName() const override { return "Window"; }
  std::string Describe() const override;

 private:
  friend class Ui;
  void OnRectChanged(const Rect& old) override;

  Ui* ui_;
  uint64_t id_;
  Size design_;
  bool resizable_ = false;
  bool caption_buttons_ = true;
  bool modal_ = false;
  bool open_ = false;
  bool drop_enabled_ = false;
  Procedure procedure_;
  Widget* focus_ = nullptr;
};

}  // namespace oryx::ui

#endif  // ORYX_TOOLS_COMMON_UI_WINDOW_H_
