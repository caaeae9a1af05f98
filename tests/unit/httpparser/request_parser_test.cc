/*
 * Exercises two separate steps of reading a request head. A scanner looks for the empty line that
 * ends the block while bytes still arrive; a parser splits a buffer into method, path, minor
 * version and header slots, and returns the number of bytes used or a code for malformed or
 * incomplete input. The parser tests go through one helper that copies its pointer results into
 * strings, while the scanner tests call the scanner directly.
 */
#include "oryxlib/http/httpparser/request_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oryx {
namespace http_server {
namespace {

struct Parsed {
  int64_t result;
  std::string method;
  std::string path;
  int minor;
  std::vector<std::pair<std::string, std::string>> headers;  // "~" = no name
};

Parsed Parse(const std::string& text, size_t capacity = 16) {
  std::vector<HeaderSlot> slots(capacity);
  // The outputs start with junk, so a refusal passes only if the parser resets them, with minor
  // expected to become -1.
  const char* m = reinterpret_cast<const char*>(1);
  const char* p = reinterpret_cast<const char*>(1);
  // count goes in as the capacity and comes back as the number of slots filled.
  size_t ml = 99, pl = 99, count = capacity;
  int minor = 99;
  Parsed r;
  r.result = ParseRequestLineAndHeaders(text.data(), text.size(), &m, &ml, &p,
                                        &pl, &minor, slots.data(), &count);
  r.minor = minor;
  if (m != nullptr) r.method.assign(m, ml);
  if (p != nullptr) r.path.assign(p, pl);
  for (size_t i = 0; i < count; ++i) {
    r.headers.emplace_back(
        slots[i].name ? std::string(slots[i].name, slots[i].name_length) : "~",
        std::string(slots[i].value, slots[i].value_length));
  }
  return r;
}

struct RefusedCase {
  const char* label;
  std::string text;
  int64_t expected;
};

TEST(RequestParserTest, RefusesBrokenRequestsWithoutOutputs) {
  // Malformed means a byte that can't be right was seen; incomplete means the text could still
  // grow into a good request. The NUL cases pass a length because a string made from a bare
  // literal stops at the first NUL.
  const std::vector<RefusedCase> cases = {
      {"two spaces after method", "GET  /a HTTP/1.1\r\n\r\n", kParseMalformed},
      {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", kParseMalformed},
      {"HTTP/1.10", "GET / HTTP/1.10\r\n\r\n", kParseMalformed},
      {"no digit", "GET / HTTP/1.x\r\n\r\n", kParseMalformed},
      {"lower-case protocol", "GET / http/1.1\r\n\r\n", kParseMalformed},
      {"NUL in method", std::string("G\0T / HTTP/1.1\r\n\r\n", 19), kParseMalformed},
      {"NUL in target", std::string("GET /\0 HTTP/1.1\r\n\r\n", 20), kParseMalformed},
      {"DEL in target", "GET /\x7f HTTP/1.1\r\n\r\n", kParseMalformed},
      {"tab in target", "GET /\t HTTP/1.1\r\n\r\n", kParseMalformed},
      {"CR without LF after version", "GET / HTTP/1.1\rX\r\n\r\n", kParseMalformed},
      {"leading CR alone", "\rGET / HTTP/1.1\r\n\r\n", kParseMalformed},
      {"two leading empty lines", "\r\n\r\nGET / HTTP/1.1\r\n\r\n", kParseMalformed},
      {"space before colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", kParseMalformed},
      {"empty header name", "GET / HTTP/1.1\r\n: a\r\n\r\n", kParseMalformed},
      {"no colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", kParseMalformed},
      {"non-token in name", "GET / HTTP/1.1\r\nHo(st: a\r\n\r\n", kParseMalformed},
      {"first header folded", "GET / HTTP/1.1\r\n a: b\r\n\r\n", kParseMalformed},
      {"control byte in value", "GET / HTTP/1.1\r\nA: b\x01\r\n\r\n", kParseMalformed},
      {"NUL in value", std::string("GET / HTTP/1.1\r\nA: b\0c\r\n\r\n", 25), kParseMalformed},
      {"CR inside value", "GET / HTTP/1.1\r\nA: b\rc\r\n\r\n", kParseMalformed},
      {"too many headers", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n", kParseMalformed},
      {"empty", "", kParseIncomplete},
      {"method only", "GET", kParseIncomplete},
      {"short version", "GET / HTTP/1.", kParseIncomplete},
      {"no header end", "GET / HTTP/1.1\r\nA: b\r\n", kParseIncomplete},
      {"inside header name", "GET / HTTP/1.1\r\nAcc", kParseIncomplete},
      {"inside value", "GET / HTTP/1.1\r\nA: bcdefghijklmnop", kParseIncomplete},
  };
  for (const auto& c : cases) {
    // Two slots for three headers: running out of slots is reported as malformed, not by cutting
    // the list.
    Parsed r = Parse(c.text, c.label == std::string("too many headers") ? 2 : 16);
    EXPECT_EQ(r.result, c.expected) << c.label;
    EXPECT_EQ(r.minor, -1) << c.label;
    EXPECT_TRUE(r.method.empty() && r.path.empty() && r.headers.empty()) << c.label;
  }
}

TEST(RequestParserTest, AcceptsRequestsAndReportsFields) {
  struct Case {
    const char* label;
    std::string text;
    std::string method, path;
    int minor;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  // Blanks before a value are dropped, but those after it stay. A folded line takes a slot of its
  // own, with no name and its leading blanks intact, so joining it to the header above is left to
  // the caller. One leading empty line is allowed and counts toward the returned length.
  const std::vector<Case> cases = {
      {"plain", "GET /a%20b?x=1 HTTP/1.1\r\nHost: h\r\n\r\n", "GET",
       "/a%20b?x=1", 1, {{"Host", "h"}}},
      {"HTTP/1.0 and LF ends", "POST / HTTP/1.0\nA:b\n\n", "POST", "/", 0,
       {{"A", "b"}}},
      {"one leading empty line", "\r\nGET / HTTP/1.1\r\n\r\n", "GET", "/", 1, {}},
      {"empty method and high bytes", " /\xd6\xd0 HTTP/1.1\r\n\r\n", "",
       "/\xd6\xd0", 1, {}},
      {"value blanks", "GET / HTTP/1.1\r\nA: \t x y  \r\nB:\r\n\r\n", "GET", "/", 1,
       {{"A", "x y  "}, {"B", ""}}},
      {"folded line", "GET / HTTP/1.1\r\nA: 1\r\n  more\r\n\r\n", "GET", "/", 1,
       {{"A", "1"}, {"~", "  more"}}},
      {"tab and high bytes in value", "GET / HTTP/1.1\r\nX: a\tb\xff\r\n\r\n",
       "GET", "/", 1, {{"X", "a\tb\xff"}}},
      {"token characters", "GET / HTTP/1.1\r\n!#$%&'*+-.^_`|~09az: v\r\n\r\n",
       "GET", "/", 1, {{"!#$%&'*+-.^_`|~09az", "v"}}},
      {"long value", "GET / HTTP/1.1\r\nCookie: " + std::string(300, 'c') + "\r\n\r\n",
       "GET", "/", 1, {{"Cookie", std::string(300, 'c')}}},
  };
  for (const auto& c : cases) {
    // The added BODY must not count: the result is the offset where the body begins, just past the
    // empty line.
    Parsed r = Parse(c.text + "BODY");
    EXPECT_EQ(r.result, static_cast<int64_t>(c.text.size())) << c.label;
    EXPECT_EQ(r.method, c.method) << c.label;
    EXPECT_EQ(r.path, c.path) << c.label;
    EXPECT_EQ(r.minor, c.minor) << c.label;
    EXPECT_EQ(r.headers, c.headers) << c.label;
  }
}

TEST(RequestParserTest, EveryPrefixOfAGoodRequestIsIncomplete) {
  const std::string text =
      "GET /x HTTP/1.1\r\nHost: a\r\nAccept-Encoding: gzip\r\n\r\n";
  // The longest prefix lacks only the final LF; not even its closing CR may be taken as the end.
  for (size_t n = 0; n < text.size(); ++n) {
    EXPECT_EQ(Parse(text.substr(0, n)).result, kParseIncomplete) << n;
  }
  EXPECT_EQ(Parse(text).result, static_cast<int64_t>(text.size()));
}

TEST(HeaderBlockScannerTest, FindsTheEndAcrossArrivals) {
  const std::string text = "GET / HTTP/1.1\r\nA: b\r\n\r\nbody";
  for (size_t split = 0; split <= text.size(); ++split) {
    HeaderBlockScanner scanner;
    auto first = scanner.Scan(text.data(), split);
    // The second call passes the whole text again, not just the new bytes, and the counts must
    // come out as if it had been scanned once. The block is 24 of 28 bytes, and its 3 lines
    // include the empty one.
    auto second = scanner.Scan(text.data(), text.size());
    EXPECT_EQ(second, HeaderBlockScanner::Outcome::kComplete) << split;
    EXPECT_EQ(scanner.block_length(), text.size() - 4) << split;
    EXPECT_EQ(scanner.lines(), 3u) << split;
    if (split < text.size() - 4) {
      EXPECT_EQ(first, HeaderBlockScanner::Outcome::kNeedMore) << split;
    }
  }
}

TEST(HeaderBlockScannerTest, EndsAtALeadingEmptyLineAndAtBareLf) {
  HeaderBlockScanner a;
  // An empty line ends the block even when nothing precedes it, so the block is just its 2 bytes
  // and GET stays outside.
  EXPECT_EQ(a.Scan("\r\nGET", 5), HeaderBlockScanner::Outcome::kComplete);
  EXPECT_EQ(a.block_length(), 2u);
  HeaderBlockScanner b;
  EXPECT_EQ(b.Scan("GET / HTTP/1.0\n\nx", 17), HeaderBlockScanner::Outcome::kComplete);
  EXPECT_EQ(b.block_length(), 16u);
}

TEST(HeaderBlockScannerTest, RefusesABlockOverTheLimit) {
  std::string big = "GET / HTTP/1.1\r\nX: " + std::string(kMaxHeaderBlock, 'a');
  HeaderBlockScanner scanner;
  EXPECT_EQ(scanner.Scan(big.data(), 1000), HeaderBlockScanner::Outcome::kNeedMore);
  // No empty line has come yet; the size alone decides, so the scan doesn't wait for one.
  EXPECT_EQ(scanner.Scan(big.data(), big.size()), HeaderBlockScanner::Outcome::kTooLarge);
  // Ending the block afterwards doesn't revive it. data() is read again below because the append
  // may move the string.
  big += "\r\n\r\n";
  EXPECT_EQ(scanner.Scan(big.data(), big.size()), HeaderBlockScanner::Outcome::kTooLarge);

  // A block of exactly the limit still fits.
  std::string fits = "GET / HTTP/1.1\r\nX: ";
  // 19 bytes of start, the padding and 4 closing bytes add up to the limit exactly.
  fits += std::string(kMaxHeaderBlock - fits.size() - 4, 'a') + "\r\n\r\n";
  ASSERT_EQ(fits.size(), kMaxHeaderBlock);
  HeaderBlockScanner exact;
  EXPECT_EQ(exact.Scan(fits.data(), fits.size()), HeaderBlockScanner::Outcome::kComplete);
}

}  // namespace
}  // namespace http_server
}  // namespace oryx
