// Structured append: cutting data over symbols, the headers, and the grid
// images of the set writers.
#include <algorithm>
#include <string>
#include <vector>

#include "oryxlib/helper/qr/qr_symbol_set.h"
#include "tests/unit/qr/qr_test_util.h"

namespace oryx::test {
namespace {

// Builds symbol sets from small inputs and checks them from both ends: the codewords are read back
// with DataCodewords and BitsAt, and the drawn images are compared with the single symbols. A set
// takes data, is finalized, and only then can be rendered; the tests follow that order or break it
// on purpose to see the error. Refused additions must leave the set as it was. NewSet leaves the
// mask at -1, and the small versions keep capacities low enough to work out by hand.
QRSymbolSetPtr NewSet(int version, int mode, int level, int maximum) {
  int error = 0;
  QRSymbolSetPtr set(qrsCreate(version, mode, level, -1, maximum, &error));
  EXPECT_TRUE(set) << "qrsCreate failed with " << error;
  return set;
}

// A null buffer fails the test here but still returns an empty string, so the caller's comparisons
// go on without touching a null pointer.
std::string RenderSet(QRSymbolSet* set, int format, int separator, int magnification, int arrangement) {
  int size = 0;
  QRBuffer b = qrsRenderSymbols(set, format, separator, magnification, arrangement, &size);
  EXPECT_TRUE(b) << qrsErrorMessage(set);
  return b ? std::string(reinterpret_cast<char*>(b.get()), static_cast<size_t>(size)) : std::string();
}

std::string RenderOne(QRSymbol* s, int format, int separator, int magnification) {
  int size = 0;
  QRBuffer b = qrRenderSymbol(s, format, separator, magnification, &size);
  return b ? std::string(reinterpret_cast<char*>(b.get()), static_cast<size_t>(size)) : std::string();
}

TEST(QrSymbolSet, CreateChecks) {
  struct Case {
    // The last field is the expected error code. The final row has several bad arguments at once
    // and expects 11, so the limit on the number of symbols is reported ahead of the others.
    int version, mode, level, mask, maximum, code;
  } cases[] = {
      {1, -1, 0, -1, 1, 11}, {1, -1, 0, -1, 17, 11}, {-1, -1, 0, -1, 4, 2}, {41, -1, 0, -1, 4, 2},
      {1, 4, 0, -1, 4, 3},   {1, -1, 4, -1, 4, 4},   {1, -1, 0, 8, 4, 5},   {0, 9, 9, 9, 1, 11},
  };
  for (const Case& c : cases) {
    int error = 0;
    EXPECT_EQ(qrsCreate(c.version, c.mode, c.level, c.mask, c.maximum, &error), nullptr);
    EXPECT_EQ(error, c.code);
  }
}

TEST(QrSymbolSet, DataThatFitsOneSymbol) {
  QRSymbolSetPtr set = NewSet(1, kQrModeAuto, kQrLevelL, 4);
  ASSERT_EQ(qrsAddData(set.get(), U8("ABC"), 3), 1);
  ASSERT_EQ(qrsFinalize(set.get()), 1);
  ASSERT_EQ(qrsSymbolCount(set.get()), 1);
  const std::vector<uint8_t> data = DataCodewords(qrsSymbol(set.get(), 0));
  // The header takes 20 bits: the mode indicator 3, the symbol's index, the number of symbols
  // minus one, and a parity byte. A single symbol therefore stores 0 and 0, and the parity here is
  // 0x41 ^ 0x42 ^ 0x43 = 0x40.
  EXPECT_EQ(BitsAt(data, 0, 4), 0x3u);
  EXPECT_EQ(BitsAt(data, 4, 4), 0u);
  EXPECT_EQ(BitsAt(data, 8, 4), 0u);
  EXPECT_EQ(BitsAt(data, 12, 8), static_cast<uint32_t>('A' ^ 'B' ^ 'C'));
  EXPECT_EQ(BitsAt(data, 20, 4), 0x2u) << "then the alphanumeric segment";
  // A one-symbol set draws as its symbol, except JSON, which is an array.
  QRSymbol* only = const_cast<QRSymbol*>(qrsSymbol(set.get(), 0));
  EXPECT_EQ(RenderSet(set.get(), kQrFormatPNG, 1, 2, 0), RenderOne(only, kQrFormatPNG, 1, 2));
  EXPECT_EQ(RenderSet(set.get(), kQrFormatSVG, 1, 2, 0), RenderOne(only, kQrFormatSVG, 1, 2));
  EXPECT_EQ(RenderSet(set.get(), kQrFormatJSON, 1, 2, 0), "[" + RenderOne(only, kQrFormatJSON, 1, 2) + "]");
}

TEST(QrSymbolSet, DataSpreadOverThreeSymbols) {
  // Version 1-L holds 152 bits, 132 after the header: 15 bytes per symbol.
  QRSymbolSetPtr set = NewSet(1, kQrMode8Bit, kQrLevelL, 3);
  // One run of 29 bytes would fit two symbols (15 + 14). Adding it in two calls costs a second
  // 12-bit segment header in the first symbol, which then holds at most 13 bytes, and the other 16
  // need two more symbols.
  const std::string text = "spread over three QR symbols!";  // 29 bytes
  // The parity is the XOR of the whole input across both additions, and each symbol must carry the
  // same value.
  uint8_t parity = 0;
  for (char c : text) parity ^= static_cast<uint8_t>(c);
  ASSERT_EQ(qrsAddData(set.get(), U8(text.substr(0, 10)), 10), 1);
  ASSERT_EQ(qrsAddData(set.get(), U8(text.substr(10)), Len(text) - 10), 1);
  ASSERT_EQ(qrsFinalize(set.get()), 1);
  ASSERT_EQ(qrsSymbolCount(set.get()), 3);
  std::string joined;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "symbol " << i);
    const std::vector<uint8_t> data = DataCodewords(qrsSymbol(set.get(), i));
    EXPECT_EQ(BitsAt(data, 0, 4), 0x3u);
    EXPECT_EQ(BitsAt(data, 4, 4), static_cast<uint32_t>(i));
    EXPECT_EQ(BitsAt(data, 8, 4), 2u);
    EXPECT_EQ(BitsAt(data, 12, 8), parity);
    // Segments of the 8-bit mode follow, each with its own header.
    int at = 20;
    // A segment header is 12 bits, 4 of mode and 8 of length, so the loop stops when fewer remain
    // or when the mode is not 8-bit. A symbol filled by one 15-byte segment ends at 20 + 12 + 120
    // = 152, with no room for a terminator.
    while (at + 12 <= 152 && BitsAt(data, at, 4) == 0x4) {
      const int n = static_cast<int>(BitsAt(data, at + 4, 8));
      for (int k = 0; k < n; ++k) joined.push_back(static_cast<char>(BitsAt(data, at + 12 + 8 * k, 8)));
      at += 12 + 8 * n;
    }
    // The terminator may be cut short: with fewer than four bits left, just those bits must be
    // zero.
    if (at < 152) {
      EXPECT_EQ(BitsAt(data, at, std::min(4, 152 - at)), 0u) << "terminator";
    }
  }
  EXPECT_EQ(joined, text);
}

