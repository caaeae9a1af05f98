/*
 * Fixes the results of the text helpers: number conversion, trimming, splitting, replacing,
 * comparing and searching in GBK text. Number conversion has to give the same answer under any
 * process locale, so one test switches the locale and restores it. The other tests are tables of
 * inputs and results that concentrate on empty input, limits and bytes above 0x7F.
 */
#include "oryxlib/core/util/text_util.h"

#include <clocale>
#include <limits>

#include <gtest/gtest.h>

namespace oryx {
namespace {

using List = std::vector<std::string>;

TEST(NumberTextTest, FullWidthAndCLocale) {
  EXPECT_EQ(IntToString(std::numeric_limits<int32_t>::min()), "-2147483648");
  EXPECT_EQ(FormatInt(42), "42");
  EXPECT_EQ(Int64ToString(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  // The longest 64-bit result: a sign and 19 digits.
  EXPECT_EQ(Int64ToString(std::numeric_limits<int64_t>::min()).size(), 20u);
  EXPECT_EQ(DoubleToString(0.5), "0.500000");
  EXPECT_EQ(DoubleToString(-2.25), "-2.250000");
  std::string big = DoubleToString(1e300);
  // 1e300 is written without an exponent: 301 digits before the point, the point itself and 6
  // decimals, 308 characters in total.
  EXPECT_EQ(big.size(), 301u + 1 + 6);
  EXPECT_EQ(big.substr(0, 4), "1000");
  EXPECT_EQ(big.substr(301), ".000000");
}

// Each text goes through three parsers that stop at the first character they cannot use. "1.5e3"
// is therefore 1 as an integer but 1500 as a double, and a value out of range becomes the nearest
// limit instead of wrapping.
TEST(NumberTextTest, ParsingIsDecimalCLocaleAndClamped) {
  struct Case {
    const char* text;
    int32_t i32;
    int64_t i64;
    double d;
  } cases[] = {
      {"42", 42, 42, 42.0},
      {"  -17xyz", -17, -17, -17.0},
      {"+8", 8, 8, 8.0},
      {"0x1A", 0, 0, 0.0},        // no hexadecimal
      {"010", 10, 10, 10.0},      // no octal
      {"", 0, 0, 0.0},
      {"abc", 0, 0, 0.0},
      {"inf", 0, 0, 0.0},
      {"nan", 0, 0, 0.0},
      {"1.5e3", 1, 1, 1500.0},
      {"3,5", 3, 3, 3.0},         // the C locale's point only
      {"99999999999", std::numeric_limits<int32_t>::max(), 99999999999, 99999999999.0},
      {"-99999999999", std::numeric_limits<int32_t>::min(), -99999999999, -99999999999.0},
      {"99999999999999999999999", std::numeric_limits<int32_t>::max(),
       std::numeric_limits<int64_t>::max(), 1e23},
      {"-9223372036854775808", std::numeric_limits<int32_t>::min(),
       std::numeric_limits<int64_t>::min(), -9223372036854775808.0},
      {"1e999", 1, 1, std::numeric_limits<double>::max()},
      {"1e-999", 1, 1, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextToInt32(c.text), c.i32) << c.text;
    EXPECT_EQ(TextToInt64(c.text), c.i64) << c.text;
    EXPECT_DOUBLE_EQ(TextToDouble(c.text), c.d) << c.text;
  }
  int64_t v = 0;
  // Unlike the parsers above, this one reports failure: blanks around the number are accepted, but
  // trailing text, an empty text or a value one past the maximum returns false.
  EXPECT_TRUE(ParseInt64Exact(" 123 ", &v));
  EXPECT_EQ(v, 123);
  EXPECT_FALSE(ParseInt64Exact("12a", &v));
  EXPECT_FALSE(ParseInt64Exact("9223372036854775808", &v));
  EXPECT_TRUE(ParseInt64Exact("-9223372036854775808", &v));
  EXPECT_FALSE(ParseInt64Exact("", &v));
}

TEST(NumberTextTest, ProcessLocaleDoesNotMatter) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // The text is copied because a later setlocale call may overwrite the storage the pointer refers
  // to.
  std::string saved = old ? old : "C";
  // A failed setlocale leaves the locale as it was, so skipping here needs no restore.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
      std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr)
    GTEST_SKIP() << "no locale with a decimal comma installed";
  EXPECT_EQ(DoubleToString(0.5), "0.500000");
  EXPECT_DOUBLE_EQ(TextToDouble("2.5"), 2.5);
  // The locale belongs to the whole process, and later tests would otherwise run with a decimal
  // comma.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(TrimTest, Table) {
  EXPECT_EQ(TrimBlanks(" \tx \t "), "x");
  // A text of blanks alone comes back unchanged here, whereas TrimBlanks2 empties it.
  EXPECT_EQ(TrimBlanks("   "), "   ");
  EXPECT_EQ(TrimBlanks(""), "");
  EXPECT_EQ(TrimBlanks("a b"), "a b");
  // The flags choose the left and the right end. With one flag set only spaces are removed, so a
  // tab stops the trimming; the call without flags below also removes a trailing tab.
  EXPECT_EQ(TrimBlanks2(" \tx", true, false), "\tx");
  EXPECT_EQ(TrimBlanks2("\t x", true, false), " x");
  EXPECT_EQ(TrimBlanks2("  x  ", true, false), "x  ");
  EXPECT_EQ(TrimBlanks2("  x  ", false, true), "  x");
  EXPECT_EQ(TrimBlanks2("x\t ", false, true), "x\t");
  EXPECT_EQ(TrimBlanks2("  x  ", true, true), "x");
  EXPECT_EQ(TrimBlanks2("   ", true, true), "");
  EXPECT_EQ(TrimBlanks2("  x\t"), "x");
}

TEST(SplitTest, Table) {
  // A delimiter at the end yields a final empty piece, and an empty text yields one empty piece,
  // not an empty list.
  EXPECT_EQ(Split("a,b,", ","), (List{"a", "b", ""}));
  EXPECT_EQ(Split("", ","), (List{""}));
  EXPECT_EQ(Split("abc", ","), (List{"abc"}));
  EXPECT_EQ(Split("a::b", "::"), (List{"a", "b"}));
  EXPECT_EQ(Split("abc", ""), (List{"abc"}));  // empty delimiter ends
  List appended = {"keep"};
  // This overload adds to the list and keeps what is already there.
  Split("x;y", ";", appended);
  EXPECT_EQ(appended, (List{"keep", "x", "y"}));
  EXPECT_EQ(SplitLines("a\r\nb\r\n"), (List{"a", "b", ""}));
  // Only the one \r directly before \n belongs to the line end.
  EXPECT_EQ(SplitLines("a\r\r\nb"), (List{"a\r", "b"}));
}

TEST(ReplaceAllTest, Table) {
  std::string s = "aaa";
  // The search goes on behind the inserted text, so replacing "a" with "aa" ends after 3
  // replacements.
  EXPECT_EQ(ReplaceAll(s, "a", "aa"), 3);
  EXPECT_EQ(s, "aaaaaa");
  s = "///";
  // The match at 0 becomes "/" and the search resumes after it, where a single "/" is left; the
  // result "//" is not searched again.
  EXPECT_EQ(ReplaceAll(s, "//", "/"), 1);
  EXPECT_EQ(s, "//");
  s = "a.b.c";
  // The last argument is the start offset: the dot at 1 lies before it and stays, the one at 3 is
  // removed.
  EXPECT_EQ(ReplaceAll(s, ".", "", 2), 1);
  EXPECT_EQ(s, "a.bc");
  s = "abc";
  // An empty search text or a start outside the text replaces nothing.
  EXPECT_EQ(ReplaceAll(s, "", "x"), 0);
  EXPECT_EQ(ReplaceAll(s, "a", "x", 99), 0);
  EXPECT_EQ(ReplaceAll(s, "a", "x", -1), 0);
  EXPECT_EQ(s, "abc");
}

TEST(CompareNoCaseTest, OnlyAsciiLettersFold) {
  EXPECT_EQ(CompareNoCase("Content-Type", "content-type"), 0);
  EXPECT_LT(CompareNoCase("abc", "ABD"), 0);
  EXPECT_GT(CompareNoCase("b", "A"), 0);
  EXPECT_LT(CompareNoCase("ab", "abc"), 0);
  // C4 and E4 differ by 0x20 just as ASCII letter cases do, and a Latin-1 rule would fold them;
  // here that would equate two different characters.
  EXPECT_NE(CompareNoCase("\xC4\xE3", "\xE4\xE3"), 0);  // GBK bytes as they are
}

// The full-width colon (A3 BA) found character by character: B0 A3 is one
// character, so the A3 BA across its end is no colon.
TEST(GbkCharTest, FoundOnCharacterBoundariesOnly) {
  // In the third row B0 A3 is passed over as one character, so the match is at 2. The first
  // literal is split because "b" would otherwise be read as another digit of the hexadecimal
  // escape.
  const struct {
    std::string text;
    size_t at;
  } cases[] = {
      {"a\xA3\xBA" "b", 1},
      {"\xB0\xA3\xBA", std::string::npos},
      {"\xB0\xA3\xA3\xBA", 2},
      {"\xA3", std::string::npos},
      {"", std::string::npos},
      {"key:\xA3\xBA", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(FindGbkChar(c.text, "\xA3\xBA"), c.at) << c.text;
}

}  // namespace
}  // namespace oryx
