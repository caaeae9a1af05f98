/*
 * Converts OLE dates to text and back by way of whole seconds since 1970. Neither direction
 * reports an error: writing gives an empty text, reading falls back to the clock's current time.
 */
#include "oryxlib/helper/date_text.h"

#include <cmath>

#include "oryxlib/core/util/time_util.h"

namespace oryx {
namespace {

constexpr double kUnixEpochDate = 25569.0;  // 1970-01-01 as a date
constexpr double kSecondsPerDay = 86400.0;

double NowDate(const Clock& clock) {
  return static_cast<double>(clock.NowMicros()) / 1e6 / kSecondsPerDay + kUnixEpochDate;
}

}  // namespace

std::string DateToText(double date, const std::string& format, bool to_utc) {
  if (format.empty() || !std::isfinite(date)) return std::string();
  // Floor of the value plus a half rounds to the nearest second before 1970 too. Date 25569.5
  // gives 43200, noon on 1970-01-01.
  const double seconds = std::floor((date - kUnixEpochDate) * kSecondsPerDay + 0.5);
  if (std::fabs(seconds) > 1e12) return std::string();  // far beyond the years Boost names
  const int64_t whole = static_cast<int64_t>(seconds);
  const boost::posix_time::ptime time = FromUnixSeconds(whole);
  if (ToUnixSeconds(time) != whole) return std::string();  // clamped: outside 1400-9999
  InitTimeZoneOffset();
  return FormatTime(format, time, to_utc);
}

double TextToDate(const std::string& text, const std::string& format, bool from_utc, const Clock& clock) {
  InitTimeZoneOffset();
  if (text.empty() || format.empty()) return NowDate(clock);
  const boost::posix_time::ptime local = ParseTime(format, text, from_utc);
  if (local.is_special()) return NowDate(clock);
  // The parsed time is local at this point, even for UTC input, so one conversion serves both
  // cases.
  const boost::posix_time::ptime utc = LocalToUtc(local);
  if (utc.is_special()) return NowDate(clock);
  return static_cast<double>(ToUnixSeconds(utc)) / kSecondsPerDay + kUnixEpochDate;
}

}  // namespace oryx
