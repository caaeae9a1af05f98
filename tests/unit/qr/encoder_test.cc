// The symbol encoder: creation, segments and modes, capacities, the
// automatic version, errors and the state rules.
#include <cstring>
#include <string>

#include "oryxlib/helper/qr/qr_image.h"
#include "tests/unit/qr/qr_test_util.h"

namespace oryx::test {
namespace {

// The mode indicator that the first segment of a fixed-version symbol
// starts with.
uint32_t FirstIndicator(const std::string& data, int mode) {
  // With a fixed version the bits are in source right after the addition, so no finish is needed.
  // The indicator is the top four bits of the first byte.
  QRSymbolPtr s = NewSymbol(10, mode, kQrLevelL, 0);
  EXPECT_EQ(qrAddData(s.get(), U8(data), Len(data)), 1) << qrErrorMessage(s.get());
  return s->source[0] >> 4;
}

TEST(QrEncoder, IsoWorkedExampleCodewords) {
  // ISO/IEC 18004 annex I: "01234567" as version 1-M.
  QRSymbolPtr s = NewSymbol(1, kQrModeNumeric, kQrLevelM, 0);
  // Eight digits take 4 bits of mode, 10 of count and 10 + 10 + 7 for "012", "345" and "67", 41 in
  // all. Terminator and fill bring that to 48 bits, the six bytes 0x10 to 0x80 below; ten pad
  // codewords complete the 16.
  ASSERT_EQ(qrAddData(s.get(), U8("01234567"), 8), 1);
  ASSERT_EQ(qr::StepPadding(s.get()), 1);
  // Error correction is computed over the padded codewords, so it has to follow the padding.
  ASSERT_EQ(qr::StepErrorCorrection(s.get()), 1);
  const uint8_t kData[16] = {0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11,
                             0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11};
  const uint8_t kEcc[10] = {0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55};
  EXPECT_EQ(std::memcmp(s->source.get(), kData, sizeof kData), 0);
  EXPECT_EQ(std::memcmp(s->ecc.get(), kEcc, sizeof kEcc), 0);
  // The rest of finishing places exactly these codewords.
  for (int step = 2; step < 7; ++step) ASSERT_EQ(qr::kConstructionSteps[step](s.get()), 1);
  // Version 1-M has one block, so nothing is interleaved and the 10 error correction codewords
  // directly follow the 16 data codewords.
  const std::vector<uint8_t> placed = PlacedCodewords(s.get());
  EXPECT_EQ(std::memcmp(placed.data(), kData, 16), 0);
  EXPECT_EQ(std::memcmp(placed.data() + 16, kEcc, 10), 0);
}

TEST(QrEncoder, CapacitiesOfTheStandard) {
  struct Case {
    int version, level, data_codewords, numeric, alphanumeric, bytes, kanji;
  } cases[] = {
      {40, kQrLevelL, 2956, 7089, 4296, 2953, 1817},
      {1, kQrLevelL, 19, 41, 25, 17, 10},
      {10, kQrLevelQ, 154, 364, 221, 151, 93},
      {1, kQrLevelH, 9, 17, 10, 7, 4},
      {40, kQrLevelH, 1276, 3057, 1852, 1273, 784},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " level " << c.level);
    const qr::LevelInfo& l = qr::Version(c.version).level[c.level];
    // The capacities follow from the data codewords less the segment header. For 40-L, 2956 * 8 =
    // 23648 bits, less 4 for the mode and 16 for the count, leaves 23628, which is 2953 whole
    // bytes.
    EXPECT_EQ(l.data_codewords, c.data_codewords);
    EXPECT_EQ(l.capacity[0], c.numeric);
    EXPECT_EQ(l.capacity[1], c.alphanumeric);
    EXPECT_EQ(l.capacity[2], c.bytes);
    EXPECT_EQ(l.capacity[3], c.kanji);
  }
  // Every version: blocks hold the total codewords, the data fits the
  // fixed buffers and the 123-byte block area.
  for (int v = 1; v <= 40; ++v) {
    const qr::VersionInfo& info = qr::Version(v);
    EXPECT_EQ(info.width, 17 + 4 * v);
    for (const qr::LevelInfo& l : info.level) {
      int total = 0;
      for (const qr::BlockKind& k : l.kinds) {
        // A level may mix two sizes of block, so the total is summed over the kinds.
        total += k.blocks * k.codewords;
        EXPECT_LE(k.data_codewords, qr::kMaxBlockData);
      }
      EXPECT_EQ(total, info.total_codewords) << "version " << v;
    }
  }
}

TEST(QrEncoder, AlignmentCentresOfTheStandard) {
  struct Case {
    int version;
    std::vector<int> centres;
  } cases[] = {
      {1, {}},
      {2, {6, 18}},
      {7, {6, 22, 38}},
      {14, {6, 26, 46, 66}},
      {32, {6, 34, 60, 86, 112, 138}},
      {36, {6, 24, 50, 76, 102, 128, 154}},
      {40, {6, 30, 58, 86, 114, 142, 170}},
  };
  for (const Case& c : cases) {
    const qr::VersionInfo& info = qr::Version(c.version);
    // Only the first alignment_count entries are compared. The last centre lies at width - 7:
    // version 7 is 45 wide and ends at 38.
    EXPECT_EQ(std::vector<int>(info.alignment, info.alignment + info.alignment_count), c.centres)
        << "version " << c.version;
  }
}

// The same bytes can be valid CP932 kanji and GBK text, so the data alone cannot tell which is
// meant. Automatic mode therefore uses byte mode for both.
TEST(QrEncoder, AutomaticModeNeverPicksKanji) {
  const std::string sjis_kanji = "\x93\x5f\xe4\xaa";             // two valid CP932 pairs
  const std::string gbk_chinese = "\xe8\xad\xe8\xb2";            // GBK "璀璨", also valid CP932 pairs
  struct Case {
    std::string data;
    uint32_t indicator;
  } cases[] = {
      {"0123456789", 0x1},
      {"HELLO WORLD 0-9 $%*+./:", 0x2},
      {"HELLO world", 0x4},
      {sjis_kanji, 0x4},
      {gbk_chinese, 0x4},
      {"\x93\x5f\xe4", 0x4},
  };
  // The indicators are 1 for numeric, 2 for alphanumeric, 4 for bytes and 8 for kanji. "HELLO
  // world" starts with 4: its capitals do not become an alphanumeric segment of their own.
  for (const Case& c : cases) EXPECT_EQ(FirstIndicator(c.data, kQrModeAuto), c.indicator) << c.data;
  // Kanji only when it is asked for.
  EXPECT_EQ(FirstIndicator(sjis_kanji, kQrModeKanji), 0x8u);
}

TEST(QrEncoder, KanjiValuesOfTheStandard) {
  // ISO/IEC 18004: 0x935F gives 0xD9F and 0xE4AA gives 0x1AAA.
  EXPECT_EQ(qr::KanjiValue(0x93, 0x5F), 0xD9F);
  // 0xE4AA less 0xC140 is 0x236A, and 0x23 * 0xC0 + 0x6A gives 0x1AAA. Lead bytes below 0xE0
  // subtract 0x8140 instead, which makes 0x8140 itself 0. As 0 is a real value, a bad pair is
  // reported as -1.
  EXPECT_EQ(qr::KanjiValue(0xE4, 0xAA), 0x1AAA);
  EXPECT_EQ(qr::KanjiValue(0x81, 0x40), 0);
  EXPECT_EQ(qr::KanjiValue(0x81, 0x7F), -1);
  EXPECT_EQ(qr::KanjiValue(0xA0, 0x40), -1);
  QRSymbolPtr s = NewSymbol(1, kQrModeKanji, kQrLevelL, 0);
  ASSERT_EQ(qrAddData(s.get(), U8("\x93\x5f\xe4\xaa"), 4), 1);
  // The segment takes 4 + 8 + 2 * 13 = 38 bits, so eight bytes are more than enough to read it
  // back.
  const std::vector<uint8_t> stream(s->source.get(), s->source.get() + 8);
  EXPECT_EQ(BitsAt(stream, 0, 4), 0x8u);
  EXPECT_EQ(BitsAt(stream, 4, 8), 2u);  // characters, not bytes
  EXPECT_EQ(BitsAt(stream, 12, 13), 0xD9Fu);
  EXPECT_EQ(BitsAt(stream, 25, 13), 0x1AAAu);
}

// The offset names the byte at fault. In kanji mode that is the second byte of a pair when it is
// 0x20, but the first byte for 0x81 0x7F, 0x85 0x40, a bad lead byte or a lone last byte.
TEST(QrEncoder, FaultyBytesOfAMode) {
  struct Case {
    int mode;
    std::string data;
    int code;
    const char* message;
  } cases[] = {
      {kQrModeNumeric, "12a4", 18, "Non decimal characters found at offset 2"},
      {kQrModeAlphanumeric, "AB c", 19, "Non alphanumeric characters found at offset 3"},
      {kQrModeKanji, "\x93\x5f\xe4", 20, "Non JIS X 0208 kanji sequence found at offset 2"},
      {kQrModeKanji, "\x93\x5f\x93\x20", 20, "Non JIS X 0208 kanji sequence found at offset 3"},
      {kQrModeKanji, "\x93\x5f\xa0\x40", 20, "Non JIS X 0208 kanji sequence found at offset 2"},
      {kQrModeKanji, "\x81\x7f", 20, "Non JIS X 0208 kanji sequence found at offset 0"},
      {kQrModeKanji, "\x85\x40", 20, "Non JIS X 0208 kanji sequence found at offset 0"},
  };
  // Both kinds of version must refuse the bytes when they are added, not later when the symbol is
  // finished.
  for (int version : {5, kQrVersionAuto}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "version " << version << " " << c.message);
      QRSymbolPtr s = NewSymbol(version, c.mode, kQrLevelL, -1);
      EXPECT_EQ(qrAddData(s.get(), U8(c.data), Len(c.data)), 0);
      EXPECT_EQ(qrErrorCode(s.get()), c.code);
      EXPECT_STREQ(qrErrorMessage(s.get()), c.message);
      EXPECT_FALSE(qrHasData(s.get()));
    }
  }
}

