/*
 * Converts through a linear count of days, or of whole seconds on the way back, from the epoch
 * constant, leaning on the civil-date helpers for the calendar. Both functions with an output fill
 * a local DateParts and copy it out only after the last check, so a false return leaves the
 * caller's value alone.
 */
#include "oryxlib/data/ado/ole_date.h"

#include <cmath>

#include "oryxlib/core/util/civil_date.h"

namespace oryx {
namespace {

constexpr int64_t kOleEpochFromUnix = -25569;  // 1899-12-30 in days from 1970-01-01

// Does no bounds check: the caller must ensure at + n is within the text.
bool Digits(const std::string& t, size_t at, size_t n, int32_t* out) {
  int32_t v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  *out = v;
  return true;
}

}  // namespace

// Does not validate the parts. 1900-01-01 06:00 is day -25567 from 1970, so it gives 2 + 21600 /
// 86400 = 2.25.
double OleDateFromParts(const DateParts& p) {
  const int64_t days = DaysFromCivil(p.year, p.month, p.day) - kOleEpochFromUnix;
  const double seconds = p.hour * 3600.0 + p.minute * 60.0 + p.second + p.nanos / 1e9;
  return static_cast<double>(days) + seconds / 86400.0;
}

bool OleDateToParts(double date, DateParts* parts) {
  // Bounds the value before the cast to int64_t, which is undefined for NaN or huge doubles; the
  // exact year limits are tested below.
  if (!std::isfinite(date) || std::fabs(date) > 4e6) return false;
  const int64_t secs = static_cast<int64_t>(std::floor(date * 86400.0 + 0.5));  // since 1899-12-30
  // Integer division truncates toward zero, so negative counts are rounded down by hand to keep
  // rest within 0 to 86399: -1 second gives day -1 and rest 86399.
  const int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  const int64_t rest = secs - days * 86400;
  DateParts p;
  const CivilDate civil = CivilFromDays(days + kOleEpochFromUnix);
  if (civil.year < 1 || civil.year > 9999) return false;
  p.year = static_cast<int32_t>(civil.year);
  p.month = civil.month;
  p.day = civil.day;
  p.hour = static_cast<int32_t>(rest / 3600);
  p.minute = static_cast<int32_t>(rest / 60 % 60);
  p.second = static_cast<int32_t>(rest % 60);
  *parts = p;
  return true;
}

bool ParseDateText(const std::string& t, DateParts* parts) {
  // The fixed lengths keep every index used below in range.
  if (t.size() != 10 && t.size() != 19) return false;
  DateParts p;
  if (!Digits(t, 0, 4, &p.year) || t[4] != '-' || !Digits(t, 5, 2, &p.month) || t[7] != '-' ||
      !Digits(t, 8, 2, &p.day))
    return false;
  if (t.size() == 19) {
    if (t[10] != ' ' || !Digits(t, 11, 2, &p.hour) || t[13] != ':' || !Digits(t, 14, 2, &p.minute) ||
        t[16] != ':' || !Digits(t, 17, 2, &p.second))
      return false;
  } else {
    p.hour = p.minute = p.second = 0;
  }
  // The month is tested before DaysInMonth receives it.
  if (p.year < 1 || p.month < 1 || p.month > 12 || p.day < 1 || p.day > DaysInMonth(p.year, p.month) ||
      p.hour > 23 || p.minute > 59 || p.second > 59)
    return false;
  *parts = p;
  return true;
}

}  // namespace oryx
