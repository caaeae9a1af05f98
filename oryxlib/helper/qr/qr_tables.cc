#include "oryxlib/helper/qr/qr_tables.h"

namespace oryx::qr {
namespace {

// Error correction codewords per block and number of blocks, per level
// (L, M, Q, H) and version 1 to 40 (index 0 unused): ISO/IEC 18004 table 9
// in compact form. The block kinds follow from them and the version's
// total codewords: the blocks share the codewords as evenly as possible,
// the shorter blocks first.
constexpr int8_t kEccPerBlock[kLevels][kMaxVersion + 1] = {
    {0, 7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {0, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
};
constexpr int8_t kBlocks[kLevels][kMaxVersion + 1] = {
    {0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {0, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {0, 1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {0, 1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
};

constexpr int kCountBits[3][kModes] = {{10, 9, 8, 8}, {12, 11, 16, 10}, {14, 13, 16, 12}};

// Misdecode protection codewords of the small symbols (ISO/IEC 18004 table
// 9, "p"): they lower the number of correctable errors.
constexpr int MisdecodeProtection(int version, int level) {
  if (version == 1) return level == 0 ? 3 : level == 1 ? 2 : 1;
  if (version == 2 && level == 0) return 2;
  if (version == 3 && level == 0) return 1;
  return 0;
}

// Modules of a version that hold codewords or remainder bits.
constexpr int DataModules(int v) {
  int n = (16 * v + 128) * v + 64;
  if (v >= 2) {
    const int align = v / 7 + 2;
    n -= (25 * align - 10) * align - 55;
    if (v >= 7) n -= 36;
  }
  return n;
}

// Segment bits of n characters of a mode (for the capacities).
constexpr int CharsForDataBits(int bits, int mode, int count_bits) {
  const int r = bits - 4 - count_bits;
  if (r <= 0) return 0;
  switch (mode) {
    case 0: return 3 * (r / 10) + (r % 10 >= 7 ? 2 : r % 10 >= 4 ? 1 : 0);
    case 1: return 2 * (r / 11) + (r % 11 >= 6 ? 1 : 0);
    case 2: return r / 8;
    default: return r / 13;
  }
}

struct Tables {
  VersionInfo versions[kMaxVersion + 1] = {};
  uint8_t exp[256] = {};
  int log[256] = {};
  uint8_t generators[kMaxBlockEcc + 1][kMaxBlockEcc] = {};
  uint32_t version_codes[kMaxVersion + 1] = {};
};

constexpr void FillVersions(Tables& t) {
  for (int v = kMinVersion; v <= kMaxVersion; ++v) {
    VersionInfo& info = t.versions[v];
    info.width = 17 + 4 * v;
    info.total_codewords = DataModules(v) / 8;
    info.remainder_bits = DataModules(v) % 8;
    if (v >= 2) {
      const int count = v / 7 + 2;
      const int step = v == 32 ? 26 : (v * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
      info.alignment_count = count;
      info.alignment[0] = 6;
      for (int i = count - 1, pos = info.width - 7; i >= 1; --i, pos -= step) info.alignment[i] = pos;
    }
    for (int level = 0; level < kLevels; ++level) {
      LevelInfo& l = info.level[level];
      const int blocks = kBlocks[level][v];
      const int ecc = kEccPerBlock[level][v];
      const int short_blocks = blocks - info.total_codewords % blocks;
      const int short_length = info.total_codewords / blocks;
      const int correctable = (ecc - MisdecodeProtection(v, level)) / 2;
      l.kinds[0] = BlockKind{short_blocks, short_length, short_length - ecc, correctable};
      if (short_blocks < blocks) {
        l.kinds[1] = BlockKind{blocks - short_blocks, short_length + 1, short_length + 1 - ecc, correctable};
      }
      l.data_codewords = info.total_codewords - blocks * ecc;
      const int band = v <= 9 ? 0 : v <= 26 ? 1 : 2;
      for (int mode = 0; mode < kModes; ++mode) {
        l.capacity[mode] = CharsForDataBits(l.data_codewords * 8, mode, kCountBits[band][mode]);
      }
    }
    if (v >= 7) {
      uint32_t rem = static_cast<uint32_t>(v);
      for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25u);
      t.version_codes[v] = static_cast<uint32_t>(v) << 12 | rem;
    }
  }
}

constexpr void FillGalois(Tables& t) {
  int x = 1;
  for (int i = 0; i < 255; ++i) {
    t.exp[i] = static_cast<uint8_t>(x);
    t.log[x] = i;
    x <<= 1;
    if (x & 0x100) x ^= 0x11D;
  }
  t.exp[255] = t.exp[0];
  // g_e(x) = (x - a^0)(x - a^1)...(x - a^(e-1)), built up one factor at a
  // time with the coefficients as field values, then stored as exponents.
  for (int e = 1; e <= kMaxBlockEcc; ++e) {
    uint8_t coef[kMaxBlockEcc + 1] = {1};  // coef[0] is the leading term
    for (int k = 0; k < e; ++k) {
      // multiply by (x + a^k)
      for (int j = k + 1; j >= 1; --j) {
        const uint8_t c = coef[j - 1];
        const uint8_t product = c == 0 ? 0 : t.exp[(t.log[c] + k) % 255];
        coef[j] = static_cast<uint8_t>(coef[j] ^ product);
      }
    }
    for (int j = 1; j <= e; ++j) t.generators[e][j - 1] = static_cast<uint8_t>(t.log[coef[j]]);
  }
}

constexpr Tables MakeTables() {
  Tables t;
  FillVersions(t);
  FillGalois(t);
  return t;
}

constexpr Tables kTables = MakeTables();

static_assert(kTables.versions[40].level[0].data_codewords == kMaxDataCodewords);
static_assert(kTables.versions[40].total_codewords - kTables.versions[40].level[3].data_codewords ==
              kMaxEccCodewords);
static_assert(kTables.versions[40].total_codewords == kMaxTotalCodewords);
static_assert(kTables.version_codes[7] == 0x07C94 && kTables.version_codes[40] == 0x28C69);

constexpr int8_t kAlphanumeric[128] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  // 0x00
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  // 0x10
    36, -1, -1, -1, 37, 38, -1, -1, -1, -1, 39, 40, -1, 41, 42, 43,  // 0x20 space $ % * + - . /
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  44, -1, -1, -1, -1, -1,  // 0x30 digits :
    -1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,  // 0x40 A-O
    25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, -1, -1, -1, -1, -1,  // 0x50 P-Z
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  // 0x60
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  // 0x70
};

}  // namespace

const VersionInfo& Version(int version) { return kTables.versions[version]; }

int CountIndicatorBits(int version, int mode) {
  const int band = version <= 9 ? 0 : version <= 26 ? 1 : 2;
  return kCountBits[band][mode];
}

uint32_t VersionInfoCode(int version) {
  return version >= 7 && version <= kMaxVersion ? kTables.version_codes[version] : 0;
}

uint32_t FormatInfoCode(int level, int mask) {
  const uint32_t data = static_cast<uint32_t>((level ^ 1) << 3 | mask);
  uint32_t rem = data << 10;
  for (int bit = 14; bit >= 10; --bit) {
    if (rem & (1u << bit)) rem ^= 0x537u << (bit - 10);
  }
  return (data << 10 | rem) ^ 0x5412u;
}

uint8_t GfExp(int i) { return kTables.exp[i % 255]; }
int GfLog(uint8_t v) { return kTables.log[v]; }

const uint8_t* GeneratorExponents(int degree) { return kTables.generators[degree]; }

int KanjiValue(uint8_t lead, uint8_t trail) {
  if (!IsKanjiLead(lead) || !IsKanjiTrail(trail)) return -1;
  const int row = lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
  const uint16_t v = kKanjiValues[row][trail - 0x40];
  return v == 0xFFFF ? -1 : v;
}

int AlphanumericValue(uint8_t b) { return b < 128 ? kAlphanumeric[b] : -1; }

}  // namespace oryx::qr
