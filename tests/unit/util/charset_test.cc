/*
 * Pins how text moves between charsets: conversion between two named charsets, detection of the
 * charset of raw bytes, and the two joined for whole texts and files. Detection has two layers,
 * the answer of uchardet and a correction on top of it that relies on strict UTF-8 and GBK checks.
 * A charset name the library does not know leaves the bytes as they are, while a single bad
 * character becomes a question mark. Expected texts are mostly spelt as byte escapes, so they do
 * not depend on the encoding of the source.
 */
#include "oryxlib/core/util/charset.h"

#include <gtest/gtest.h>

#include "oryxlib/core/util/file_util.h"
#include "tests/unit/util/temp_dir.h"

namespace oryx {
namespace {

// GBK and UTF-8 forms of the same words.
const std::string kGbkZhongWen = "\xD6\xD0\xCE\xC4";                   // 中文
const std::string kUtf8ZhongWen = "\xE4\xB8\xAD\xE6\x96\x87";          // 中文
const std::string kUtf8Emoji = "\xF0\x9F\x98\x80";                     // 😀
// GBK's two-byte pairs have no place for this character, so the cases with "GBK" as source or
// target expect this four-byte GB18030 form.
const std::string kGb18030Emoji = "\x94\x39\xFC\x36";

struct ConvertCase {
  const char* name;
  std::string text, from, to, want;
};

// An empty or unknown charset name returns the input unchanged. Mending works on the smallest bad
// piece: the four GBK bytes D6 D0 CE C4 read as UTF-8 give four question marks, while the cut
// sequence E4 B8 at the end gives only one.
TEST(ConvertEncodingTest, Table) {
  const ConvertCase cases[] = {
      {"ascii is never converted", "abc", "UTF-8", "GBK", "abc"},
      {"gbk to utf8, case and alias", kGbkZhongWen, "gbk", "utf8", kUtf8ZhongWen},
      {"utf8 to gbk", kUtf8ZhongWen, "UTF-8", "GBK", kGbkZhongWen},
      {"empty text", "", "GBK", "UTF-8", ""},
      {"empty from-name", kGbkZhongWen, "", "UTF-8", kGbkZhongWen},
      {"empty to-name", kGbkZhongWen, "GBK", "", kGbkZhongWen},
      {"glibc alias not in the table", kGbkZhongWen, "GBK", "UTF8//IGNORE", kGbkZhongWen},
      {"glibc name not in the table", kGbkZhongWen, "CSGB2312", "UTF-8", kGbkZhongWen},
      {"table name glibc lacks", "\xA9", "ATARIST", "UTF-8", "\xA9"},
      {"table name spelt otherwise by glibc", "caf\x8E", "MacRoman", "UTF-8", "caf\xC3\xA9"},
      {"CP936 is GBK", kGbkZhongWen, "CP936", "UTF-8", kUtf8ZhongWen},
      {"text read up to its zero byte", std::string("\xD6\xD0\0x", 4), "GBK", "UTF-8",
       "\xE4\xB8\xAD"},
      // Mends: only the unconvertible character is replaced.
      {"invalid utf8 byte in the middle", "\xE4\xB8\xAD\xFF\xE6\x96\x87", "UTF-8", "GBK",
       "\xD6\xD0?\xCE\xC4"},
      {"gbk text read as utf8", kGbkZhongWen + "x", "UTF-8", "GBK", "????x"},
      {"character with no place in the target", "a" + kUtf8ZhongWen + "\xC3\xA9", "UTF-8",
       "ISO-8859-1", "a??\xE9"},
      {"incomplete sequence at the end", kUtf8ZhongWen + "\xE4\xB8", "UTF-8", "GBK",
       kGbkZhongWen + "?"},
      {"emoji survives into gbk", "a" + kUtf8ZhongWen + kUtf8Emoji + "b", "UTF-8", "GBK",
       "a" + kGbkZhongWen + kGb18030Emoji + "b"},
      {"and comes back", kGbkZhongWen + kGb18030Emoji, "GBK", "UTF-8",
       kUtf8ZhongWen + kUtf8Emoji},
  };
  for (const ConvertCase& c : cases) {
    EXPECT_EQ(ConvertEncoding(c.text, c.from, c.to), c.want) << c.name;
  }
}

TEST(ConvertEncodingTest, OutputGrowsBeyondTwiceTheInput) {
  // Latin-1 letters take two bytes, CJK three: a text of 1000 é in a
  // charset where é is one byte needs 2x; a wide target needs 4x.
  std::string latin(1000, '\xE9');
  // Each E9 byte becomes C3 A9, so 1000 bytes grow to 2000.
  std::string utf8 = ConvertEncoding(latin, "ISO-8859-1", "UTF-8");
  ASSERT_EQ(utf8.size(), 2000u);
  EXPECT_EQ(utf8.substr(0, 2), "\xC3\xA9");
  std::string wide = ConvertEncoding(latin, "ISO-8859-1", "UTF-32LE");
  // Exactly four bytes a letter, so the output carries no byte order mark. An output buffer fixed
  // at twice the input would be too small here.
  EXPECT_EQ(wide.size(), 4000u);
}

TEST(ConvertCharsetTest, EmptyGivesEmptyAndFailureGivesInput) {
  EXPECT_EQ(ConvertCharset("", "GBK", "UTF-8"), "");
  // An unknown name gives back the input, not an empty text, so a caller does not lose the
  // content.
  EXPECT_EQ(ConvertCharset(kGbkZhongWen, "NOPE", "UTF-8"), kGbkZhongWen);
  EXPECT_EQ(ConvertCharset(kGbkZhongWen, "GBK", "UTF-8"), kUtf8ZhongWen);
}

TEST(DetectCharsetTest, NamesWhatUchardetSees) {
  EXPECT_EQ(DetectCharset("hello", 5), "ASCII");
  // No bytes give an empty name, not "ASCII".
  EXPECT_EQ(DetectCharset("", 0), "");
  std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87\xE7\x9A\x84\xE9\x85\x8D\xE7\xBD\xAE";
  EXPECT_EQ(DetectCharset(utf8.data(), utf8.size()), "UTF-8");
}

// The mark goes first, even when the target is empty; then the charset is detected and the rest
// converted. A mark counts only with all three bytes, so a lone EF BB is treated as text.
TEST(ConvertToCharsetTest, Table) {
  const std::string bom = "\xEF\xBB\xBF";
  // Long enough for the detector to decide.
  std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87\xE7\x9A\x84\xE9\x85\x8D\xE7\xBD\xAE"
                     "\xE6\x96\x87\xE4\xBB\xB6";
  std::string gbk = "\xD6\xD0\xCE\xC4\xB5\xC4\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE";
  // Seven more characters, enough for the detector to answer GB18030 according to the case names
  // below. For the target GBK the bytes must still come out unchanged.
  std::string gbk_long = gbk + "\xA3\xAC\xD5\xE2\xCA\xC7\xD2\xBB\xB8\xF6\xB2\xE2\xCA\xD4";
  struct Case {
    const char* name;
    std::string bytes, target, want;
  } cases[] = {
      {"bom and utf8 to gbk", bom + utf8, "GBK", gbk},
      {"bom removed with an empty target", bom + utf8, "", utf8},
      {"two bytes EF BB stay", "\xEF\xBB", "", "\xEF\xBB"},
      // EF BB is no mark and no UTF-8, but one GBK character (U+9518).
      {"two bytes EF BB are GBK, kept for GBK", "\xEF\xBB", "GBK", "\xEF\xBB"},
      {"two bytes EF BB are GBK, converted to UTF-8", "\xEF\xBB", "UTF-8", "\xE9\x94\x98"},
      {"detected equals target", utf8, "UTF-8", utf8},
      {"lower-case target converts utf8 to utf8", utf8, "utf-8", utf8},
      {"GB18030 detected, converted to GBK", gbk_long, "GBK", gbk_long},
      {"GB18030 detected, converted to UTF-8", gbk_long, "UTF-8",
       ConvertEncoding(gbk_long, "GBK", "UTF-8")},
      {"plain ascii", "abc", "GBK", "abc"},
      // Short GBK texts the detector takes for single-byte charsets.
      {"short GBK (KOI8-R to the detector) kept", kGbkZhongWen, "GBK", kGbkZhongWen},
      {"short GBK (KOI8-R to the detector) to UTF-8", kGbkZhongWen, "UTF-8", kUtf8ZhongWen},
      {"short UTF-8 is UTF-8", kUtf8ZhongWen, "GBK", kGbkZhongWen},
      {"UTF-8 with a two-byte letter", "caf\xC3\xA9", "ISO-8859-1", "caf\xE9"},
      // Not GBK (a lone lead byte at the end): the detector's name holds.
      {"Latin-1 that is no GBK", "caf\xE9", "UTF-8", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertToCharset(c.bytes, c.target), c.want) << c.name;
  }
  // With an empty target this function leaves even the mark in place, where ConvertToCharset
  // removes it. With a target named, both give the same result.
  EXPECT_EQ(ConvertIfCharset(bom + utf8, ""), bom + utf8);
  EXPECT_EQ(ConvertIfCharset(bom + utf8, "GBK"), gbk);
}

TEST(ConvertToCharsetTest, NamesOutsideTheTableLeaveBytesUnchanged) {
  // uchardet calls these bytes IBM866, a name the table lacks; they end in
  // a lone lead byte, so they are no GBK either.
  std::string bytes = "\xA0\xA1\xA2\xE0\xE1\xE2\xEF";
  // The test rests on this answer: were the detector to give a name the table knows, the check for
  // unchanged bytes below would prove nothing.
  ASSERT_EQ(DetectCharset(bytes.data(), bytes.size()), "IBM866");
  EXPECT_EQ(DetectTextCharset(bytes.data(), bytes.size()), "IBM866");
  EXPECT_EQ(ConvertToCharset(bytes, "UTF-8"), bytes);
}

// Valid UTF-8 wins, then valid GBK, and only then does the detector's name hold; plain ASCII and
// empty input keep the detector's answer. In C4 A3 B0 E5 the pair C4 A3 is good UTF-8, but B0
// cannot start a character, so the bytes are GBK although the detector says UTF-8.
TEST(DetectTextCharsetTest, Table) {
  struct Case {
    const char* name;
    std::string bytes, detector, want;
  } cases[] = {
      // The detector's answer for the GBK texts is what uchardet 0.0.7 says.
      {"EF BB: one GBK character", "\xEF\xBB", "WINDOWS-1252", "GBK"},
      {"two GBK characters", kGbkZhongWen, "KOI8-R", "GBK"},
      {"GBK the detector cannot name", "\xD1\xE9\xD6\xA4\xC6\xF7", "", "GBK"},  // 验证器
      {"GBK the detector calls UTF-8", "\xC4\xA3\xB0\xE5\xC3\xFB\xB3\xC6", "UTF-8", "GBK"},  // 模板名称
      {"UTF-8 mark", "\xEF\xBB\xBF" "abc", "UTF-8", "UTF-8"},
      {"valid UTF-8", kUtf8ZhongWen, "UTF-8", "UTF-8"},
      {"plain ASCII keeps the detector's name", "abc", "ASCII", "ASCII"},
      {"Latin-1 ending in a lone lead byte", "caf\xE9", "ISO-8859-2", "ISO-8859-2"},
      {"a byte 0x80 is no GBK", "\x80\x81", "", ""},
      {"trail byte 0x7F is no GBK", "\xB0\x7F", "WINDOWS-1252", "WINDOWS-1252"},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    // The raw answer is checked too, so a uchardet that answers differently shows up here and is
    // not mistaken for a fault in the correction.
    EXPECT_EQ(DetectCharset(c.bytes.data(), c.bytes.size()), c.detector) << c.name;
    EXPECT_EQ(DetectTextCharset(c.bytes.data(), c.bytes.size()), c.want) << c.name;
  }
}

// The two checks overlap: the six UTF-8 bytes E4 B8 AD E6 96 87 also split into the GBK pairs
// E4B8, ADE6 and 9687. Passing the GBK check alone therefore does not rule out UTF-8, and
// detection has to ask for UTF-8 first. Empty input passes both.
TEST(ValidityTest, Utf8AndGbk) {
  struct Case {
    std::string bytes;
    bool utf8, gbk;
  } cases[] = {
      {"", true, true},
      {"abc", true, true},
      {kUtf8ZhongWen, true, true},  // three GBK pairs too
      {kGbkZhongWen, false, true},
      {kUtf8Emoji, true, true},
      {"\xC0\xAF", false, true},           // overlong "/"
      {"\xE0\x80\xAF", false, false},     // overlong, three bytes
      {"\xED\xA0\x80", false, false},     // a surrogate
      {"\xF4\x90\x80\x80", false, false},  // above U+10FFFF
      {"\xE4\xB8", false, true},           // cut short
      {"\x81\x5C", false, true},           // GBK trail byte 0x5C
      {"\xB0", false, false},               // lead byte at the end
      {"\xFF\xA1", false, false},
  };
  for (const Case& c : cases) {
    // Printed through PrintToString because most of these bytes are not readable text.
    EXPECT_EQ(IsValidUtf8(c.bytes.data(), c.bytes.size()), c.utf8) << testing::PrintToString(c.bytes);
    EXPECT_EQ(IsValidGbk(c.bytes.data(), c.bytes.size()), c.gbk) << testing::PrintToString(c.bytes);
  }
}

TEST(ReadTextFileAsTest, ReadsDetectsAndConverts) {
  test::TempDir dir;
  std::string path = dir / "a.conf";
  ASSERT_TRUE(WriteStringFile(path, "\xEF\xBB\xBFkey=\xE4\xB8\xAD\xE6\x96\x87\xE7\x9A\x84"
                                    "\xE9\x85\x8D\xE7\xBD\xAE"));
  // The mark is gone, key= stays as it is, and the five characters shrink from three bytes each to
  // two.
  EXPECT_EQ(ReadTextFileAs(path, "GBK"), "key=\xD6\xD0\xCE\xC4\xB5\xC4\xC5\xE4\xD6\xC3");
  // A missing file gives an empty text, not an error.
  EXPECT_EQ(ReadTextFileAs(dir / "missing", "GBK"), "");
}

TEST(WideTest, GbkAndUtf16RoundTrip) {
  // Five bytes become three UTF-16 units: one for the letter and one for each GBK pair.
  std::u16string wide = AnsiToWide("a" + kGbkZhongWen);
  EXPECT_EQ(wide, u"a\u4E2D\u6587");
  EXPECT_EQ(WideToAnsi(wide.c_str()), "a" + kGbkZhongWen);
  // The count limits the input bytes, so the b is not read.
  EXPECT_EQ(AnsiToWideN("ab", 1), u"a");
  const char16_t empty[] = {0};
  EXPECT_EQ(WideToAnsi(empty), "");
  // A null pointer is taken as an empty text.
  EXPECT_EQ(WideToAnsi(nullptr), "");
  EXPECT_EQ(AnsiToWide(""), u"");
}

TEST(HasHighBitByteTest, CountsOnlyTheGivenBytes) {
  // The high byte lies just past the given count and must not be counted.
  EXPECT_FALSE(HasHighBitByte("abc\x80", 3));
  EXPECT_TRUE(HasHighBitByte("abc\x80", 4));
  // A null pointer gives false even with a count that is not zero.
  EXPECT_FALSE(HasHighBitByte(nullptr, 4));
}

}  // namespace
}  // namespace oryx
