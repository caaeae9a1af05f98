// The seven construction steps that turn a symbol's bit stream into its
// module matrix: padding, error correction, interleaving, function
// patterns, module placement, masking, format and version information.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "oryxlib/helper/qr/qr_symbol_impl.h"

namespace oryx::qr {
namespace {

const LevelInfo& LevelOf(const QRSymbol* s) { return Version(s->version).level[s->level]; }

bool IsFunction(const QRSymbol* s, int row, int column) { return (s->rows[row][column] & kModuleFunction) != 0; }

// Overwrites the whole module, so a pattern drawn later replaces an earlier one and any data bit
// is lost.
void SetFunction(QRSymbol* s, int row, int column, bool dark) {
  s->rows[row][column] = static_cast<uint8_t>(kModuleFunction | (dark ? kModuleDark : 0));
}

// Positions of bit k (0 = least significant) of the format information:
// the copy in column 8 and the copy in row 8.
void FormatPositions(int width, int k, int* row1, int* col1, int* row2, int* col2) {
  *col1 = 8;
  *row1 = k <= 5 ? k : k == 6 ? 7 : k == 7 ? 8 : width - 15 + k;
  *row2 = 8;
  *col2 = k <= 7 ? width - 1 - k : k == 8 ? 7 : 14 - k;
}

void DrawFinder(QRSymbol* s, int top, int left) {
  for (int r = 0; r < 7; ++r) {
    for (int c = 0; c < 7; ++c) {
      // Rows and columns 1 and 5 form the light ring; the border around it and the 3 by 3 core
      // stay dark.
      const bool ring = r == 1 || r == 5 || c == 1 || c == 5;
      const bool inside = r >= 1 && r <= 5 && c >= 1 && c <= 5;
      SetFunction(s, top + r, left + c, !(inside && ring));
    }
  }
}

void DrawAlignment(QRSymbol* s, int centre_row, int centre_column) {
  for (int dr = -2; dr <= 2; ++dr) {
    for (int dc = -2; dc <= 2; ++dc) {
      // The larger of the two distances names the ring: 0 is the dark centre, 1 the light ring, 2
      // the dark border.
      const bool light = std::max(std::abs(dr), std::abs(dc)) == 1;
      SetFunction(s, centre_row + dr, centre_column + dc, !light);
    }
  }
}

// One move of the placement walk; stops at the left edge.
void Advance(QRSymbol* s) {
  // The walk zigzags through a pair of columns: one step left in the same row, then one step right
  // into the next row. At width 21 it goes (20,20), (20,19), (19,20).
  const int w = s->width;
  do {
    const int step = s->walk_column_step;
    s->walk_column += step;
    if (step == 1) s->walk_row += s->walk_row_step;
    s->walk_column_step = -step;
    if (s->walk_row < 0 || s->walk_row >= w) {
      // Past the top or bottom edge the row is put back, the vertical direction turns and the walk
      // enters the next pair of columns to the left.
      s->walk_row -= s->walk_row_step;
      s->walk_row_step = -s->walk_row_step;
      s->walk_column -= 2;
      // Column 6 holds the vertical timing pattern, so the pairs shift by one: after 8 and 7 come
      // 5 and 4.
      if (s->walk_column == 6) s->walk_column = 5;
    }
    // Has to come before the loop condition, which would index the row with a negative column.
    if (s->walk_column < 0) return;
  } while (IsFunction(s, s->walk_row, s->walk_column));
}

bool Dark(const QRSymbol& s, int row, int column) { return (s.rows[row][column] & kModuleDark) != 0; }

// Rules 1 and 3 along one line (a row, or a column when `vertical`).
int LinePenalty(const QRSymbol& s, int line, bool vertical) {
  const int w = s.width;
  auto at = [&](int i) { return vertical ? Dark(s, i, line) : Dark(s, line, i); };
  int penalty = 0;
  int run = 1;
  // Going one past the end closes the last run. A run of 5 costs 3, a run of 7 costs 5.
  for (int i = 1; i <= w; ++i) {
    if (i < w && at(i) == at(i - 1)) {
      ++run;
      continue;
    }
    if (run >= 5) penalty += run - 2;
    run = 1;
  }
  static const bool kFinder[7] = {true, false, true, true, true, false, true};
  for (int p = 0; p + 7 <= w; ++p) {
    // A dark module just before would make the first dark run longer than one, so the 1:1:3:1:1
    // proportion would not hold.
    if (p > 0 && at(p - 1)) continue;
    bool match = true;
    for (int k = 0; k < 7 && match; ++k) match = at(p + k) == kFinder[k];
    if (!match) continue;
    // Up to four modules after the pattern must be light. Near the edge fewer are checked: at
    // width 21 and p = 14 there are none, and the match stands.
    const int after = std::min(4, w - p - 7);
    for (int k = 0; k < after && match; ++k) match = !at(p + 7 + k);
    if (match) penalty += 40;
  }
  return penalty;
}

}  // namespace

// Ends the data with up to four zero bits, fills the byte with zeros, then adds pad bytes. With
// capacity 128 and 41 bits written, 4 + 3 zeros reach 48 and ten pad bytes follow. Data that
// already fills the capacity is left alone.
int StepPadding(QRSymbol* s) {
  const int capacity = LevelOf(s).data_codewords * 8;
  const int left = capacity - BitsWritten(s);
  if (left <= 0) return 1;
  const int terminator = left < 4 ? left : 4;
  WriteBits(s, 0, terminator);
  WriteBits(s, 0, (left - terminator) % 8);
  // The xor switches the pad between 0xEC and 0x11.
  for (uint32_t pad = 0xEC; BitsWritten(s) < capacity; pad ^= 0xEC ^ 0x11) WriteBits(s, pad, 8);
  return 1;
}

// Computes each block's Reed-Solomon remainder by polynomial division. Blocks are read back to
// back from source, and their e check bytes are written back to back to ecc, the layout
// StepInterleave relies on. Both kinds of block share the same e.
int StepErrorCorrection(QRSymbol* s) {
  const LevelInfo& l = LevelOf(s);
  const int e = l.kinds[0].codewords - l.kinds[0].data_codewords;
  const uint8_t* generator = GeneratorExponents(e);
  const uint8_t* data = s->source.get();
  uint8_t* out = s->ecc.get();
  for (const BlockKind& kind : l.kinds) {
    for (int b = 0; b < kind.blocks; ++b) {
      uint8_t area[kMaxBlockData] = {};
      std::memcpy(area, data, static_cast<size_t>(kind.data_codewords));
      for (int i = 0; i < kind.data_codewords; ++i) {
        const uint8_t lead = area[0];
        std::memmove(area, area + 1, sizeof area - 1);
        area[sizeof area - 1] = 0;
        // Zero has no logarithm, and a zero lead would subtract nothing anyway.
        if (lead == 0) continue;
        const int lead_log = GfLog(lead);
        // Adding logarithms multiplies in the field, and xor is its subtraction. After one round
        // for each data byte, the first e bytes are the remainder.
        for (int j = 0; j < e; ++j) area[j] ^= GfExp(generator[j] + lead_log);
      }
      std::memcpy(out, area, static_cast<size_t>(e));
      out += e;
      data += kind.data_codewords;
    }
  }
  return 1;
}

// Takes byte i of every block in turn, data first, then check bytes. With two blocks of 15 and two
// of 16, rounds 0 to 14 give four bytes each and round 15 gives two. A second kind, if present,
// must be the longer one.
int StepInterleave(QRSymbol* s) {
  const LevelInfo& l = LevelOf(s);
  const int e = l.kinds[0].codewords - l.kinds[0].data_codewords;
  const int blocks = l.kinds[0].blocks + l.kinds[1].blocks;
  const int longest = l.kinds[1].blocks ? l.kinds[1].data_codewords : l.kinds[0].data_codewords;
  uint8_t* out = s->final.get();
  for (int i = 0; i < longest; ++i) {
    int start = 0;
    for (int b = 0; b < blocks; ++b) {
      const int length = b < l.kinds[0].blocks ? l.kinds[0].data_codewords : l.kinds[1].data_codewords;
      if (i < length) *out++ = s->source[start + i];
      start += length;
    }
  }
  for (int i = 0; i < e; ++i) {
    for (int b = 0; b < blocks; ++b) *out++ = s->ecc[b * e + i];
  }
  return 1;
}

int StepFunctionPatterns(QRSymbol* s) {
  const VersionInfo& v = Version(s->version);
  const int w = v.width;
  s->matrix.reset();
  s->rows.reset();
  // The trailing () zeroes the matrix; StepPlacement depends on that because it only sets bits. On
  // failure both arrays are released and 0 is returned.
  s->matrix.reset(new (std::nothrow) uint8_t[static_cast<size_t>(w) * w]());
  s->rows.reset(new (std::nothrow) uint8_t*[w]);
  if (!s->matrix || !s->rows) {
    s->matrix.reset();
    s->rows.reset();
    return 0;
  }
  s->width = w;
  for (int r = 0; r < w; ++r) s->rows[r] = s->matrix.get() + static_cast<size_t>(r) * w;

  DrawFinder(s, 0, 0);
  DrawFinder(s, 0, w - 7);
  DrawFinder(s, w - 7, 0);
  for (int i = 0; i < 8; ++i) {
    SetFunction(s, 7, i, false);
    SetFunction(s, i, 7, false);
    SetFunction(s, 7, w - 8 + i, false);
    SetFunction(s, i, w - 8, false);
    SetFunction(s, w - 8, i, false);
    SetFunction(s, w - 8 + i, 7, false);
  }
  for (int i = 0; i < v.alignment_count; ++i) {
    for (int j = 0; j < v.alignment_count; ++j) {
      const int row = v.alignment[i];
      const int column = v.alignment[j];
      // Centres that fall on a finder are skipped. The timing pattern must come later: drawn
      // first, it would mark the centres on row and column 6, and those patterns would be left
      // out.
      if (!IsFunction(s, row, column)) DrawAlignment(s, row, column);
    }
  }
  for (int i = 7; i <= w - 9; ++i) {
    SetFunction(s, 6, i, i % 2 == 0);
    SetFunction(s, i, 6, i % 2 == 0);
  }
  // Reserves the format modules as light, so the placement walk passes over them; StepFormatInfo
  // darkens them once the mask is known.
  for (int k = 0; k < 15; ++k) {
    int r1, c1, r2, c2;
    FormatPositions(w, k, &r1, &c1, &r2, &c2);
    SetFunction(s, r1, c1, false);
    SetFunction(s, r2, c2, false);
  }
  SetFunction(s, w - 8, 8, false);
  if (s->version >= 7) {
    for (int k = 0; k < 18; ++k) {
      SetFunction(s, w - 11 + k % 3, k / 3, false);
      SetFunction(s, k / 3, w - 11 + k % 3, false);
    }
  }
  return 1;
}

// Lays the codewords along the walk from the bottom right corner, highest bit first. Just the data
// bit is set here; masking derives the colour from it. Modules left over after the last codeword
// hold a zero bit.
int StepPlacement(QRSymbol* s) {
  const int w = s->width;
  s->walk_row = w - 1;
  s->walk_column = w - 1;
  s->walk_column_step = -1;
  s->walk_row_step = -1;
  const int total = Version(s->version).total_codewords;
  for (int i = 0; i < total; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      if (s->walk_column < 0) return 1;
      if ((s->final[i] >> bit) & 1) s->rows[s->walk_row][s->walk_column] |= kModuleData;
      Advance(s);
    }
  }
  return 1;
}

