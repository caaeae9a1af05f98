// Inside of the QR image writers: an image made of symbols placed on a
// light background (one symbol with its margin, or a structured-append
// grid), the pixel-row builder, and the format writers that the single and
// the set writers share. Not part of the interface.
#ifndef ORYX_HELPER_QR_QR_RASTER_H_
#define ORYX_HELPER_QR_QR_RASTER_H_

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "oryxlib/helper/qr/qr_image.h"
#include "oryxlib/helper/qr/qr_symbol_impl.h"

namespace oryx::qr {

// One symbol at its top-left pixel.
struct RasterCell {
  const QRSymbol* symbol;
  int x;
  int y;
};

struct Raster {
  int width = 0;
  int height = 0;
  int magnification = 1;
  int margin = 0;
  std::vector<RasterCell> cells;
};

// Margin in pixels for a separator width (-1: four modules).
inline int MarginPixels(int separator, int magnification) {
  return (separator == -1 ? 4 : separator) * magnification;
}

// The raster of one symbol with its margin.
Raster SingleRaster(const QRSymbol* symbol, int separator, int magnification);

// Packed pixel rows, most significant bit first, dark = 1, bits beyond the
// width 0. A row is rebuilt only when it shows another module row.
class RowMaker {
 public:
  explicit RowMaker(const Raster& raster);
  // The row of pixel row y; *covered (when given) tells whether any symbol
  // crosses it (false for a margin row).
  const uint8_t* Row(int y, bool* covered = nullptr);
  int bytes() const { return static_cast<int>(row_.size()); }
  static bool Dark(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

 private:
  const Raster& raster_;
  std::vector<uint8_t> row_;
  int64_t key_ = -2;
  bool covered_ = false;
};

// Checks of every writer: finished (115 named `name`), separator (7) and
// magnification (6). False with the error set.
bool CheckWriter(QRSymbol* s, const char* name, int separator, int magnification);
bool CheckSizes(QRSymbol* s, int separator, int magnification);

// The writers over a raster; errors go to `owner` under `name`. Each
// stores the byte count (or -1) in *size when given.
QRBuffer RasterToPNG(QRSymbol* owner, const Raster& r, const char* name, int* size);
QRBuffer RasterToBMP(QRSymbol* owner, const Raster& r, const char* name, int* size);
QRBuffer RasterToTIFF(QRSymbol* owner, const Raster& r, const char* name, int* size);
QRBuffer RasterToPBM(QRSymbol* owner, const Raster& r, const char* name, int* size);
QRBuffer RasterToASCII(QRSymbol* owner, const Raster& r, const char* name, int* size);

// Text pieces of the text formats.
void AppendJSON(std::string* out, const Raster& r);
void AppendDigit(std::string* out, const Raster& r);
// SVG lines 1 to 16 (prolog, description, definitions, background).
void AppendSvgHeader(std::string* out, int width, int height, int version, int level, const std::string& extra);
// The symbol's group: translated to (x, y), scaled by m, its finders and
// dark modules, closed by " </g>".
void AppendSvgSymbol(std::string* out, const QRSymbol* s, int x, int y, int magnification);

// Writes a rendered buffer as one block (standard output for a null
// stream); bytes written or -1 with the error set.
int WriteBuffer(QRSymbol* owner, std::FILE* stream, const QRBuffer& buffer, int size);
// Opens the (GBK) path for binary writing and runs `write` on it; 15 for a
// missing path, the system error named with the path when it does not open.
int SaveWith(QRSymbol* owner, const char* path, int (*write)(std::FILE*, void*), void* context);

// A caller-owned copy of `bytes` (with a NUL after text); null with the
// system error named `name` when memory is lacking.
QRBuffer TakeBuffer(QRSymbol* owner, const std::string& bytes, bool text, const char* name, int* size);

// Runs `build` (which appends the output to a string), turning a lack of
// memory into the system error named `name`.
template <typename Build>
QRBuffer BuildText(QRSymbol* owner, const char* name, int* size, Build build) {
  try {
    std::string out;
    build(&out);
    return TakeBuffer(owner, out, true, name, size);
  } catch (const std::bad_alloc&) {
    SetSystemError(owner, name, ENOMEM);
    if (size) *size = -1;
    return nullptr;
  }
}

}  // namespace oryx::qr

#endif  // ORYX_HELPER_QR_QR_RASTER_H_
