// Reading HTTP dates (RFC 9110 section 5.6.7) without the locale and
// without exceptions, for header values that come from outside
// (If-Modified-Since and the like).
//
// Accepted forms, always GMT:
//   IMF-fixdate  "Sun, 06 Nov 1994 08:49:37 GMT"
//   RFC 850      "Sunday, 06-Nov-94 08:49:37 GMT"
//   asctime      "Sun Nov  6 08:49:37 1994"
// and the cookie layout this engine writes, "Sun,06-Nov-1994 08:49:37 GMT"
// (no blank after the comma, "-" between the parts, four-digit year).
// Weekday and month names are English and case-sensitive; the weekday must
// be a real name but is not checked against the date. Blanks and a ";"
// with anything behind it may follow the date.
//
// Thread safety: pure functions; any thread.
#ifndef ORYX_CORE_UTIL_HTTP_DATE_H_
#define ORYX_CORE_UTIL_HTTP_DATE_H_

#include <cstdint>
#include <optional>
#include <string>

namespace oryx {

// Seconds since 1970-01-01 00:00:00 UTC of `text`, or nothing when it is
// none of the forms above or names no real time (31 Feb, 24:00, second 61;
// second 60 counts as 59). A two-digit year is taken, as RFC 9110 asks,
// in the century that puts it at most 50 years after `now_seconds`.
std::optional<int64_t> ParseHttpDate(const std::string& text, int64_t now_seconds);

}  // namespace oryx

#endif  // ORYX_CORE_UTIL_HTTP_DATE_H_
