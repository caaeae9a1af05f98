#include "oryxlib/data/ado/ole_date.h"

#include <cmath>

namespace oryx {
namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int32_t* y, int32_t* m, int32_t* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int32_t>(yoe + era * 400 + (*m <= 2));
}

constexpr int64_t kOleEpochFromUnix = -25569;  // 1899-12-30 in days from 1970-01-01

bool IsLeap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int32_t DaysInMonth(int32_t y, int32_t m) {
  static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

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

double OleDateFromParts(const DateParts& p) {
  const int64_t days = DaysFromCivil(p.year, p.month, p.day) - kOleEpochFromUnix;
  const double seconds = p.hour * 3600.0 + p.minute * 60.0 + p.second + p.nanos / 1e9;
  return static_cast<double>(days) + seconds / 86400.0;
}

bool OleDateToParts(double date, DateParts* parts) {
  if (!std::isfinite(date) || std::fabs(date) > 4e6) return false;
  const int64_t secs = static_cast<int64_t>(std::floor(date * 86400.0 + 0.5));  // since 1899-12-30
  const int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  const int64_t rest = secs - days * 86400;
  DateParts p;
  CivilFromDays(days + kOleEpochFromUnix, &p.year, &p.month, &p.day);
  if (p.year < 1 || p.year > 9999) return false;
  p.hour = static_cast<int32_t>(rest / 3600);
  p.minute = static_cast<int32_t>(rest / 60 % 60);
  p.second = static_cast<int32_t>(rest % 60);
  *parts = p;
  return true;
}

bool ParseDateText(const std::string& t, DateParts* parts) {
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
  if (p.year < 1 || p.month < 1 || p.month > 12 || p.day < 1 || p.day > DaysInMonth(p.year, p.month) ||
      p.hour > 23 || p.minute > 59 || p.second > 59)
    return false;
  *parts = p;
  return true;
}

}  // namespace oryx
