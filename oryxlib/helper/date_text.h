// OLE automation dates (days since 1899-12-30, the fraction the time of
// day) written as and read from texts, for the helper commands. A date's
// calendar fields are taken as they stand: (date - 25569) * 86400 seconds
// after 1970-01-01 00:00:00, no zone applied. Formats are those of the
// Boost.Date_Time time facets (%Y %m %d %H %M %S %a %b %j %p %f ...).
//
// Thread safety: any thread.
#ifndef ORYX_HELPER_DATE_TEXT_H_
#define ORYX_HELPER_DATE_TEXT_H_

#include <string>

#include "oryxlib/core/util/clock.h"

namespace oryx {

// The date's fields (seconds rounded) written with `format`; with
// `to_utc` they are taken as local time and written as UTC (per instant,
// so daylight saving and half-hour zones are right). "" for an empty
// format, a date that is not a number or lies outside the years 1400-9999,
// or a format that fails.
std::string DateToText(double date, const std::string& format, bool to_utc);

// The text read with `format` as local time (or, with `from_utc`, as UTC),
// as the date of that instant's UTC wall-clock time: seconds since 1970
// UTC / 86400 + 25569. The current time of `clock` when the text or the
// format is empty or the text does not match.
double TextToDate(const std::string& text, const std::string& format, bool from_utc,
                  const Clock& clock = SystemClock());

}  // namespace oryx

#endif  // ORYX_HELPER_DATE_TEXT_H_
