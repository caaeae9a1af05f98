/*
 * Turns drawing calls into cell writes in two layers. A Painter moves coordinates relative to its
 * area to absolute ones, drops what its clip rectangle excludes and hands single glyphs to
 * Canvas::Put. MemoryCanvas stores them row by row in one vector, from which Line and Text read
 * them back. Text and Frame end in Glyphs and Fill, so clipping is decided only there.
 */
#include "tools/common/ui/canvas.h"

#include <algorithm>

namespace oryx::ui {

void MemoryCanvas::Resize(int32_t cols, int32_t rows) {
  cols_ = std::max(cols, 0);
  rows_ = std::max(rows, 0);
  cells_.assign(static_cast<std::size_t>(cols_) * rows_, Cell{});
}

void MemoryCanvas::Clear() { std::fill(cells_.begin(), cells_.end(), Cell{}); }

// A wide glyph needs both its cells: in 80 columns one at column 79 is dropped, at column 78 it
// fits.
void MemoryCanvas::Put(int32_t row, int32_t col, Glyph g, uint8_t attr) {
  if (row < 0 || row >= rows_ || col < 0 || col + g.width > cols_) return;
  Cell& c = cells_[static_cast<std::size_t>(row) * cols_ + col];
  c = Cell{g.ch, attr, false};
  // The right half carries the same attribute but is marked covered, so that Line gives the wide
  // glyph once and adds no space after it.
  if (g.width == 2) cells_[static_cast<std::size_t>(row) * cols_ + col + 1] = Cell{U' ', attr, true};
}

std::string MemoryCanvas::Line(int32_t row) const {
  std::string out;
  if (row < 0 || row >= rows_) return out;
  for (int32_t c = 0; c < cols_; ++c) {
    const Cell& cell = cells_[static_cast<std::size_t>(row) * cols_ + c];
    if (!cell.covered) out += EncodeUtf8(cell.ch);
  }
  // On a row of spaces find_last_not_of gives npos, and npos + 1 wraps to 0, which empties the
  // string.
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

std::string MemoryCanvas::Text() const {
  std::string out;
  for (int32_t r = 0; r < rows_; ++r) {
    if (r) out += '\n';
    out += Line(r);
  }
  return out;
}

uint8_t MemoryCanvas::AttrAt(int32_t row, int32_t col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return 0;
  return cells_[static_cast<std::size_t>(row) * cols_ + col].attr;
}

namespace {

CellRect Intersect(const CellRect& a, const CellRect& b) {
  const int32_t c0 = std::max(a.col, b.col), r0 = std::max(a.row, b.row);
  const int32_t c1 = std::min(a.col + a.cols, b.col + b.cols);
  const int32_t r1 = std::min(a.row + a.rows, b.row + b.rows);
  // Rectangles that don't meet get a zero extent, never a negative one, so Inside refuses every
  // cell.
  return CellRect{c0, r0, std::max(c1 - c0, 0), std::max(r1 - r0, 0)};
}

}  // namespace

Painter::Painter(Canvas& canvas, CellRect area)
    : canvas_(&canvas), area_(area), clip_(Intersect(area, CellRect{0, 0, canvas.cols(), canvas.rows()})) {}

Painter Painter::Sub(CellRect r) const {
  Painter p(*this);
  p.area_ = CellRect{area_.col + r.col, area_.row + r.row, r.cols, r.rows};
  // Cut against the parent's clip and not its area, so a nested painter can never draw where an
  // outer one could not.
  p.clip_ = Intersect(clip_, p.area_);
  return p;
}

bool Painter::Inside(int32_t row, int32_t col, int32_t width) const {
  return row >= clip_.row && row < clip_.row + clip_.rows && col >= clip_.col &&
         col + width <= clip_.col + clip_.cols;
}

int32_t Painter::Glyphs(int32_t row, int32_t col, const std::vector<Glyph>& glyphs, uint8_t attr,
                        int32_t max_cols) const {
  // The limit comes from the area, not the clip: text cut off by a parent is still laid out at its
  // full width.
  const int32_t limit = max_cols < 0 ? area_.cols - col : std::min(max_cols, area_.cols - col);
  int32_t used = 0;
  for (const Glyph& g : glyphs) {
    if (used + g.width > limit) {
      if (used < limit) {  // half a wide glyph: a space instead
        const int32_t ar = area_.row + row, ac = area_.col + col + used;
        if (Inside(ar, ac, 1)) canvas_->Put(ar, ac, Glyph{U' ', 1}, attr);
        ++used;
      }
      break;
    }
    const int32_t ar = area_.row + row, ac = area_.col + col + used;
    if (Inside(ar, ac, g.width)) {
      canvas_->Put(ar, ac, g, attr);
    } else if (g.width == 2 && Inside(ar, ac + 1, 1)) {
      canvas_->Put(ar, ac + 1, Glyph{U' ', 1}, attr);
    } else if (g.width == 2 && Inside(ar, ac, 1)) {
      canvas_->Put(ar, ac, Glyph{U' ', 1}, attr);
    }
    // Clipped glyphs count too, so a caller can use the result as the column for its next piece.
    used += g.width;
  }
  return used;
}

int32_t Painter::Text(int32_t row, int32_t col, std::string_view gbk, uint8_t attr, int32_t max_cols) const {
  return Glyphs(row, col, GbkGlyphs(gbk), attr, max_cols);
}

void Painter::Fill(int32_t row, int32_t col, int32_t n, char32_t ch, uint8_t attr) const {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t ar = area_.row + row, ac = area_.col + col + i;
    if (Inside(ar, ac, 1)) canvas_->Put(ar, ac, Glyph{ch, 1}, attr);
  }
}

void Painter::Frame(CellRect r, std::string_view title, uint8_t attr) const {
  if (r.cols < 2 || r.rows < 2) return;
  const int32_t right = r.col + r.cols - 1, bottom = r.row + r.rows - 1;
  Fill(r.row, r.col, 1, U'\u250C', attr);
  Fill(r.row, r.col + 1, r.cols - 2, U'\u2500', attr);
  Fill(r.row, right, 1, U'\u2510', attr);
  for (int32_t y = r.row + 1; y < bottom; ++y) {
    Fill(y, r.col, 1, U'\u2502', attr);
    Fill(y, right, 1, U'\u2502', attr);
  }
  Fill(bottom, r.col, 1, U'\u2514', attr);
  Fill(bottom, r.col + 1, r.cols - 2, U'\u2500', attr);
  Fill(bottom, right, 1, U'\u2518', attr);
  // Drawn last, over the top line, and limited so that both corners survive.
  if (!title.empty()) Text(r.row, r.col + 1, title, attr, r.cols - 2);
}

}  // namespace oryx::ui
