/*
 * Checks conversion between local time, UTC, seconds since 1970 and formatted text. The results
 * depend on the TZ variable, which belongs to the whole process, so each test picks a zone through
 * the fixture before it converts anything and the fixture puts the old one back. Expected times
 * are built with At, and ManualClock replaces the system clock where the current time is needed.
 */
#include "oryxlib/core/util/time_util.h"

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace oryx {
namespace {

namespace pt = boost::posix_time;
using boost::gregorian::date;

// Sets TZ for one test and puts the old value back.
class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into old_ because a later setenv may invalidate this pointer.
    const char* old = ::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
  }
  // An unset TZ is not the same as an empty one, hence the separate flag. tzset makes the C
  // library take up the restored value.
  void TearDown() override {
    if (had_) {
      ::setenv("TZ", old_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // POSIX zone texts count westward, so the sign looks reversed: "CST-8" is 8 hours ahead of UTC.
  static void Zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// The value carries no zone; whether it means local time or UTC depends on the function it is
// passed to.
pt::ptime At(int y, int mo, int d, int h, int mi = 0, int s = 0) {
  return pt::ptime(date(y, mo, d), pt::hours(h) + pt::minutes(mi) + pt::seconds(s));
}

TEST_F(ZoneTest, CookieTimesInUtcPlus8) {
  Zone("CST-8");
  // 08:00 local less 8 hours is midnight GMT. Parsing adds the hours back, and it accepts the full
  // day name too.
  EXPECT_EQ(FormatCookieTime(At(2016, 5, 1, 8)), "Sun,01-May-2016 00:00:00 GMT");
  EXPECT_EQ(ParseCookieTime("Sun,01-May-2016 00:00:00 GMT"), At(2016, 5, 1, 8));
  EXPECT_EQ(ParseCookieTime("Sunday,01-May-2016 00:00:00 GMT"), At(2016, 5, 1, 8));
  // Unreadable text gives not_a_date_time rather than an exception.
  EXPECT_TRUE(ParseCookieTime("garbage").is_not_a_date_time());
}

TEST_F(ZoneTest, FirstUseAppliesTheRealOffset) {
  Zone("CST-8");
  // No earlier call is needed: the first conversion already shifts.
  EXPECT_EQ(FormatTime("%H", At(2020, 1, 1, 8), true), "00");
  EXPECT_EQ(LocalOffsetSeconds(0), 8 * 3600);
}

TEST_F(ZoneTest, DaylightSavingPerInstant) {
  Zone("EST5EDT,M3.2.0,M11.1.0");
  // Winter: UTC-5; summer: UTC-4.
  EXPECT_EQ(FormatTime("%Y-%m-%d %H:%M:%S", At(2021, 1, 15, 12), true), "2021-01-15 17:00:00");
  EXPECT_EQ(FormatTime("%Y-%m-%d %H:%M:%S", At(2021, 7, 15, 12), true), "2021-07-15 16:00:00");
  EXPECT_EQ(ParseTime("%Y-%m-%d %H:%M:%S", "2021-07-15 16:00:00", true), At(2021, 7, 15, 12));
  EXPECT_EQ(ParseTime("%Y-%m-%d %H:%M:%S", "2021-01-15 17:00:00", true), At(2021, 1, 15, 12));
  // The last minute before the clocks go forward is 06:59 less 5 hours, 01:59. One minute later
  // the offset is 4 hours, so local time jumps to 03:00.
  EXPECT_EQ(UtcToLocal(At(2021, 3, 14, 6, 59)), At(2021, 3, 14, 1, 59));
  EXPECT_EQ(UtcToLocal(At(2021, 3, 14, 7, 0)), At(2021, 3, 14, 3, 0));
}

TEST_F(ZoneTest, HalfHourZone) {
  Zone("IST-5:30");
  EXPECT_EQ(FormatCookieTime(At(2016, 5, 1, 8)), "Sun,01-May-2016 02:30:00 GMT");
  EXPECT_EQ(ParseCookieTime("Sun,01-May-2016 02:30:00 GMT"), At(2016, 5, 1, 8));
  // 5.5 hours times 3600; an offset kept in whole hours would lose the half.
  EXPECT_EQ(LocalOffsetSeconds(0), 19800);
}

TEST_F(ZoneTest, FormatsAndParsesTheEngineForms) {
  Zone("UTC0");
  pt::ptime t = At(2016, 5, 1, 8, 9, 10);
  EXPECT_EQ(FormatTime("%a, %d %b %Y %H:%M:%S GMT", t, false), "Sun, 01 May 2016 08:09:10 GMT");
  EXPECT_EQ(FormatTime("%Y-%m-%d %H:%M:%S", t, false), "2016-05-01 08:09:10");
  EXPECT_EQ(ParseTime("%Y-%m-%dT%H:%M:%SZ", "2016-05-01T08:09:10Z", false), t);
  EXPECT_EQ(ParseTime("%a, %d %b %Y %H:%M:%S GMT", "Sun, 01 May 2016 08:09:10 GMT", false), t);
  // There is no month 13, so the result is not_a_date_time, as it is for an empty text.
  EXPECT_TRUE(ParseTime("%Y-%m-%d %H:%M:%S", "2016-13-01 00:00:00", false).is_not_a_date_time());
  EXPECT_TRUE(ParseTime("%Y-%m-%d", "", false).is_not_a_date_time());
  // A time without a value is written as this word even when a shift to UTC is asked for.
  EXPECT_EQ(FormatTime("%Y", pt::ptime(pt::not_a_date_time), true), "not-a-date-time");
}

TEST_F(ZoneTest, FormatLocalTimeAndTheClock) {
  Zone("CST-8");
  EXPECT_EQ(FormatLocalTime("%Y-%m-%d %H:%M:%S", 0), "1970-01-01 08:00:00");
  ManualClock clock;
  clock.SetSeconds(1462089600);  // 2016-05-01 08:00:00 UTC
  EXPECT_EQ(UtcNow(clock), At(2016, 5, 1, 8));
  EXPECT_EQ(LocalNow(clock), At(2016, 5, 1, 16));
  // One and a half seconds: UtcNow keeps the fraction, while NowSeconds drops it and moves on by 1
  // only.
  clock.AdvanceMicros(1500000);
  EXPECT_EQ(UtcNow(clock), At(2016, 5, 1, 8) + pt::microseconds(1500000));
  EXPECT_EQ(clock.NowSeconds(), 1462089601);
  // Times before 1970 are negative and must survive the round trip.
  EXPECT_EQ(ToUnixSeconds(FromUnixSeconds(-5)), -5);
  EXPECT_EQ(ToUnixSeconds(At(2016, 5, 1, 8)), 1462089600);
}

// Seconds counts come from modules and peers (cookie and header times): one
// beyond the years Boost can hold must neither overflow nor throw.
TEST_F(ZoneTest, SecondsBeyondTheDateRangeSaturate) {
  Zone("CST-8");
  const int64_t far = 400000000000;  // about the year 14645
  EXPECT_EQ(FromUnixSeconds(far), pt::ptime(pt::max_date_time));
  EXPECT_EQ(FromUnixSeconds(-far), pt::ptime(pt::min_date_time));
  // The extreme values would overflow in any arithmetic done before the range check.
  EXPECT_EQ(FromUnixSeconds(INT64_MAX), pt::ptime(pt::max_date_time));
  EXPECT_EQ(FromUnixSeconds(INT64_MIN), pt::ptime(pt::min_date_time));
  EXPECT_EQ(FormatTime("%Y", FromUnixSeconds(far), false), "9999");
  // The last whole second that can be held must pass through exactly and not be taken for out of
  // range.
  EXPECT_EQ(ToUnixSeconds(FromUnixSeconds(253402300799)), 253402300799);  // 9999-12-31 23:59:59
  // Local to UTC of a time past the last date: written, not thrown.
  EXPECT_EQ(FormatTime("%Y", pt::ptime(pt::max_date_time) + pt::hours(48), true), "");
  // Only the absence of an exception matters here; the text is not checked.
  EXPECT_NO_THROW(FormatLocalTime("%Y", std::numeric_limits<std::time_t>::max()));
  EXPECT_NO_THROW(FormatCookieTime(FromUnixSeconds(far)));
}

}  // namespace
}  // namespace oryx
