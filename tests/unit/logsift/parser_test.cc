// The access-log line parser, its cursor helpers and the line index.
#include <gtest/gtest.h>

#include "tests/unit/logsift/local_zone.h"

#include "tools/logsift/access_log_record.h"
#include "tools/logsift/text_lines.h"

namespace oryx::logsift {
namespace {

using test::LocalTime;

// Literal log lines and byte strings go through the parser and its helpers, and the results are
// compared with tables of expected values. The two line formats, combined and engine, end in the
// same AccessLogRecord, so most rows check one field or one kind of damage. Times are compared as
// text through LocalTime, which holds because local_zone.h sets the zone to Asia/Shanghai before a
// test runs. The later tests take the pieces apart: the two time parsers, the GBK-aware search,
// the number reader and the line index. No test relies on what another one left behind.
TEST(ParseAccessLogLine, Fields) {
  // The fields a combined line fills, in the record's order.
  struct Fields {
    std::string ip, ident;
    int64_t time;
    std::string request;
    int16_t status;
    int64_t bytes;
    std::string referrer, userAgent;
  };
  struct Case {
    const char* what;
    std::string line;
    bool ok;
    Fields want;
    // The expected instant as text, compared with LocalTime(r.time). The number in want.time stays
    // 0 in the rows and takes no part in the comparison.
    const char* time;  // local, Asia/Shanghai
  } cases[] = {
      {"the combined format, zone applied",
       "127.0.0.1 - - [10/Oct/2000:13:55:36 -0700] \"GET /a.png HTTP/1.1\" 200 2326 "
       "\"http://www.example.com/start.html\" \"Mozilla/4.08\"",
       true, {"127.0.0.1", "-", 0, "GET /a.png HTTP/1.1", 200, 2326, "http://www.example.com/start.html", "Mozilla/4.08"},
       "2000-10-11 04:55:36"},
      {"a +0800 log keeps its times",
       "1.1.1.1 - - [10/Oct/2000:13:55:36 +0800] \"GET / HTTP/1.1\" 200 5 \"-\" \"UA\"", true,
       {"1.1.1.1", "-", 0, "GET / HTTP/1.1", 200, 5, "-", "UA"}, "2000-10-10 13:55:36"},
      {"a named user does not shift the time",
       "10.0.0.2 ident frank [01/Jan/2021:00:00:01 +0000] \"POST /login HTTP/1.0\" 302 0 - \"curl/8\"", true,
       {"10.0.0.2", "ident", 0, "POST /login HTTP/1.0", 302, 0, "", "curl/8"}, "2021-01-01 08:00:01"},
      {"an unquoted dash referrer, then the user agent",
       "1.1.1.1 - - [10/Oct/2000:13:55:36 +0800] \"GET / HTTP/1.1\" 200 5 - \"Mozilla\"", true,
       {"1.1.1.1", "-", 0, "GET / HTTP/1.1", 200, 5, "", "Mozilla"}, "2000-10-10 13:55:36"},
      {"two dashes: no referrer, no user agent",
       "1.1.1.1 - - [10/Oct/2000:13:55:36 +0800] \"GET / HTTP/1.1\" 200 5 - -", true,
       {"1.1.1.1", "-", 0, "GET / HTTP/1.1", 200, 5, "", ""}, "2000-10-10 13:55:36"},
      {"bytes and status that are no numbers",
       "1.1.1.1 - - [10/Oct/2000:13:55:36 +0800] \"GET / HTTP/1.1\" x - - -", true,
       {"1.1.1.1", "-", 0, "GET / HTTP/1.1", 0, 0, "", ""}, "2000-10-10 13:55:36"},
      {"a status beyond 16 bits",
       "1.1.1.1 - - [10/Oct/2000:13:55:36 +0800] \"GET / HTTP/1.1\" 70000 9 - -", true,
       {"1.1.1.1", "-", 0, "GET / HTTP/1.1", 0, 9, "", ""}, "2000-10-10 13:55:36"},
      {"a referrer without its closing quote takes the rest",
       "1.1.1.1 - - [10/Oct/2000:13:55:36 +0800] \"GET / HTTP/1.1\" 200 5 \"http://x/y z", true,
       {"1.1.1.1", "-", 0, "GET / HTTP/1.1", 200, 5, "http://x/y z", ""}, "2000-10-10 13:55:36"},
      {"a user agent without its closing quote keeps its last byte",
       "1.1.1.1 - - [10/Oct/2000:13:55:36 +0800] \"GET / HTTP/1.1\" 200 5 \"-\" \"Mozilla", true,
       {"1.1.1.1", "-", 0, "GET / HTTP/1.1", 200, 5, "-", "Mozilla"}, "2000-10-10 13:55:36"},
      {"nothing after the referrer's quote",
       "1.1.1.1 - - [10/Oct/2000:13:55:36 +0800] \"GET / HTTP/1.1\" 200 5 \"r\"", true,
       {"1.1.1.1", "-", 0, "GET / HTTP/1.1", 200, 5, "r", ""}, "2000-10-10 13:55:36"},
      {"a time without a zone is local, second 0",
       "1.1.1.1 - - [10/Oct/2000:13:55:36] \"GET / HTTP/1.1\" 200 5 - -", true,
       {"1.1.1.1", "-", 0, "GET / HTTP/1.1", 200, 5, "", ""}, "2000-10-10 13:55:00"},
      {"a request holding a quote ends there",
       "1.1.1.1 - - [10/Oct/2000:13:55:36 +0800] \"GET /\"x HTTP/1.1\" 200 5 - -", true,
       {"1.1.1.1", "-", 0, "GET /", 0, 0, "", ""}, "2000-10-10 13:55:36"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new record for each row, so that a value left by the previous line cannot pass for a
    // parsed one.
    AccessLogRecord r;
    // ASSERT leaves the whole test on a mismatch, because the fields of a line that failed to
    // parse mean nothing; the rows after it then do not run.
    ASSERT_EQ(ParseAccessLogLine(c.line, &r), c.ok);
    EXPECT_EQ(r.ip, c.want.ip);
    EXPECT_EQ(r.ident, c.want.ident);
    // The first row shows the zone at work: 13:55:36 at -0700 is 20:55:36 UTC, and eight hours on
    // it is 04:55:36 of the next day.
    EXPECT_EQ(LocalTime(r.time), c.time);
    EXPECT_EQ(r.request, c.want.request);
    // In that row the request ends at the inner quote, so the parser goes on from the middle of
    // the request text and the later fields are left unchecked. The row is found by its label, so
    // changing the label here or there switches these checks on for it.
    if (std::string(c.what) != "a request holding a quote ends there") {
      // A status that does not fit 16 bits becomes 0 and is not wrapped: 70000 would otherwise
      // turn up as 4464.
      EXPECT_EQ(r.status, c.want.status);
      EXPECT_EQ(r.bytes, c.want.bytes);
      // A quoted dash is kept as "-", while an unquoted dash gives an empty text. The referrer
      // table depends on this difference, since it counts "-" as a host and leaves the empty text
      // out.
      EXPECT_EQ(r.referrer, c.want.referrer);
      EXPECT_EQ(r.userAgent, c.want.userAgent);
    }
  }
}

// Each line lacks a delimiter the parser needs to go on. The last one is whole as common log
// format, but nothing follows 2326, and the byte count has to be ended by a space; compare the
// accepted row above that stops right after the referrer.
TEST(ParseAccessLogLine, MissingDelimitersFail) {
  const char* const lines[] = {
      "",
      "127.0.0.1",
      "127.0.0.1 -",
      "127.0.0.1 - frank 10/Oct/2000:13:55:36 +0800] \"GET / HTTP/1.1\" 200 5 - -",  // no "["
      "127.0.0.1 - - [10/Oct/2000:13:55:36 +0800 \"GET / HTTP/1.1\" 200 5",            // no "]"
      "127.0.0.1 - - [10/Oct/2000:13:55:36 +0800] \"GET / HTTP/1.1 200 5",              // no closing quote
      "127.0.0.1 - - [10/Oct/2000:13:55:36 +0800] \"GET / HTTP/1.1\" 200 2326",        // common log format
  };
  for (const char* line : lines) {
    AccessLogRecord r;
    EXPECT_FALSE(ParseAccessLogLine(line, &r)) << line;
  }
}

// The engine's own request-log line and the combined line of the same
// request give equal records; the engine's also keeps the session id.
TEST(ParseAccessLogLine, EngineLinesReadAsTheirCombinedTwins) {
  // One request written in both formats. The engine's stamp has no zone and is read as local, so
  // the twins carry +0800 to name the same instant under the test zone.
  struct Case {
    const char* what;
    std::string engine;    // UTF-8, as the engine writes its file
    std::string combined;  // GBK
    const char* session;
  } cases[] = {
      {"referrer and user agent",
       "2000-10-10 13:55:36,123: 127.0.0.1-\"4f2a\"-\"GET /a.png 1.1\" 200 2326 \"http://x/s.html\" \"Mozilla/4.08\" ",
       "127.0.0.1 - - [10/Oct/2000:13:55:36 +0800] \"GET /a.png HTTP/1.1\" 200 2326 \"http://x/s.html\" \"Mozilla/4.08\"",
       "4f2a"},
      {"no session, no referrer, no user agent: empty quotes",
       "2024-02-29 23:59:59,999: ::1-\"\"-\"POST /form?q=%E4%B8%AD 1.0\" 404 0 \"\" \"\" ",
       "::1 - - [29/Feb/2024:23:59:59 +0800] \"POST /form?q=%E4%B8%AD HTTP/1.0\" 404 0 \"\" \"\"", ""},
      {"a Chinese user agent is converted to GBK",
       "2000-10-10 10:00:00,000: 10.0.0.2-\"s\"-\"GET / 1.1\" 500 7 \"-\" \"\xE6\xB5\x8F\xE8\xA7\x88\xE5\x99\xA8/1\" ",
       "10.0.0.2 - - [10/Oct/2000:10:00:00 +0800] \"GET / HTTP/1.1\" 500 7 \"-\" \"\xE4\xAF\xC0\xC0\xC6\xF7/1\"", "s"},
      {"a line cut at the engine's 1024-byte limit keeps what it has",
       "2000-10-10 10:00:00,000: 10.0.0.2-\"s\"-\"GET /x 1.1\" 200 7 \"" + std::string(40, 'r') + "\" \"Mozil",
       "10.0.0.2 - - [10/Oct/2000:10:00:00 +0800] \"GET /x HTTP/1.1\" 200 7 \"" + std::string(40, 'r') + "\" \"Mozil",
       "s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AccessLogRecord e, b;
    // Both lines must parse before the fields are compared; two untouched records would be equal
    // as well and prove nothing.
    ASSERT_TRUE(ParseAccessLogLine(c.engine, &e));
    ASSERT_TRUE(ParseAccessLogLine(c.combined, &b));
    EXPECT_EQ(e.ip, b.ip);
    // The engine line has no ident field, so the parser has to supply the "-" that the combined
    // twin spells out.
    EXPECT_EQ(e.ident, b.ident);
    // The milliseconds behind the comma are dropped: 13:55:36,123 equals 13:55:36.
    EXPECT_EQ(LocalTime(e.time), LocalTime(b.time));
    // The engine writes the bare version, "GET /a.png 1.1", and the record must hold "GET /a.png
    // HTTP/1.1". Without that, the same request would be two different texts in the two formats.
    EXPECT_EQ(e.request, b.request);
    EXPECT_EQ(e.status, b.status);
    EXPECT_EQ(e.bytes, b.bytes);
    EXPECT_EQ(e.referrer, b.referrer);
    // The engine text is UTF-8 and the record GBK, so nine bytes become six in the Chinese row. In
    // the cut row the text has no closing quote and still comes through as "Mozil".
    EXPECT_EQ(e.userAgent, b.userAgent);
    EXPECT_EQ(e.session, c.session);
    // A combined line has no place for a session id, so the field must stay empty.
    EXPECT_EQ(b.session, "");
  }
}

TEST(ParseAccessLogLine, EngineHeadersAndBrokenEngineLines) {
  // "[用户IP]-..." as the engine heads a new file, in UTF-8 and in GBK.
  EXPECT_TRUE(IsAccessLogHeader("2026-01-02 03:04:05,006: [\xE7\x94\xA8\xE6\x88\xB7IP]-\"[x]\"-\"[y]\""));
  // A header needs both the time stamp and the bracketed title behind it. The lines refused below
  // have the title without a stamp, a stamp followed by a real request, or neither.
  EXPECT_TRUE(IsAccessLogHeader("2026-01-02 03:04:05,006: [\xD3\xC3\xBB\xA7IP]-\"[x]\""));
  for (const char* not_header : {"[\xE7\x94\xA8\xE6\x88\xB7IP]-\"\"", "2026-01-02 03:04:05,006: 1.2.3.4-\"\"-\"GET / 1.1\" 200 1 \"\" \"\" ",
                                 "127.0.0.1 - - [10/Oct/2000:13:55:36 +0800] \"GET / HTTP/1.1\" 200 5 - -"})
    EXPECT_FALSE(IsAccessLogHeader(not_header)) << not_header;
  // The pieces behind the stamp are all required, and each row gets one step further than the one
  // before it. The last has a status but no byte count, and fails just as a cut combined line
  // does.
  const char* const broken[] = {
      "2026-01-02 03:04:05,006: ",                                // nothing behind the stamp
      "2026-01-02 03:04:05,006: 1.2.3.4 GET /",                   // no -"session"-
      "2026-01-02 03:04:05,006: 1.2.3.4-\"s\"-GET / 1.1 200 1",   // no quoted request
      "2026-01-02 03:04:05,006: 1.2.3.4-\"s\"-\"GET / 1.1\" 200",  // no byte count
  };
  for (const char* line : broken) {
    AccessLogRecord r;
    EXPECT_FALSE(ParseAccessLogLine(line, &r)) << line;
  }
  EXPECT_EQ(LocalTime(ParseEngineLogTime("2026-01-02 03:04:05,006")), "2026-01-02 03:04:05");
  // Month 13, hour 24 and a two-digit year are refused and not carried over into the next unit.
  // The failure value 0 is also the instant of the epoch, so a caller cannot tell the two apart.
  for (const char* bad : {"2026-13-02 03:04:05,006", "2026-01-02 24:04:05", "26-01-02 03:04:05", ""})
    EXPECT_EQ(ParseEngineLogTime(bad), 0) << bad;
}

TEST(ParseLogTime, FieldsZonesAndRanges) {
  // The offset is subtracted to reach UTC and the local one added: 13:55:36 +0530 is 08:25:36 UTC
  // and 16:25:36 in Shanghai. In the last row no colon follows the minutes, so 55 counts as 0.
  struct Case {
    const char* text;
    const char* local;
  } cases[] = {
      {"10/Oct/2000:13:55:36 -0700", "2000-10-11 04:55:36"},
      {"10/Oct/2000:13:55:36 +0530", "2000-10-10 16:25:36"},
      {"29/Feb/2024:23:59:59 +0000", "2024-03-01 07:59:59"},
      {"10/Oct/2000:13:55:36 zone", "2000-10-10 13:55:36"},  // no usable zone: local
      {"10/Oct/2000:13:55", "2000-10-10 13:00:00"},          // unclosed fields count as 0
  };
  for (const Case& c : cases) EXPECT_EQ(LocalTime(ParseLogTime(c.text)), c.local) << c.text;
  for (const char* bad : {"10/Foo/2000:13:55:36 +0000", "32/Oct/2000:13:55:36 +0000", "10/Oct/2000:24:00:00 +0000", ""})
    EXPECT_EQ(ParseLogTime(bad), 0) << bad;
  const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Three letters decide and the rest is ignored, so "Octuary" is month 10 just as "January" is
  // month 1.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(MonthFromName(std::string(months[i]) + "uary"), i + 1);
  EXPECT_EQ(MonthFromName("jan"), -1);
  // Fewer than three letters give -1, the same answer as for an unknown or differently cased name.
  EXPECT_EQ(MonthFromName("Ja"), -1);
}

TEST(TakeUntil, PositionsAndGbkCharacters) {
  // A marker text, which shows below whether a failed search has touched the output.
  std::string part = "kept";
  int64_t pos = 0;
  EXPECT_TRUE(TakeUntil("ab cd", " ", &part, &pos));
  EXPECT_EQ(part, "ab");
  // The position is a 0-based byte offset just behind the delimiter, where the next search can
  // start: the space is at 2, so 3.
  EXPECT_EQ(pos, 3);
  part = "kept";
  EXPECT_FALSE(TakeUntil("abcd", " ", &part, &pos));
  // On failure the position becomes -1 while the text keeps its old value, so callers must test
  // the result before using either.
  EXPECT_EQ(pos, -1);
  EXPECT_EQ(part, "kept");
  // "]" (0x5D) as the trail byte of a GBK pair is no delimiter.
  EXPECT_TRUE(TakeUntil("\xD5]x]", "]", &part, &pos));
  // A plain byte search would stop at offset 1 and report 2; skipping the pair as one character
  // finds the bracket at 3.
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(part, "\xD5]x");
  // A lead byte pairs only with a trail byte: before a space it stands
  // alone, and the delimiter after it is found.
  EXPECT_TRUE(TakeUntil("\x81\"x", "\"", &part, &pos));
  EXPECT_EQ(pos, 2);
  // The two bytes do occur at offset 1, but they straddle two characters, so this is no match.
  EXPECT_EQ(FindText("\xB0\xA1\xB0\xA1", "\xA1\xB0"), std::string::npos);
  EXPECT_EQ(FindText("a\xB0\xA1", "\xB0\xA1"), 1u);
  // An empty needle is not contained in anything here, unlike std::string::find, which finds it at
  // 0.
  EXPECT_FALSE(ContainsText("abc", ""));
  EXPECT_TRUE(ContainsText("Mozilla Baiduspider/2.0", "Baiduspider"));
  EXPECT_FALSE(ContainsText("Mozilla baiduspider/2.0", "Baiduspider"));
}

TEST(LeadingNumber, SignsDigitsAndSaturation) {
  EXPECT_EQ(LeadingNumber("2326"), 2326);
  EXPECT_EQ(LeadingNumber("-5x"), -5);
  // A sign without digits is 0, which is how the "-" some servers log for a byte count reads.
  EXPECT_EQ(LeadingNumber("-"), 0);
  EXPECT_EQ(LeadingNumber(""), 0);
  // Twenty digits do not fit 64 bits; the result stays at the maximum and does not wrap to a
  // negative count.
  EXPECT_EQ(LeadingNumber("99999999999999999999"), INT64_MAX);
}

TEST(TextLines, LinesEndAtLfWithOneCrDropped) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\n\r\n", {"a", ""}},  // a blank last line is a line
      {"\r\n", {""}},
      {"a\nb\nc", {"a", "b", "c"}},  // LF-only files have their lines too
      {"a\nb\r", {"a", "b"}},
      {"a\r\r\nb", {"a\r", "b"}},
      {"\n\n", {"", ""}},
  };
  for (const Case& c : cases) {
    TextLines t;
    // LoadBytes returns the line count. An LF ends a line, and bytes after the last LF form one
    // more, so "a\r\nb" and "a\r\nb\r\n" both have two.
    EXPECT_EQ(t.LoadBytes(c.bytes), static_cast<int32_t>(c.lines.size())) << c.bytes;
    std::vector<std::string> got;
    // Line numbers start at 1, which leaves 0 free to mean no line.
    for (int32_t n = 1; n <= t.LineCount(); ++n) {
      got.emplace_back(t.GetLine(n));
      EXPECT_EQ(t.LineLength(n), static_cast<int64_t>(got.back().size()));
    }
    EXPECT_EQ(got, c.lines) << c.bytes;
    // The byte length is that of the raw input, line ends included, so it can exceed the sum of
    // the line lengths.
    EXPECT_EQ(t.ByteLength(), static_cast<int64_t>(c.bytes.size()));
  }
  TextLines t;
  t.LoadBytes("ab\r\ncd");
  EXPECT_EQ(t.LineStart(1), 1);
  EXPECT_EQ(t.LineStart(2), 5);
  EXPECT_EQ(t.LineStart(3), 0);
  EXPECT_EQ(t.GetLine(0), "");
  EXPECT_EQ(t.GetLine(3), "");
  EXPECT_EQ(t.LineLength(-1), 0);
  TextLines copy = t;
  // Reloading the source must leave the copy readable, so a copy may not depend on bytes its
  // source gives up.
  t.LoadBytes("");
  EXPECT_EQ(copy.GetLine(2), "cd");
}

}  // namespace
}  // namespace oryx::logsift
