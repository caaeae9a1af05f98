/*
 * Implements each control as a Widget that paints itself from its own state and changes that state
 * in its key and mouse handlers. A handler returns true when it used the event and false to leave
 * it to the caller. Mouse actions mostly run the same code as keys: a button's Click serves both,
 * and a combo box turns clicks on its list into Enter, F4 or Escape. ComboBox builds on EditBox
 * for the text, cursor and field, and adds the list, which is painted separately as an overlay.
 * Text offsets are GBK bytes while positions on screen are cells, so the edit code steps by whole
 * characters.
 */
#include "tools/common/ui/controls.h"

#include <algorithm>

#include "tools/common/ui/canvas.h"
#include "tools/common/ui/text_cells.h"

namespace oryx::ui {
namespace {

uint8_t StateAttr(const Widget& w) {
  // Disabled wins over focus, so a disabled control never shows in reverse.
  if (!w.enabled()) return kAttrDim;
  return w.HasFocus() ? kAttrReverse : kAttrNone;
}

bool IsSpace(const Key& key) { return key.Is(KeyCode::kChar) && key.ch == U' '; }

bool IsClick(const MouseEvent& e) { return e.Is(MouseEvent::Kind::kClick) || e.Is(MouseEvent::Kind::kDoubleClick); }

}  // namespace

// ---- Label, GroupBox -----------------------------------------------------------------

Label::Label(Widget* parent, const Rect& r, std::string text) : Widget(parent) {
  SetRect(r);
  SetText(std::move(text));
}

void Label::Paint(const Painter& p) const { p.Text(0, 0, text(), enabled() ? kAttrNone : kAttrDim); }

PictureBoard::PictureBoard(Widget* parent, const Rect& r, std::string art) : Widget(parent) {
  SetRect(r);
  SetText(std::move(art));
}

bool PictureBoard::HandleMouse(const MouseEvent& e) {
  if (!IsClick(e)) return false;
  if (on_click) on_click();
  return true;
}

void PictureBoard::Paint(const Painter& p) const {
  const std::string& art = text();
  int32_t row = 0;
  // The <= lets an empty last line have its row: "ab\n" paints two rows. The min turns npos into
  // the text's end, after which at passes size() and the loop stops.
  for (std::size_t at = 0; at <= art.size() && row < p.rows(); ++row) {
    const std::size_t end = std::min(art.find('\n', at), art.size());
    p.Fill(row, 0, p.cols(), U' ', kAttrReverse);
    const std::string_view line = std::string_view(art).substr(at, end - at);
    p.Text(row, std::max((p.cols() - GbkWidth(line)) / 2, 0), line, kAttrReverse);
    at = end + 1;
  }
}

GroupBox::GroupBox(Widget* parent, const Rect& r, std::string title) : Widget(parent) {
  SetRect(r);
  SetText(std::move(title));
}

void GroupBox::Paint(const Painter& p) const { p.Frame(CellRect{0, 0, p.cols(), p.rows()}, text(), kAttrNone); }

// ---- Button --------------------------------------------------------------------------

Button::Button(Widget* parent, const Rect& r, std::string text) : Widget(parent) {
  SetRect(r);
  SetText(std::move(text));
}

void Button::Click() {
  // The handlers report the event as used even when this does nothing, so a disabled button still
  // swallows Enter, Space and clicks.
  if (enabled() && on_click) on_click();
}

bool Button::HandleKey(const Key& key) {
  if (!key.Is(KeyCode::kEnter) && !IsSpace(key)) return false;
  Click();
  return true;
}

bool Button::HandleMouse(const MouseEvent& e) {
  if (!IsClick(e)) return false;
  Click();
  return true;
}

void Button::Paint(const Painter& p) const {
  const std::string label = "[ " + text() + " ]";
  const int32_t w = GbkWidth(label);
  p.Text(0, std::max((p.cols() - w) / 2, 0), label, StateAttr(*this));
}

// ---- RadioButton ---------------------------------------------------------------------

RadioButton::RadioButton(Widget* parent, const Rect& r, std::string text) : Widget(parent) {
  SetRect(r);
  SetText(std::move(text));
}

void RadioButton::SetChecked(bool on) {
  if (on) {
    // Siblings are cleared directly, without their on_click; the group is simply the radio buttons
    // under one parent, which must exist when checking.
    for (const auto& sibling : parent()->children()) {
      if (auto* radio = dynamic_cast<RadioButton*>(sibling.get()); radio && radio != this && radio->checked_) {
        radio->checked_ = false;
      }
    }
  }
  checked_ = on;
  Changed();
}

void RadioButton::Click() {
  if (!enabled()) return;
  // The state changes before the callback, so on_click already sees the new choice. SetChecked
  // called by itself runs no callback.
  SetChecked(true);
  if (on_click) on_click();
}

bool RadioButton::HandleKey(const Key& key) {
  if (!key.Is(KeyCode::kEnter) && !IsSpace(key)) return false;
  Click();
  return true;
}

bool RadioButton::HandleMouse(const MouseEvent& e) {
  if (!IsClick(e)) return false;
  Click();
  return true;
}

void RadioButton::Paint(const Painter& p) const {
  const int32_t used = p.Glyphs(0, 0, {Glyph{U'('}, Glyph{checked_ ? U'*' : U' '}, Glyph{U')'}, Glyph{U' '}},
                                StateAttr(*this));
  p.Text(0, used, text(), StateAttr(*this));
}

std::string RadioButton::Describe() const { return Widget::Describe() + (checked_ ? " checked" : ""); }

// ---- EditBox -------------------------------------------------------------------------

EditBox::EditBox(Widget* parent, const Rect& r, std::string text) : Widget(parent) {
  SetRect(r);
  SetText(std::move(text));
}

// Doesn't call on_changed; ComboBox does so itself after taking an item.
void EditBox::SetValue(std::string gbk, bool cursor_at_end) {
  SetText(std::move(gbk));
  cursor_ = cursor_at_end ? text().size() : 0;
  scroll_ = 0;
}

void EditBox::Insert(const std::string& gbk) {
  std::string t = text();
  // insert throws when the offset lies past the end, so cursor_ must be within the text; both
  // callers clamp it first.
  t.insert(cursor_, gbk);
  cursor_ += gbk.size();
  SetText(std::move(t));
  if (on_changed) on_changed();
}

bool EditBox::InsertText(const std::string& gbk) {
  if (read_only_) return false;
  cursor_ = std::min(cursor_, text().size());
  // The box holds one line, so a paste stops at its first line break: "ab\ncd" inserts "ab". A
  // paste that starts with a break inserts nothing but still counts as used.
  std::string line = gbk.substr(0, gbk.find_first_of("\r\n"));
  if (!line.empty()) Insert(line);
  return true;
}

bool EditBox::HandleKey(const Key& key) {
  const std::string& t = text();
  // The text can be replaced without moving the cursor, so the offset is brought back into range
  // before it is used.
  cursor_ = std::min(cursor_, t.size());
  switch (key.code) {
    case KeyCode::kLeft:
      cursor_ = PrevCharStart(t, cursor_);
      break;
    case KeyCode::kRight:
      cursor_ = NextCharEnd(t, cursor_);
      break;
    case KeyCode::kHome:
      cursor_ = 0;
      break;
    case KeyCode::kEnd:
      cursor_ = t.size();
      break;
    case KeyCode::kBackspace:
      // A read-only box leaves the key unused; an editable one with nothing before the cursor
      // consumes it without reporting a change.
      if (read_only_ || cursor_ == 0) return !read_only_;
      {
        const std::size_t from = PrevCharStart(t, cursor_);
        // t refers to the widget's own text, so the edit is made on a copy that SetText then takes
        // over.
        std::string n = t;
        n.erase(from, cursor_ - from);
        cursor_ = from;
        SetText(std::move(n));
        if (on_changed) on_changed();
      }
      break;
    case KeyCode::kDelete:
      if (read_only_ || cursor_ >= t.size()) return !read_only_;
      {
        std::string n = t;
        n.erase(cursor_, NextCharEnd(t, cursor_) - cursor_);
        SetText(std::move(n));
        if (on_changed) on_changed();
      }
      break;
    case KeyCode::kChar:
      if (read_only_) return false;
      Insert(CharToGbk(key.ch));
      break;
    default:
      return false;
  }
  Changed();
  return true;
}

bool EditBox::HandleMouse(const MouseEvent& e) {
  if (!IsClick(e)) return false;
  // The characters from the first one shown, as the last paint laid them.
  const std::string& t = text();
  std::size_t at = std::min(scroll_, t.size());
  int32_t col = 0;
  while (at < t.size()) {
    const std::size_t end = NextCharEnd(t, at);
    const int32_t w = GbkWidth(std::string_view(t).substr(at, end - at));
    // A click on either half of a wide character puts the cursor before it. With a two-byte wide
    // character after "ab", a click in column 3 passes a and b, then 3 < 2 + 2 stops at byte 2.
    if (e.col < col + w) break;
    col += w;
    at = end;
  }
  cursor_ = at;
  Changed();
  return true;
}

void EditBox::PaintField(const Painter& p, int32_t cols) const {
  const std::string& t = text();
  const std::size_t cursor = std::min(cursor_, t.size());
  if (cols <= 0) return;
  // Keep the cursor in view: scroll so the text before it fits in cols - 1.
  if (scroll_ > cursor) scroll_ = cursor;
  // One cell is kept free for the cursor when it stands after the text. With 10 cells and the
  // cursor behind 12 narrow characters, scroll_ moves to 3, leaving 9 in view. It is mutable
  // because painting settles it, and HandleMouse later relies on it.
  while (scroll_ < cursor && GbkWidth(std::string_view(t).substr(scroll_, cursor - scroll_)) > cols - 1)
    scroll_ = NextCharEnd(t, scroll_);
  const uint8_t attr = enabled() ? kAttrUnderline : kAttrDim;
  p.Fill(0, 0, cols, U' ', attr);
  int32_t col = 0;
  for (std::size_t at = scroll_; at < t.size() && col < cols;) {
    const std::size_t end = NextCharEnd(t, at);
    // Characters are drawn one at a time so that just the one at the cursor gets reverse video.
    const bool here = HasFocus() && at == cursor;
    col += p.Text(0, col, std::string_view(t).substr(at, end - at), here ? static_cast<uint8_t>(kAttrReverse) : attr, cols - col);
    at = end;
  }
  // Past the last character there is nothing to reverse, so a space stands for the cursor.
  if (HasFocus() && cursor >= t.size() && col < cols) p.Fill(0, col, 1, U' ', kAttrReverse);
}

void EditBox::Paint(const Painter& p) const { PaintField(p, p.cols()); }

// ---- ComboBox ------------------------------------------------------------------------

ComboBox::ComboBox(Widget* parent, const Rect& r, std::vector<std::string> items)
    : EditBox(parent, r), items_(std::move(items)) {}

void ComboBox::AddItem(std::string gbk) {
  items_.push_back(std::move(gbk));
  Changed();
}

bool ComboBox::HandleKey(const Key& key) {
  if (open_) {
    switch (key.code) {
      case KeyCode::kUp:
        pick_ = std::max(pick_ - 1, 0);
        break;
      case KeyCode::kDown:
        pick_ = std::min(pick_ + 1, static_cast<int>(items_.size()) - 1);
        break;
      case KeyCode::kEnter:
        // pick_ is a valid index here: the list opens only when it has items, and items are only
        // ever added.
        SetValue(items_[static_cast<std::size_t>(pick_)], true);
        open_ = false;
        if (on_changed) on_changed();
        break;
      case KeyCode::kEscape:
        open_ = false;
        break;
      default:
        // Typing or moving the cursor closes the list first, and the key then acts on the field as
        // usual.
        open_ = false;
        Changed();
        return EditBox::HandleKey(key);
    }
    Changed();
    return true;
  }
  if ((key.Is(KeyCode::kDown) || key.Is(KeyCode::kF4)) && !items_.empty()) {
    open_ = true;
    pick_ = 0;
    // Opens on the item equal to the text: the last one among duplicates, the first item when none
    // matches.
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i] == text()) pick_ = static_cast<int>(i);
    }
    Changed();
    return true;
  }
  return EditBox::HandleKey(key);
}

