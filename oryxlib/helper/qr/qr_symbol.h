// The QR Code symbol encoder (ISO/IEC 18004 Model 2, versions 1 to 40,
// levels L, M, Q, H). A plain procedural unit: the caller owns a QRSymbol,
// operations answer 1 or 0 (a pointer or null, a count or -1), and the
// reason of the last failure stays in the symbol as an error code with a
// message of at most 1,023 characters.
//
// Life of a symbol: qrCreate -> qrAddData (once or more) -> qrFinishSymbol
// -> qrRenderSymbol (qr_image.h, any number of times) -> qrRelease. State 0
// (created) becomes 1 after the first successful addition and 2 after a
// successful finish; a failed call leaves the state, the bit stream and
// the totals as they were (only the error code and message change). A
// finished symbol does not change any more.
//
// Thread safety: a symbol is used by one thread at a time; different
// symbols share only constant tables and may be built on different threads.
#ifndef ORYX_HELPER_QR_QR_SYMBOL_H_
#define ORYX_HELPER_QR_QR_SYMBOL_H_

#include <cstdint>
#include <memory>

namespace oryx {

struct QRSymbol;

// Modes by their interface numbers; kQrModeAuto chooses per addition.
enum QRMode : int {
  kQrModeAuto = -1,
  kQrModeNumeric = 0,
  kQrModeAlphanumeric = 1,
  kQrMode8Bit = 2,
  kQrModeKanji = 3,
};
// Error correction levels.
enum QRLevel : int { kQrLevelL = 0, kQrLevelM = 1, kQrLevelQ = 2, kQrLevelH = 3 };
constexpr int kQrVersionAuto = -1;
constexpr int kQrMaskAuto = -1;

// Error codes (qrErrorText gives their texts).
enum QRErrorCode : int {
  kQrErrNone = 0,
  kQrErrInvalidArgument = 1,
  kQrErrInvalidVersion = 2,
  kQrErrInvalidMode = 3,
  kQrErrInvalidLevel = 4,
  kQrErrInvalidMask = 5,
  kQrErrInvalidMagnification = 6,
  kQrErrInvalidSeparator = 7,
  kQrErrInvalidOutputSize = 8,
  kQrErrInvalidFormat = 9,
  kQrErrInvalidPathname = 10,
  kQrErrInvalidMaximum = 11,
  kQrErrUnsupportedFormat = 12,
  kQrErrParameterRequired = 15,
  kQrErrEmptyData = 16,
  kQrErrDataTooLarge = 17,
  kQrErrNonDecimal = 18,
  kQrErrNonAlphanumeric = 19,
  kQrErrNonKanji = 20,
  kQrErrImageTooLarge = 48,
  kQrErrImageTooWide = 49,
  kQrErrImageTooHigh = 50,
  kQrErrCreateImage = 51,
  kQrErrConvertImage = 52,
  kQrErrCreateFrame = 53,
  kQrErrDeflate = 64,
  kQrErrEmptyText = 104,
  kQrErrNotImplemented = 105,
  kQrErrSystem = 110,
  kQrErrOpenFile = 111,
  kQrErrReadData = 114,
  kQrErrState = 115,
  kQrErrWriteData = 119,
  kQrErrMemory = 120,
};

// A new symbol in state 0, or null. Checks in this order: version -1 or 1
// to 40 (else 2), mode -1 or 0 to 3 (else 3), level 0 to 3 (else 4), mask
// -1 or 0 to 7 (else 5); no memory gives 120. On failure the code goes to
// *error (when given) and nothing stays allocated; on success *error is not
// written.
QRSymbol* qrCreate(int version, int mode, int level, int mask, int* error);

// Frees the symbol and all it owns; null does nothing.
void qrRelease(QRSymbol* symbol);

// An independent copy, or null with *error = 120.
QRSymbol* qrCloneSymbol(const QRSymbol* symbol, int* error);

// Adds `length` bytes (need not end in NUL) as one segment of the symbol's
// mode; 115 ("qrAddData: ...") once finished.
int qrAddData(QRSymbol* symbol, const uint8_t* data, int length);

// Adds one segment of `mode` (-1: numeric when every byte is a digit, else
// alphanumeric when every byte is one of the 45 characters, else 8-bit;
// the automatic choice never gives Kanji, which is only used when mode 3 is
// asked). Fails with 115 once finished, 16 for no data, 3 for a bad mode,
// 17 when the data does not fit (", N total encoded bits (max M bits on
// version=V, ecl=X)"), 18/19/20 for a byte outside the mode (" at offset
// K"). 8-bit bytes go in unchanged, with no ECI header.
int qrAddData2(QRSymbol* symbol, const uint8_t* data, int length, int mode);

// Chooses the version (when automatic), then builds the module matrix and
// chooses the mask (when automatic). 1 when finished (also when it already
// was), 0 on failure (17 when no version holds the data; the state stays).
// A symbol without data finishes to terminator and pad codewords.
int qrFinishSymbol(QRSymbol* symbol);

int qrErrorCode(const QRSymbol* symbol);
// The last failure's message, owned by the symbol ("" when none).
const char* qrErrorMessage(const QRSymbol* symbol);
bool qrHasData(const QRSymbol* symbol);
bool qrIsFinished(const QRSymbol* symbol);

// Finished symbols: version 1-40, level, mask 0-7 and width in modules.
int qrVersion(const QRSymbol* symbol);
int qrLevel(const QRSymbol* symbol);
int qrMask(const QRSymbol* symbol);
int qrWidth(const QRSymbol* symbol);
// The final colour of a module of a finished symbol (row, column from the
// top-left); false outside the matrix.
bool qrIsDark(const QRSymbol* symbol, int row, int column);

// Data capacity of the version (40 while automatic) at the level in bits,
// minus the bits written into the bit stream so far.
int qrRemainingBits(const QRSymbol* symbol);

// Segment length in bits of `count` input bytes, and the input bytes that
// fit into `bits`, in the symbol's mode or the given one (-1 with code 3
// for a mode outside 0 to 3). Count indicators are those of the version (40
// while automatic).
int qrBitsForChars(QRSymbol* symbol, int count);
int qrBitsForChars(QRSymbol* symbol, int count, int mode);
int qrCharsForBits(QRSymbol* symbol, int bits);
int qrCharsForBits(QRSymbol* symbol, int bits, int mode);

// Offset of the first byte that is alphanumeric or begins a valid Kanji
// pair; -1 when there is none.
int qrFirstEncodableOffset(const uint8_t* data, int length);

// Static text of an error code ("Unknown error" for any other number).
const char* qrErrorText(int code);
const char* qrLibraryVersion();  // "0.3.1"

// Owning handle for code that holds a symbol across several calls.
struct QRSymbolDeleter {
  void operator()(QRSymbol* s) const { qrRelease(s); }
};
using QRSymbolPtr = std::unique_ptr<QRSymbol, QRSymbolDeleter>;

}  // namespace oryx

#endif  // ORYX_HELPER_QR_QR_SYMBOL_H_
