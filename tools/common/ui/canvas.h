// Drawing in terminal cells. A Canvas is a grid of cells (the terminal, or
// a grid in memory for tests); a Painter draws texts and boxes into a
// clipped rectangle of one.
//
// Not thread-safe: drawing happens on the UI thread.
#ifndef ORYX_TOOLS_COMMON_UI_CANVAS_H_
#define ORYX_TOOLS_COMMON_UI_CANVAS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/ui/geometry.h"
#include "tools/common/ui/text_cells.h"

namespace oryx::ui {

enum Attr : uint8_t {
  kAttrNone = 0,
  kAttrReverse = 1,
  kAttrBold = 2,
  kAttrDim = 4,
  kAttrUnderline = 8,
};

class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual int32_t cols() const = 0;
  virtual int32_t rows() const = 0;
  // Every cell becomes a space without attributes.
  virtual void Clear() = 0;
  // One glyph at (row, col); a wide glyph covers col and col + 1. Callers
  // keep glyphs inside the grid.
  virtual void Put(int32_t row, int32_t col, Glyph g, uint8_t attr) = 0;
};

// A canvas in memory; Line() reads a row back the way a terminal capture
// does (UTF-8, trailing spaces dropped).
class MemoryCanvas : public Canvas {
 public:
  MemoryCanvas(int32_t cols, int32_t rows) { Resize(cols, rows); }
  void Resize(int32_t cols, int32_t rows);

  int32_t cols() const override { return cols_; }
  int32_t rows() const override { return rows_; }
  void Clear() override;
  void Put(int32_t row, int32_t col, Glyph g, uint8_t attr) override;

  std::string Line(int32_t row) const;
  // Every line joined with "\n".
  std::string Text() const;
  uint8_t AttrAt(int32_t row, int32_t col) const;

 private:
  struct Cell {
    char32_t ch = U' ';
    uint8_t attr = 0;
    bool covered = false;  // right half of a wide glyph
  };
  int32_t cols_ = 0, rows_ = 0;
  std::vector<Cell> cells_;
};

class Painter {
 public:
  // Draws into `area` of the canvas; coordinates given to the drawing
  // calls are relative to its corner, and nothing is drawn outside it (or
  // outside the canvas).
  Painter(Canvas& canvas, CellRect area);

  // The area's extent (before clipping).
  int32_t cols() const { return area_.cols; }
  int32_t rows() const { return area_.rows; }
  // A painter for a rectangle relative to this one, clipped to it.
  Painter Sub(CellRect r) const;

  // Draws the GBK text from (row, col) in at most max_cols cells (-1: to
  // the right edge). A wide glyph that does not fit whole becomes a space.
  // Returns the cells drawn.
  int32_t Text(int32_t row, int32_t col, std::string_view gbk, uint8_t attr, int32_t max_cols = -1) const;
  int32_t Glyphs(int32_t row, int32_t col, const std::vector<Glyph>& glyphs, uint8_t attr,
                 int32_t max_cols = -1) const;
  void Fill(int32_t row, int32_t col, int32_t n, char32_t ch, uint8_t attr) const;
  // A frame of box-drawing lines around `r`, the GBK title in its top line.
  void Frame(CellRect r, std::string_view title, uint8_t attr) const;

 private:
  bool Inside(int32_t row, int32_t col, int32_t width) const;

  Canvas* canvas_;
  CellRect area_;  // absolute
  CellRect clip_;  // absolute: the area less what lies outside the canvas and the parents
};

}  // namespace oryx::ui

#endif  // ORYX_TOOLS_COMMON_UI_CANVAS_H_
