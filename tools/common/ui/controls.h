// The simple controls: label, group box, button, radio button, edit box,
// editable combo box and progress bar. Each is created by its parent
// (parent->Add<Button>(rect, text)) and used on the UI thread only.
#ifndef ORYX_TOOLS_COMMON_UI_CONTROLS_H_
#define ORYX_TOOLS_COMMON_UI_CONTROLS_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tools/common/ui/widget.h"

namespace oryx::ui {

// One line of text.
class Label : public Widget {
 public:
  Label(Widget* parent, const Rect& r, std::string text);
  void Paint(const Painter& p) const override;
  const char* TypeName() const override { return "Label"; }
};

// A picture board: text art (GBK lines separated by "\n") drawn in reverse
// video, which a click (the left button) presses. It takes no focus.
class PictureBoard : public Widget {
 public:
  PictureBoard(Widget* parent, const Rect& r, std::string art);
  std::function<void()> on_click;
  bool HandleMouse(const MouseEvent& e) override;
  void Paint(const Painter& p) const override;
  const char* TypeName() const override { return "Picture"; }
};

// A frame with a title; the controls inside it are its siblings.
class GroupBox : public Widget {
 public:
  GroupBox(Widget* parent, const Rect& r, std::string title);
  void Paint(const Painter& p) const override;
  const char* TypeName() const override { return "Group"; }
};

// A push button: Enter, Space or a click presses it.
class Button : public Widget {
 public:
  Button(Widget* parent, const Rect& r, std::string text);
  std::function<void()> on_click;
  // Presses the button the way a click does (nothing while disabled).
  void Click();

  bool AcceptsFocus() const override { return true; }
  bool HandleKey(const Key& key) override;
  bool HandleMouse(const MouseEvent& e) override;
  void Paint(const Painter& p) const override;
  const char* TypeName() const override { return "Button"; }
};

// A radio button; checking one unchecks the radio buttons beside it (the
// same parent). Enter, Space or a click checks it.
class RadioButton : public Widget {
 public:
  RadioButton(Widget* parent, const Rect& r, std::string text);
  bool checked() const { return checked_; }
  void SetChecked(bool on);
  std::function<void()> on_click;
  // Checks it the way a click does.
  void Click();

  bool AcceptsFocus() const override { return true; }
  bool HandleKey(const Key& key) override;
  bool HandleMouse(const MouseEvent& e) override;
  void Paint(const Painter& p) const override;
  const char* TypeName() const override { return "Radio"; }
  std::string Describe() const override;

 private:
  bool checked_ = false;
};

// A one-line edit box (GBK); read-only boxes still take the focus so that
// a long text can be scrolled. A click places the cursor at the character
// under the pointer (after the text when the click lies beyond it).
class EditBox : public Widget {
 public:
  EditBox(Widget* parent, const Rect& r, std::string text = std::string());
  bool read_only() const { return read_only_; }
  void SetReadOnly(bool on) { read_only_ = on; }
  // Replaces the text; the cursor goes to its start (or its end).
  void SetValue(std::string gbk, bool cursor_at_end = false);
  std::function<void()> on_changed;

  bool AcceptsFocus() const override { return true; }
  bool HandleKey(const Key& key) override;
  bool HandleMouse(const MouseEvent& e) override;
  bool InsertText(const std::string& gbk) override;
  void Paint(const Painter& p) const override;
  const char* TypeName() const override { return "Edit"; }
  // The cursor's byte offset in the text.
  std::size_t cursor() const { return cursor_; }

 protected:
  // Draws the field in `cols` cells.
  void PaintField(const Painter& p, int32_t cols) const;

 private:
  void Insert(const std::string& gbk);
  bool read_only_ = false;
  std::size_t cursor_ = 0;          // byte offset in the text
  mutable std::size_t scroll_ = 0;  // first byte shown
};

// An editable combo box: an edit box with a drop-down list of items
// (Down or F4 opens it, Enter takes the item, Esc closes it). A click on
// its "[▼]" opens or closes the list, a click on an item of the open list
// takes it; a click in the field places the cursor.
class ComboBox : public EditBox {
 public:
  ComboBox(Widget* parent, const Rect& r, std::vector<std::string> items = {});
  const std::vector<std::string>& items() const { return items_; }
  void AddItem(std::string gbk);
  bool dropped() const { return open_; }

  bool HandleKey(const Key& key) override;
  bool HandleMouse(const MouseEvent& e) override;
  bool OverlayHolds(int32_t col, int32_t row) const override;
  void CloseOverlay() override;
  void Paint(const Painter& p) const override;
  void PaintOverlay(const Painter& p, CellRect self) const override;
  const char* TypeName() const override { return "Combo"; }
  std::string Describe() const override;

 private:
  std::vector<std::string> items_;
  bool open_ = false;
  int pick_ = 0;
};

// A progress bar over a range (0..100 by default).
class ProgressBar : public Widget {
 public:
  ProgressBar(Widget* parent, const Rect& r);
  void SetRange(int32_t low, int32_t high);
  int32_t position() const { return pos_; }
  void SetPosition(int32_t pos);

  void Paint(const Painter& p) const override;
  const char* TypeName() const override { return "Progress"; }
  std::string Describe() const override;

 private:
  int32_t low_ = 0, high_ = 100, pos_ = 0;
};

}  // namespace oryx::ui

#endif  // ORYX_TOOLS_COMMON_UI_CONTROLS_H_
