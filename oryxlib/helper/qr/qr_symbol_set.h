// Structured append: data spread over up to sixteen QR symbols of one
// version, level and mask choice, each opening with a 20-bit header (mode
// 0011, its position, the number of symbols minus 1, the XOR parity of all
// data), drawn together as one grid image.
//
// Life of a set: qrsCreate -> qrsAddData (once or more) -> qrsFinalize ->
// qrsRenderSymbols (any number of times) -> qrsRelease. Errors are recorded
// on the current symbol (the one that receives data) and read with
// qrsErrorCode / qrsErrorMessage. A failed addition changes nothing,
// except that a lack of memory while a new symbol is made keeps the pieces
// placed before it.
//
// Thread safety: one thread at a time per set.
#ifndef ORYX_HELPER_QR_QR_SYMBOL_SET_H_
#define ORYX_HELPER_QR_QR_SYMBOL_SET_H_

#include <cstdint>
#include <cstdio>
#include <memory>

#include "oryxlib/helper/qr/qr_image.h"
#include "oryxlib/helper/qr/qr_symbol.h"

namespace oryx {

struct QRSymbolSet;

// A new set of at most `maximum` symbols, or null. Checks in this order:
// maximum 2 to 16 (else 11), version 1 to 40 (else 2; no automatic
// version), mode (3), level (4), mask (5), then the first symbol is made
// (its code on failure). The code goes to *error (when given).
QRSymbolSet* qrsCreate(int version, int mode, int level, int mask, int maximum, int* error);

// Releases every symbol and the set; null does nothing.
void qrsRelease(QRSymbolSet* set);

// Adds data in the set's mode (qrsAddData; 115 once finalised) or the given
// one (-1: the automatic choice of qrAddData2). Data that does not fit the
// current symbol is cut greedily into whole characters over new symbols;
// 17 when the maximum number of symbols cannot hold it (", N total encoded
// bits (max M bits on version=V, ecl=X, num=K)"), 18/19/20 (" at offset
// K") for a byte outside the mode.
int qrsAddData(QRSymbolSet* set, const uint8_t* data, int length);
int qrsAddData2(QRSymbolSet* set, const uint8_t* data, int length, int mode);

// Writes every symbol's header and finishes it; 115 without data, 1 when
// already finalised.
int qrsFinalize(QRSymbolSet* set);

int qrsErrorCode(const QRSymbolSet* set);
const char* qrsErrorMessage(const QRSymbolSet* set);
bool qrsHasData(const QRSymbolSet* set);
bool qrsIsFinished(const QRSymbolSet* set);
int qrsSymbolCount(const QRSymbolSet* set);
// Symbol i (0 = first) of the set, owned by the set; null out of range.
const QRSymbol* qrsSymbol(const QRSymbolSet* set, int i);

// Renders all symbols as one image in format 0 to 7 (else 9). Neighbouring
// symbols are one margin apart and the margin surrounds the grid:
// (S + margin) x columns + margin wide, S = modules x magnification.
// `arrangement` a >= 1: a columns filled row by row (one row when a >= the
// count); a <= -1: |a| rows filled column by column; 0: ceil(sqrt(count))
// columns, floor(sqrt(count)) rows (ceil when that is too few). JSON is an
// array of one matrix per symbol and digit the symbols' texts separated by
// a line feed. A one-symbol set renders as its symbol does (JSON still as
// an array).
QRBuffer qrsRenderSymbols(QRSymbolSet* set, int format, int separator, int magnification, int arrangement,
                          int* size);
int qrsWriteSymbols(QRSymbolSet* set, std::FILE* stream, int format, int separator, int magnification,
                    int arrangement);
int qrsSaveSymbols(QRSymbolSet* set, const char* path, int format, int separator, int magnification,
                   int arrangement);

// The set writers of formats 0 to 7.
QRBuffer qrsSymbolsToPNG(QRSymbolSet* set, int separator, int magnification, int arrangement, int* size);
QRBuffer qrsSymbolsToBMP(QRSymbolSet* set, int separator, int magnification, int arrangement, int* size);
QRBuffer qrsSymbolsToTIFF(QRSymbolSet* set, int separator, int magnification, int arrangement, int* size);
QRBuffer qrsSymbolsToPBM(QRSymbolSet* set, int separator, int magnification, int arrangement, int* size);
QRBuffer qrsSymbolsToSVG(QRSymbolSet* set, int separator, int magnification, int arrangement, int* size);
QRBuffer qrsSymbolsToJSON(QRSymbolSet* set, int separator, int magnification, int arrangement, int* size);
QRBuffer qrsSymbolsToDigit(QRSymbolSet* set, int separator, int magnification, int arrangement, int* size);
QRBuffer qrsSymbolsToASCII(QRSymbolSet* set, int separator, int magnification, int arrangement, int* size);

// The grid of `count` symbols for an arrangement.
struct QRGrid {
  int columns;
  int rows;
  bool column_major;
};
QRGrid qrsGridOf(int count, int arrangement);

struct QRSymbolSetDeleter {
  void operator()(QRSymbolSet* s) const { qrsRelease(s); }
};
using QRSymbolSetPtr = std::unique_ptr<QRSymbolSet, QRSymbolSetDeleter>;

}  // namespace oryx

#endif  // ORYX_HELPER_QR_QR_SYMBOL_SET_H_
