// Inside of the QR encoder: the QRSymbol record, the bit stream, error
// recording and the seven construction steps that finishing runs. Used by
// the encoder's own files and by its tests; not part of the interface.
#ifndef ORYX_HELPER_QR_QR_SYMBOL_IMPL_H_
#define ORYX_HELPER_QR_QR_SYMBOL_IMPL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oryxlib/helper/qr/qr_symbol.h"
#include "oryxlib/helper/qr/qr_tables.h"

namespace oryx {

// Flags of a module byte.
enum : uint8_t {
  kModuleData = 0x01,      // the codeword bit placed here, before masking
  kModuleDark = 0x02,      // the final colour; the only flag writers read
  kModuleFunction = 0x04,  // finder, separator, timing, alignment, format, version, dark module
};

// One segment kept while the version is automatic.
struct QRKeptSegment {
  int mode;
  std::string bytes;
};

// Everything of a symbol that copies as it is.
struct QRSymbolFields {
  int width = 0;
  std::vector<QRKeptSegment> kept;  // automatic version only
  int total_bits = 0;
  int correction_low = 0;  // bits to subtract for versions 1 to 9
  int correction_mid = 0;  // ... and for versions 10 to 26
  int byte_index = 0;      // write position: byte of `source`
  int bit_index = 7;       // ... and bit in it (7 = most significant)
  int walk_column = 0, walk_row = 0, walk_column_step = 0, walk_row_step = 0;
  int state = 0;  // 0 created, 1 has data, 2 finished
  int error_code = 0;
  char message[1024] = {};
  int version = -1;
  int mode = -1;
  int level = 0;
  int mask = -1;
};

struct QRSymbol : QRSymbolFields {
  // Codeword buffers of the fixed sizes of version 40; freed once finished.
  std::unique_ptr<uint8_t[]> source;  // the bit stream, kMaxDataCodewords bytes
  std::unique_ptr<uint8_t[]> ecc;     // kMaxEccCodewords bytes
  std::unique_ptr<uint8_t[]> final;   // kMaxTotalCodewords bytes
  // Module matrix (width x width, rows from the top) and its row table;
  // made by construction step 4.
  std::unique_ptr<uint8_t[]> matrix;
  std::unique_ptr<uint8_t*[]> rows;
};

namespace qr {

constexpr int kStateCreated = 0;
constexpr int kStateHasData = 1;
constexpr int kStateFinished = 2;

// "L", "M", "Q" or "H".
const char* LevelLetter(int level);

// Error recording. Plain: the code's text, or "name: text". Detail: the
// text directly followed by the formatted detail. System: code 110, "name: "
// (when a name is given) followed by the system's text for `errnum`.
void SetError(QRSymbol* s, int code, const char* name = nullptr);
void SetErrorDetail(QRSymbol* s, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
void SetSystemError(QRSymbol* s, const char* name, int errnum);

// Bit stream.
void ClearBitStream(QRSymbol* s);
void WriteBits(QRSymbol* s, uint32_t value, int count);
int BitsWritten(const QRSymbol* s);

// The bits of a segment of n bytes in a mode with count indicator length L.
int64_t SegmentBits(int64_t n, int mode, int count_bits);
// The input bytes that fit into `bits` (the inverse).
int SegmentChars(int bits, int mode, int count_bits);
// The mode the automatic choice gives the data (never Kanji).
int ChooseMode(const uint8_t* data, int length);
// 0 when every byte suits the mode, else the code (18, 19, 20) with the
// offset of the faulty byte.
int CheckSegment(const uint8_t* data, int length, int mode, int* offset);
// 0 when the parameters of a symbol are valid, else the code of the first
// fault in the order version (-1 allowed when `automatic_version`), mode,
// level, mask.
int CheckParameters(int version, bool automatic_version, int mode, int level, int mask);
// The checks that open every addition: not finished (115 named `name`),
// data given (16), the mode valid (3) or chosen when -1. False with the
// error set on `s`.
bool CheckAddition(QRSymbol* s, bool finished, const char* name, const uint8_t* data, int length, int* mode);
// Writes one checked segment with the count indicator of the version.
void EncodeSegment(QRSymbol* s, const uint8_t* data, int length, int mode);

// The seven construction steps, in finishing order; each answers 1 or 0.
int StepPadding(QRSymbol* s);
int StepErrorCorrection(QRSymbol* s);
int StepInterleave(QRSymbol* s);
int StepFunctionPatterns(QRSymbol* s);
int StepPlacement(QRSymbol* s);
int StepMasking(QRSymbol* s);
int StepFormatInfo(QRSymbol* s);
using ConstructionStep = int (*)(QRSymbol*);
extern const ConstructionStep kConstructionSteps[7];

// Masking parts, for the steps and their tests.
bool MaskCondition(int mask, int row, int column);
void ApplyMask(QRSymbol* s, int mask);
int Penalty(const QRSymbol& s);
// The automatic mask: masks 0 to 7 applied in turn and scored by `penalty`;
// the first strictly lowest score wins (ties go to the lower mask). The
// matrix holds the last mask tried afterwards; the caller applies the answer.
int ChooseMask(QRSymbol* s, int (*penalty)(const QRSymbol&));

// Allocation of a symbol's codeword buffers; false when memory is lacking.
bool AllocateCodewordBuffers(QRSymbol* s);

}  // namespace qr
}  // namespace oryx

#endif  // ORYX_HELPER_QR_QR_SYMBOL_IMPL_H_