bool ComboBox::OverlayHolds(int32_t col, int32_t row) const {
  // Row 0 is the field itself, so item i answers to row i + 1, matching PaintOverlay.
  return open_ && row >= 1 && row <= static_cast<int32_t>(items_.size()) && col >= 0 &&
         col < CellsAcross(rect().width());
}

void ComboBox::CloseOverlay() {
  if (!open_) return;
  open_ = false;
  Changed();
}

bool ComboBox::HandleMouse(const MouseEvent& e) {
  if (!IsClick(e)) return false;
  if (OverlayHolds(e.col, e.row)) {
    pick_ = e.row - 1;
    // Goes through the Enter branch, so a click sets the text, closes the list and reports the
    // change just as the key does.
    return HandleKey(Key::Of(KeyCode::kEnter));
  }
  // The last three cells are the "[▼]" that Paint draws there; the two widths must stay equal.
  if (e.row == 0 && e.col >= CellsAcross(rect().width()) - 3) {
    HandleKey(Key::Of(open_ ? KeyCode::kEscape : KeyCode::kF4));
    return true;
  }
  open_ = false;
  return EditBox::HandleMouse(e);
}

void ComboBox::Paint(const Painter& p) const {
  const int32_t field = std::max(p.cols() - 3, 0);
  PaintField(p, field);
  p.Glyphs(0, field, {Glyph{U'['}, Glyph{U'\u25BC'}, Glyph{U']'}}, enabled() ? kAttrNone : kAttrDim);
}

