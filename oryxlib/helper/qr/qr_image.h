// Image writers of finished QR symbols: eight output formats with a light
// border (the separator, or quiet zone) and every module drawn as a square
// of magnification x magnification pixels.
//
// Geometry: n modules per side, magnification m (1 to 16), margin 4m for
// separator -1 (the standard quiet zone) and separator x m for 0 to 16;
// the image is W x W pixels, W = n m + 2 margin.
//
// Every writer checks, in this order: the symbol is finished (else 115
// named after the writer), the separator (else 7, ": %d"), the
// magnification (else 6, ": %d"). On failure the symbol's error code and
// message are set, the writer stores -1 in *size and returns null. Buffers
// belong to the caller; the text formats (PBM, SVG, JSON, digit, ASCII) are
// followed by a NUL that *size does not count.
//
// Thread safety: rendering only reads the symbol's matrix, but failures
// write its error fields: render one symbol from one thread at a time
// unless the arguments are known to be valid.
#ifndef ORYX_HELPER_QR_QR_IMAGE_H_
#define ORYX_HELPER_QR_QR_IMAGE_H_

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "oryxlib/helper/qr/qr_symbol.h"

namespace oryx {

enum QRFormat : int {
  kQrFormatPNG = 0,    // 1-bit greyscale, one IDAT chunk of all rows
  kQrFormatBMP = 1,    // 1-bit, two-colour palette, rows bottom-up
  kQrFormatTIFF = 2,   // big-endian, 1-bit, uncompressed (m = 1) or deflate per strip
  kQrFormatPBM = 3,    // plain "P1" text
  kQrFormatSVG = 4,
  kQrFormatJSON = 5,   // rows of 0/1 arrays
  kQrFormatDigit = 6,  // rows of "0"/"1" runs separated by a space
  kQrFormatASCII = 7,  // "XX" dark, two spaces light, CR LF lines
};
constexpr int kQrFormatCount = 8;

struct QRBufferFree {
  void operator()(unsigned char* p) const { std::free(p); }
};
using QRBuffer = std::unique_ptr<unsigned char[], QRBufferFree>;

// The image of a finished symbol in `format` (9 for a format outside 0 to
// 7). *size (when given) receives the byte count on success and is left as
// it was on failure.
QRBuffer qrRenderSymbol(QRSymbol* symbol, int format, int separator, int magnification, int* size);

// Renders and writes the image as one block to `stream` (standard output
// when null). Bytes written, or -1: a write that transfers nothing sets the
// system error, an error state of the stream afterwards sets 119.
int qrWriteSymbol(QRSymbol* symbol, std::FILE* stream, int format, int separator, int magnification);

// Renders into a file created or truncated at the (GBK) path. 15 named
// "(empty pathname)" for a missing or empty path; a file that does not open
// gives the system error named with the path.
int qrSaveSymbol(QRSymbol* symbol, const char* path, int format, int separator, int magnification);

// "image/png", "png", ... for formats 0 to 7; null for any other number.
const char* qrMimeTypeOf(int format);
const char* qrExtensionOf(int format);

// The writers of formats 0 to 7.
QRBuffer qrSymbolToPNG(QRSymbol* symbol, int separator, int magnification, int* size);
QRBuffer qrSymbolToBMP(QRSymbol* symbol, int separator, int magnification, int* size);
QRBuffer qrSymbolToTIFF(QRSymbol* symbol, int separator, int magnification, int* size);
QRBuffer qrSymbolToPBM(QRSymbol* symbol, int separator, int magnification, int* size);
QRBuffer qrSymbolToSVG(QRSymbol* symbol, int separator, int magnification, int* size);
QRBuffer qrSymbolToJSON(QRSymbol* symbol, int separator, int magnification, int* size);
QRBuffer qrSymbolToDigit(QRSymbol* symbol, int separator, int magnification, int* size);
QRBuffer qrSymbolToASCII(QRSymbol* symbol, int separator, int magnification, int* size);

}  // namespace oryx

#endif  // ORYX_HELPER_QR_QR_IMAGE_H_
