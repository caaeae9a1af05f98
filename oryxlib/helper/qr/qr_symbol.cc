/*
 * Holds the life of a QR symbol: creating it, adding data segments, finishing it into a module
 * matrix, copying it and asking about it. With a fixed version, segments are encoded into the bit
 * stream as they arrive. With an automatic version they are checked and kept, and qrFinishSymbol
 * picks the smallest version that fits before encoding them. Finishing then runs the construction
 * steps and frees the codeword buffers, after which no more data is accepted. Failures store a
 * code and a message in the symbol, except in qrCreate and qrCloneSymbol, which report through
 * their error argument.
 */
#include "oryxlib/helper/qr/qr_symbol.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "oryxlib/helper/qr/qr_symbol_impl.h"

namespace oryx {
namespace qr {

namespace {

struct ErrorText {
  int code;
  const char* text;
};

// Searched from the front by qrErrorText, so the order is free, but a code must appear once: a
// second entry would never be reached.
constexpr ErrorText kErrorTexts[] = {
    {0, ""},
    {1, "Invalid argument"},
    {2, "Invalid version number"},
    {3, "Invalid encoding mode"},
    {4, "Invalid error correction level"},
    {5, "Invalid mask pattern type"},
    {6, "Invalid pixel magnifying ratio"},
    {7, "Invalid separator width"},
    {8, "Invalid output size"},
    {9, "Invalid output format"},
    {10, "Invalid output pathname"},
    {11, "Invalid maximum symbol number"},
    {12, "Unsupported output format"},
    {15, "Parameter required"},
    {16, "Input data is empty"},
    {17, "Input data too large"},
    {18, "Non decimal characters found"},
    {19, "Non alphanumeric characters found"},
    {20, "Non JIS X 0208 kanji sequence found"},
    {48, "Output image size too large"},
    {49, "Output image width too large"},
    {50, "Output image height too large"},
    {51, "Failed to create image"},
    {52, "Failed to convert image"},
    {53, "Failed to create frame"},
    {64, "Failed to deflate"},
    {104, ""},
    {105, "Not yet implemented"},
    {110, "For more information, check for errno"},
    {111, "Failed to open file"},
    {114, "Failed to read data"},
    {115, "Not allowed in the current state"},
    {119, "Failed to write data"},
    {120, "Memory exhausted"},
};

// Declared apart from its definition because GCC does not take the attribute on a definition in
// this position. It lets the compiler check the arguments against the format.
void SetMessage(QRSymbol* s, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
void SetMessage(QRSymbol* s, int code, const char* format, ...) {
  s->error_code = code;
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(s->message, sizeof s->message, format, ap);  // cuts at 1,023 characters
  va_end(ap);
}

}  // namespace

// The letters stand in the order of the level numbers. A level out of range gives "?" so that
// messages can be built from any value.
const char* LevelLetter(int level) {
  static const char* const kLetters[] = {"L", "M", "Q", "H"};
  return level >= 0 && level < kLevels ? kLetters[level] : "?";
}

void SetError(QRSymbol* s, int code, const char* name) {
  if (name) {
    SetMessage(s, code, "%s: %s", name, qrErrorText(code));
  } else {
    SetMessage(s, code, "%s", qrErrorText(code));
  }
}

// Formats the detail first and passes it on as an argument, so a percent sign in it is not read as
// a format again. Separator 17 with ": %d" gives "Invalid separator width: 17".
void SetErrorDetail(QRSymbol* s, int code, const char* format, ...) {
  char detail[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(detail, sizeof detail, format, ap);
  va_end(ap);
  SetMessage(s, code, "%s%s", qrErrorText(code), detail);
}

void SetSystemError(QRSymbol* s, const char* name, int errnum) {
  char buffer[256];
  // This is the GNU form of strerror_r, which may return a fixed string and leave the buffer
  // untouched, so only the returned pointer is used.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  if (name) {
    SetMessage(s, kQrErrSystem, "%s: %s", name, text);
  } else {
    SetMessage(s, kQrErrSystem, "%s", text);
  }
}

// Bit index 7 is the most significant bit of a byte, the first one written. The source buffer must
// exist, which is no longer so once the symbol is finished.
void ClearBitStream(QRSymbol* s) {
  std::memset(s->source.get(), 0, kMaxDataCodewords);
  s->byte_index = 0;
  s->bit_index = 7;
}

// Writes the low count bits of value, highest first, and moves the position on. Value 5 in 4 bits
// at the start of a byte sets it to 0101 in its upper half, 0x50. Zero bits are cleared
// explicitly, so the result does not depend on what the byte held.
void WriteBits(QRSymbol* s, uint32_t value, int count) {
  for (int k = count - 1; k >= 0; --k) {
    if (s->byte_index >= kMaxDataCodewords) return;  // capacity checks keep writes inside
    uint8_t& byte = s->source[s->byte_index];
    const uint8_t bit = static_cast<uint8_t>(1u << s->bit_index);
    if ((value >> k) & 1u) {
      byte |= bit;
    } else {
      byte &= static_cast<uint8_t>(~bit);
    }
    if (--s->bit_index < 0) {
      s->bit_index = 7;
      ++s->byte_index;
    }
  }
}

// Seven minus bit_index is the number of bits used in the current byte: byte 2 with bit index 4
// means 16 + 3 = 19 bits.
int BitsWritten(const QRSymbol* s) { return s->byte_index * 8 + 7 - s->bit_index; }

// Counts the 4-bit mode indicator, the count field and the data. Eight digits with a 10-bit count
// take 4 + 10 + 2 * 10 + 7 = 41 bits. For Kanji n is in bytes, two to a character. The 64-bit type
// keeps large lengths from overflowing before the capacity check.
int64_t SegmentBits(int64_t n, int mode, int count_bits) {
  int64_t data = 0;
  switch (mode) {
    case kQrModeNumeric: data = 10 * (n / 3) + (n % 3 == 1 ? 4 : n % 3 == 2 ? 7 : 0); break;
    case kQrModeAlphanumeric: data = 11 * (n / 2) + (n % 2 ? 6 : 0); break;
    case kQrMode8Bit: data = 8 * n; break;
    default: data = 13 * (n / 2); break;
  }
  return 4 + count_bits + data;
}

// The inverse of SegmentBits, rounded down to whole characters. 41 bits with a 10-bit count leave
// 27: two groups of three digits, and the remaining 7 bits hold two more, so 8. Kanji answers in
// bytes, hence the factor 2.
int SegmentChars(int bits, int mode, int count_bits) {
  const int r = bits - (4 + count_bits);
  if (r <= 0) return 0;
  switch (mode) {
    case kQrModeNumeric: return 3 * (r / 10) + (r % 10 >= 7 ? 2 : r % 10 >= 4 ? 1 : 0);
    case kQrModeAlphanumeric: return 2 * (r / 11) + (r % 11 >= 6 ? 1 : 0);
    case kQrMode8Bit: return r / 8;
    default: return 2 * (r / 13);
  }
}

// Picks the narrowest mode that holds every byte. Leaving the loop early is fine, because a byte
// outside the alphanumeric set is no digit either and has already cleared numeric. Kanji has to be
// asked for explicitly.
int ChooseMode(const uint8_t* data, int length) {
  bool numeric = true;
  bool alphanumeric = true;
  for (int i = 0; i < length && alphanumeric; ++i) {
    if (data[i] < '0' || data[i] > '9') numeric = false;
    if (AlphanumericValue(data[i]) < 0) alphanumeric = false;
  }
  if (numeric) return kQrModeNumeric;
  if (alphanumeric) return kQrModeAlphanumeric;
  // Engine texts are GBK, and many GBK pairs are also valid CP932 pairs:
  // taking them for Kanji would change the characters a reader sees.
  return kQrMode8Bit;
}

// Returns 0 or the error code for the mode, with the first offending byte in *offset; on success
// *offset is left alone. The comma expressions store the offset and then yield the code.
int CheckSegment(const uint8_t* data, int length, int mode, int* offset) {
  switch (mode) {
    case kQrModeNumeric:
      for (int i = 0; i < length; ++i) {
        if (data[i] < '0' || data[i] > '9') return *offset = i, kQrErrNonDecimal;
      }
      return 0;
    case kQrModeAlphanumeric:
      for (int i = 0; i < length; ++i) {
        if (AlphanumericValue(data[i]) < 0) return *offset = i, kQrErrNonAlphanumeric;
      }
      return 0;
    case kQrModeKanji:
      for (int i = 0; i < length; i += 2) {
        // An odd length leaves a lead byte without its partner; the error then points at that last
        // byte.
        if (i + 1 >= length) return *offset = length - 1, kQrErrNonKanji;
        if (!IsKanjiLead(data[i])) return *offset = i, kQrErrNonKanji;
        if (!IsKanjiTrail(data[i + 1])) return *offset = i + 1, kQrErrNonKanji;
        if (KanjiValue(data[i], data[i + 1]) < 0) return *offset = i, kQrErrNonKanji;
      }
      return 0;
    default:
      return 0;
  }
}

// Appends indicator, count and data to the stream. The width of the count depends on the version,
// so the version must be settled, and the data must have passed CheckSegment, since the digits and
// table values are used unchecked. The digits 12345 become count 5, then 123 in 10 bits and 45 in
// 7.
void EncodeSegment(QRSymbol* s, const uint8_t* data, int length, int mode) {
  static const uint32_t kIndicators[kModes] = {0x1, 0x2, 0x4, 0x8};
  WriteBits(s, kIndicators[mode], 4);
  const int count_bits = CountIndicatorBits(s->version, mode);
  // For Kanji the count is in characters of two bytes, while length is in bytes.
  WriteBits(s, static_cast<uint32_t>(mode == kQrModeKanji ? length / 2 : length), count_bits);
  switch (mode) {
    case kQrModeNumeric: {
      int i = 0;
      for (; i + 3 <= length; i += 3) {
        WriteBits(s, static_cast<uint32_t>((data[i] - '0') * 100 + (data[i + 1] - '0') * 10 + (data[i + 2] - '0')), 10);
      }
      if (length - i == 1) WriteBits(s, static_cast<uint32_t>(data[i] - '0'), 4);
      if (length - i == 2) WriteBits(s, static_cast<uint32_t>((data[i] - '0') * 10 + (data[i + 1] - '0')), 7);
      break;
    }
    case kQrModeAlphanumeric: {
      int i = 0;
      for (; i + 2 <= length; i += 2) {
        // Two characters share 11 bits, as 45 * 45 = 2025 values fit below 2048. "AC" is 45 * 10 +
        // 12 = 462.
        WriteBits(s, static_cast<uint32_t>(45 * AlphanumericValue(data[i]) + AlphanumericValue(data[i + 1])), 11);
      }
      if (i < length) WriteBits(s, static_cast<uint32_t>(AlphanumericValue(data[i])), 6);
      break;
    }
    case kQrMode8Bit:
      for (int i = 0; i < length; ++i) WriteBits(s, data[i], 8);
      break;
    default:
      for (int i = 0; i + 1 < length; i += 2) {
        WriteBits(s, static_cast<uint32_t>(KanjiValue(data[i], data[i + 1])), 13);
      }
      break;
  }
}

// Returns the code of the first bad parameter, or 0. The automatic version passes only when the
// caller allows it through automatic_version.
int CheckParameters(int version, bool automatic_version, int mode, int level, int mask) {
  if (!(automatic_version && version == kQrVersionAuto) && (version < kMinVersion || version > kMaxVersion)) {
    return kQrErrInvalidVersion;
  }
  if (mode < kQrModeAuto || mode > kQrModeKanji) return kQrErrInvalidMode;
  if (level < kQrLevelL || level > kQrLevelH) return kQrErrInvalidLevel;
  if (mask < kQrMaskAuto || mask > 7) return kQrErrInvalidMask;
  return 0;
}

// Replaces an automatic *mode by the one chosen from the data, so after success the caller holds a
// concrete mode that can index the encoding tables. Emptiness is tested before the mode is chosen,
// as ChooseMode would call empty data numeric.
bool CheckAddition(QRSymbol* s, bool finished, const char* name, const uint8_t* data, int length, int* mode) {
  if (finished) {
    SetError(s, kQrErrState, name);
    return false;
  }
  if (length <= 0 || !data) {
    SetError(s, kQrErrEmptyData);
    return false;
  }
  if (*mode == kQrModeAuto) {
    *mode = ChooseMode(data, length);
  } else if (*mode < kQrModeNumeric || *mode > kQrModeKanji) {
    SetError(s, kQrErrInvalidMode);
    return false;
  }
  return true;
}

// The trailing parentheses zero the arrays. When one allocation fails, those that succeeded stay
// with the symbol and are freed with it.
bool AllocateCodewordBuffers(QRSymbol* s) {
  s->source.reset(new (std::nothrow) uint8_t[kMaxDataCodewords]());
  s->ecc.reset(new (std::nothrow) uint8_t[kMaxEccCodewords]());
  s->final.reset(new (std::nothrow) uint8_t[kMaxTotalCodewords]());
  return s->source && s->ecc && s->final;
}

}  // namespace qr

using namespace qr;  // NOLINT: the encoder's own inside

namespace {

// Version used for count indicators and capacities: 40 while automatic.
int WorkingVersion(const QRSymbol* s) { return s->version == kQrVersionAuto ? kMaxVersion : s->version; }

int CapacityBits(int version, int level) { return Version(version).level[level].data_codewords * 8; }

void SetTooLarge(QRSymbol* s, int64_t bits, int version) {
  SetErrorDetail(s, kQrErrDataTooLarge, ", %lld total encoded bits (max %d bits on version=%d, ecl=%s)",
                 static_cast<long long>(bits),
                 CapacityBits(version, s->level), version, LevelLetter(s->level));
}

}  // namespace

// *error is written only on failure. The caller owns the returned symbol and gives it back through
// qrRelease.
QRSymbol* qrCreate(int version, int mode, int level, int mask, int* error) {
  int code = CheckParameters(version, true, mode, level, mask);
  if (code == 0) {
    std::unique_ptr<QRSymbol> s(new (std::nothrow) QRSymbol);
    if (s && AllocateCodewordBuffers(s.get())) {
      s->version = version;
      s->mode = mode;
      s->level = level;
      s->mask = mask;
      return s.release();
    }
    code = kQrErrMemory;
  }
  if (error) *error = code;
  return nullptr;
}

void qrRelease(QRSymbol* symbol) { delete symbol; }

QRSymbol* qrCloneSymbol(const QRSymbol* symbol, int* error) {
  if (!symbol) {
    if (error) *error = kQrErrInvalidArgument;
    return nullptr;
  }
  try {
    std::unique_ptr<QRSymbol> copy(new QRSymbol);
    // Assigns only the plain base part; the buffers have a single owner each and are copied one by
    // one below.
    static_cast<QRSymbolFields&>(*copy) = *symbol;
    // A finished symbol has given up its codeword buffers, so the copy gets none either.
    if (symbol->source) {
      if (!AllocateCodewordBuffers(copy.get())) throw std::bad_alloc();
      std::memcpy(copy->source.get(), symbol->source.get(), kMaxDataCodewords);
      std::memcpy(copy->ecc.get(), symbol->ecc.get(), kMaxEccCodewords);
      std::memcpy(copy->final.get(), symbol->final.get(), kMaxTotalCodewords);
    }
    if (symbol->matrix) {
      const int w = symbol->width;
      copy->matrix.reset(new uint8_t[static_cast<size_t>(w) * w]);
      copy->rows.reset(new uint8_t*[w]);
      std::memcpy(copy->matrix.get(), symbol->matrix.get(), static_cast<size_t>(w) * w);
      // The row pointers must be rebuilt to point into the copy's own matrix; copied as they are,
      // they would dangle once the original is released.
      for (int r = 0; r < w; ++r) copy->rows[r] = copy->matrix.get() + static_cast<size_t>(r) * w;
    }
    return copy.release();
  } catch (const std::bad_alloc&) {
    if (error) *error = kQrErrMemory;
    return nullptr;
  }
}

int qrAddData(QRSymbol* symbol, const uint8_t* data, int length) {
  if (!symbol) return 0;
  // Tested here as well as in qrAddData2, so that the message carries the name of the function
  // that was called.
  if (symbol->state == kStateFinished) {
    SetError(symbol, kQrErrState, "qrAddData");
    return 0;
  }
  return qrAddData2(symbol, data, length, symbol->mode);
}

// The segment is measured, then checked, then stored, and the totals and state change last, so a
// failed call leaves the data gathered so far as it was. Returns 1 on success and 0 on failure.
int qrAddData2(QRSymbol* symbol, const uint8_t* data, int length, int mode) {
  if (!symbol) return 0;
  QRSymbol* s = symbol;
  if (!CheckAddition(s, s->state == kStateFinished, "qrAddData2", data, length, &mode)) return 0;
  const int version = WorkingVersion(s);
  const int64_t bits = SegmentBits(length, mode, CountIndicatorBits(version, mode));
  // While the version is automatic, both sides are those of version 40, so data is refused only
  // when no version could take it at this level.
  if (bits > CapacityBits(version, s->level) - s->total_bits) {
    SetTooLarge(s, s->total_bits + bits, version);
    return 0;
  }
  int offset = 0;
  if (const int code = CheckSegment(data, length, mode, &offset)) {
    SetErrorDetail(s, code, " at offset %d", offset);
    return 0;
  }
  if (s->version == kQrVersionAuto) {
    try {
      s->kept.push_back(QRKeptSegment{mode, std::string(reinterpret_cast<const char*>(data), length)});
    } catch (const std::bad_alloc&) {
      SetSystemError(s, "qrAddData2", ENOMEM);
      return 0;
    }
    // total_bits counts the wide count fields of version 40. These sums hold how much narrower the
    // fields are in versions 1 to 9 and 10 to 26: an 8-bit segment adds 8 and 0, a numeric one 4
    // and 2.
    s->correction_low += CountIndicatorBits(kMaxVersion, mode) - CountIndicatorBits(9, mode);
    s->correction_mid += CountIndicatorBits(kMaxVersion, mode) - CountIndicatorBits(26, mode);
  } else {
    // Only the first segment resets the stream; later ones continue where the previous one ended.
    if (s->state == kStateCreated) ClearBitStream(s);
    EncodeSegment(s, data, length, mode);
  }
  s->total_bits += static_cast<int>(bits);
  s->state = kStateHasData;
  return 1;
}

int qrFinishSymbol(QRSymbol* symbol) {
  if (!symbol) return 0;
  QRSymbol* s = symbol;
  if (s->state == kStateFinished) return 1;
  if (s->version == kQrVersionAuto) {
    int chosen = 0;
    for (int v = kMinVersion; v <= kMaxVersion && chosen == 0; ++v) {
      // Brings the total back to the field widths of the version being tried. 17 bytes at level L
      // count 4 + 16 + 136 = 156 bits; less the correction of 8 they are 148, which fits the 152
      // bits of version 1.
      const int correction = v <= 9 ? s->correction_low : v <= 26 ? s->correction_mid : 0;
      if (CapacityBits(v, s->level) >= s->total_bits - correction) chosen = v;
    }
    if (chosen == 0) {
      SetTooLarge(s, s->total_bits, kMaxVersion);
      return 0;
    }
    // Set before the kept segments are encoded, because EncodeSegment takes the width of the count
    // fields from it.
    s->version = chosen;
  }
  if (!s->kept.empty()) {
    ClearBitStream(s);
    for (const QRKeptSegment& seg : s->kept) {
      EncodeSegment(s, reinterpret_cast<const uint8_t*>(seg.bytes.data()), static_cast<int>(seg.bytes.size()),
                    seg.mode);
    }
    // Swapping with an empty vector gives the memory back, which clear() would not promise.
    std::vector<QRKeptSegment>().swap(s->kept);
  }
  // The steps run in table order and the first failure stops them. The state is then not set to
  // finished, so the image writers refuse the symbol.
  for (ConstructionStep step : kConstructionSteps) {
    if (!step(s)) return 0;
  }
  s->source.reset();
  s->ecc.reset();
  s->final.reset();
  s->state = kStateFinished;
  return 1;
}

int qrErrorCode(const QRSymbol* symbol) { return symbol ? symbol->error_code : kQrErrInvalidArgument; }
const char* qrErrorMessage(const QRSymbol* symbol) { return symbol ? symbol->message : ""; }
bool qrHasData(const QRSymbol* symbol) { return symbol && symbol->state != kStateCreated; }
bool qrIsFinished(const QRSymbol* symbol) { return symbol && symbol->state == kStateFinished; }
int qrVersion(const QRSymbol* symbol) { return symbol ? symbol->version : -1; }
int qrLevel(const QRSymbol* symbol) { return symbol ? symbol->level : -1; }
int qrMask(const QRSymbol* symbol) { return symbol ? symbol->mask : -1; }
int qrWidth(const QRSymbol* symbol) { return symbol && symbol->matrix ? symbol->width : 0; }

// Answers false, not an error, for an unfinished symbol or a position outside it, so callers may
// probe beyond the edges.
bool qrIsDark(const QRSymbol* symbol, int row, int column) {
  if (!qrIsFinished(symbol) || row < 0 || column < 0 || row >= symbol->width || column >= symbol->width) {
    return false;
  }
  return (symbol->rows[row][column] & kModuleDark) != 0;
}

int qrRemainingBits(const QRSymbol* symbol) {
  if (!symbol) return -1;
  return CapacityBits(WorkingVersion(symbol), symbol->level) - BitsWritten(symbol);
}

// A null symbol passes mode -1, but the other overload tests for null before it looks at the mode.
// A symbol created with automatic mode gets the invalid mode error, as no single mode is known.
int qrBitsForChars(QRSymbol* symbol, int count) { return qrBitsForChars(symbol, count, symbol ? symbol->mode : -1); }

int qrBitsForChars(QRSymbol* symbol, int count, int mode) {
  if (!symbol) return -1;
  if (mode < kQrModeNumeric || mode > kQrModeKanji) {
    SetError(symbol, kQrErrInvalidMode);
    return -1;
  }
  const int64_t bits = SegmentBits(count, mode, CountIndicatorBits(WorkingVersion(symbol), mode));
  // Caps the answer: 300,000,000 bytes in 8-bit mode need over 2.4 billion bits, more than an int
  // holds.
  return bits > INT32_MAX ? INT32_MAX : static_cast<int>(bits);
}

int qrCharsForBits(QRSymbol* symbol, int bits) { return qrCharsForBits(symbol, bits, symbol ? symbol->mode : -1); }

int qrCharsForBits(QRSymbol* symbol, int bits, int mode) {
  if (!symbol) return -1;
  if (mode < kQrModeNumeric || mode > kQrModeKanji) {
    SetError(symbol, kQrErrInvalidMode);
    return -1;
  }
  return SegmentChars(bits, mode, CountIndicatorBits(WorkingVersion(symbol), mode));
}

// Tries each offset in turn for an alphanumeric byte or the start of a Kanji pair; the last byte
// has no partner and is tested only as alphanumeric. Null or empty data gives -1.
int qrFirstEncodableOffset(const uint8_t* data, int length) {
  for (int i = 0; data && i < length; ++i) {
    if (AlphanumericValue(data[i]) >= 0) return i;
    if (i + 1 < length && KanjiValue(data[i], data[i + 1]) >= 0) return i;
  }
  return -1;
}

// Gives a fixed string and never null, so the message builders can pass it straight to "%s".
const char* qrErrorText(int code) {
  for (const ErrorText& e : kErrorTexts) {
    if (e.code == code) return e.text;
  }
  return "Unknown error";
}

const char* qrLibraryVersion() { return "0.3.1"; }

}  // namespace oryx
