/*
 * Keeps a table of rows with one selection, acts on keys and the mouse, and paints the part in
 * view. Select only marks the view as stale; the next Paint moves top_ until the selection shows,
 * and HandleMouse reads that top_ to find the row under a click. The wheel moves top_ alone.
 * RowFeeder gathers rows on a worker thread and posts them in batches to AddRows on the UI thread.
 */
#include "tools/common/ui/report_list.h"

#include <algorithm>

#include "tools/common/ui/canvas.h"
#include "tools/common/ui/text_cells.h"
#include "tools/common/ui/ui.h"

namespace oryx::ui {

ReportList::ReportList(Widget* parent, const Rect& r, std::vector<ListColumn> columns)
    : Widget(parent), columns_(std::move(columns)) {
  SetRect(r);
}

void ReportList::SetColumns(std::vector<ListColumn> columns) {
  columns_ = std::move(columns);
  Changed();
}

std::size_t ReportList::AddRow(Row cells) {
  rows_.push_back(Entry{std::move(cells), 0, false, 0});
  if (selected_ < 0) selected_ = 0;
  Changed();
  return rows_.size() - 1;
}

void ReportList::AddRows(std::vector<Row> rows) {
  for (Row& r : rows) rows_.push_back(Entry{std::move(r), 0, false, 0});
  if (selected_ < 0 && !rows_.empty()) selected_ = 0;
  Changed();
}

void ReportList::Clear() {
  rows_.clear();
  selected_ = -1;
  top_ = 0;
  Changed();
}

const std::string& ReportList::Cell(std::size_t row, std::size_t col) const {
  static const std::string kEmpty;
  if (row >= rows_.size() || col >= rows_[row].cells.size()) return kEmpty;
  return rows_[row].cells[col];
}

void ReportList::SetCell(std::size_t row, std::size_t col, std::string text) {
  if (row >= rows_.size()) return;
  Row& cells = rows_[row].cells;
  if (cells.size() <= col) cells.resize(col + 1);
  cells[col] = std::move(text);
  Changed();
}

void ReportList::SetRowData(std::size_t row, int64_t data) {
  if (row < rows_.size()) rows_[row].data = data;
}

int64_t ReportList::RowData(std::size_t row) const { return row < rows_.size() ? rows_[row].data : 0; }

void ReportList::SetCheckBoxes(bool on) {
  check_boxes_ = on;
  Changed();
}

void ReportList::SetChecked(std::size_t row, bool on) {
  // An equal value stops here, so on_check_changed runs only on a real change, and a handler that
  // sets the same mark again does not recurse.
  if (row >= rows_.size() || rows_[row].checked == on) return;
  rows_[row].checked = on;
  Changed();
  if (on_check_changed) on_check_changed(row, on);
}

void ReportList::SetRowMarker(std::size_t row, char32_t marker) {
  if (row >= rows_.size()) return;
  rows_[row].marker = marker;
  // Never goes back to false, even in Clear: from the first marker on, Paint keeps two cells free
  // before the first cell of every row.
  if (marker) has_markers_ = true;
  Changed();
}

void ReportList::Select(int64_t row) {
  if (rows_.empty()) {
    selected_ = -1;
  } else {
    // Out-of-range rows go to the nearest end, which HandleKey relies on: Page Down near the
    // bottom lands on the last row. With rows present, -1 selects row 0 and does not clear the
    // selection.
    selected_ = std::clamp<int64_t>(row, 0, static_cast<int64_t>(rows_.size()) - 1);
  }
  // -2 matches no selection, so the next Paint brings the row into view even when it was selected
  // already and the wheel had scrolled it away.
  shown_selected_ = -2;
  Changed();
}

void ReportList::DoubleClick(std::size_t row) {
  if (row < rows_.size() && on_double_click) on_double_click(row);
}

// One line goes to the header: 20 cells with 3 detail rows give 16. At least 1, so that Page Up
// and Page Down still move in a tiny list.
int32_t ReportList::VisibleRows() const { return std::max(CellsDown(rect().height()) - 1 - detail_rows_, 1); }

void ReportList::SetDetailRows(int32_t rows) {
  detail_rows_ = std::max(rows, 0);
  Changed();
}

std::string ReportList::DetailText() const {
  if (selected_ < 0 || static_cast<std::size_t>(selected_) >= rows_.size()) return std::string();
  const Row& cells = rows_[static_cast<std::size_t>(selected_)].cells;
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (!out.empty()) out += "  ";
    out += (i < columns_.size() ? columns_[i].title : std::string()) + ":" + cells[i];
  }
  return out;
}

