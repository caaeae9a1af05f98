/*
 * Converts instants between Unix seconds, Boost ptimes and text, and between UTC and local
 * wall-clock time. Zone offsets come from the C library for the instant at hand, while Boost does
 * the date arithmetic and its facets the text. The cookie and local-time helpers only choose a
 * format and a direction for FormatTime and ParseTime. A ptime holds no zone, so a local one
 * passed where UTC is expected shifts the result without an error.
 */
#include "oryxlib/core/util/time_util.h"

#include <locale>
#include <mutex>
#include <sstream>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace oryx {
namespace pt = boost::posix_time;
namespace {

const pt::ptime& Epoch() {
  static const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
  return epoch;
}

struct tm FieldsOf(const pt::ptime& t) {
  struct tm tm = {};
  boost::gregorian::date d = t.date();
  pt::time_duration td = t.time_of_day();
  tm.tm_year = d.year() - 1900;
  tm.tm_mon = d.month() - 1;
  tm.tm_mday = d.day();
  tm.tm_hour = static_cast<int>(td.hours());
  tm.tm_min = static_cast<int>(td.minutes());
  tm.tm_sec = static_cast<int>(td.seconds());
  return tm;
}

}  // namespace

void InitTimeZoneOffset() {
  // localtime_r is not obliged to read TZ itself, so tzset has to run before the first conversion;
  // call_once keeps concurrent first callers from running it twice.
  static std::once_flag once;
  std::call_once(once, [] { ::tzset(); });
}

int64_t LocalOffsetSeconds(std::time_t utc_seconds) {
  InitTimeZoneOffset();
  struct tm tm;
  if (::localtime_r(&utc_seconds, &tm) == nullptr) return 0;
  return tm.tm_gmtoff;
}

pt::ptime FromUnixSeconds(int64_t seconds) {
  // Boost keeps microseconds in 64 bits and dates from 1400 to 9999: a
  // count of seconds outside that range (a module's or a peer's number)
  // would overflow the multiplication or give a ptime whose date throws.
  static const int64_t kFirst = ToUnixSeconds(pt::ptime(pt::min_date_time));
  static const int64_t kLast = ToUnixSeconds(pt::ptime(pt::max_date_time));
  if (seconds < kFirst) return pt::ptime(pt::min_date_time);
  if (seconds > kLast) return pt::ptime(pt::max_date_time);
  return Epoch() + pt::seconds(seconds);
}

int64_t ToUnixSeconds(const pt::ptime& utc) {
  pt::time_duration d = utc - Epoch();
  // total_seconds drops the fraction towards zero, which before 1970 rounds up: -1.5 s yields -1,
  // and the decrement below makes it -2.
  int64_t s = d.total_seconds();
  if (d.is_negative() && d.fractional_seconds() != 0) --s;  // floor
  return s;
}

pt::ptime UtcToLocal(const pt::ptime& utc) {
  if (utc.is_special()) return utc;
  return utc + pt::seconds(LocalOffsetSeconds(static_cast<std::time_t>(ToUnixSeconds(utc))));
}

pt::ptime LocalToUtc(const pt::ptime& local) {
  if (local.is_special()) return local;
  InitTimeZoneOffset();
  struct tm fields;
  try {
    fields = FieldsOf(local);
  } catch (const std::exception&) {
    return local;  // past the last date Boost can name: no offset to apply
  }
  // The same wall-clock fields are read once as local time and once as UTC; the difference is the
  // zone offset. At UTC+8, 08:00 on 1 January 1970 gives wall 28800 and instant 0, so 28800 s are
  // subtracted. Both calls may normalise their struct, hence the two copies, and -1 lets mktime
  // decide about daylight saving.
  struct tm probe = fields;
  probe.tm_isdst = -1;
  std::time_t instant = ::mktime(&probe);
  struct tm as_utc = fields;
  std::time_t wall = ::timegm(&as_utc);
  return local - pt::seconds(static_cast<int64_t>(wall) - static_cast<int64_t>(instant));
}

pt::ptime UtcNow(const Clock& clock) { return Epoch() + pt::microseconds(clock.NowMicros()); }

pt::ptime LocalNow(const Clock& clock) { return UtcToLocal(UtcNow(clock)); }

std::string FormatTime(const std::string& format, const pt::ptime& time, bool to_gmt) {
  std::ostringstream out;
  // The locale takes ownership of the facet and deletes it, so it must not be freed here.
  out.imbue(std::locale(std::locale::classic(), new pt::time_facet(format.c_str())));
  try {
    out << (to_gmt ? LocalToUtc(time) : time);
  } catch (const std::exception&) {
    return std::string();
  }
  return out.str();
}

pt::ptime ParseTime(const std::string& format, const std::string& text, bool to_local) {
  std::istringstream in(text);
  in.imbue(std::locale(std::locale::classic(), new pt::time_input_facet(format)));
  pt::ptime t(pt::not_a_date_time);
  try {
    in >> t;
  } catch (const std::exception&) {
    return pt::ptime(pt::not_a_date_time);
  }
  if (in.fail()) return pt::ptime(pt::not_a_date_time);
  return to_local ? UtcToLocal(t) : t;
}

std::string FormatCookieTime(const pt::ptime& local) {
  return FormatTime("%a,%d-%b-%Y %H:%M:%S GMT", local, true);
}

pt::ptime ParseCookieTime(const std::string& text) {
  std::size_t comma = text.find(',');
  // Abbreviated names put the comma at index 3 ("Sun,"), full ones at 6 or later ("Sunday,").
  bool full_name = comma != std::string::npos && comma > 4;
  return ParseTime(full_name ? "%A,%d-%b-%Y %H:%M:%S GMT" : "%a,%d-%b-%Y %H:%M:%S GMT", text,
                   true);
}

std::string FormatLocalTime(const std::string& format, std::time_t seconds) {
  return FormatTime(format, UtcToLocal(FromUnixSeconds(seconds)), false);
}

}  // namespace oryx
