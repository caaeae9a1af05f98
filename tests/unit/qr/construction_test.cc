// The construction steps: padding, function patterns, format and version
// information, the mask penalty and the mask choice.
#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/qr/qr_test_util.h"

namespace oryx::test {
namespace {

// A bare symbol whose matrix is made from rows of "0"/"1" (dark) texts; the
// rows not given are light.
struct CraftedMatrix {
  QRSymbol symbol;
  CraftedMatrix(int width, const std::vector<std::pair<int, std::string>>& rows) {
    symbol.width = width;
    symbol.matrix.reset(new uint8_t[static_cast<size_t>(width) * width]());
    symbol.rows.reset(new uint8_t*[width]);
    for (int r = 0; r < width; ++r) symbol.rows[r] = symbol.matrix.get() + static_cast<size_t>(r) * width;
    for (const auto& [r, text] : rows) {
      for (int c = 0; c < width; ++c) symbol.rows[r][c] = text[c] == '1' ? kModuleDark : 0;
    }
  }
};

TEST(QrConstruction, PenaltyOfCraftedMatrices) {
  struct Case {
    const char* name;
    int width;
    std::vector<std::pair<int, std::string>> rows;
    int penalty;
  } cases[] = {
      // Runs of 7 in all 14 lines (5 each), 36 squares, 0 % dark.
      {"all light", 7, {}, 14 * 5 + 36 * 3 + 100},
      // The finder-like pattern at the start of row 0 counts 40.
      {"finder pattern at the edge", 7, {{0, "1011101"}}, 270},
      {"finder pattern after a dark module", 8, {{0, "11011101"}}, 290},
      {"finder pattern after a light module", 8, {{0, "01011101"}}, 331},
      {"finder pattern with a dark module after it", 15, {{3, "000010111011000"}}, 977},
      {"finder pattern with four light modules after it", 15, {{3, "000010111010000"}}, 1027},
      {"one dark row", 21, {{0, std::string(21, '1')}}, 2007},
  };
  for (const Case& c : cases) {
    CraftedMatrix m(c.width, c.rows);
    EXPECT_EQ(qr::Penalty(m.symbol), c.penalty) << c.name;
  }
}

// Scores handed out in the order the masks are tried.
int g_scores[8];
int g_tried = 0;
int ScriptedPenalty(const QRSymbol&) { return g_scores[g_tried++]; }

TEST(QrConstruction, MaskChoiceTakesTheFirstLowestPenalty) {
  struct Case {
    int scores[8];
    int chosen;
  } cases[] = {
      {{50, 40, 40, 60, 70, 80, 90, 99}, 1},
      {{7, 7, 7, 7, 7, 7, 7, 7}, 0},
      {{9, 9, 9, 9, 9, 9, 9, 8}, 7},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 0},
  };
  QRSymbolPtr s = NewSymbol(1, kQrMode8Bit, kQrLevelL, -1);
  ASSERT_EQ(qrAddData(s.get(), U8("mask"), 4), 1);
  for (int step = 0; step < 5; ++step) ASSERT_EQ(qr::kConstructionSteps[step](s.get()), 1);
  for (const Case& c : cases) {
    std::memcpy(g_scores, c.scores, sizeof g_scores);
    g_tried = 0;
    EXPECT_EQ(qr::ChooseMask(s.get(), ScriptedPenalty), c.chosen);
    EXPECT_EQ(g_tried, 8);
  }
}

// The automatic mask is the lowest penalty taken before the format and
// version information are written; a fixed mask is kept.
TEST(QrConstruction, AutomaticMaskAgainstThePenalties) {
  for (int version : {1, 7}) {
    QRSymbolPtr s = NewSymbol(version, kQrMode8Bit, kQrLevelQ, -1);
    ASSERT_EQ(qrAddData(s.get(), U8("penalty"), 7), 1);
    for (int step = 0; step < 5; ++step) ASSERT_EQ(qr::kConstructionSteps[step](s.get()), 1);
    int best = -1;
    int best_penalty = 0;
    for (int mask = 0; mask < 8; ++mask) {
      qr::ApplyMask(s.get(), mask);
      const int p = qr::Penalty(*s);
      if (best < 0 || p < best_penalty) best = mask, best_penalty = p;
    }
    ASSERT_EQ(qr::StepMasking(s.get()), 1);
    EXPECT_EQ(s->mask, best) << "version " << version;
    for (int mask = 0; mask < 8; ++mask) {
      QRSymbolPtr fixed = Finished("penalty", version, kQrLevelQ, kQrMode8Bit, mask);
      EXPECT_EQ(qrMask(fixed.get()), mask);
    }
  }
}

TEST(QrConstruction, Padding) {
  // One digit in 1-L: 18 bits, a 4-bit terminator, 2 bits to the byte, then
  // 0xEC 0x11 alternating up to codeword 19.
  QRSymbolPtr s = NewSymbol(1, kQrModeNumeric, kQrLevelL, 0);
  ASSERT_EQ(qrAddData(s.get(), U8("1"), 1), 1);
  ASSERT_EQ(qr::StepPadding(s.get()), 1);
  EXPECT_EQ(s->source[0], 0x10);
  EXPECT_EQ(s->source[1], 0x04);
  EXPECT_EQ(s->source[2], 0x40);
  for (int i = 3; i < 19; ++i) EXPECT_EQ(s->source[i], (i - 3) % 2 ? 0x11 : 0xEC) << i;
  EXPECT_EQ(qr::BitsWritten(s.get()), 152);

  // Exactly full (a digit and 22 alphanumeric characters, 152 bits): no
  // terminator and no pad codewords.
  QRSymbolPtr full = NewSymbol(1, kQrModeNumeric, kQrLevelL, 0);
  ASSERT_EQ(qrAddData(full.get(), U8("1"), 1), 1);
  ASSERT_EQ(qrAddData2(full.get(), U8("ABCDEFGHIJKLMNOPQRSTUV"), 22, kQrModeAlphanumeric), 1);
  ASSERT_EQ(qr::BitsWritten(full.get()), 152);
  std::vector<uint8_t> before(full->source.get(), full->source.get() + 19);
  ASSERT_EQ(qr::StepPadding(full.get()), 1);
  EXPECT_EQ(std::vector<uint8_t>(full->source.get(), full->source.get() + 19), before);

  // One bit left: a one-bit terminator.
  QRSymbolPtr one = NewSymbol(1, kQrModeNumeric, kQrLevelL, 0);
  ASSERT_EQ(qrAddData(one.get(), U8(std::string(41, '9')), 41), 1);
  ASSERT_EQ(qr::BitsWritten(one.get()), 151);
  one->source[18] |= 1;  // the terminator must clear it
  ASSERT_EQ(qr::StepPadding(one.get()), 1);
  EXPECT_EQ(qr::BitsWritten(one.get()), 152);
  EXPECT_EQ(one->source[18] & 1, 0);
}

TEST(QrConstruction, FormatInformationCodes) {
  struct Case {
    int level, mask;
    uint32_t code;
  } cases[] = {
      {kQrLevelL, 0, 0x77C4}, {kQrLevelL, 7, 0x6976}, {kQrLevelM, 0, 0x5412},
      {kQrLevelQ, 0, 0x355F}, {kQrLevelH, 0, 0x1689},
  };
  for (const Case& c : cases) EXPECT_EQ(qr::FormatInfoCode(c.level, c.mask), c.code) << c.level << "/" << c.mask;
}

// Both copies of the format information, the version information of
// versions 7 and up, and the dark module.
TEST(QrConstruction, FormatVersionAndDarkModules) {
  for (int version : {1, 6, 7, 21, 40}) {
    for (int level : {kQrLevelL, kQrLevelH}) {
      SCOPED_TRACE(testing::Message() << "version " << version << " level " << level);
      QRSymbolPtr s = Finished("format", version, level);
      const int w = qrWidth(s.get());
      const uint32_t format = qr::FormatInfoCode(level, qrMask(s.get()));
      for (int k = 0; k < 15; ++k) {
        const bool bit = (format >> k) & 1;
        const int row1 = k <= 5 ? k : k == 6 ? 7 : k == 7 ? 8 : w - 15 + k;
        const int col2 = k <= 7 ? w - 1 - k : k == 8 ? 7 : 14 - k;
        EXPECT_EQ(qrIsDark(s.get(), row1, 8), bit) << "first copy, bit " << k;
        EXPECT_EQ(qrIsDark(s.get(), 8, col2), bit) << "second copy, bit " << k;
      }
      EXPECT_TRUE(qrIsDark(s.get(), w - 8, 8));
      const uint32_t code = qr::VersionInfoCode(version);
      EXPECT_EQ(code != 0, version >= 7);
      const bool function = (s->rows[w - 11][0] & kModuleFunction) != 0;
      EXPECT_EQ(function, version >= 7);
      for (int k = 0; k < 18 && code; ++k) {
        const bool bit = (code >> k) & 1;
        EXPECT_EQ(qrIsDark(s.get(), w - 11 + k % 3, k / 3), bit) << "lower left, bit " << k;
        EXPECT_EQ(qrIsDark(s.get(), k / 3, w - 11 + k % 3), bit) << "upper right, bit " << k;
      }
    }
  }
  EXPECT_EQ(qr::VersionInfoCode(7), 0x07C94u);
  EXPECT_EQ(qr::VersionInfoCode(21), 0x15683u);
  EXPECT_EQ(qr::VersionInfoCode(40), 0x28C69u);
}

TEST(QrConstruction, FunctionPatterns) {
  QRSymbolPtr s = Finished("patterns", 7, kQrLevelM);
  const int w = qrWidth(s.get());
  // Finder corners: dark border, light ring, dark core; light separators.
  for (auto [top, left] : {std::pair{0, 0}, std::pair{0, w - 7}, std::pair{w - 7, 0}}) {
    EXPECT_TRUE(qrIsDark(s.get(), top, left));
    EXPECT_FALSE(qrIsDark(s.get(), top + 1, left + 1));
    EXPECT_TRUE(qrIsDark(s.get(), top + 3, left + 3));
  }
  for (int i = 0; i < 8; ++i) {
    EXPECT_FALSE(qrIsDark(s.get(), 7, i));
    EXPECT_FALSE(qrIsDark(s.get(), i, w - 8));
    EXPECT_FALSE(qrIsDark(s.get(), w - 8, i));
  }
  // Timing patterns alternate from a dark module at index 8.
  for (int i = 8; i <= w - 9; ++i) {
    EXPECT_EQ(qrIsDark(s.get(), 6, i), i % 2 == 0) << i;
    EXPECT_EQ(qrIsDark(s.get(), i, 6), i % 2 == 0) << i;
  }
  // Version 7's six alignment patterns (centres 6, 22, 38 without the three
  // finder corners), each a dark core in a light ring.
  for (int r : {6, 22, 38}) {
    for (int c : {6, 22, 38}) {
      if ((r == 6 && c == 6) || (r == 6 && c == 38) || (r == 38 && c == 6)) continue;
      EXPECT_TRUE(qrIsDark(s.get(), r, c)) << r << "," << c;
      EXPECT_FALSE(qrIsDark(s.get(), r + 1, c)) << r << "," << c;
      EXPECT_TRUE(qrIsDark(s.get(), r + 2, c + 2)) << r << "," << c;
      EXPECT_NE(s->rows[r][c] & kModuleFunction, 0);
    }
  }
}

}  // namespace
}  // namespace oryx::test
