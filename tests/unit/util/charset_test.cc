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
const std::string kGb18030Emoji = "\x94\x39\xFC\x36";

struct ConvertCase {
  const char* name;
  std::string text, from, to, want;
};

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
  std::string utf8 = ConvertEncoding(latin, "ISO-8859-1", "UTF-8");
  ASSERT_EQ(utf8.size(), 2000u);
  EXPECT_EQ(utf8.substr(0, 2), "\xC3\xA9");
  std::string wide = ConvertEncoding(latin, "ISO-8859-1", "UTF-32LE");
  EXPECT_EQ(wide.size(), 4000u);
}

TEST(ConvertCharsetTest, EmptyGivesEmptyAndFailureGivesInput) {
  EXPECT_EQ(ConvertCharset("", "GBK", "UTF-8"), "");
  EXPECT_EQ(ConvertCharset(kGbkZhongWen, "NOPE", "UTF-8"), kGbkZhongWen);
  EXPECT_EQ(ConvertCharset(kGbkZhongWen, "GBK", "UTF-8"), kUtf8ZhongWen);
}

TEST(DetectCharsetTest, NamesWhatUchardetSees) {
  EXPECT_EQ(DetectCharset("hello", 5), "ASCII");
  EXPECT_EQ(DetectCharset("", 0), "");
  std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87\xE7\x9A\x84\xE9\x85\x8D\xE7\xBD\xAE";
  EXPECT_EQ(DetectCharset(utf8.data(), utf8.size()), "UTF-8");
}

TEST(ConvertToCharsetTest, Table) {
  const std::string bom = "\xEF\xBB\xBF";
  // Long enough for the detector to decide.
  std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87\xE7\x9A\x84\xE9\x85\x8D\xE7\xBD\xAE"
                     "\xE6\x96\x87\xE4\xBB\xB6";
  std::string gbk = "\xD6\xD0\xCE\xC4\xB5\xC4\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE";
  std::string gbk_long = gbk + "\xA3\xAC\xD5\xE2\xCA\xC7\xD2\xBB\xB8\xF6\xB2\xE2\xCA\xD4";
  struct Case {
    const char* name;
    std::string bytes, target, want;
  } cases[] = {
      {"bom and utf8 to gbk", bom + utf8, "GBK", gbk},
      {"bom removed with an empty target", bom + utf8, "", utf8},
      {"two bytes EF BB stay", "\xEF\xBB", "", "\xEF\xBB"},
      {"two bytes EF BB stay (target)", "\xEF\xBB", "GBK", "\xEF\xBB"},
      {"detected equals target", utf8, "UTF-8", utf8},
      {"lower-case target converts utf8 to utf8", utf8, "utf-8", utf8},
      {"GB18030 detected, converted to GBK", gbk_long, "GBK", gbk_long},
      {"GB18030 detected, converted to UTF-8", gbk_long, "UTF-8",
       ConvertEncoding(gbk_long, "GBK", "UTF-8")},
      {"plain ascii", "abc", "GBK", "abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertToCharset(c.bytes, c.target), c.want) << c.name;
  }
  EXPECT_EQ(ConvertIfCharset(bom + utf8, ""), bom + utf8);
  EXPECT_EQ(ConvertIfCharset(bom + utf8, "GBK"), gbk);
}

TEST(ConvertToCharsetTest, NamesOutsideTheTableLeaveBytesUnchanged) {
  // uchardet calls these bytes WINDOWS-1252, a name the table lacks.
  std::string bytes = "\xEF\xBB";
  ASSERT_EQ(DetectCharset(bytes.data(), bytes.size()), "WINDOWS-1252");
  EXPECT_EQ(ConvertToCharset(bytes, "UTF-8"), bytes);
}

TEST(ReadTextFileAsTest, ReadsDetectsAndConverts) {
  test::TempDir dir;
  std::string path = dir / "a.conf";
  ASSERT_TRUE(WriteStringFile(path, "\xEF\xBB\xBFkey=\xE4\xB8\xAD\xE6\x96\x87\xE7\x9A\x84"
                                    "\xE9\x85\x8D\xE7\xBD\xAE"));
  EXPECT_EQ(ReadTextFileAs(path, "GBK"), "key=\xD6\xD0\xCE\xC4\xB5\xC4\xC5\xE4\xD6\xC3");
  EXPECT_EQ(ReadTextFileAs(dir / "missing", "GBK"), "");
}

TEST(WideTest, GbkAndUtf16RoundTrip) {
  std::u16string wide = AnsiToWide("a" + kGbkZhongWen);
  EXPECT_EQ(wide, u"a\u4E2D\u6587");
  EXPECT_EQ(WideToAnsi(wide.c_str()), "a" + kGbkZhongWen);
  EXPECT_EQ(AnsiToWideN("ab", 1), u"a");
  const char16_t empty[] = {0};
  EXPECT_EQ(WideToAnsi(empty), "");
  EXPECT_EQ(WideToAnsi(nullptr), "");
  EXPECT_EQ(AnsiToWide(""), u"");
}

TEST(HasHighBitByteTest, CountsOnlyTheGivenBytes) {
  EXPECT_FALSE(HasHighBitByte("abc\x80", 3));
  EXPECT_TRUE(HasHighBitByte("abc\x80", 4));
  EXPECT_FALSE(HasHighBitByte(nullptr, 4));
}

}  // namespace
}  // namespace oryx
