/*
 * Puts headers, cookies and body text into a response object, lets it write itself into a string
 * buffer and checks the bytes that come out. A fixture gives each test its own site, clock, buffer
 * and response, so a test may alter the site's encoding, mount or TLS flag without affecting the
 * next. Where a test needs a response that has sent nothing yet, it builds another over a local
 * buffer. Output is split at the blank line into header lines and body, and compressed bodies are
 * inflated again for comparison. The date tests at the end call the formatter directly, without a
 * response.
 */
#include "oryxlib/http/message/http_response.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <boost/asio/streambuf.hpp>
#include <string>
#include <vector>

#include "oryxlib/core/list_map.h"
#include "oryxlib/core/util/time_util.h"
#include "tests/unit/http/request_test_site.h"

namespace oryx {
namespace http_server {
namespace {

using test::TestSite;

// Inflates a whole gzip stream. The window argument 16 + 15 makes zlib accept the gzip wrapper
// only, so a body in raw deflate or zlib form fails here. Failures come back as marker strings,
// which then show up in the comparison with the expected text.
std::string Gunzip(const std::string& in) {
  z_stream z{};
  if (inflateInit2(&z, 16 + 15) != Z_OK) return "<init>";
  std::string out;
  char buf[4096];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int r;
  // Z_OK means more may follow and Z_STREAM_END comes only after the trailer's checksum and length
  // agree. Input that is cut short ends in Z_BUF_ERROR, which leaves the loop and yields the
  // broken marker.
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    // avail_out is the space left free, so a round that leaves 4086 of 4096 bytes free appends 10.
    out.append(buf, sizeof buf - z.avail_out);
  } while (r == Z_OK);
  inflateEnd(&z);
  return r == Z_STREAM_END ? out : "<broken>";
}

// A response over a string output, with a fixed clock.
class ResponseTest : public ::testing::Test {
 protected:
  ResponseTest() : response_(&out_, &site_) {
    clock_.SetSeconds(1766318400);  // 2025-12-21 12:00:00 UTC
    response_.set_clock(&clock_);
  }
  // Copies the pending bytes without consuming them, so a test can look at the output more than
  // once.
  std::string Output() {
    const char* d = static_cast<const char*>(out_.data().data());
    return std::string(d, out_.size());
  }
  // The header block split into lines (status line first) and the body.
  void Split(std::vector<std::string>* lines, std::string* body) {
    const std::string all = Output();
    const size_t end = all.find("\r\n\r\n");
    // Fatal assertions need a function that returns void, which is why the results leave through
    // pointers.
    ASSERT_NE(end, std::string::npos);
    *body = all.substr(end + 4);
    size_t pos = 0;
    // The last header line ends exactly at end, so each find succeeds. With "A: 1" before the
    // blank line, end is 4, and pos moves from 0 to 6 and stops the loop.
    while (pos < end) {
      size_t e = all.find("\r\n", pos);
      lines->push_back(all.substr(pos, e - pos));
      pos = e + 2;
    }
  }
  // Compares the name case-sensitively together with its colon and space, and returns the first
  // match only. The marker for a missing header keeps it distinct from a header with an empty
  // value.
  std::string HeaderLine(const std::vector<std::string>& lines, const std::string& name) {
    for (const auto& l : lines) {
      if (l.compare(0, name.size() + 2, name + ": ") == 0) return l.substr(name.size() + 2);
    }
    return "<absent>";
  }
  TestSite site_;
  ManualClock clock_;
  boost::asio::streambuf out_;
  // Declared last because it is given the addresses of the other members: it is built after them
  // and destroyed before them.
  IZNHTTPResponse response_;
};

TEST_F(ResponseTest, GzipAnswerCarriesCompressedLength) {
  std::string text;
  while (text.size() < 4096) text += "line " + std::to_string(text.size()) + " of the answer\n";
  // The loop overshoots, so the text is cut to exactly 4096 bytes. Its near-identical lines
  // compress well, which the size comparison below relies on.
  text.resize(4096);
  ASSERT_TRUE(response_.WriteText(text));
  ASSERT_TRUE(response_.Send(true));
  std::vector<std::string> lines;
  std::string body;
  Split(&lines, &body);
  EXPECT_EQ(lines[0], "HTTP/1.1 200 OK");
  EXPECT_EQ(HeaderLine(lines, "Content-Encoding"), "gzip");
  // The length has to count the compressed bytes; with 4096 here a client would wait for data that
  // never arrives.
  EXPECT_EQ(HeaderLine(lines, "Content-Length"), std::to_string(body.size()));
  EXPECT_LT(body.size(), text.size());
  EXPECT_EQ(HeaderLine(lines, "Cache-Control"), "no-cache");
  EXPECT_EQ(HeaderLine(lines, "Pragma"), "no-cache");
  EXPECT_EQ(HeaderLine(lines, "Date"), "Sun, 21 Dec 2025 12:00:00 GMT");
  EXPECT_EQ(Gunzip(body), text);
  EXPECT_EQ(response_.bytes_written(), Output().size());
  // RFC 1952 header: magic, deflate, no flags, time 0.
  EXPECT_EQ(body.substr(0, 8), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8));
}

TEST_F(ResponseTest, EmptyAndPlainBodies) {
  // A length set by hand gives way to the real body size: 99 goes in, 0 comes out.
  response_.SetContentLength(99);
  ASSERT_TRUE(response_.Send(true));
  std::vector<std::string> lines;
  std::string body;
  Split(&lines, &body);
  EXPECT_EQ(HeaderLine(lines, "Content-Length"), "0");
  // Even with compression allowed, an empty body is left alone; gzip would turn zero bytes into
  // about twenty.
  EXPECT_EQ(HeaderLine(lines, "Content-Encoding"), "<absent>");
  EXPECT_EQ(body, "");

  boost::asio::streambuf out;
  IZNHTTPResponse plain(&out, &site_);
  plain.Write("hello");
  plain.Send(false);
  const std::string all(static_cast<const char*>(out.data().data()), out.size());
  EXPECT_NE(all.find("\r\nContent-Length: 5\r\n"), std::string::npos);
  // Nine characters are the four of the blank line and the five of the body, so nothing may follow
  // "hello".
  EXPECT_EQ(all.substr(all.size() - 9), "\r\n\r\nhello");
}

TEST_F(ResponseTest, StatusLines) {
  // Codes without a phrase of their own fall back on their class: 418 becomes Client Error, 299
  // Success, 599 Server Error. 999 belongs to no class and gets the bare word Status, while 0 is
  // turned into 500.
  const std::vector<std::pair<int, std::string>> cases = {
      {200, "200 OK\r\n"},           {302, "302 Moved Temporarily\r\n"},
      {404, "404 Not Found\r\n"},    {416, "416 Requested Range Not Satisfiable\r\n"},
      {418, "418 Client Error\r\n"}, {299, "299 Success\r\n"},
      {599, "599 Server Error\r\n"}, {0, "500 Internal Server Error\r\n"},
      {413, "413 Payload Too Large\r\n"},  {405, "405 Method Not Allowed\r\n"},
      {303, "303 See Other\r\n"},          {307, "307 Temporary Redirect\r\n"},
      {308, "308 Permanent Redirect\r\n"}, {408, "408 Request Timeout\r\n"},
      {409, "409 Conflict\r\n"},           {410, "410 Gone\r\n"},
      {422, "422 Unprocessable Content\r\n"}, {429, "429 Too Many Requests\r\n"},
      {504, "504 Gateway Timeout\r\n"},    {505, "505 HTTP Version Not Supported\r\n"},
      {100, "100 Continue\r\n"},           {999, "999 Status\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusLineText(c.first), c.second) << c.first;
  response_.SetStatus(404);
  response_.WriteHeaders();
  EXPECT_EQ(Output().substr(0, 24), "HTTP/1.1 404 Not Found\r\n");
  // Headers go out once; a second call reports false.
  EXPECT_FALSE(response_.WriteHeaders());
}

TEST_F(ResponseTest, HeaderRules) {
  EXPECT_TRUE(response_.AddHeader("X", "1"));
  EXPECT_TRUE(response_.AddHeader("X", "2"));
  // An empty value is accepted but adds no line, so the count below is 2 after three calls.
  EXPECT_TRUE(response_.AddHeader("X", ""));
  EXPECT_EQ(response_.HeaderCount("X"), 2u);
  EXPECT_EQ(response_.GetHeader("X"), "1");
  // Response header names are matched case-sensitively.
  EXPECT_EQ(response_.GetHeader("x"), "");
  // Setting an empty value removes every line of that name, here both.
  EXPECT_TRUE(response_.SetHeader("X", ""));
  EXPECT_EQ(response_.HeaderCount("X"), 0u);

  // Response splitting is refused everywhere.
  EXPECT_FALSE(response_.SetHeader("X", "a\r\nSet-Cookie: evil=1"));
  EXPECT_FALSE(response_.AddHeader("X\n", "a"));
  // The explicit length 3 keeps the NUL inside the string; a plain literal would end at "a".
  EXPECT_FALSE(response_.AddHeader("X", std::string("a\0b", 3)));
  EXPECT_FALSE(response_.AddCookie("a=1\r\nX: y", "", "", "", false));
  EXPECT_FALSE(response_.AddCookie("a=1", "/\n", "", "", false));
  EXPECT_FALSE(response_.Redirect("/x\r\nSet-Cookie: a=b", false));
  // A refused redirect must leave the response open and without a Location, so that the caller can
  // still answer.
  EXPECT_FALSE(response_.closed());
  EXPECT_EQ(response_.HeaderCount("Set-Cookie"), 0u);
  EXPECT_EQ(response_.GetHeader("Location"), "");

  EXPECT_TRUE(response_.SetContentTypeByExtension("png"));
  EXPECT_EQ(response_.GetContentType(), "image/png");
  // An unknown extension reports false and keeps the type set before.
  EXPECT_FALSE(response_.SetContentTypeByExtension("nope"));
  EXPECT_EQ(response_.GetContentType(), "image/png");
}

TEST_F(ResponseTest, HeaderValuesInTheSiteCharset) {
  // D6 D0 is one character in GBK, and E4 B8 AD is the same character in UTF-8. SetHeader and
  // WriteText convert from GBK to the site's encoding, whereas AddHeader stores its bytes as
  // given.
  response_.SetHeader("X-Name", "\xd6\xd0");
  EXPECT_EQ(response_.GetHeader("X-Name"), "\xd6\xd0");  // GBK site: unchanged
  site_.encode = "UTF-8";
  response_.SetHeader("X-Name", "\xd6\xd0");
  EXPECT_EQ(response_.GetHeader("X-Name"), "\xe4\xb8\xad");
  response_.AddHeader("X-Raw", "\xd6\xd0");
  EXPECT_EQ(response_.GetHeader("X-Raw"), "\xd6\xd0");
  response_.WriteText("\xd6\xd0");
  EXPECT_EQ(response_.body(), "\xe4\xb8\xad");
}

TEST_F(ResponseTest, Cookies) {
  EXPECT_FALSE(response_.AddCookie("", "/", "", "", false));
  EXPECT_FALSE(response_.AddCookie("novalue", "/", "", "", false));
  EXPECT_TRUE(response_.AddCookie("a=1", "/", "", "", true));
  EXPECT_TRUE(response_.AddCookie("b=2", "/p", "ex.org", "Thu, 01 Jan 2026 00:00:00 GMT", false));
  VMap map(false);
  map.Upsert("c").SetStdString("3");
  map.Upsert("d").SetInt(4);
  EXPECT_EQ(response_.AddCookies(map, "/", "", "", false), 2);
  // Emptying the map before the headers are written shows that the cookie lines no longer depend
  // on it.
  map.Clear();
  response_.WriteHeaders();
  std::vector<std::string> lines;
  std::string body;
  Split(&lines, &body);
  std::vector<std::string> cookies;
  for (const auto& l : lines) {
    if (l.compare(0, 12, "Set-Cookie: ") == 0) cookies.push_back(l.substr(12));
  }
  ASSERT_EQ(cookies.size(), 4u);
  EXPECT_EQ(cookies[0], "a=1; path=/; secure");
  EXPECT_EQ(cookies[1], "b=2; path=/p; domain=ex.org; expires=Thu, 01 Jan 2026 00:00:00 GMT");
  // Only the two cookies from the map are sorted, so the test does not depend on the map's order;
  // the first two must keep the order of their calls.
  std::sort(cookies.begin() + 2, cookies.end());
  EXPECT_EQ(cookies[2], "c=3; path=/");
  EXPECT_EQ(cookies[3], "d=4; path=/");
}

TEST_F(ResponseTest, SessionCookie) {
  EXPECT_TRUE(response_.SetSessionCookie("abc-1"));
  EXPECT_EQ(response_.GetHeader("Set-Cookie"), "VXOXSESSID=abc-1; path=/; HttpOnly; SameSite=Lax");
  // A semicolon would end the cookie's value and start an attribute, so the id is refused.
  EXPECT_FALSE(response_.SetSessionCookie("a;b"));
  site_.ssl = true;
  site_.session_name = "SID";
  boost::asio::streambuf out;
  IZNHTTPResponse tls(&out, &site_);
  tls.SetSessionCookie("x");
  EXPECT_EQ(tls.GetHeader("Set-Cookie"), "SID=x; path=/; HttpOnly; SameSite=Lax; Secure");
}

TEST_F(ResponseTest, RedirectBelowAMount) {
  site_.mount = "/shop";
  struct Case {
    std::string url;
    bool below;
    std::string location;
  };
  // The mount is put in front only when asked for and only for a URL that starts with a slash.
  // Absolute and relative URLs pass unchanged.
  const std::vector<Case> cases = {
      {"/cart", true, "/shop/cart"},
      {"/cart", false, "/cart"},
      {"http://ex.org/", true, "http://ex.org/"},
      {"rel", true, "rel"},
  };
  for (const auto& c : cases) {
    boost::asio::streambuf out;
    IZNHTTPResponse r(&out, &site_);
    r.SetStatus(302);
    EXPECT_TRUE(r.Redirect(c.url, c.below)) << c.url;
    EXPECT_EQ(r.GetHeader("Location"), c.location) << c.url;
    // A redirect closes the response, so later writes report false and leave the body empty.
    EXPECT_TRUE(r.closed());
    EXPECT_FALSE(r.WriteText("late"));
    EXPECT_FALSE(r.Write("late"));
    EXPECT_EQ(r.body(), "");
  }
}

TEST_F(ResponseTest, WritesAfterHeadersGoStraightOut) {
  response_.WriteHeaders();
  const uint64_t header_bytes = response_.bytes_written();
  EXPECT_TRUE(response_.Write("abc"));
  EXPECT_EQ(response_.bytes_written(), header_bytes + 3);
  // Once the headers are out, Write bypasses the body buffer: the byte count grows by 3 at once
  // and the body stays empty.
  EXPECT_EQ(response_.body(), "");
  response_.Send(false);
  EXPECT_EQ(Output().substr(Output().size() - 3), "abc");
  EXPECT_EQ(response_.bytes_written(), Output().size());
}

TEST_F(ResponseTest, ErrorTextIsEscaped) {
  site_.encode = "UTF-8";
  EXPECT_TRUE(response_.WriteError("<script>alert('x')</script> & co"));
  EXPECT_EQ(response_.status(), 500);
  EXPECT_EQ(response_.GetContentType(), "text/html; charset=UTF-8");
  EXPECT_EQ(response_.body(),
            "<pre>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; co</pre>");
  ASSERT_EQ(site_.errors.size(), 1u);
  // The site receives the raw message, while the client gets the escaped one.
  EXPECT_EQ(site_.errors[0], "<script>alert('x')</script> & co");
}

TEST_F(ResponseTest, CacheRecords) {
  response_.SetContentType("text/html");
  response_.Write("<b>page</b>");
  const std::string record = response_.ToCacheRecord();
  // Each part is a four-byte length, low byte first, followed by its bytes: 4 + 9 + 4 + 11 = 28.
  // The size is passed because the record contains NULs.
  EXPECT_EQ(record, std::string("\x09\0\0\0text/html\x0b\0\0\0<b>page</b>", 28));

  boost::asio::streambuf out;
  IZNHTTPResponse copy(&out, &site_);
  EXPECT_TRUE(copy.FromCacheRecord(record));
  EXPECT_EQ(copy.GetContentType(), "text/html");
  EXPECT_EQ(copy.body(), "<b>page</b>");
  // Every cut from 0 to 27 bytes must be refused as a whole, without leaving a partial body
  // behind.
  for (size_t n = 0; n < record.size(); ++n) {
    IZNHTTPResponse cut(&out, &site_);
    EXPECT_FALSE(cut.FromCacheRecord(record.substr(0, n))) << n;
    EXPECT_EQ(cut.body(), "") << n;
  }
  // The claimed length is 4294967295 with 4 bytes behind it; added to an offset in 32 bits it
  // would wrap round and seem to fit.
  IZNHTTPResponse huge(&out, &site_);
  EXPECT_FALSE(huge.FromCacheRecord(std::string("\xff\xff\xff\xff", 4) + "abcd"));
}

TEST(HttpDateTest, IsUtcAndEnglish) {
  EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(FormatHttpDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
}

// The arithmetic form agrees with the time library on leap days, century
// years, the ends of the range and a second before and after each.
TEST(HttpDateTest, AgreesWithTheTimeLibrary) {
  const int64_t cases[] = {0,          59,         86399,      86400,       68169599,    68169600,
                           951782399,  951868800,  4107542399, 4107542400,  4102444800,  1798848000,
                           1798848059, 2147483647, 2147483648, 32503680000, 253402300799};
  for (int64_t t : cases) {
    // The neighbours catch errors at day and month changes: 4107542400 is 1 March 2100, and one
    // second earlier must still be 28 February, since 2100 is no leap year.
    for (int64_t d : {-1, 0, 1}) {
      const int64_t at = t + d;
      if (at < 0 || at > 253402300799) continue;
      EXPECT_EQ(FormatHttpDate(at), FormatTime("%a, %d %b %Y %H:%M:%S GMT", FromUnixSeconds(at), false)) << at;
    }
  }
  // Outside the arithmetic range the time library's clamping holds.
  EXPECT_EQ(FormatHttpDate(-86400), FormatTime("%a, %d %b %Y %H:%M:%S GMT", FromUnixSeconds(-86400), false));
  EXPECT_EQ(FormatHttpDate(253402300800),
            FormatTime("%a, %d %b %Y %H:%M:%S GMT", FromUnixSeconds(253402300800), false));
}

}  // namespace
}  // namespace http_server
}  // namespace oryx
