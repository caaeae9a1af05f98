/*
 * Checks the two steps that decide how long a request body is: reading one length text as a
 * number, and choosing a framing from a list of header slots. Both tests walk a table of inputs
 * and compare the verdict together with the number, so a refused input must also give the expected
 * 0. The slots are built by hand, so no header parser is involved.
 */
#include "oryxlib/http/httpparser/body_framing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace oryx {
namespace http_server {
namespace {

TEST(BodyFramingTest, ContentLengthIsStrictDecimal) {
  struct Case {
    std::string text;
    bool ok;
    uint64_t value;
  };
  const std::vector<Case> cases = {
      {"0", true, 0},
      {"42", true, 42},
      {" 7 ", true, 7},
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", false, 0},
      {"99999999999999999999999", false, 0},
      {"abc", false, 0},
      {"", false, 0},
      {"  ", false, 0},
      {"-1", false, 0},
      {"+1", false, 0},
      {"1 2", false, 0},
      {"12abc", false, 0},
      {"0x10", false, 0},
  };
  for (const auto& c : cases) {
    // Starts at 123 so that a refused text, where 0 is expected, proves the parser clears the
    // value instead of leaving it alone.
    uint64_t v = 123;
    EXPECT_EQ(ParseContentLength(c.text.data(), c.text.size(), &v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

HeaderSlot Slot(const char* name, const char* value) {
  return HeaderSlot{name, std::strlen(name), value, std::strlen(value)};
}

TEST(BodyFramingTest, RefusesSmugglingFramings) {
  struct Case {
    const char* label;
    std::vector<HeaderSlot> slots;
    BodyFraming framing;
    uint64_t length;
  };
  // Equal repeats collapse to one length, while 5 and 6 conflict. Transfer-Encoding wins over a
  // length even with the value x, and the length is then reported as 0.
  const std::vector<Case> cases = {
      {"none", {Slot("Host", "a")}, BodyFraming::kNone, 0},
      {"length", {Slot("content-LENGTH", "12")}, BodyFraming::kLength, 12},
      {"same twice", {Slot("Content-Length", "5"), Slot("Content-Length", "5")},
       BodyFraming::kLength, 5},
      {"differing", {Slot("Content-Length", "5"), Slot("Content-Length", "6")},
       BodyFraming::kConflictingLength, 0},
      {"not a number", {Slot("Content-Length", "abc")}, BodyFraming::kBadLength, 0},
      {"list", {Slot("Content-Length", "5, 5")}, BodyFraming::kBadLength, 0},
      {"chunked", {Slot("Transfer-Encoding", "chunked")},
       BodyFraming::kTransferEncoding, 0},
      {"both", {Slot("Content-Length", "3"), Slot("transfer-encoding", "x")},
       BodyFraming::kTransferEncoding, 0},
      {"continuation line", {HeaderSlot{nullptr, 0, " x", 2}}, BodyFraming::kNone, 0},
  };
  for (const auto& c : cases) {
    BodyFramingResult r = CheckBodyFraming(c.slots.data(), c.slots.size());
    EXPECT_EQ(r.framing, c.framing) << c.label;
    EXPECT_EQ(r.content_length, c.length) << c.label;
  }
}

}  // namespace
}  // namespace http_server
}  // namespace oryx
