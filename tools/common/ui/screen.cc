/*
 * Paints the top window and what lies over it onto a canvas of character cells, and finds which
 * message box button a click hits. RenderScreen works from back to front: title bar, widget tree,
 * the focused widget's overlay, message box, key line. LayMessage computes the box for both
 * PaintMessage and MessageAnswerAt, so buttons answer where they are drawn as long as the canvas
 * has the Ui's screen size.
 */
#include "tools/common/ui/screen.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tools/common/ui/text_cells.h"
#include "tools/common/ui/ui.h"

namespace oryx::ui {
namespace {

// Parents paint before their children, and later siblings over earlier ones; a hidden child takes
// its whole subtree with it.
void PaintTree(const Widget& w, const Painter& p) {
  w.Paint(p);
  const Rect mine = w.WindowRect();
  const CellRect base = ToCells(mine);
  for (const auto& child : w.children()) {
    if (!child->IsShown()) continue;
    const CellRect c = ToCells(child->WindowRect());
    // Both rectangles are turned into cells before the subtraction; turning the pixel difference
    // into cells could round to another cell.
    PaintTree(*child, p.Sub(CellRect{c.col - base.col, c.row - base.row, c.cols, c.rows}));
  }
}

// A "\r\n" counts as one break. Empty text still gives one empty line, which LayMessage needs for
// front().
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = text.find_first_of("\r\n", at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

std::string IconMark(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation:
      return "(i) ";
    case MessageIcon::kWarning:
      return "(!) ";
    case MessageIcon::kError:
      return "(x) ";
    case MessageIcon::kQuestion:
      return "(?) ";
    case MessageIcon::kNone:
      break;
  }
  return std::string();
}

// Where a message box and its buttons stand on a screen of cols x rows.
struct MessageLayout {
  std::vector<std::string> lines;
  CellRect box;
  struct Choice {
    std::string label;
    int32_t col;  // in the box
    MessageAnswer answer;
  };
  std::vector<Choice> choices;
};

MessageLayout LayMessage(const MessageRequest& m, int32_t screen_cols, int32_t screen_rows) {
  MessageLayout l;
  l.lines = SplitLines(m.text);
  // Added before the widths are measured, so the box has room for the mark.
  l.lines.front() = IconMark(m.icon) + l.lines.front();
  const std::string ok = "[ \xC8\xB7\xB6\xA8 ]", cancel = "[ \xC8\xA1\xCF\xFB ]";  // "[ 确定 ]", "[ 取消 ]"
  const std::string yes = "[ \xCA\xC7 ]", no = "[ \xB7\xF1 ]";                     // "[ 是 ]", "[ 否 ]"
  switch (m.buttons) {
    case MessageButtons::kOk:
      l.choices = {{ok, 0, MessageAnswer::kOk}};
      break;
    case MessageButtons::kOkCancel:
      l.choices = {{ok, 0, MessageAnswer::kOk}, {cancel, 0, MessageAnswer::kCancel}};
      break;
    case MessageButtons::kYesNo:
      l.choices = {{yes, 0, MessageAnswer::kYes}, {no, 0, MessageAnswer::kNo}};
      break;
  }
  int32_t buttons = 0;
  for (const auto& c : l.choices) buttons += (buttons ? 2 : 0) + GbkWidth(c.label);
  int32_t width = std::max(GbkWidth(m.title), buttons);
  for (const std::string& line : l.lines) width = std::max(width, GbkWidth(line));
  // Four more columns for the frame and a blank on each side; four more rows for the frame, a
  // blank line and the buttons. A 20-cell line with kOkCancel (labels of 8 cells, 18 with the gap)
  // gives 24 x 5. On an 80 x 24 screen that box stands at column 28, row 9, with its buttons at
  // columns 3 and 13 inside it.
  const int32_t cols = std::min(width + 4, screen_cols);
  const int32_t rows = std::min(static_cast<int32_t>(l.lines.size()) + 4, screen_rows);
  l.box = CellRect{(screen_cols - cols) / 2, (screen_rows - rows) / 2, cols, rows};
  int32_t at = std::max((cols - buttons) / 2, 1);
  for (auto& c : l.choices) {
    c.col = at;
    at += GbkWidth(c.label) + 2;
  }
  return l;
}

void PaintMessage(const MessageRequest& m, const Painter& screen) {
  const MessageLayout l = LayMessage(m, screen.cols(), screen.rows());
  const int32_t cols = l.box.cols, rows = l.box.rows;
  const Painter p = screen.Sub(l.box);
  for (int32_t r = 0; r < rows; ++r) p.Fill(r, 0, cols, U' ', kAttrNone);
  p.Frame(CellRect{0, 0, cols, rows}, m.title, kAttrBold);
  for (std::size_t i = 0; i < l.lines.size(); ++i)
    p.Text(static_cast<int32_t>(i) + 1, 2, l.lines[i], kAttrNone, cols - 4);
  // Painted after the text, so the buttons stay on top when a box cut to the screen height has
  // lines reaching their row.
  for (const auto& c : l.choices) p.Text(rows - 2, c.col, c.label, kAttrReverse, std::max(cols - 1 - c.col, 0));
}

void PaintNotice(Ui& ui, Window& w, const Painter& screen) {
  const Size min = w.MinimumSize();
  // The two extra rows are the title bar and the key line.
  const std::string need = std::to_string(CellsAcross(min.width)) + " x " + std::to_string(CellsDown(min.height) + 2);
  const std::string have = std::to_string(ui.screen_cols()) + " x " + std::to_string(ui.screen_rows());
  // "终端窗口太小: 需要 <c> x <r>, 现在 <c> x <r>"
  const std::string line1 = "\xD6\xD5\xB6\xCB\xB4\xB0\xBF\xDA\xCC\xAB\xD0\xA1: \xD0\xE8\xD2\xAA " + need +
                            ", \xCF\xD6\xD4\xDA " + have;
  const std::string line2 = "\xC7\xEB\xB7\xC5\xB4\xF3\xD6\xD5\xB6\xCB (F10:\xCD\xCB\xB3\xF6)";  // "请放大终端 (F10:退出)"
  const int32_t row = std::max(screen.rows() / 2 - 1, 0);
  screen.Text(row, std::max((screen.cols() - GbkWidth(line1)) / 2, 0), line1, kAttrBold);
  screen.Text(row + 1, std::max((screen.cols() - GbkWidth(line2)) / 2, 0), line2, kAttrNone);
}

}  // namespace

bool MessageAnswerAt(const Ui& ui, int32_t col, int32_t row, MessageAnswer* answer) {
  const MessageRequest* m = ui.current_message();
  if (!m) return false;
  const MessageLayout l = LayMessage(*m, ui.screen_cols(), ui.screen_rows());
  // The button row is the second from the bottom of the box, as in PaintMessage; the gap between
  // two buttons hits neither.
  if (row != l.box.row + l.box.rows - 2) return false;
  for (const auto& c : l.choices) {
    const int32_t from = l.box.col + c.col;
    if (col >= from && col < from + GbkWidth(c.label)) {
      *answer = c.answer;
      return true;
    }
  }
  return false;
}

void RenderScreen(Ui& ui, Canvas& canvas) {
  canvas.Clear();
  const Painter screen(canvas, CellRect{0, 0, canvas.cols(), canvas.rows()});
  Window* w = ui.top();
  if (!w) return;
  // Here the notice replaces everything, an open message box included.
  if (ui.TooSmallFor(w)) {
    PaintNotice(ui, *w, screen);
    return;
  }
  screen.Fill(0, 0, canvas.cols(), U' ', kAttrReverse);
  screen.Text(0, 1, w->title(), kAttrReverse | kAttrBold);
  const CellRect client{0, 1, canvas.cols(), std::max(canvas.rows() - 2, 0)};
  const Painter body = screen.Sub(client);
  const CellRect own = ToCells(w->WindowRect());
  PaintTree(*w, body.Sub(CellRect{0, 0, own.cols, own.rows}));
  // Comes after the tree, so that no other widget covers the overlay, and gets the whole body to
  // paint in, not just the widget's own cells.
  if (Widget* f = w->focus(); f && f->IsShown()) f->PaintOverlay(body, ToCells(f->WindowRect()));
  if (const MessageRequest* m = ui.current_message()) PaintMessage(*m, screen);
  screen.Fill(canvas.rows() - 1, 0, canvas.cols(), U' ', kAttrReverse);
  screen.Text(canvas.rows() - 1, 1, ui.KeyLine(), kAttrReverse);
}

}  // namespace oryx::ui
