// Calendar arithmetic on the proleptic Gregorian calendar: day counts from
// 1970-01-01 to civil dates and back, leap years, month lengths. Header
// only, so the tools use it without linking the engine.
//
// Thread safety: pure functions; any thread.
#ifndef ORYX_CORE_UTIL_CIVIL_DATE_H_
#define ORYX_CORE_UTIL_CIVIL_DATE_H_

#include <cstdint>

namespace oryx {

struct CivilDate {
  int64_t year;
  int32_t month;  // 1-12
  int32_t day;    // 1-31
};

inline bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days of `month` (1-12) in `year`.
inline int32_t DaysInMonth(int64_t year, int32_t month) {
  static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the civil date (negative before it).
inline int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The civil date `days` days after 1970-01-01 (before it when negative).
inline CivilDate CivilFromDays(int64_t days) {
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  CivilDate out;
  out.day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  out.month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  out.year = yoe + era * 400 + (out.month <= 2 ? 1 : 0);
  return out;
}

}  // namespace oryx

#endif  // ORYX_CORE_UTIL_CIVIL_DATE_H_