// A failed addition leaves the symbol as it was: after it, a valid addition
// and the finish give the same symbol as without the failed call.
TEST(QrEncoder, FailedAdditionLeavesTheSymbolAsItWas) {
  for (int version : {3, kQrVersionAuto}) {
    SCOPED_TRACE(testing::Message() << "version " << version);
    QRSymbolPtr plain = NewSymbol(version, kQrModeNumeric, kQrLevelM, -1);
    QRSymbolPtr failed = NewSymbol(version, kQrModeNumeric, kQrLevelM, -1);
    ASSERT_EQ(qrAddData(plain.get(), U8("987"), 3), 1);
    ASSERT_EQ(qrAddData(failed.get(), U8("987"), 3), 1);
    const int bits = qrRemainingBits(failed.get());
    // 8000 digits exceed even the 7089 of version 40-L, so the automatic version cannot grow to
    // take them.
    const std::string too_big(8000, '1');
    // Three different failures follow: a bad character after two good digits, too much data, and
    // an unknown mode.
    EXPECT_EQ(qrAddData(failed.get(), U8("12a4"), 4), 0);
    EXPECT_EQ(qrAddData(failed.get(), U8(too_big), Len(too_big)), 0);
    EXPECT_EQ(qrAddData2(failed.get(), U8("abc"), 3, 7), 0);
    EXPECT_EQ(qrRemainingBits(failed.get()), bits);
    EXPECT_EQ(failed->total_bits, plain->total_bits);
    // Bits left behind by a failed call would shift or alter this segment, and the matrices
    // compared below would differ.
    ASSERT_EQ(qrAddData(plain.get(), U8("5678"), 4), 1);
    ASSERT_EQ(qrAddData(failed.get(), U8("5678"), 4), 1);
    ASSERT_EQ(qrFinishSymbol(plain.get()), 1);
    ASSERT_EQ(qrFinishSymbol(failed.get()), 1);
    EXPECT_EQ(qrVersion(failed.get()), qrVersion(plain.get()));
    EXPECT_EQ(qrMask(failed.get()), qrMask(plain.get()));
    EXPECT_EQ(Matrix(failed.get()), Matrix(plain.get()));
  }
}

