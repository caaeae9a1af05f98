// Helpers of the QR tests: building symbols in one call and reading a
// finished symbol's data codewords back out of its module matrix.
#ifndef ORYX_TESTS_UNIT_QR_QR_TEST_UTIL_H_
#define ORYX_TESTS_UNIT_QR_QR_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "oryxlib/helper/qr/qr_symbol.h"
#include "oryxlib/helper/qr/qr_symbol_impl.h"
#include "oryxlib/helper/qr/qr_tables.h"

namespace oryx::test {

inline const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
inline int Len(const std::string& s) { return static_cast<int>(s.size()); }

// A new symbol; fails the test when it cannot be made.
inline QRSymbolPtr NewSymbol(int version, int mode, int level, int mask) {
  int error = 0;
  QRSymbolPtr s(qrCreate(version, mode, level, mask, &error));
  EXPECT_TRUE(s) << "qrCreate failed with " << error;
  return s;
}

// A finished symbol holding `data` added once.
inline QRSymbolPtr Finished(const std::string& data, int version = -1, int level = 1, int mode = -1, int mask = -1) {
  QRSymbolPtr s = NewSymbol(version, mode, level, mask);
  if (!data.empty()) {
    EXPECT_EQ(qrAddData(s.get(), U8(data), Len(data)), 1) << qrErrorMessage(s.get());
  }
  EXPECT_EQ(qrFinishSymbol(s.get()), 1) << qrErrorMessage(s.get());
  return s;
}

inline std::vector<uint8_t> Matrix(const QRSymbol* s) {
  return std::vector<uint8_t>(s->matrix.get(), s->matrix.get() + static_cast<size_t>(s->width) * s->width);
}

// The codewords of a finished symbol in placement order, read with the
// standard's two-column zigzag over the modules that are not function
// modules, unmasked with the symbol's mask.
inline std::vector<uint8_t> PlacedCodewords(const QRSymbol* s) {
  const int w = s->width;
  std::vector<int> bits;
  bool upward = true;
  for (int right = w - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;
    for (int k = 0; k < w; ++k) {
      const int row = upward ? w - 1 - k : k;
      for (int column = right; column >= right - 1; --column) {
        const uint8_t m = s->rows[row][column];
        if (m & kModuleFunction) continue;
        bits.push_back(((m & kModuleDark) != 0) != qr::MaskCondition(s->mask, row, column));
      }
    }
    upward = !upward;
  }
  const int total = qr::Version(s->version).total_codewords;
  std::vector<uint8_t> codewords(total);
  for (int i = 0; i < total * 8; ++i) codewords[i / 8] = static_cast<uint8_t>(codewords[i / 8] << 1 | bits[i]);
  return codewords;
}

// The data codewords, de-interleaved into block order.
inline std::vector<uint8_t> DataCodewords(const QRSymbol* s) {
  const qr::LevelInfo& l = qr::Version(s->version).level[s->level];
  const std::vector<uint8_t> placed = PlacedCodewords(s);
  std::vector<std::vector<uint8_t>> blocks;
  for (const qr::BlockKind& kind : l.kinds) {
    for (int b = 0; b < kind.blocks; ++b) blocks.emplace_back();
  }
  size_t at = 0;
  for (int i = 0; at < static_cast<size_t>(l.data_codewords); ++i) {
    for (size_t b = 0; b < blocks.size(); ++b) {
      const int length = b < static_cast<size_t>(l.kinds[0].blocks) ? l.kinds[0].data_codewords : l.kinds[1].data_codewords;
      if (i < length) blocks[b].push_back(placed[at++]);
    }
  }
  std::vector<uint8_t> data;
  for (const auto& block : blocks) data.insert(data.end(), block.begin(), block.end());
  return data;
}

// Bits [from, from + n) of a codeword stream as a number.
inline uint32_t BitsAt(const std::vector<uint8_t>& stream, int from, int n) {
  uint32_t v = 0;
  for (int i = from; i < from + n; ++i) v = v << 1 | ((stream[i / 8] >> (7 - i % 8)) & 1);
  return v;
}

}  // namespace oryx::test

#endif  // ORYX_TESTS_UNIT_QR_QR_TEST_UTIL_H_
