// The compiled Kanji table against glibc iconv's CP932, pair by pair.
#include <iconv.h>

#include <gtest/gtest.h>

#include "oryxlib/helper/qr/qr_tables.h"

namespace oryx::test {
namespace {

// Walks the two-byte codes of lead bytes 0x81-0x9F and 0xE0-0xEA with trail bytes 0x40-0xFC.
// qr::KanjiValue must accept just the pairs that iconv converts whole into one four-byte
// character, and the number of accepted pairs must equal the table's own constant.
TEST(QrKanjiTable, MatchesIconvCp932) {
  iconv_t cd = iconv_open("UCS-4BE", "CP932");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int defined = 0;
  for (int lead = 0x81; lead <= 0xEA; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      char in_bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      char out_bytes[16];
      char* in = in_bytes;
      char* out = out_bytes;
      size_t in_left = 2, out_left = sizeof out_bytes;
      // A null input puts the descriptor back in its initial state, so a rejected pair cannot
      // influence the next one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      const bool valid = iconv(cd, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1) && in_left == 0 &&
                         out - out_bytes == 4;
      const int value = qr::KanjiValue(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
      EXPECT_EQ(value >= 0, valid) << std::hex << lead << " " << trail;
      if (valid) {
        ++defined;
        // Pair 0x93 0x5F gives 0x935F - 0x8140 = 0x121F, then 0x12 * 0xC0 + 0x1F = 3487.
        const int code = (lead << 8 | trail) - (lead >= 0xE0 ? 0xC140 : 0x8140);
        EXPECT_EQ(value, (code >> 8) * 0xC0 + (code & 0xFF));
      }
    }
  }
  iconv_close(cd);
  EXPECT_EQ(defined, qr::kKanjiDefinedPairs);
  // The NEC special characters are in; the rows outside the ranges are not.
  EXPECT_GE(qr::KanjiValue(0x87, 0x40), 0);
  EXPECT_GE(qr::KanjiValue(0x87, 0x9C), 0);
  EXPECT_EQ(qr::KanjiValue(0xED, 0x40), -1);
  EXPECT_EQ(qr::KanjiValue(0xFA, 0x40), -1);
}

}  // namespace
}  // namespace oryx::test