// Each mode is tried at its limit and one character beyond. 42 digits need 4 + 10 + 140 = 154
// bits, 18 bytes need 4 + 8 + 144 = 156, and 26 alphanumeric characters need 4 + 9 + 143 = 156,
// all above the 152 of 1-L.
TEST(QrEncoder, CapacityLimitsOfVersionOneL) {
  struct Case {
    int mode;
    int length;
    bool fits;
    const char* message;
  } cases[] = {
      {kQrModeNumeric, 41, true, ""},
      {kQrModeNumeric, 42, false, "Input data too large, 154 total encoded bits (max 152 bits on version=1, ecl=L)"},
      {kQrMode8Bit, 17, true, ""},
      {kQrMode8Bit, 18, false, "Input data too large, 156 total encoded bits (max 152 bits on version=1, ecl=L)"},
      {kQrModeAlphanumeric, 25, true, ""},
      {kQrModeAlphanumeric, 26, false, "Input data too large, 156 total encoded bits (max 152 bits on version=1, ecl=L)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " length " << c.length);
    QRSymbolPtr s = NewSymbol(1, c.mode, kQrLevelL, -1);
    // A '7' is valid in both the numeric and the alphanumeric mode, so only the length can make
    // the addition fail.
    const std::string data(c.length, c.mode == kQrMode8Bit ? 'x' : '7');
    EXPECT_EQ(qrAddData(s.get(), U8(data), c.length), c.fits ? 1 : 0);
    EXPECT_EQ(qrErrorCode(s.get()), c.fits ? 0 : 17);
    EXPECT_STREQ(qrErrorMessage(s.get()), c.message);
  }
}

// The lengths sit on both sides of a step: 17 bytes still fit version 1 at level L, and 18 need
// version 2. 2953 and 1273 are the byte limits of version 40 at levels L and H.
TEST(QrEncoder, AutomaticVersion) {
  struct Case {
    int length;
    int level;
    int version;
  } cases[] = {
      {17, kQrLevelL, 1}, {18, kQrLevelL, 2}, {32, kQrLevelL, 2}, {33, kQrLevelL, 3},
      {271, kQrLevelL, 10}, {272, kQrLevelL, 11}, {2953, kQrLevelL, 40}, {1273, kQrLevelH, 40},
  };
  for (const Case& c : cases) {
    const std::string data(c.length, 'x');
    QRSymbolPtr s = Finished(data, kQrVersionAuto, c.level);
    EXPECT_EQ(qrVersion(s.get()), c.version) << c.length << " bytes";
    EXPECT_EQ(qrWidth(s.get()), 17 + 4 * c.version);
  }
  // Segments of several modes share the version; the count indicators shrink
  // with it.
  QRSymbolPtr s = NewSymbol(kQrVersionAuto, kQrModeAuto, kQrLevelL, -1);
  // The segments need 31, 41 and 52 bits with version 1's count indicators. Their sum, 124, is
  // within the 152 bits of 1-L.
  ASSERT_EQ(qrAddData(s.get(), U8("12345"), 5), 1);
  ASSERT_EQ(qrAddData(s.get(), U8("ABCDE"), 5), 1);
  ASSERT_EQ(qrAddData(s.get(), U8("abcde"), 5), 1);
  ASSERT_EQ(qrFinishSymbol(s.get()), 1);
  EXPECT_EQ(qrVersion(s.get()), 1);
  const std::vector<uint8_t> data = DataCodewords(s.get());
  // Version 40 would use a 14-bit count, whose first ten bits are 0 for a count of 5, so the next
  // check fails if the wide indicator is kept.
  EXPECT_EQ(BitsAt(data, 0, 4), 0x1u);
  EXPECT_EQ(BitsAt(data, 4, 10), 5u);  // a version-1 numeric count indicator
  // Too much for version 40.
  QRSymbolPtr big = NewSymbol(kQrVersionAuto, kQrMode8Bit, kQrLevelH, -1);
  const std::string half(1000, 'x');
  // One half takes 4 + 16 + 8000 = 8020 bits and fits the 10208 of 40-H. The refused second half
  // is reported with the sum of both, 16040.
  ASSERT_EQ(qrAddData(big.get(), U8(half), 1000), 1);
  EXPECT_EQ(qrAddData(big.get(), U8(half), 1000), 0);
  EXPECT_STREQ(qrErrorMessage(big.get()),
               "Input data too large, 16040 total encoded bits (max 10208 bits on version=40, ecl=H)");
}

TEST(QrEncoder, StateRules) {
  QRSymbolPtr s = NewSymbol(2, kQrModeAuto, kQrLevelM, -1);
  // An empty addition is an error and does not count as data, yet the symbol still accepts the
  // next addition.
  EXPECT_EQ(qrAddData(s.get(), U8(""), 0), 0);
  EXPECT_EQ(qrErrorCode(s.get()), 16);
  EXPECT_STREQ(qrErrorMessage(s.get()), "Input data is empty");
  EXPECT_FALSE(qrHasData(s.get()));
  ASSERT_EQ(qrAddData(s.get(), U8("abc"), 3), 1);
  EXPECT_TRUE(qrHasData(s.get()));
  EXPECT_STREQ(qrErrorMessage(s.get()), "Input data is empty");  // success does not reset it
  ASSERT_EQ(qrFinishSymbol(s.get()), 1);
  EXPECT_TRUE(qrIsFinished(s.get()));
  const std::vector<uint8_t> matrix = Matrix(s.get());
  // Finishing again succeeds and leaves the matrix unchanged, while additions are refused from
  // here on.
  EXPECT_EQ(qrFinishSymbol(s.get()), 1);
  EXPECT_EQ(Matrix(s.get()), matrix);
  EXPECT_EQ(qrAddData(s.get(), U8("x"), 1), 0);
  EXPECT_STREQ(qrErrorMessage(s.get()), "qrAddData: Not allowed in the current state");
  EXPECT_EQ(qrAddData2(s.get(), U8("x"), 1, kQrMode8Bit), 0);
  EXPECT_STREQ(qrErrorMessage(s.get()), "qrAddData2: Not allowed in the current state");
  // Mode 4 is out of range. The temporary symbol lives until the end of the full expression, so
  // the pointer stays valid during the call.
  EXPECT_EQ(qrAddData2(NewSymbol(2, -1, 0, -1).get(), U8("x"), 1, 4), 0);

  // Finishing without data gives a symbol of terminator and pad codewords.
  QRSymbolPtr empty = Finished("", kQrVersionAuto, kQrLevelL);
  EXPECT_EQ(qrVersion(empty.get()), 1);
  const std::vector<uint8_t> data = DataCodewords(empty.get());
  // The four terminator bits and four fill bits make one zero byte. The pad codewords start at
  // index 1, so the odd indexes hold 0xEC.
  EXPECT_EQ(data[0], 0x00);
  for (size_t i = 1; i < data.size(); ++i) EXPECT_EQ(data[i], i % 2 ? 0xEC : 0x11) << i;
}

// The first bad argument in the order version, mode, level, mask decides the code: with all four
// wrong it is 2, and with a good version it is 3. The accepted ranges are -1 or 1 to 40, -1 to 3,
// 0 to 3, and -1 to 7.
TEST(QrEncoder, CreateChecksItsArgumentsInOrder) {
  struct Case {
    int version, mode, level, mask, code;
  } cases[] = {
      {0, -1, 0, -1, 2}, {41, -1, 0, -1, 2}, {-2, -1, 0, -1, 2}, {1, 4, 0, -1, 3}, {1, -2, 0, -1, 3},
      {1, -1, 4, -1, 4}, {1, -1, -1, -1, 4}, {1, -1, 0, 8, 5},   {1, -1, 0, -2, 5}, {0, 4, 4, 8, 2},
      {1, 4, 4, 8, 3},   {1, 1, 4, 8, 4},
  };
  for (const Case& c : cases) {
    int error = 0;
    EXPECT_EQ(qrCreate(c.version, c.mode, c.level, c.mask, &error), nullptr);
    EXPECT_EQ(error, c.code) << c.version << " " << c.mode << " " << c.level << " " << c.mask;
  }
  // The marker value shows that a successful creation does not write to the error variable.
  int untouched = 77;
  QRSymbolPtr s(qrCreate(-1, -1, 3, 7, &untouched));
  ASSERT_TRUE(s);
  EXPECT_EQ(untouched, 77);
  EXPECT_EQ(qrErrorCode(s.get()), 0);
  EXPECT_STREQ(qrErrorMessage(s.get()), "");
}

TEST(QrEncoder, ErrorTexts) {
  EXPECT_STREQ(qrErrorText(999), "Unknown error");
  EXPECT_STREQ(qrErrorText(-1), "Unknown error");
  EXPECT_STREQ(qrErrorText(13), "Unknown error");
  EXPECT_STREQ(qrErrorText(0), "");
  // An empty text is not proof of success: code 104 has one too, unlike codes such as 13 that are
  // unknown.
  EXPECT_STREQ(qrErrorText(104), "");
  EXPECT_STREQ(qrErrorText(17), "Input data too large");
  EXPECT_STREQ(qrErrorText(120), "Memory exhausted");
  EXPECT_STREQ(qrLibraryVersion(), "0.3.1");
}

TEST(QrEncoder, BitCountConversions) {
  QRSymbolPtr s = NewSymbol(1, kQrModeNumeric, kQrLevelL, -1);
  EXPECT_EQ(qrBitsForChars(s.get(), 41), 151);
  // 41 digits take 14 + 130 + 7 = 151 bits and a 42nd would need 154, so the spare bit is unused.
  // The 14 header bits alone hold no characters.
  EXPECT_EQ(qrCharsForBits(s.get(), 152), 41);
  EXPECT_EQ(qrCharsForBits(s.get(), 14), 0);
  EXPECT_EQ(qrBitsForChars(s.get(), 5, kQrModeAlphanumeric), 4 + 9 + 22 + 6);
  // After the 12 header bits 51 remain: three characters of 13 bits, and 12 bits that are one
  // short of a fourth. Three characters are 6 bytes.
  EXPECT_EQ(qrCharsForBits(s.get(), 4 + 8 + 13 * 3 + 12, kQrModeKanji), 6);  // bytes, whole pairs
  // An unknown mode gives -1 and also sets the symbol's error code, the same 3 that creation
  // reports for a bad mode.
  EXPECT_EQ(qrBitsForChars(s.get(), 5, 4), -1);
  EXPECT_EQ(qrErrorCode(s.get()), 3);
  EXPECT_EQ(qrRemainingBits(s.get()), 152);
  ASSERT_EQ(qrAddData(s.get(), U8("1"), 1), 1);
  EXPECT_EQ(qrRemainingBits(s.get()), 152 - 18);
  // While the version is automatic, version 40's indicators and capacity.
  QRSymbolPtr a = NewSymbol(kQrVersionAuto, kQrMode8Bit, kQrLevelL, -1);
  EXPECT_EQ(qrBitsForChars(a.get(), 1), 4 + 16 + 8);
  EXPECT_EQ(qrRemainingBits(a.get()), 2956 * 8);
}

// Encodable here means a digit, an alphanumeric character or a valid kanji pair. Lowercase letters
// do not count, though byte mode takes them, and the result is -1 when nothing qualifies.
TEST(QrEncoder, FirstEncodableOffset) {
  struct Case {
    std::string data;
    int offset;
  } cases[] = {{"abc1", 3}, {"abc", -1}, {"", -1}, {"a\x93\x5f", 1}, {"a\x81\x7f", -1}, {"a\x81\x7fZ", 3}};
  for (const Case& c : cases) EXPECT_EQ(qrFirstEncodableOffset(U8(c.data), Len(c.data)), c.offset) << c.data;
}

TEST(QrEncoder, CloneIsIndependent) {
  QRSymbolPtr s = NewSymbol(kQrVersionAuto, kQrModeAuto, kQrLevelQ, -1);
  ASSERT_EQ(qrAddData(s.get(), U8("CLONE 123"), 9), 1);
  int error = 0;
  // One clone is taken before the finish and one after, so both the pending data and the finished
  // matrix have to be copied.
  QRSymbolPtr unfinished(qrCloneSymbol(s.get(), &error));
  ASSERT_TRUE(unfinished);
  ASSERT_EQ(qrFinishSymbol(s.get()), 1);
  QRSymbolPtr finished(qrCloneSymbol(s.get(), &error));
  ASSERT_TRUE(finished);
  const std::vector<uint8_t> matrix = Matrix(s.get());
  // The original is destroyed before either clone is read, so a clone sharing its buffers would
  // now point to freed memory.
  s.reset();
  EXPECT_EQ(Matrix(finished.get()), matrix);
  ASSERT_EQ(qrFinishSymbol(unfinished.get()), 1);
  EXPECT_EQ(Matrix(unfinished.get()), matrix);
}

TEST(QrEncoder, LongMessagesAreCut) {
  QRSymbolPtr s = Finished("x");
  // The folder does not exist, so saving fails, and the 3017-character path makes the message
  // longer than its buffer.
  const std::string path = "/nonexistent-dir/" + std::string(3000, 'p');
  EXPECT_EQ(qrSaveSymbol(s.get(), path.c_str(), 0, 1, 1), -1);
  EXPECT_EQ(qrErrorCode(s.get()), 110);
  // 1023 characters and the closing NUL fill 1024 bytes, so the cut message is still terminated.
  EXPECT_EQ(std::strlen(qrErrorMessage(s.get())), 1023u);
}

}  // namespace
}  // namespace oryx::test