TEST(QrSymbolSet, TooMuchData) {
  QRSymbolSetPtr set = NewSet(1, kQrMode8Bit, kQrLevelL, 3);
  const std::string data(46, 'x');  // three symbols hold 45 bytes
  EXPECT_EQ(qrsAddData(set.get(), U8(data), 46), 0);
  EXPECT_EQ(qrsErrorCode(set.get()), 17);
  const std::string message = qrsErrorMessage(set.get());
  EXPECT_EQ(message.rfind("Input data too large, ", 0), 0u) << message;
  // The limit in the message is the plain capacity, 3 * 152 = 456 bits, without deducting the
  // 20-bit headers.
  EXPECT_NE(message.find("(max 456 bits on version=1, ecl=L, num=3)"), std::string::npos) << message;
  EXPECT_EQ(qrsSymbolCount(set.get()), 1) << "a failed addition changes nothing";
  EXPECT_FALSE(qrsHasData(set.get()));
  // Exactly 45 bytes must still fit after the refusal; anything left behind by the failed call
  // would make this one overflow.
  ASSERT_EQ(qrsAddData(set.get(), U8(data), 45), 1);
  EXPECT_EQ(qrsSymbolCount(set.get()), 3);
}

TEST(QrSymbolSet, FaultyByteChangesNothing) {
  QRSymbolSetPtr set = NewSet(1, kQrModeNumeric, kQrLevelL, 4);
  // Sixty digits need 200 bits before any header, more than the 132 bits one symbol has. Offset 50
  // thus lies beyond the first symbol's share, and the set must still report one symbol without
  // data afterwards.
  const std::string digits(60, '5');
  std::string bad = digits;
  bad[50] = 'x';
  EXPECT_EQ(qrsAddData(set.get(), U8(bad), Len(bad)), 0);
  EXPECT_STREQ(qrsErrorMessage(set.get()), "Non decimal characters found at offset 50");
  EXPECT_EQ(qrsSymbolCount(set.get()), 1);
  EXPECT_FALSE(qrsHasData(set.get()));
}

