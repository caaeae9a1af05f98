#include "tools/common/ui/screen.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tools/common/ui/text_cells.h"
#include "tools/common/ui/ui.h"

namespace oryx::ui {
namespace {

void PaintTree(const Widget& w, const Painter& p) {
  w.Paint(p);
  const Rect mine = w.WindowRect();
  const CellRect base = ToCells(mine);
  for (const auto& child : w.children()) {
    if (!child->IsShown()) continue;
    const CellRect c = ToCells(child->WindowRect());
    PaintTree(*child, p.Sub(CellRect{c.col - base.col, c.row - base.row, c.cols, c.rows}));
  }
}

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

void PaintMessage(const MessageRequest& m, const Painter& screen) {
  std::vector<std::string> lines = SplitLines(m.text);
  lines.front() = IconMark(m.icon) + lines.front();
  std::string buttons;
  switch (m.buttons) {
    case MessageButtons::kOk:
      buttons = "[ \xC8\xB7\xB6\xA8 ]";  // "[ 确定 ]"
      break;
    case MessageButtons::kOkCancel:
      buttons = "[ \xC8\xB7\xB6\xA8 ]  [ \xC8\xA1\xCF\xFB ]";  // "[ 确定 ]  [ 取消 ]"
      break;
    case MessageButtons::kYesNo:
      buttons = "[ \xCA\xC7 ]  [ \xB7\xF1 ]";  // "[ 是 ]  [ 否 ]"
      break;
  }
  int32_t width = std::max(GbkWidth(m.title), GbkWidth(buttons));
  for (const std::string& l : lines) width = std::max(width, GbkWidth(l));
  const int32_t cols = std::min(width + 4, screen.cols());
  const int32_t rows = std::min(static_cast<int32_t>(lines.size()) + 4, screen.rows());
  const CellRect box{(screen.cols() - cols) / 2, (screen.rows() - rows) / 2, cols, rows};
  const Painter p = screen.Sub(box);
  for (int32_t r = 0; r < rows; ++r) p.Fill(r, 0, cols, U' ', kAttrNone);
  p.Frame(CellRect{0, 0, cols, rows}, m.title, kAttrBold);
  for (std::size_t i = 0; i < lines.size(); ++i) p.Text(static_cast<int32_t>(i) + 1, 2, lines[i], kAttrNone, cols - 4);
  p.Text(rows - 2, std::max((cols - GbkWidth(buttons)) / 2, 1), buttons, kAttrReverse, cols - 2);
}

void PaintNotice(Ui& ui, Window& w, const Painter& screen) {
  const Size min = w.MinimumSize();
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

void RenderScreen(Ui& ui, Canvas& canvas) {
  canvas.Clear();
  const Painter screen(canvas, CellRect{0, 0, canvas.cols(), canvas.rows()});
  Window* w = ui.top();
  if (!w) return;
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
  if (Widget* f = w->focus(); f && f->IsShown()) f->PaintOverlay(body, ToCells(f->WindowRect()));
  if (const MessageRequest* m = ui.current_message()) PaintMessage(*m, screen);
  screen.Fill(canvas.rows() - 1, 0, canvas.cols(), U' ', kAttrReverse);
  screen.Text(canvas.rows() - 1, 1, ui.KeyLine(), kAttrReverse);
}

}  // namespace oryx::ui
