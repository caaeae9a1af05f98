// One access-log line as logsift reads it, and its parser. Two layouts
// are recognised, line by line:
//  - the combined log format of Apache (client address, ident, authuser,
//    [time], "request", status, bytes, "referrer", "user agent"), GBK;
//  - the engine's own request log: "YYYY-MM-DD HH:MM:SS,mmm: " (local
//    time), client address, -"session id"-, then "method URL version",
//    status, bytes, "referrer", "user agent" and a space; the file is
//    UTF-8, so such a line is converted to GBK first. Its version "1.1"
//    reads as "HTTP/1.1", as a combined line writes it.
// The parser is a cursor that walks the line left to right; it never reads
// past the line.
//
// Texts are GBK. Every function is pure and may run on any thread.
#ifndef ORYX_TOOLS_LOGSIFT_ACCESS_LOG_RECORD_H_
#define ORYX_TOOLS_LOGSIFT_ACCESS_LOG_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace oryx::logsift {

struct AccessLogRecord {
  std::string ip;
  std::string ident;
  // The request's instant in seconds since 1970-01-01 UTC (0 when the line
  // gave none); shown in the machine's local time zone.
  int64_t time = 0;
  std::string request;  // method, path and protocol, without the quotes
  int16_t status = 0;
  int64_t bytes = 0;
  std::string referrer;   // without its quotes; empty when absent
  std::string userAgent;  // without its quotes; empty when absent
  std::string session;    // the engine's session id; empty in combined lines
};

// Fills `record` from the line; false when a required delimiter is missing
// (the fields read before stay; callers use a fresh record instead).
bool ParseAccessLogLine(std::string_view line, AccessLogRecord* record);

// True for the header line the engine writes at the top of a new request
// log ("[用户IP]-..."): no request, the loader skips it.
bool IsAccessLogHeader(std::string_view line);

// The instant of the engine's line time "2026-12-27 05:50:01,123" in the
// machine's local zone (milliseconds dropped); 0 when it is none.
int64_t ParseEngineLogTime(std::string_view text);

// The first `delimiter` in `text` that starts at a character (never at the
// trail byte of a GBK pair): true with `part` the text before it and
// `position` its 1-based offset; false with position -1 and `part` as it
// was.
bool TakeUntil(std::string_view text, std::string_view delimiter, std::string* part, int64_t* position);

// Byte offset of the first `needle` in `text` that starts at a character;
// npos when there is none (an empty needle is found nowhere).
std::size_t FindText(std::string_view text, std::string_view needle);
inline bool ContainsText(std::string_view text, std::string_view needle) {
  return FindText(text, needle) != std::string_view::npos;
}

// The instant of a log time "10/Oct/2000:13:55:36 -0700": day, month name,
// year, hour, minute and second, then the zone (+hhmm or -hhmm), which is
// applied. A time without a zone is local time with second 0 (its last
// field is not closed). Fields out of range give 0.
int64_t ParseLogTime(std::string_view text);

// 1-12 when the text begins with "Jan" ... "Dec" (case-sensitive); -1
// otherwise.
int MonthFromName(std::string_view text);

// The leading decimal number of a text (an optional sign, digits); 0 when
// it has none; saturated at the int64 range.
int64_t LeadingNumber(std::string_view text);

}  // namespace oryx::logsift

#endif  // ORYX_TOOLS_LOGSIFT_ACCESS_LOG_RECORD_H_