void ReportList::PaintDetail(const Painter& p, int32_t first_row) const {
  // A rule above the detail rows, then the text wrapped at the right edge
  // (a wide character that does not fit goes to the next row).
  p.Fill(first_row, 0, p.cols(), U'\u2500', kAttrDim);
  // The rule uses up the first of the detail rows, so SetDetailRows(3) leaves two for text; what
  // does not fit them is cut.
  int32_t row = first_row + 1, col = 0;
  for (const Glyph& g : GbkGlyphs(DetailText())) {
    if (col + g.width > p.cols()) {
      ++row;
      col = 0;
    }
    if (row >= p.rows()) break;
    col += p.Glyphs(row, col, {g}, kAttrNone);
  }
}

bool ReportList::HandleKey(const Key& key) {
  const int64_t page = VisibleRows();
  switch (key.code) {
    case KeyCode::kUp:
      Select(selected_ - 1);
      return true;
    case KeyCode::kDown:
      Select(selected_ + 1);
      return true;
    case KeyCode::kPageUp:
      Select(selected_ - page);
      return true;
    case KeyCode::kPageDown:
      Select(selected_ + page);
      return true;
    case KeyCode::kHome:
      Select(0);
      return true;
    case KeyCode::kEnd:
      Select(static_cast<int64_t>(rows_.size()) - 1);
      return true;
    case KeyCode::kEnter:
      if (selected_ >= 0) DoubleClick(static_cast<std::size_t>(selected_));
      return true;
    case KeyCode::kChar:
      if (key.ch != U' ' || !check_boxes_ || selected_ < 0) return false;
      SetChecked(static_cast<std::size_t>(selected_), !Checked(static_cast<std::size_t>(selected_)));
      return true;
    default:
      return false;
  }
}

bool ReportList::HandleMouse(const MouseEvent& e) {
  if (e.Is(MouseEvent::Kind::kWheelUp) || e.Is(MouseEvent::Kind::kWheelDown)) {
    // The furthest top row that still fills the view: 100 rows with 16 visible stop at 84.
    // shown_selected_ is left alone, so this does not make Paint pull the view back to the
    // selection.
    const int64_t most = std::max<int64_t>(static_cast<int64_t>(rows_.size()) - VisibleRows(), 0);
    top_ = std::clamp<int64_t>(top_ + (e.Is(MouseEvent::Kind::kWheelUp) ? -3 : 3), 0, most);
    Changed();
    return true;
  }
  const int64_t row = top_ + e.row - 1;
  // The header, the detail rows, or below the rows: nothing to pick.
  if (e.row < 1 || e.row > VisibleRows() || row >= static_cast<int64_t>(rows_.size())) return true;
  Select(row);
  const bool on_mark = check_boxes_ && e.col >= 0 && e.col < 3;
  // The mark takes precedence: a double-click there toggles once more and does not call
  // on_double_click.
  if (on_mark) {
    SetChecked(static_cast<std::size_t>(row), !Checked(static_cast<std::size_t>(row)));
  } else if (e.Is(MouseEvent::Kind::kDoubleClick)) {
    DoubleClick(static_cast<std::size_t>(row));
  }
  return true;
}