TEST(QrSymbolSet, StateRules) {
  QRSymbolSetPtr set = NewSet(2, kQrModeAuto, kQrLevelM, 2);
  // Finalizing an empty set is a state error, whereas adding zero bytes has its own code, 16.
  EXPECT_EQ(qrsFinalize(set.get()), 0);
  EXPECT_STREQ(qrsErrorMessage(set.get()), "qrsFinalize: Not allowed in the current state");
  EXPECT_EQ(qrsAddData(set.get(), U8(""), 0), 0);
  EXPECT_EQ(qrsErrorCode(set.get()), 16);
  ASSERT_EQ(qrsAddData(set.get(), U8("x"), 1), 1);
  EXPECT_FALSE(qrsRenderSymbols(set.get(), kQrFormatPNG, 1, 1, 0, nullptr));
  // The message names the writer of the requested format, not qrsRenderSymbols, through which the
  // call was made.
  EXPECT_STREQ(qrsErrorMessage(set.get()), "qrsSymbolsToPNG: Not allowed in the current state");
  ASSERT_EQ(qrsFinalize(set.get()), 1);
  // A second finalize succeeds without effect on the finished state, but further additions are
  // refused.
  EXPECT_EQ(qrsFinalize(set.get()), 1);
  EXPECT_TRUE(qrsIsFinished(set.get()));
  EXPECT_EQ(qrsAddData(set.get(), U8("y"), 1), 0);
  EXPECT_STREQ(qrsErrorMessage(set.get()), "qrsAddData: Not allowed in the current state");
  EXPECT_EQ(qrsAddData2(set.get(), U8("y"), 1, 2), 0);
  EXPECT_STREQ(qrsErrorMessage(set.get()), "qrsAddData2: Not allowed in the current state");
  EXPECT_FALSE(qrsRenderSymbols(set.get(), 8, 1, 1, 0, nullptr));
  EXPECT_EQ(qrsErrorCode(set.get()), 9);
}