void ComboBox::PaintOverlay(const Painter& p, CellRect self) const {
  if (!open_) return;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // Coordinates start from self in the painter's area, since the list hangs below the control's
    // own rectangle.
    const int32_t row = self.row + 1 + static_cast<int32_t>(i);
    const uint8_t attr = static_cast<int>(i) == pick_ ? kAttrReverse : kAttrBold;
    p.Fill(row, self.col, self.cols, U' ', attr);
    p.Text(row, self.col, items_[i], attr, self.cols);
  }
}

std::string ComboBox::Describe() const {
  std::string out = EditBox::Describe() + " items=";
  for (std::size_t i = 0; i < items_.size(); ++i) out += (i ? "|" : "") + GbkToUtf8(items_[i]);
  return out;
}

// ---- ProgressBar ---------------------------------------------------------------------

ProgressBar::ProgressBar(Widget* parent, const Rect& r) : Widget(parent) { SetRect(r); }

void ProgressBar::SetRange(int32_t low, int32_t high) {
  low_ = low;
  // Keeps low_ <= high_, which std::clamp in SetPosition requires.
  high_ = std::max(high, low);
  Changed();
}

void ProgressBar::SetPosition(int32_t pos) {
  pos = std::clamp(pos, low_, high_);
  if (pos == pos_) return;
  pos_ = pos;
  Changed();
}

void ProgressBar::Paint(const Painter& p) const {
  const int32_t span = high_ - low_;
  // An empty range shows 0% and avoids dividing by zero.
  const int32_t percent = span > 0 ? (pos_ - low_) * 100 / span : 0;
  // Five cells are held back for a gap and "100%". At 50 in 0..200 on 25 cells the bar is 20 wide
  // with 5 filled, and "25%" starts at column 22, flush right.
  const int32_t bar = std::max(p.cols() - 5, 0);
  const int32_t filled = span > 0 ? (pos_ - low_) * bar / span : 0;
  p.Fill(0, 0, filled, U'\u2588', kAttrNone);
  p.Fill(0, filled, bar - filled, U'\u2591', kAttrDim);
  const std::string figure = std::to_string(percent) + "%";
  p.Text(0, bar + 5 - static_cast<int32_t>(figure.size()), figure, kAttrNone);
}

std::string ProgressBar::Describe() const { return Widget::Describe() + " " + std::to_string(pos_); }

}  // namespace oryx::ui
