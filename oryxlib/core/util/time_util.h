// Date-times: Boost.Date_Time ptime values written and read through its
// time facets with strftime-style formats (%a %A %b %d %m %Y %H %M %S and
// literal characters), English weekday and month names, whatever the
// process locale.
//
// Local time and UTC are converted per instant with the system's zone
// rules (localtime_r / mktime, TZ as the process has it): daylight saving
// and zones of half or quarter hours come out right. A ptime carries no
// zone; the caller says which one it means.
//
// Thread safety: any thread.
#ifndef ORYX_CORE_UTIL_TIME_UTIL_H_
#define ORYX_CORE_UTIL_TIME_UTIL_H_

#include <cstdint>
#include <ctime>
#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "oryxlib/core/util/clock.h"

namespace oryx {

// Reads the system's zone rules once (tzset). The conversions below call it
// themselves; calling it early only moves the work.
void InitTimeZoneOffset();

// The local zone's distance from UTC at the given UTC instant, in seconds
// (east positive): 28800 for UTC+8, 19800 for UTC+5:30, 3600 more in
// summer where daylight saving applies.
int64_t LocalOffsetSeconds(std::time_t utc_seconds);

// Local wall-clock time of a UTC time, and the UTC time of a local one.
// A local time that falls twice (autumn) or not at all (spring) takes the
// instant mktime gives it. Special values (not-a-date-time, infinities)
// pass unchanged.
boost::posix_time::ptime UtcToLocal(const boost::posix_time::ptime& utc);
boost::posix_time::ptime LocalToUtc(const boost::posix_time::ptime& local);

// Seconds since 1970 UTC to a UTC ptime, and back.
boost::posix_time::ptime FromUnixSeconds(int64_t seconds);
int64_t ToUnixSeconds(const boost::posix_time::ptime& utc);

// The current time, UTC and local, read from `clock`.
boost::posix_time::ptime UtcNow(const Clock& clock = SystemClock());
boost::posix_time::ptime LocalNow(const Clock& clock = SystemClock());

// `time` written with `format`. With `to_gmt` the time is taken as local
// and converted to UTC first. A special value gives its Boost name
// ("not-a-date-time").
std::string FormatTime(const std::string& format, const boost::posix_time::ptime& time,
                       bool to_gmt);

// `text` read with `format`; not-a-date-time when it does not match. With
// `to_local` the text is taken as UTC and the result converted to local
// time. What follows the matched format is ignored.
boost::posix_time::ptime ParseTime(const std::string& format, const std::string& text,
                                   bool to_local);

// FormatTime("%a,%d-%b-%Y %H:%M:%S GMT", local, true).
std::string FormatCookieTime(const boost::posix_time::ptime& local);

// ParseTime with "%a,%d-%b-%Y %H:%M:%S GMT" — or "%A,..." when the first ","
// stands after position 4 (a full weekday name) — and to_local set.
boost::posix_time::ptime ParseCookieTime(const std::string& text);

// The local time of `seconds` (since 1970 UTC) written with `format`.
std::string FormatLocalTime(const std::string& format, std::time_t seconds);

}  // namespace oryx

#endif  // ORYX_CORE_UTIL_TIME_UTIL_H_