void ReportList::Paint(const Painter& p) const {
  // Header, then the rows from top_, bringing the selection into view when
  // it moved; the detail rows at the bottom.
  const int32_t detail = std::min(detail_rows_, std::max(p.rows() - 2, 0));
  // Too little room cuts the detail rows first, to keep the header and one row: 5 lines with 10
  // detail rows asked for give 3 detail rows and 1 visible.
  const int32_t visible = std::max(p.rows() - 1 - detail, 0);
  if (detail > 0) PaintDetail(p, p.rows() - detail);
  if (selected_ >= 0 && selected_ != shown_selected_) {
    shown_selected_ = selected_;
    // Scrolls no further than needed: selecting row 20 with top_ at 0 and 16 lines visible gives
    // top_ 5, the row on the last line.
    if (selected_ < top_) top_ = selected_;
    if (selected_ >= top_ + visible) top_ = selected_ - visible + 1;
  }
  top_ = std::clamp<int64_t>(top_, 0, std::max<int64_t>(static_cast<int64_t>(rows_.size()) - visible, 0));
  p.Fill(0, 0, p.cols(), U' ', kAttrReverse);
  int32_t col = 0;
  for (const ListColumn& c : columns_) {
    const int32_t w = CellsAcross(c.width);
    p.Text(0, col, c.title, kAttrReverse, std::max(w - 1, 0));
    col += w;
  }
  for (int32_t line = 0; line < visible; ++line) {
    const int64_t r = top_ + line;
    if (r >= static_cast<int64_t>(rows_.size())) break;
    const bool sel = r == selected_;
    const uint8_t attr = sel ? (HasFocus() ? kAttrReverse : kAttrBold) : kAttrNone;
    if (sel) p.Fill(line + 1, 0, p.cols(), U' ', attr);
    col = 0;
    const Entry& e = rows_[static_cast<std::size_t>(r)];
    const Row& cells = e.cells;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      int32_t w = CellsAcross(columns_[i].width);
      int32_t at = col;
      if (i == 0) {
        if (check_boxes_) p.Text(line + 1, at, e.checked ? "[x]" : "[ ]", attr);
        if (check_boxes_) at += 4;
        if (has_markers_ && e.marker) p.Glyphs(line + 1, at, {Glyph{e.marker, 1}}, attr);
        if (has_markers_) at += 2;
        // What the mark and marker took comes off the width, so the next column still starts under
        // its title: 12 cells with both give at 6 and w 6, then col 12.
        w -= at - col;
      }
      if (i < cells.size()) p.Text(line + 1, at, cells[i], attr, std::max(w - 1, 0));
      col = at + w;
    }
  }
  if (rows_.size() > static_cast<std::size_t>(visible) && visible > 0) {
    // Where the view stands: "行 12/340" in the header's right corner.
    const std::string where = "\xD0\xD0 " + std::to_string(std::max<int64_t>(selected_ + 1, 0)) + "/" +
                              std::to_string(rows_.size());
    const int32_t w = GbkWidth(where);
    p.Text(0, std::max(p.cols() - w, 0), where, kAttrReverse);
  }
}

std::string ReportList::Describe() const {
  std::string out = Widget::Describe() + " rows=" + std::to_string(rows_.size());
  if (selected_ >= 0) out += " selected=" + std::to_string(selected_);
  out += " columns=";
  for (std::size_t i = 0; i < columns_.size(); ++i) out += (i ? "|" : "") + GbkToUtf8(columns_[i].title);
  return out;
}

void ReportList::DescribeMore(std::vector<std::string>* lines) const {
  // All rows are listed, not just those in view, as in "[x] | a.txt | 12 |".
  for (const Entry& e : rows_) {
    std::string line = check_boxes_ ? (e.checked ? "[x] |" : "[ ] |") : "|";
    for (const std::string& c : e.cells) line += " " + GbkToUtf8(c) + " |";
    lines->push_back(std::move(line));
  }
}

// ---- RowFeeder -----------------------------------------------------------------------

RowFeeder::RowFeeder(Ui& ui, ReportList* list, std::size_t batch)
    : ui_(&ui), list_(list), batch_(std::max<std::size_t>(batch, 1)) {}

// Posts the last, partly filled batch: 600 rows at 256 a batch go out as 256, 256 and 88. The list
// must still exist, as Flush asks it for its window.
RowFeeder::~RowFeeder() { Flush(); }

void RowFeeder::Add(ReportList::Row row) {
  pending_.push_back(std::move(row));
  ++added_;
  if (pending_.size() >= batch_) Flush();
}

void RowFeeder::Flush() {
  if (pending_.empty()) return;
  ui_->PostFor(list_->window(), [list = list_, rows = std::move(pending_)]() mutable { list->AddRows(std::move(rows)); });
  // A moved-from vector has unspecified contents, so it is emptied before the next Add.
  pending_.clear();
}

}  // namespace oryx::ui