bool MaskCondition(int mask, int i, int j) {
  switch (mask) {
    case 0: return (i + j) % 2 == 0;
    case 1: return i % 2 == 0;
    case 2: return j % 3 == 0;
    case 3: return (i + j) % 3 == 0;
    case 4: return (i / 2 + j / 3) % 2 == 0;
    case 5: return (i * j) % 2 + (i * j) % 3 == 0;
    case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    default: return ((i * j) % 3 + (i + j) % 2) % 2 == 0;
  }
}

// Recomputes the colour from the stored data bit, which stays untouched, so masks can be tried one
// after another with no undoing.
void ApplyMask(QRSymbol* s, int mask) {
  const int w = s->width;
  for (int i = 0; i < w; ++i) {
    uint8_t* row = s->rows[i];
    for (int j = 0; j < w; ++j) {
      if (row[j] & kModuleFunction) continue;
      const bool dark = ((row[j] & kModuleData) != 0) != MaskCondition(mask, i, j);
      row[j] = static_cast<uint8_t>((row[j] & ~kModuleDark) | (dark ? kModuleDark : 0));
    }
  }
}

int Penalty(const QRSymbol& s) {
  const int w = s.width;
  int penalty = 0;
  for (int line = 0; line < w; ++line) {
    penalty += LinePenalty(s, line, false);
    penalty += LinePenalty(s, line, true);
  }
  int dark = 0;
  for (int r = 0; r < w; ++r) {
    for (int c = 0; c < w; ++c) {
      const bool d = Dark(s, r, c);
      dark += d;
      // Squares may overlap: a 3 by 3 area of one colour counts four times, for 12 points.
      if (r + 1 < w && c + 1 < w && Dark(s, r, c + 1) == d && Dark(s, r + 1, c) == d && Dark(s, r + 1, c + 1) == d) {
        penalty += 3;
      }
    }
  }
  const int total = w * w;
  // Each full 5 percent away from an even balance costs 10. With 200 dark of 441 modules the
  // integer percentage is 45, which gives 10.
  penalty += 10 * (std::abs(100 * dark / total - 50) / 5);
  return penalty;
}