TEST(QrSymbolSet, GridOfFiveSymbols) {
  QRSymbolSetPtr set = NewSet(1, kQrMode8Bit, kQrLevelL, 5);
  const std::string data(70, 'g');  // 15 bytes per symbol: five symbols
  ASSERT_EQ(qrsAddData(set.get(), U8(data), 70), 1);
  ASSERT_EQ(qrsFinalize(set.get()), 1);
  ASSERT_EQ(qrsSymbolCount(set.get()), 5);
  const int m = 2, margin = 2 * m, side = 21 * m;
  struct Case {
    // A positive arrangement gives the number of columns, a negative one the number of rows with
    // symbols running down the columns, and 0 leaves the choice to the grid function. Sizes above
    // the symbol count are cut to it, so 9 becomes 5 columns and -9 becomes 5 rows.
    int arrangement, columns, rows;
    bool column_major;
  } cases[] = {{0, 3, 2, false}, {2, 2, 3, false}, {-2, 3, 2, true}, {5, 5, 1, false}, {9, 5, 1, false},
               {-9, 1, 5, true}, {1, 1, 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "arrangement " << c.arrangement);
    const QRGrid g = qrsGridOf(5, c.arrangement);
    EXPECT_EQ(g.columns, c.columns);
    EXPECT_EQ(g.rows, c.rows);
    EXPECT_EQ(g.column_major, c.column_major);
    const std::string pbm = RenderSet(set.get(), kQrFormatPBM, 2, m, c.arrangement);
    // Neighbours share one margin, so each symbol adds side + margin and one margin closes the
    // edge. Three columns give 46 * 3 + 4 = 142 pixels and two rows give 96.
    const int w = (side + margin) * c.columns + margin;
    const int h = (side + margin) * c.rows + margin;
    const std::string header = "P1\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    ASSERT_EQ(pbm.substr(0, header.size()), header);
    ASSERT_EQ(pbm.size(), header.size() + static_cast<size_t>(2 * w + 1) * h);
    // Each pixel is a space and a digit and each row ends in a line feed, so a row takes 2 * w + 1
    // characters and the digit of column x stands at 2 * x + 1.
    auto dark = [&](int x, int y) { return pbm[header.size() + static_cast<size_t>(y) * (2 * w + 1) + 2 * x + 1] == '1'; };
    // Every cell's symbol is where the arrangement puts it; cells without
    // a symbol stay light.
    int wrong = 0;
    for (int row = 0; row < c.rows; ++row) {
      for (int column = 0; column < c.columns; ++column) {
        // In a grid of 3 columns and 2 rows, the cell at column 1, row 0 holds symbol 2 when
        // filled by columns but symbol 1 when filled by rows.
        const int k = c.column_major ? column * c.rows + row : row * c.columns + column;
        const QRSymbol* s = k < 5 ? qrsSymbol(set.get(), k) : nullptr;
        for (int y = 0; y < side; ++y) {
          for (int x = 0; x < side; ++x) {
            const bool want = s && qrIsDark(s, y / m, x / m);
            wrong += dark((side + margin) * column + margin + x, (side + margin) * row + margin + y) != want;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    // The binary formats carry the same size.
    const std::string png = RenderSet(set.get(), kQrFormatPNG, 2, m, c.arrangement);
    // Bytes 16 to 23 of a PNG are the big-endian width and height. These sizes fit 16 bits, so the
    // upper two bytes of each are zero.
    EXPECT_EQ(png.substr(16, 8), std::string({0, 0, static_cast<char>(w >> 8), static_cast<char>(w & 0xFF), 0, 0,
                                              static_cast<char>(h >> 8), static_cast<char>(h & 0xFF)}));
  }
  // JSON: one matrix per symbol; digit: the symbols' texts by line feeds;
  // SVG: one group per symbol and the count in the description.
  const std::string json = RenderSet(set.get(), kQrFormatJSON, 2, m, 0);
  std::string want_json = "[";
  std::string want_digit;
  for (int k = 0; k < 5; ++k) {
    QRSymbol* s = const_cast<QRSymbol*>(qrsSymbol(set.get(), k));
    want_json += (k ? "," : "") + RenderOne(s, kQrFormatJSON, 2, m);
    want_digit += (k ? "\n" : "") + RenderOne(s, kQrFormatDigit, 2, m);
  }
  EXPECT_EQ(json, want_json + "]");
  EXPECT_EQ(RenderSet(set.get(), kQrFormatDigit, 2, m, 0), want_digit);
  const std::string svg = RenderSet(set.get(), kQrFormatSVG, 2, m, 0);
  EXPECT_NE(svg.find("<desc>QR Code (version=1, ecl=L, structured-append=5)</desc>"), std::string::npos);
  // Index 4 sits at column 1, row 1 of the three-column grid, so both offsets are 46 + 4 = 50.
  EXPECT_NE(svg.find(" <g transform=\"translate(50, 50) scale(2)\">\n"), std::string::npos) << "symbol 4";
  size_t groups = 0;
  // Searching for the transform attribute leaves out the pattern group in the definitions;
  // stepping on by one keeps a match from being counted twice.
  for (size_t at = svg.find("<g transform"); at != std::string::npos; at = svg.find("<g transform", at + 1)) ++groups;
  EXPECT_EQ(groups, 5u);
}

}  // namespace
}  // namespace oryx::test
