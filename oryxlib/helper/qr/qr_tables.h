// Constant tables of the QR encoder, all from ISO/IEC 18004 (Model 2):
// per version its width, codeword counts, remainder bits, alignment centres
// and per level the data codewords, capacities and error correction blocks;
// the count indicator lengths; GF(256) arithmetic and the generator
// polynomials; the format and version information codes; the Kanji table of
// the CP932 double-byte characters.
//
// Everything here is constant and may be read from any thread.
#ifndef ORYX_HELPER_QR_QR_TABLES_H_
#define ORYX_HELPER_QR_QR_TABLES_H_

#include <cstdint>

namespace oryx::qr {

constexpr int kMinVersion = 1;
constexpr int kMaxVersion = 40;
constexpr int kLevels = 4;    // 0 L, 1 M, 2 Q, 3 H
constexpr int kModes = 4;     // 0 numeric, 1 alphanumeric, 2 8-bit, 3 Kanji
constexpr int kMaxAlignment = 7;
constexpr int kMaxDataCodewords = 2956;    // version 40-L
constexpr int kMaxEccCodewords = 2430;     // version 40-H
constexpr int kMaxTotalCodewords = 3706;   // version 40
constexpr int kMaxBlockData = 123;         // the largest data block
constexpr int kMaxBlockEcc = 30;           // the most error correction codewords of a block

// One kind of error correction block: how many blocks, their total and data
// codewords, and the number of correctable errors.
struct BlockKind {
  int blocks;
  int codewords;
  int data_codewords;
  int correctable;
};

struct LevelInfo {
  int data_codewords;
  int capacity[kModes];  // characters per mode (Kanji: characters, not bytes)
  BlockKind kinds[2];    // kinds[1].blocks == 0 when one kind exists
};

struct VersionInfo {
  int width;
  int total_codewords;
  int remainder_bits;
  int alignment_count;  // 0 for version 1
  int alignment[kMaxAlignment];
  LevelInfo level[kLevels];
};

// Version 1 to 40 (the caller checks the range).
const VersionInfo& Version(int version);

// Length of the character count indicator of a mode (0 to 3) in a version.
int CountIndicatorBits(int version, int mode);

// The 18-bit version information of versions 7 to 40 (0 below 7).
uint32_t VersionInfoCode(int version);

// The 15-bit format information (BCH code, XOR 0x5412) of a level and mask.
uint32_t FormatInfoCode(int level, int mask);

// GF(256) with x^8 + x^4 + x^3 + x^2 + 1: alpha^i for i in 0..254 and the
// logarithm of 1..255.
uint8_t GfExp(int i);
int GfLog(uint8_t v);

// Generator polynomial of degree e (1 to 30) as exponents of alpha, highest
// degree after the leading 1 first: g(x) = x^e + a^g[0] x^(e-1) + ... + a^g[e-1].
const uint8_t* GeneratorExponents(int degree);

// Kanji table: 42 lead bytes (0x81-0x9F, 0xE0-0xEA) x 189 trail bytes
// (0x40-0xFC); generated from glibc iconv's CP932 (kanji_table_data.cc).
constexpr int kKanjiLeads = 42;
constexpr int kKanjiTrails = 189;
constexpr int kKanjiDefinedPairs = 6962;
extern const uint16_t kKanjiValues[kKanjiLeads][kKanjiTrails];

// The 13-bit Kanji-mode value of a defined pair, -1 for any other pair.
int KanjiValue(uint8_t lead, uint8_t trail);
inline bool IsKanjiLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEA); }
inline bool IsKanjiTrail(uint8_t b) { return b >= 0x40 && b <= 0xFC; }

// The alphanumeric value of a byte (0 to 44), -1 outside the 45 characters.
int AlphanumericValue(uint8_t b);

}  // namespace oryx::qr

#endif  // ORYX_HELPER_QR_QR_TABLES_H_
