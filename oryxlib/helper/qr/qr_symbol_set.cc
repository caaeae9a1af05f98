/*
 * Spreads a message over up to 16 linked QR symbols of one fixed version and level (structured
 * append) and draws the finished symbols together as one picture or text. Additions cut the data
 * to the free bits, write the pieces straight into the symbols' bit streams and open a further
 * symbol when the current one is full. A gap at the start of every stream is filled at
 * finalisation, because the symbol count and the parity are settled only then. The writers refuse
 * a set that is not finalised; they lay the symbols out on a grid or join one text per symbol. The
 * set has no error record of its own: failures are kept in the symbol `current` points to.
 */
#include "oryxlib/helper/qr/qr_symbol_set.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "oryxlib/helper/qr/qr_raster.h"
#include "oryxlib/helper/qr/qr_symbol_impl.h"

namespace oryx {

// The header written in qrsFinalize has 4 bits for the index and 4 for the count minus one, so 16
// symbols (index 15, binary 1111) is the most it can express.
constexpr int kMaxSetSymbols = 16;
// 4 bits mode indicator, 4 bits index, 4 bits count minus one and 8 bits parity. This must stay
// equal to the sum of the widths qrsFinalize writes, or the header would run into the first
// segment or leave a hole before it.
constexpr int kHeaderBits = 20;

// Owns the symbols in the first `count` entries of `symbols`, filled from the front; the other
// entries stay null. There is no destructor that frees them, so a set that holds symbols has to go
// through qrsRelease.
struct QRSymbolSet {
  QRSymbol* symbols[kMaxSetSymbols] = {};
  // Points into `symbols` and owns nothing. It is the symbol being filled and the place where
  // errors are recorded and read, so it must not be null.
  QRSymbol* current = nullptr;
  int count = 0;
  int maximum = 0;
  // XOR of the input bytes of all successful additions: the bytes 31, 32, 33 (hex) give 30. It
  // does not depend on where the data is cut.
  uint8_t parity = 0;
  int state = 0;  // 0 no data, 1 has data, 2 finalised
  int version = 1;
  // With -1 the mode is chosen anew for each addition, so one set may hold segments of different
  // modes.
  int mode = -1;
  int level = 0;
  int mask = -1;
};

using namespace qr;  // NOLINT: the encoder's own inside

namespace {

// Error correction codewords are not counted. Version 1 at level L has 19 data codewords, which
// gives 152 bits.
int DataBits(const QRSymbolSet* set) { return Version(set->version).level[set->level].data_codewords * 8; }

// The pieces the data is cut into (byte counts), or false when more than
// `allowed` pieces would be needed.
bool CutPieces(int length, int mode, int count_bits, int room, int fresh, int allowed, std::vector<int>* pieces) {
  // `room` is what the current symbol still takes and `fresh` what a new symbol takes after its
  // header. Example for version 1-L in 8-bit mode: a segment of n bytes needs 4 + 8 + 8n bits and
  // `fresh` is 132, so 40 bytes for an empty set are cut into 15, 15 and 10.
  if (SegmentBits(length, mode, count_bits) <= room) {
    pieces->push_back(length);
    return true;
  }
  int rest = length;
  int capacity = room;
  while (rest > 0) {
    // The current symbol counts as one of the allowed pieces, even when its piece turns out to be
    // 0 bytes long.
    if (static_cast<int>(pieces->size()) == allowed) return false;
    if (SegmentBits(rest, mode, count_bits) <= capacity) {
      pieces->push_back(rest);
      break;
    }
    const int fits = std::min(rest, SegmentChars(capacity, mode, count_bits));
    if (fits == 0 && !pieces->empty()) return false;  // not even one character fits a new symbol
    // The first piece may be 0: the current symbol has no space for even one character of this
    // mode, and the data starts in the next symbol.
    pieces->push_back(fits);
    rest -= fits;
    capacity = fresh;
  }
  return true;
}

}  // namespace

// The maximum is checked before the symbol parameters, so its code wins when several are wrong. An
// automatic version is refused (the `false` argument), because cutting the data needs a known
// capacity and count indicator length from the first addition on.
QRSymbolSet* qrsCreate(int version, int mode, int level, int mask, int maximum, int* error) {
  int code = maximum < 2 || maximum > kMaxSetSymbols ? kQrErrInvalidMaximum
                                                      : CheckParameters(version, false, mode, level, mask);
  if (code == 0) {
    std::unique_ptr<QRSymbolSet> set(new (std::nothrow) QRSymbolSet);
    if (!set) {
      code = kQrErrMemory;
    } else if (QRSymbol* first = qrCreate(version, mode, level, mask, &code)) {
      set->symbols[0] = set->current = first;
      set->count = 1;
      set->maximum = maximum;
      set->version = version;
      set->mode = mode;
      set->level = level;
      set->mask = mask;
      return set.release();
    }
  }
  if (error) *error = code;
  return nullptr;
}

void qrsRelease(QRSymbolSet* set) {
  if (!set) return;
  for (int i = 0; i < set->count; ++i) qrRelease(set->symbols[i]);
  delete set;
}

int qrsAddData(QRSymbolSet* set, const uint8_t* data, int length) {
  if (!set) return 0;
  // Tested here as well as in qrsAddData2 so that the message names the function the caller used.
  if (set->state == kStateFinished) {
    SetError(set->current, kQrErrState, "qrsAddData");
    return 0;
  }
  return qrsAddData2(set, data, length, set->mode);
}

int qrsAddData2(QRSymbolSet* set, const uint8_t* data, int length, int mode) {
  if (!set) return 0;
  QRSymbol* cur = set->current;
  // Turns a mode of -1 into a real one by looking at the whole data, so all pieces of one addition
  // share the same mode.
  if (!CheckAddition(cur, set->state == kStateFinished, "qrsAddData2", data, length, &mode)) return 0;
  const int b = DataBits(set);
  const int fresh = b - kHeaderBits;
  // A symbol without data has not had its header gap written yet, so the 20 bits are taken off
  // here. Once it has data, the gap is among the bits qrRemainingBits subtracts.
  const int room = qrHasData(cur) ? qrRemainingBits(cur) : fresh;
  const int count_bits = CountIndicatorBits(set->version, mode);
  std::vector<int> pieces;
  // The current symbol plus those that may still be opened: with a maximum of 4 and 2 symbols
  // present, 3 pieces are allowed. This bound also keeps `count` within the `symbols` array below.
  if (!CutPieces(length, mode, count_bits, room, fresh, set->maximum - set->count + 1, &pieces)) {
    // These totals serve the message alone; the refusal itself was decided by CutPieces. Size is
    // judged before content, so data that is both too large and faulty reports 17.
    const int64_t n = SegmentBits(length, mode, count_bits);
    const int64_t f = (n + b - 1) / b;
    const int64_t k = set->count;
    const int64_t estimate = kHeaderBits * (f - k + 1) + n + k * b - room + (f - k) * count_bits;
    SetErrorDetail(cur, kQrErrDataTooLarge, ", %lld total encoded bits (max %d bits on version=%d, ecl=%s, num=%d)",
                   static_cast<long long>(estimate), b * set->maximum, set->version, LevelLetter(set->level),
                   set->maximum);
    return 0;
  }
  // Checked whole before anything is placed, so a bad byte changes nothing.
  int offset = 0;
  if (const int code = CheckSegment(data, length, mode, &offset)) {
    SetErrorDetail(cur, code, " at offset %d", offset);
    return 0;
  }
  int at = 0;
  for (size_t p = 0; p < pieces.size(); ++p) {
    const int piece = pieces[p];
    if (piece == 0 && p > 0) break;
    QRSymbol* s = set->current;
    if (!qrHasData(s)) {
      ClearBitStream(s);
      // Placeholder for the header. It has to be the first thing in the stream, because
      // qrsFinalize writes the real values from bit 0.
      WriteBits(s, 0, kHeaderBits);
    }
    if (piece > 0) {
      s->total_bits += static_cast<int>(SegmentBits(piece, mode, count_bits));
      EncodeSegment(s, data + at, piece, mode);
      at += piece;
      // The pieces bypass qrAddData2, so the symbol's own state is moved on by hand; without it
      // the next addition would take the symbol for empty and clear its stream.
      s->state = kStateHasData;
      set->state = kStateHasData;
    }
    // A further symbol is opened only when a piece is waiting for it, so the set never ends in an
    // empty one. It joins `symbols` at once and is thereby owned by the set.
    if (p + 1 < pieces.size() && pieces[p + 1] > 0) {
      int code = 0;
      QRSymbol* next = qrCreate(set->version, set->mode, set->level, set->mask, &code);
      if (!next) {
        SetError(s, code);
        return 0;
      }
      set->symbols[set->count++] = next;
      set->current = next;
    }
  }
  for (int i = 0; i < length; ++i) set->parity ^= data[i];
  return 1;
}

// Answers 1 again for a finalised set and fails with 115 for a set without data. The loop stops at
// the first symbol that fails, and the set then keeps its state.
int qrsFinalize(QRSymbolSet* set) {
  if (!set) return 0;
  if (set->state == kStateCreated) {
    SetError(set->current, kQrErrState, "qrsFinalize");
    return 0;
  }
  if (set->state == kStateFinished) return 1;
  int result = 1;
  for (int i = 0; i < set->count && result; ++i) {
    QRSymbol* s = set->symbols[i];
    // Symbols finished by an earlier call that failed further on are passed over: their codeword
    // buffers are freed on finishing, so there is no stream left to write to.
    if (!qrIsFinished(s)) {
      const int byte_index = s->byte_index;
      const int bit_index = s->bit_index;
      // The write position goes back to the start for the header and is restored afterwards,
      // because finishing continues from the end of the data. The second of three symbols with
      // parity 30 (hex) gets 0011 0001 0010 00110000. These 20 bits end in the middle of the third
      // byte, whose lower half already belongs to the first segment.
      s->byte_index = 0;
      s->bit_index = 7;
      WriteBits(s, 0x3, 4);
      WriteBits(s, static_cast<uint32_t>(i), 4);
      // Stored as count minus one. A set that needed one symbol still carries the header, with
      // index 0 and count field 0.
      WriteBits(s, static_cast<uint32_t>(set->count - 1), 4);
      WriteBits(s, set->parity, 8);
      s->byte_index = byte_index;
      s->bit_index = bit_index;
    }
    result = qrFinishSymbol(s);
    if (!result) set->current = s;  // the failure is read from the current symbol
  }
  if (result) set->state = kStateFinished;
  return result;
}

int qrsErrorCode(const QRSymbolSet* set) { return set ? qrErrorCode(set->current) : kQrErrInvalidArgument; }
const char* qrsErrorMessage(const QRSymbolSet* set) { return set ? qrErrorMessage(set->current) : ""; }
bool qrsHasData(const QRSymbolSet* set) { return set && set->state != kStateCreated; }
bool qrsIsFinished(const QRSymbolSet* set) { return set && set->state == kStateFinished; }
int qrsSymbolCount(const QRSymbolSet* set) { return set ? set->count : 0; }
const QRSymbol* qrsSymbol(const QRSymbolSet* set, int i) {
  return set && i >= 0 && i < set->count ? set->symbols[i] : nullptr;
}

// A positive arrangement fixes the columns and fills row by row, a negative one fixes the rows and
// fills column by column, and 0 gives a nearly square grid. For 6 symbols, 4 gives 4 columns by 2
// rows and -4 gives 4 rows by 2 columns. The count must be at least 1, since it caps the divisors.
QRGrid qrsGridOf(int count, int arrangement) {
  QRGrid g{1, 1, false};
  if (arrangement >= 1) {
    g.columns = arrangement >= count ? count : arrangement;
    g.rows = (count + g.columns - 1) / g.columns;
  } else if (arrangement <= -1) {
    const int rows = -arrangement;
    g.rows = rows >= count ? count : rows;
    g.columns = (count + g.rows - 1) / g.rows;
    g.column_major = true;
  } else {
    const double root = std::sqrt(static_cast<double>(count));
    g.columns = static_cast<int>(std::ceil(root));
    g.rows = static_cast<int>(std::floor(root));
    // Rounding one side down can leave too few places: 5 symbols fit into 3 by 2, but 7 do not, so
    // the grid becomes 3 by 3.
    if (g.columns * g.rows < count) g.rows = g.columns;
  }
  return g;
}

// ---- set writers -------------------------------------------------------------

namespace {

using SingleWriter = QRBuffer (*)(QRSymbol*, int, int, int*);
using RasterWriter = QRBuffer (*)(QRSymbol*, const Raster&, const char*, int*);

Raster GridRaster(const QRSymbolSet* set, int separator, int magnification, int arrangement) {
  Raster r;
  r.magnification = magnification;
  r.margin = MarginPixels(separator, magnification);
  // One side length serves for all symbols because they share the set's version.
  const int side = set->symbols[0]->width * magnification;
  const QRGrid g = qrsGridOf(set->count, arrangement);
  // Neighbours share one margin between them. With a side of 84 and a margin of 16, two columns
  // are (84 + 16) * 2 + 16 = 216 pixels wide and the second symbol starts at x = 116.
  r.width = (side + r.margin) * g.columns + r.margin;
  r.height = (side + r.margin) * g.rows + r.margin;
  for (int k = 0; k < set->count; ++k) {
    const int row = g.column_major ? k % g.rows : k / g.columns;
    const int column = g.column_major ? k / g.rows : k % g.columns;
    // Cells refer to the set's symbols without owning them. Grid places beyond the last symbol get
    // no cell.
    r.cells.push_back(RasterCell{set->symbols[k], (side + r.margin) * column + r.margin,
                                 (side + r.margin) * row + r.margin});
  }
  return r;
}

// The checks every set writer shares: finalised (115 named after the
// writer), then the separator and magnification. False with the error set.
bool Precheck(QRSymbolSet* set, const char* name, int separator, int magnification, int* size) {
  if (set->state != kStateFinished) {
    SetError(set->current, kQrErrState, name);
  } else if (CheckSizes(set->current, separator, magnification)) {
    return true;
  }
  if (size) *size = -1;
  return false;
}

QRBuffer WriteGrid(QRSymbolSet* set, int separator, int magnification, int arrangement, int* size,
                   const char* name, SingleWriter single, RasterWriter write) {
  if (!set) return nullptr;
  // A finalised set of one symbol is drawn by the single-symbol writer. An error it records is
  // still found through the set, because symbols[0] is then also `current`.
  if (set->state == kStateFinished && set->count == 1 && single) {
    return single(set->symbols[0], separator, magnification, size);
  }
  if (!Precheck(set, name, separator, magnification, size)) return nullptr;
  try {
    return write(set->current, GridRaster(set, separator, magnification, arrangement), name, size);
  } catch (const std::bad_alloc&) {
    // Building the cell list can throw as well as the writer, so both are inside the try and end
    // as an ordinary error with size -1.
    SetSystemError(set->current, name, ENOMEM);
    if (size) *size = -1;
    return nullptr;
  }
}

// JSON and digit: one text per symbol, each with its own margin.
template <typename Append>
QRBuffer WriteEach(QRSymbolSet* set, int separator, int magnification, int* size, const char* name,
                   const char* open, const char* between, const char* close, Append append) {
  if (!set) return nullptr;
  if (!Precheck(set, name, separator, magnification, size)) return nullptr;
  return BuildText(set->current, name, size, [&](std::string* out) {
    out->append(open);
    for (int k = 0; k < set->count; ++k) {
      if (k) out->append(between);
      append(out, SingleRaster(set->symbols[k], separator, magnification));
    }
    out->append(close);
  });
}

// Has the RasterWriter signature so that WriteGrid can call it. `owner` is the set's current
// symbol; its version and level hold for the whole set. The count label appears only for two or
// more symbols, as a single one takes the other path in WriteGrid.
QRBuffer SetSvgWriter(QRSymbol* owner, const Raster& r, const char* name, int* size) {
  return BuildText(owner, name, size, [owner, &r](std::string* out) {
    AppendSvgHeader(out, r.width, r.height, owner->version, owner->level,
                    ", structured-append=" + std::to_string(r.cells.size()));
    for (const RasterCell& cell : r.cells) AppendSvgSymbol(out, cell.symbol, cell.x, cell.y, r.magnification);
    out->append("</svg>\n");
  });
}

}  // namespace

QRBuffer qrsSymbolsToPNG(QRSymbolSet* set, int sep, int mag, int arrangement, int* size) {
  return WriteGrid(set, sep, mag, arrangement, size, "qrsSymbolsToPNG", qrSymbolToPNG, RasterToPNG);
}
QRBuffer qrsSymbolsToBMP(QRSymbolSet* set, int sep, int mag, int arrangement, int* size) {
  return WriteGrid(set, sep, mag, arrangement, size, "qrsSymbolsToBMP", qrSymbolToBMP, RasterToBMP);
}
QRBuffer qrsSymbolsToTIFF(QRSymbolSet* set, int sep, int mag, int arrangement, int* size) {
  return WriteGrid(set, sep, mag, arrangement, size, "qrsSymbolsToTIFF", qrSymbolToTIFF, RasterToTIFF);
}
QRBuffer qrsSymbolsToPBM(QRSymbolSet* set, int sep, int mag, int arrangement, int* size) {
  return WriteGrid(set, sep, mag, arrangement, size, "qrsSymbolsToPBM", qrSymbolToPBM, RasterToPBM);
}
QRBuffer qrsSymbolsToSVG(QRSymbolSet* set, int sep, int mag, int arrangement, int* size) {
  return WriteGrid(set, sep, mag, arrangement, size, "qrsSymbolsToSVG", qrSymbolToSVG, SetSvgWriter);
}
QRBuffer qrsSymbolsToASCII(QRSymbolSet* set, int sep, int mag, int arrangement, int* size) {
  return WriteGrid(set, sep, mag, arrangement, size, "qrsSymbolsToASCII", qrSymbolToASCII, RasterToASCII);
}
// The arrangement has no effect on this format. A set of one symbol still gives an array, with one
// element.
QRBuffer qrsSymbolsToJSON(QRSymbolSet* set, int sep, int mag, int /*arrangement*/, int* size) {
  return WriteEach(set, sep, mag, size, "qrsSymbolsToJSON", "[", ",", "]",
                   [](std::string* out, const Raster& r) { AppendJSON(out, r); });
}
QRBuffer qrsSymbolsToDigit(QRSymbolSet* set, int sep, int mag, int /*arrangement*/, int* size) {
  if (set && set->state == kStateFinished && set->count == 1) return qrSymbolToDigit(set->symbols[0], sep, mag, size);
  return WriteEach(set, sep, mag, size, "qrsSymbolsToDigit", "", "\n", "",
                   [](std::string* out, const Raster& r) { AppendDigit(out, r); });
}

QRBuffer qrsRenderSymbols(QRSymbolSet* set, int format, int separator, int magnification, int arrangement,
                          int* size) {
  using SetWriter = QRBuffer (*)(QRSymbolSet*, int, int, int, int*);
  // Indexed by the format number, so the order of the entries must follow the numbering of the
  // formats.
  static const SetWriter kWriters[kQrFormatCount] = {
      qrsSymbolsToPNG, qrsSymbolsToBMP, qrsSymbolsToTIFF,  qrsSymbolsToPBM,
      qrsSymbolsToSVG, qrsSymbolsToJSON, qrsSymbolsToDigit, qrsSymbolsToASCII,
  };
  if (!set) return nullptr;
  if (format < 0 || format >= kQrFormatCount) {
    SetError(set->current, kQrErrInvalidFormat);
    return nullptr;
  }
  // The writers put -1 into their size on failure. Collecting it here leaves the caller's `size`
  // untouched unless a buffer is returned.
  int bytes = 0;
  QRBuffer buffer = kWriters[format](set, separator, magnification, arrangement, &bytes);
  if (buffer && size) *size = bytes;
  return buffer;
}

int qrsWriteSymbols(QRSymbolSet* set, std::FILE* stream, int format, int separator, int magnification,
                    int arrangement) {
  if (!set) return -1;
  int size = 0;
  QRBuffer buffer = qrsRenderSymbols(set, format, separator, magnification, arrangement, &size);
  // After a failed rendering this passes a null buffer and size 0; the reason is already recorded
  // on the current symbol.
  return WriteBuffer(set->current, stream, buffer, size);
}

int qrsSaveSymbols(QRSymbolSet* set, const char* path, int format, int separator, int magnification,
                   int arrangement) {
  if (!set) return -1;
  // Carries the parameters through the void pointer to a writer that captures nothing. It lives on
  // this stack frame, so it is valid only until qrsSaveSymbols returns.
  struct Args {
    QRSymbolSet* set;
    int format, separator, magnification, arrangement;
  } args{set, format, separator, magnification, arrangement};
  return SaveWith(set->current, path, [](std::FILE* f, void* p) {
    auto* a = static_cast<Args*>(p);
    return qrsWriteSymbols(a->set, f, a->format, a->separator, a->magnification, a->arrangement);
  }, &args);
}

}  // namespace oryx
