// A report-style list: titled columns and rows of texts (GBK), one row
// selected. Up, Down, Page Up, Page Down, Home and End move the selection;
// Enter is the double-click on the selected row. With check boxes on,
// each row has a mark ("[x]" before its first cell) and Space toggles the
// selected row's mark as a click does; a row may carry a one-cell marker
// drawn before its first cell (an icon). A click selects the row under
// the pointer (and toggles its mark when it lands on the mark), a
// double-click is the double-click on that row, and the wheel scrolls the
// rows by three without moving the selection. A list may keep rows at its
// bottom for a detail line: the selected row's fields whole ("title:
// text", two spaces apart), wrapped over those rows, so a field cut by its
// column can still be read.
//
// UI thread only; worker threads fill a list through a RowFeeder.
#ifndef ORYX_TOOLS_COMMON_UI_REPORT_LIST_H_
#define ORYX_TOOLS_COMMON_UI_REPORT_LIST_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tools/common/ui/widget.h"

namespace oryx::ui {

class Ui;

struct ListColumn {
  std::string title;  // GBK
  int32_t width = 0;  // pixels
};

class ReportList : public Widget {
 public:
  using Row = std::vector<std::string>;

  ReportList(Widget* parent, const Rect& r, std::vector<ListColumn> columns = {});

  const std::vector<ListColumn>& columns() const { return columns_; }
  void SetColumns(std::vector<ListColumn> columns);

  // Appends a row (missing cells are empty); returns its index.
  std::size_t AddRow(Row cells);
  void AddRows(std::vector<Row> rows);
  void Clear();
  std::size_t RowCount() const { return rows_.size(); }
  // The cell's text; empty outside the rows and columns.
  const std::string& Cell(std::size_t row, std::size_t col) const;
  // Replaces one cell's text (the row grows to the column when shorter).
  void SetCell(std::size_t row, std::size_t col, std::string text);
  // A number kept with a row (0 until set).
  void SetRowData(std::size_t row, int64_t data);
  int64_t RowData(std::size_t row) const;

  // The selected row, or -1.
  int64_t selected() const { return selected_; }
  void Select(int64_t row);

  // Check boxes (off by default). SetChecked raises on_check_changed when
  // the mark changes, from code exactly as from a click.
  bool check_boxes() const { return check_boxes_; }
  void SetCheckBoxes(bool on);
  bool Checked(std::size_t row) const { return row < rows_.size() && rows_[row].checked; }
  void SetChecked(std::size_t row, bool on);
  std::function<void(std::size_t row, bool checked)> on_check_changed;
  // The one-cell marker before a row's first cell (0: none).
  void SetRowMarker(std::size_t row, char32_t marker);

  // Rows kept at the bottom for the detail line (0, the default: none).
  void SetDetailRows(int32_t rows);
  int32_t detail_rows() const { return detail_rows_; }
  // The detail line's text for the selected row (GBK); empty without one.
  std::string DetailText() const;

  // Enter (or a double-click) on a row.
  std::function<void(std::size_t row)> on_double_click;
  // Fires the double-click on a row (nothing outside the rows).
  void DoubleClick(std::size_t row);

  bool AcceptsFocus() const override { return true; }
  bool HandleKey(const Key& key) override;
  bool HandleMouse(const MouseEvent& e) override;
  void Paint(const Painter& p) const override;
  const char* TypeName() const override { return "List"; }
  // The first row in view.
  int64_t top_row() const { return top_; }
  // The list's line and, below it in the dump, one line per row.
  std::string Describe() const override;
  void DescribeMore(std::vector<std::string>* lines) const override;

 private:
  struct Entry {
    Row cells;
    int64_t data = 0;
    bool checked = false;
    char32_t marker = 0;
  };
  int32_t VisibleRows() const;
  void PaintDetail(const Painter& p, int32_t first_row) const;

  std::vector<ListColumn> columns_;
  std::vector<Entry> rows_;
  int64_t selected_ = -1;
  bool check_boxes_ = false;
  bool has_markers_ = false;
  int32_t detail_rows_ = 0;
  mutable int64_t top_ = 0;
  // The selection the view was last brought to: the view follows the
  // selection only when it moved, so the wheel can scroll away from it.
  mutable int64_t shown_selected_ = -2;
};

// Hands rows from a worker thread to a list in batches: Add collects them,
// and a batch is posted to the UI thread when it is full, on Flush and at
// destruction. Rows arrive in the order they were added, after what the
// worker posted before them. Dropped when the list's window has closed.
//
// One feeder per worker; Add and Flush on that worker only.
class RowFeeder {
 public:
  RowFeeder(Ui& ui, ReportList* list, std::size_t batch = 256);
  ~RowFeeder();
  RowFeeder(const RowFeeder&) = delete;
  RowFeeder& operator=(const RowFeeder&) = delete;

  void Add(ReportList::Row row);
  void Flush();
  // Rows added so far.
  std::size_t added() const { return added_; }

 private:
  Ui* ui_;
  ReportList* list_;
  std::size_t batch_;
  std::size_t added_ = 0;
  std::vector<ReportList::Row> pending_;
};

}  // namespace oryx::ui

#endif  // ORYX_TOOLS_COMMON_UI_REPORT_LIST_H_
