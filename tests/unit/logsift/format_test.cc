// Texts of sizes, percentages, durations, and the pure tests of the
// statistics tables.
#include <gtest/gtest.h>

#include "tools/common/ui/text_cells.h"
#include "tools/logsift/format.h"
#include "tools/logsift/statistics.h"

namespace oryx::logsift {
namespace {

// The formatters return GBK, and the expected texts here are UTF-8. Results that are plain ASCII
// are compared without it.
std::string U(const std::string& gbk) { return ui::GbkToUtf8(gbk); }

TEST(FormatByteSize, ThreeDigitsTruncatedBase1024) {
  // Digits are cut, not rounded: 1331 / 1024 = 1.2998 gives 1.29. The unit changes at 1000, not at
  // 1024, to keep to three digits: 1024000 bytes are 1000 KB and so become 0.97 MB. TB is the last
  // unit, so INT64_MAX keeps all its digits there.
  struct Case {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 字节"},          {532, "532 字节"},       {1023, "1023 字节"},        {1024, "1.00 KB"},
      {1331, "1.29 KB"},      {1332, "1.30 KB"},       {23450, "22.9 KB"},         {102399, "99.9 KB"},
      {1023999, "999 KB"},    {1024000, "0.97 MB"},    {1048576, "1.00 MB"},       {5368709120LL, "5.00 GB"},
      {1099511627776LL, "1.00 TB"}, {INT64_MAX, "8388607 TB"}, {-2048, "-2.00 KB"},
  };
  for (const Case& c : cases) EXPECT_EQ(U(FormatByteSize(c.bytes)), c.text) << c.bytes;
}

TEST(FormatPercent, TwoDigitsBehindThePointCut) {
  // Decimals are cut after the second, so 99.9999 stays below 100%. A value equal to 100 at 13
  // significant digits, the precision the PlainDecimal check below shows, does become 100%. A tiny
  // value gives 0.00%, while an exact zero gives 0%.
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {33.333333333333336, "33.33%"}, {50, "50%"},  {12.5, "12.5%"},   {0.00002468, "0.00%"},
      {0, "0%"},                      {100, "100%"}, {99.9999, "99.99%"}, {99.999999999999, "100%"}, {2.0 / 3 * 100, "66.66%"},
      {1e-20, "0.00%"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatPercent(c.x), c.text) << c.x;
  EXPECT_EQ(PercentOf(1, 4), 25);
  EXPECT_EQ(FormatPercent(PercentOf(5, 0)), "0%");  // no divisor
  EXPECT_EQ(PlainDecimal(1.234), "1.234");
  // Thirteen significant digits are kept and the rest filled with zeros, without an exponent.
  EXPECT_EQ(PlainDecimal(1234567890123456.0), "1234567890123000");
  EXPECT_EQ(PlainDecimal(-0.5), "-0.5");
}

TEST(FormatElapsed, SecondsWithoutTrailingZeros) {
  // The argument is in milliseconds.
  EXPECT_EQ(U(FormatElapsed(1234)), "执行总耗时:1.234秒");
  EXPECT_EQ(U(FormatElapsed(0)), "执行总耗时:0秒");
  EXPECT_EQ(U(FormatElapsed(2000)), "执行总耗时:2秒");
  EXPECT_EQ(U(FormatElapsed(10)), "执行总耗时:0.01秒");
}

TEST(FormatDuration, HoursMinutesSecondsWithoutDays) {
  // Zero has a short form of its own instead of 00:00:00.
  EXPECT_EQ(FormatDuration(0), "0");
  EXPECT_EQ(FormatDuration(330), "00:05:30");
  // Whole days are dropped: 26 hours leave 2.
  EXPECT_EQ(FormatDuration(26 * 3600), "02:00:00");
  EXPECT_EQ(FormatDuration(86399), "23:59:59");
  EXPECT_EQ(SecondsBetween(100, 430), 330);
  EXPECT_EQ(SecondsBetween(430, 100), 0);  // an earlier visit after a later one
  // A span too long for 32 bits is held at the largest value instead of wrapping.
  EXPECT_EQ(SecondsBetween(0, INT64_MAX), INT32_MAX);
}

TEST(HealthGrade, RatesToGrades) {
  // The grade follows errors / visits, and the rows sit close to the steps: 4% and 5% differ, 10%
  // and 19% agree, 20% is the next grade. No visits is a grade of its own, so there is no division
  // by zero.
  struct Case {
    int32_t visits, errors;
    const char* grade;
  } cases[] = {
      {0, 0, "无人问津"}, {10, 0, "正常"},   {100, 4, "注意"},     {100, 5, "警告"},     {10, 1, "生病"},
      {100, 19, "生病"},  {5, 1, "快死了"},  {10, 4, "准备火化"}, {10, 6, "火化中.."}, {1, 1, "火化中.."},
  };
  for (const Case& c : cases) EXPECT_EQ(U(HealthGrade(c.visits, c.errors)), c.grade) << c.visits << "/" << c.errors;
}

TEST(ExtractUrlHost, HostsOfReferrers) {
  struct Case {
    const char* url;
    const char* host;
  } cases[] = {
      {"http://www.baidu.com/s?wd=x", "www.baidu.com"},
      {"https://example.com:8443/a/b", "example.com:8443"},
      {"http://example.com", "example.com"},
      {"-", "-"},
      {"example.com/path/x", "example.com"},  // no scheme: up to the slash
      {"/relative", "/relative"},            // a slash before the ninth byte does not count
      {"ftp://h/", "h/"},                    // "://" but no slash from the ninth byte on
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractUrlHost(c.url), c.host) << c.url;
}

TEST(ClassifyReferrerHost, SearchEnginesAndTheLocalHost) {
  EXPECT_EQ(U(ClassifyReferrerHost("www.baidu.com")), "百度");
  EXPECT_EQ(U(ClassifyReferrerHost("m.baidu.com")), "百度");
  EXPECT_EQ(U(ClassifyReferrerHost("www.google.com.hk")), "谷歌");
  EXPECT_EQ(U(ClassifyReferrerHost("www.google.co.jp")), "谷歌");
  EXPECT_EQ(U(ClassifyReferrerHost("127.0.0.1")), "本机IP");
  EXPECT_EQ(U(ClassifyReferrerHost("m.so.com")), "好搜");
  EXPECT_EQ(ClassifyReferrerHost("WWW.BAIDU.COM"), "");  // exact, case-sensitive
  // A host that only begins like a known one gives no name, and an unknown host gives an empty
  // text.
  EXPECT_EQ(ClassifyReferrerHost("www.googlex.com"), "");
  EXPECT_EQ(ClassifyReferrerHost("-"), "");
}

TEST(TextBetween, FirstLeftThenRight) {
  EXPECT_EQ(TextBetween("GET /index.html HTTP/1.1", " ", " "), "/index.html");
  EXPECT_EQ(TextBetween("GET /x", " ", " "), "");  // one space only
  // The right mark is the first one behind the left mark, so the later bracket is not reached.
  EXPECT_EQ(TextBetween("a[b]c]", "[", "]"), "b");
  EXPECT_EQ(TextBetween("abc", "x", "c"), "");
}

TEST(IsStaticResourceRequest, ExtensionsAnd304) {
  // The method must be an upper-case GET, while the extension matches in any case. Status 304
  // counts as static whatever the method. In "/img.png?v=3" the extension ends at the question
  // mark.
  struct Case {
    int32_t status;
    const char* request;
    bool is_static;
  } cases[] = {
      {200, "GET /img.png?v=3 HTTP/1.1", true},
      {200, "GET /a.png?x=1.2 HTTP/1.1", false},  // the last dot is in the query
      {200, "GET /style.CSS HTTP/1.1", true},
      {200, "GET /app.js HTTP/1.0", true},
      {200, "GET /index.html HTTP/1.1", false},
      {200, "POST /a.png HTTP/1.1", false},
      {200, "get /a.png HTTP/1.1", false},
      {304, "POST /x HTTP/1.1", true},
      {200, "GET /noext HTTP/1.1", false},
      {200, "GET /a. HTTP/1.1", false},
      {200, "GET", false},
      {200, "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsStaticResourceRequest(c.status, c.request), c.is_static) << c.request;
}

}  // namespace
}  // namespace oryx::logsift
