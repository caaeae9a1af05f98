// Rectangles and sizes in the windows' pixel units, and their terminal
// cells: a cell is 8 pixels wide and 16 high, so a window of 785 x 596
// pixels takes 98 x 37 cells.
#ifndef ORYX_TOOLS_COMMON_UI_GEOMETRY_H_
#define ORYX_TOOLS_COMMON_UI_GEOMETRY_H_

#include <cstdint>

namespace oryx::ui {

inline constexpr int32_t kCellWidth = 8;
inline constexpr int32_t kCellHeight = 16;

struct Size {
  int32_t width = 0;
  int32_t height = 0;
};

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};

// left and top inside, right and bottom just outside.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  static Rect At(int32_t x, int32_t y, int32_t w, int32_t h) { return Rect{x, y, x + w, y + h}; }
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  Size size() const { return Size{width(), height()}; }
};

inline bool operator==(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline bool operator!=(const Rect& a, const Rect& b) { return !(a == b); }
inline bool operator==(const Size& a, const Size& b) { return a.width == b.width && a.height == b.height; }

// Pixels to whole cells, rounding down (a partial cell is not drawn).
inline int32_t CellsAcross(int32_t pixels) { return pixels >= 0 ? pixels / kCellWidth : -((-pixels + 7) / 8); }
inline int32_t CellsDown(int32_t pixels) { return pixels >= 0 ? pixels / kCellHeight : -((-pixels + 15) / 16); }

// A rectangle of cells: column, row, columns, rows.
struct CellRect {
  int32_t col = 0;
  int32_t row = 0;
  int32_t cols = 0;
  int32_t rows = 0;
};

// The cells a pixel rectangle covers, its origin moved by (col, row).
inline CellRect ToCells(const Rect& r, int32_t col = 0, int32_t row = 0) {
  const int32_t c0 = CellsAcross(r.left), r0 = CellsDown(r.top);
  return CellRect{col + c0, row + r0, CellsAcross(r.right) - c0, CellsDown(r.bottom) - r0};
}

}  // namespace oryx::ui

#endif  // ORYX_TOOLS_COMMON_UI_GEOMETRY_H_