// Returns the mask with the lowest penalty, the lower number on a tie. The symbol is left with
// mask 7 applied, so the caller must apply the result.
int ChooseMask(QRSymbol* s, int (*penalty)(const QRSymbol&)) {
  int best = 0;
  int best_penalty = 0;
  for (int mask = 0; mask < 8; ++mask) {
    ApplyMask(s, mask);
    const int p = penalty(*s);
    if (mask == 0 || p < best_penalty) {
      best = mask;
      best_penalty = p;
    }
  }
  return best;
}

int StepMasking(QRSymbol* s) {
  // The choice is stored in the symbol because StepFormatInfo encodes it.
  if (s->mask == kQrMaskAuto) s->mask = ChooseMask(s, Penalty);
  ApplyMask(s, s->mask);
  return 1;
}

// Adds dark bits to modules reserved as light and never clears any, so it needs freshly drawn
// function patterns.
int StepFormatInfo(QRSymbol* s) {
  const int w = s->width;
  const uint32_t format = FormatInfoCode(s->level, s->mask);
  for (int k = 0; k < 15; ++k) {
    if (!((format >> k) & 1)) continue;
    int r1, c1, r2, c2;
    FormatPositions(w, k, &r1, &c1, &r2, &c2);
    s->rows[r1][c1] |= kModuleDark;
    s->rows[r2][c2] |= kModuleDark;
  }
  s->rows[w - 8][8] |= kModuleDark;
  const uint32_t version = VersionInfoCode(s->version);
  // A zero code draws nothing. It must be zero below version 7, where StepFunctionPatterns
  // reserves no modules for it.
  for (int k = 0; k < 18 && version; ++k) {
    if (!((version >> k) & 1)) continue;
    s->rows[w - 11 + k % 3][k / 3] |= kModuleDark;
    s->rows[k / 3][w - 11 + k % 3] |= kModuleDark;
  }
  return 1;
}

// The order is binding, since each step reads what earlier ones stored. A step returns 1 on
// success; StepFunctionPatterns returns 0 when memory runs out.
const ConstructionStep kConstructionSteps[7] = {
    StepPadding, StepErrorCorrection, StepInterleave, StepFunctionPatterns,
    StepPlacement, StepMasking, StepFormatInfo,
};

}  // namespace oryx::qr
