/*
 * Runs ParseHttpDate over tables of accepted texts, rejected texts and two-digit years. The
 * current time is passed in as an argument, so the expected values do not depend on the day the
 * tests run. A valid text gives seconds since 1970 and anything else gives an empty optional,
 * which is why 0 can be a real date.
 */
#include "oryxlib/core/util/http_date.h"

#include <gtest/gtest.h>

namespace oryx {
namespace {

constexpr int64_t kNov1994 = 784111777;     // Sun, 06 Nov 1994 08:49:37 GMT
constexpr int64_t kNow = 1798761600;        // 2027-01-01 00:00:00 GMT
constexpr int64_t kLeapDay = 951782400;     // Tue, 29 Feb 2000 00:00:00 GMT

TEST(ParseHttpDateTest, TheThreeFormsAndTheCookieLayout) {
  struct Case {
    const char* text;
    int64_t want;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kNov1994},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kNov1994},
      {"Sun Nov  6 08:49:37 1994", kNov1994},
      {"Sun Nov 06 08:49:37 1994", kNov1994},
      {"Sun,06-Nov-1994 08:49:37 GMT", kNov1994},
      {"Sun, 06-Nov-1994 08:49:37 GMT", kNov1994},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Tue, 29 Feb 2000 00:00:00 GMT", kLeapDay},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
      {"Sun, 06 Nov 1994 08:49:60 GMT", kNov1994 + 22},  // a leap second counts as 59
      {"Sun, 06 Nov 1994 08:49:37 GMT; length=34343", kNov1994},
      {"Sun, 06 Nov 1994 08:49:37 GMT  ", kNov1994},
      {"Mon, 06 Nov 1994 08:49:37 GMT", kNov1994},  // the weekday is not checked
  };
  for (const auto& c : cases) {
    // The reference time matters for the form with a two-digit year: seen from 2027, 94 means
    // 1994, because 2094 would be 67 years ahead.
    auto got = ParseHttpDate(c.text, kNow);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseHttpDateTest, AnythingElseIsNoDate) {
  // Many entries are near misses of an accepted form. A one-digit day passes only when padded with
  // a blank in the layout that ends with the year, second 60 passes but 61 does not, and 29
  // February fails for 1900, which is not a leap year, though it passes for 2000.
  const char* texts[] = {
      "",
      "garbage",
      "Sun",
      "Sun,",
      "Sun, 06 Nov 1994 08:49:37",
      "Sun, 06 Nov 1994 08:49:37 UTC",
      "Sun, 06 Nov 1994 08:49:37 GMTx",
      "Sun, 6 Nov 1994 08:49:37 GMT",
      "Sun, 06 nov 1994 08:49:37 GMT",
      "sun, 06 Nov 1994 08:49:37 GMT",
      "Sun, 06 Nov 94 08:49:37 GMT",
      "Sun, 31 Feb 1994 08:49:37 GMT",
      "Sun, 29 Feb 1900 08:49:37 GMT",
      "Sun, 00 Nov 1994 08:49:37 GMT",
      "Sun, 06 Nov 1994 24:00:00 GMT",
      "Sun, 06 Nov 1994 08:60:00 GMT",
      "Sun, 06 Nov 1994 08:49:61 GMT",
      "Sun, 06 Nov 1994 8:49:37 GMT",
      "Sunday Nov  6 08:49:37 1994",
      "Sun Nov 6 08:49:37 1994",
      "Sun Nov  6 08:49:37 94",
      "Sun, 06 Nov 1994 08:49:37 GMT\x01",
      "1994-11-06T08:49:37Z",
  };
  for (const char* t : texts) EXPECT_FALSE(ParseHttpDate(t, kNow).has_value()) << t;
}

TEST(ParseHttpDateTest, TwoDigitYearsLieAtMostFiftyYearsAhead) {
  // The limit of 50 years is inclusive. From 2027, 77 gives 2077, exactly 50 ahead, while 78 would
  // be 51 ahead and falls back to 1978. From 1970, 21 would mean 2021, also 51 ahead, so it
  // becomes 1921.
  struct Case {
    const char* year;
    int64_t now;
    int want;
  } cases[] = {
      {"76", kNow, 2076},  // 2027 + 50 = 2077: 2076 is within
      {"77", kNow, 2077},
      {"78", kNow, 1978},
      {"00", kNow, 2000},
      {"70", 0, 1970},     // seen from 1970: 2020 is the limit
      {"21", 0, 1921},
  };
  for (const auto& c : cases) {
    // The weekday can stay Friday for all these years because the parser does not compare it with
    // the date.
    const std::string text = std::string("Friday, 01-Jan-") + c.year + " 00:00:00 GMT";
    const std::string fixdate = "Fri, 01 Jan " + std::to_string(c.want) + " 00:00:00 GMT";
    auto got = ParseHttpDate(text, c.now);
    ASSERT_TRUE(got.has_value()) << text;
    // The expected time comes from the same date written with four digits, so the table needs only
    // years and no second counts.
    EXPECT_EQ(*got, *ParseHttpDate(fixdate, c.now)) << text << " seen from " << c.now;
  }
}

}  // namespace
}  // namespace oryx
