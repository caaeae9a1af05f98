// The transport's rules as tables: keep-alive by HTTP, real-IP header
// values, peer address texts, time-outs and the access line's bound.
#include <gtest/gtest.h>

#include <string>

#include "oryxlib/http/transport/request_coroutine.h"
#include "oryxlib/http/transport/transport_server.h"

namespace oryx {
namespace http_server {
namespace {

TEST(KeepAliveTest, FollowsHttp) {
  // Version 1.1 persists unless a close token is present, 1.0 only with a keep-alive token, and
  // close wins when both are there. Tokens are compared whole and without regard to case. An
  // unknown version does not persist, whatever the header asks for.
  struct Case {
    const char* version;
    const char* connection;
    bool persists;
  } cases[] = {
      {"1.1", "", true},
      {"1.1", "keep-alive", true},
      {"1.1", "close", false},
      {"1.1", "CLOSE", false},
      {"1.1", "Upgrade, close", false},
      {"1.1", "closed", true},  // a token, not a substring
      {"1.0", "", false},
      {"1.0", "keep-alive", true},
      {"1.0", "Keep-Alive", true},
      {"1.0", "no-keep-alive", false},
      {"1.0", "keep-alive, close", false},
      {"x", "keep-alive", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RequestPersists(c.version, c.connection), c.persists) << c.version << " / " << c.connection;
  }
}

TEST(RealIpTest, ValuesAndPorts) {
  struct Case {
    const char* value;
    bool ok;
    const char* address;
    uint16_t port;
  } cases[] = {
      {"10.1.2.3", true, "10.1.2.3", 0},
      {"10.1.2.3:5566", true, "10.1.2.3", 5566},
      // Several entries: walking from the right, the first that is no inner
      // address; the leftmost when all are inner.
      {" 10.1.2.3 , 172.16.0.1", true, "10.1.2.3", 0},
      {"127.0.0.1, 198.51.100.7", true, "198.51.100.7", 0},
      {"198.51.100.7, 10.0.0.2, 127.0.0.1", true, "198.51.100.7", 0},
      {"203.0.113.9, 198.51.100.7:81, 10.0.0.2", true, "198.51.100.7", 81},
      {"1.2.3.4,, 10.0.0.2,", true, "1.2.3.4", 0},
      {"evil.example, 198.51.100.7", true, "198.51.100.7", 0},
      {"198.51.100.7, evil.example", false, "", 0},
      {"8.8.8.8, evil.example, 10.0.0.2", false, "", 0},
      {" , ", false, "", 0},
      {"2001:db8::1", true, "2001:db8::1", 0},
      {"[2001:db8::1]:8080", true, "2001:db8::1", 8080},
      {"::ffff:192.168.1.9", true, "192.168.1.9", 0},
      {"10.1.2.3:99999", false, "", 0},
      {"10.1.2.3:abc", false, "", 0},
      {"evil.example", false, "", 0},
      {"", false, "", 0},
      {"[2001:db8::1", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string address;
    // Starts at a value no row expects, so a row with port 0 proves that the parser wrote the 0.
    uint16_t port = 7;
    ASSERT_EQ(ParseRealIpValue(c.value, &address, &port), c.ok) << c.value;
    // The address and port of a refused row are fillers; what the parser leaves in its outputs
    // then is not pinned.
    if (!c.ok) continue;
    EXPECT_EQ(address, c.address) << c.value;
    EXPECT_EQ(port, c.port) << c.value;
  }
}

TEST(PeerAddressTest, MappedAddressesBecomeDottedIpv4) {
  EXPECT_EQ(PeerAddressText("::ffff:1.2.3.4"), "1.2.3.4");
  EXPECT_EQ(PeerAddressText("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(PeerAddressText("::1"), "::1");
  // Text that does not parse as an address comes back as it was.
  EXPECT_EQ(PeerAddressText("not an address"), "not an address");
}

TEST(TimeoutsTest, ZeroMeansSixtySecondsIdleAndSixThousandForHandling) {
  EXPECT_EQ(TimeoutsFor(0).connection, 60);
  EXPECT_EQ(TimeoutsFor(0).handler, 6000);
  EXPECT_EQ(TimeoutsFor(30).connection, 30);
  EXPECT_EQ(TimeoutsFor(30).handler, 30);
  // A negative setting falls back to the default just as zero does; a positive one is used for
  // both limits.
  EXPECT_EQ(TimeoutsFor(-5).connection, 60);
}

TEST(AccessLineTest, PartIsBoundedAndTargetIsAsSent) {
  const std::string agent(5000, 'a');
  const std::string part = AccessLinePart("GET", "/x?a=%20", "1.1", 200, 12, "", agent);
  EXPECT_EQ(part.size(), 1023u);
  // The cut falls at the end, within the long agent, so these first 26 characters survive whole.
  // The %20 shows that the target is not decoded.
  EXPECT_EQ(part.compare(0, 26, "\"GET /x?a=%20 1.1\" 200 12 "), 0);
  EXPECT_EQ(AccessLinePart("HEAD", "/", "1.0", 304, 0, "r", "u"), "\"HEAD / 1.0\" 304 0 \"r\" \"u\" ");
  EXPECT_EQ(TargetAsSent("GET /a%20b?q=1 HTTP/1.1\r\nHost: x\r\n\r\n"), "/a%20b?q=1");
  EXPECT_EQ(TargetAsSent("GARBAGE\r\n"), "");
}

}  // namespace
}  // namespace http_server
}  // namespace oryx
