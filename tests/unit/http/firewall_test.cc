/*
 * Drives the request limiter with a hand-set clock and checks who is let through, which lines the
 * callbacks write and which records remain. Start configures the monitor, then each Check counts a
 * request for its address at the time in now_. Crossing the limit within a period runs the block
 * callback, and the first Check after the block time runs the release callback; a false answer
 * from either vetoes that step. Both callbacks append to the lines_ the tests inspect. The last
 * tests take the address functions alone: the key a client is counted under, and which addresses
 * are private.
 */
#include "oryxlib/http/site/firewall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace oryx {
namespace http_server {
namespace {

constexpr int64_t kT0 = 1800000000;  // a multiple of 10

// A monitor on a hand-driven clock whose callbacks write the site's lines
// into `lines` and answer with the configured verdicts.
class FirewallTest : public ::testing::Test {
 protected:
  // The lambda reads now_ anew on each call, so a test moves time by assigning it. The monitor
  // stays off until Start is called.
  void SetUp() override {
    monitor_.SetClock([this] { return now_; });
  }

  // May be called again within a test: Init empties the monitor's table, while lines_ and the
  // verdicts keep their values.
  void Start(int32_t period, int32_t limit, int32_t block_time, bool skip_inner = true) {
    monitor_.Init(
        this, skip_inner, period, limit, block_time,
        [](void* owner, VFWBlock*, const std::string& address) {
          auto* self = static_cast<FirewallTest*>(owner);
          // The line is stored before the verdict is returned, so a vetoed block leaves a line
          // too.
          self->lines_.push_back(FirewallBlockLine(address));
          return self->allow_block_;
        },
        [](void* owner, VFWBlock*, const std::string& address) {
          auto* self = static_cast<FirewallTest*>(owner);
          self->lines_.push_back(FirewallReleaseLine(address));
          return self->allow_release_;
        });
  }

  int64_t now_ = kT0;
  bool allow_block_ = true;
  bool allow_release_ = true;
  std::vector<std::string> lines_;
  // Declared last and so destroyed first, while the clock value, verdicts and lines its callbacks
  // reach through the fixture still exist.
  FirewallMonitor monitor_;
};

TEST_F(FirewallTest, OffMonitorAllowsEverythingAndKeepsNoRecord) {
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(monitor_.Check("8.8.8.8"));
  EXPECT_EQ(monitor_.RecordCount(), 0u);
  // A period of 0 keeps the monitor off even with a limit of 1, so ten requests pass and leave no
  // record.
  Start(0, 1, 600);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(monitor_.Check("8.8.8.8"));
  EXPECT_EQ(monitor_.RecordCount(), 0u);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(FirewallTest, SixthRequestWithinPeriodIsRefusedAndReleasedAfterBlockTime) {
  Start(10, 5, 600);
  for (int i = 0; i < 5; ++i) {
    now_ = kT0 + i;
    EXPECT_TRUE(monitor_.Check("8.8.4.4")) << "request " << i + 1;
  }
  // Still inside the 10 seconds that began at kT0, so this request makes the total 6 against a
  // limit of 5.
  now_ = kT0 + 9;
  EXPECT_FALSE(monitor_.Check("8.8.4.4"));
  ASSERT_EQ(lines_.size(), 1u);
  // The expected text is spelled as byte escapes, so the comparison does not depend on the
  // encoding the source is read in.
  EXPECT_EQ(lines_[0],
            "[\xCD\xF8\xD5\xBE\xB7\xC0\xBB\xF0\xC7\xBD] \xD3\xC3\xBB\xA7(IP:8.8.4.4)"
            "\xD3\xC9\xD3\xDA\xCE\xA5\xB7\xB8\xCC\xEC\xB9\xE6\xB1\xBB\xB9\xD8\xBD\xF8\xCB\xBC\xB9\xFD\xD1\xC2"
            "[\xC3\xE6\xB1\xDA\xB7\xB4\xCA\xA1]");
  // Other addresses are not affected.
  EXPECT_TRUE(monitor_.Check("8.8.8.8"));

  // Blocked for 600 seconds from the block.
  for (int64_t t : {kT0 + 10, kT0 + 300, kT0 + 608}) {
    now_ = t;
    // The last step, +608, is 599 seconds after the block at +9, the final second still refused.
    EXPECT_FALSE(monitor_.Check("8.8.4.4")) << "at +" << t - kT0;
  }
  // Requests refused during a block do not run the block callback again.
  EXPECT_EQ(lines_.size(), 1u);

  now_ = kT0 + 9 + 600;
  EXPECT_TRUE(monitor_.Check("8.8.4.4"));
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[1],
            "[\xCD\xF8\xD5\xBE\xB7\xC0\xBB\xF0\xC7\xBD] \xD3\xC3\xBB\xA7(IP:8.8.4.4)"
            "\xD2\xD1\xBE\xAD\xD6\xAA\xB4\xED\xBB\xDA\xB8\xC4\xC0\xEB\xBF\xAA\xCB\xBC\xB9\xFD\xD1\xC2");
  // The release request was the first of a new window: four more pass,
  // the sixth is refused again.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(monitor_.Check("8.8.4.4"));
  EXPECT_FALSE(monitor_.Check("8.8.4.4"));
}

TEST_F(FirewallTest, OverLimitAfterOnePeriodPurgesOldBuckets) {
  Start(10, 3, 600);
  for (int64_t dt : {0, 1, 2, 15}) {
    // The request at +15 would be the fourth against a limit of 3, but more than a period has
    // passed since kT0, so the old bucket is dropped instead of the address being blocked.
    now_ = kT0 + dt;
    EXPECT_TRUE(monitor_.Check("8.8.8.8")) << "at +" << dt;
  }
  // Inspect the record through a copy of the monitor.
  FirewallMonitor copy(monitor_);
  EXPECT_TRUE(copy.HasRecord("8.8.8.8"));
  // Two more in the bucket of T+10 are fine (total 3), the next one is
  // within the period of the moved window start and blocks.
  now_ = kT0 + 16;
  EXPECT_TRUE(monitor_.Check("8.8.8.8"));
  EXPECT_TRUE(monitor_.Check("8.8.8.8"));
  EXPECT_FALSE(monitor_.Check("8.8.8.8"));
  EXPECT_EQ(lines_.size(), 1u);
}

TEST(FirewallBlock, PurgeKeepsBucketsOfTheLastPeriod) {
  VFWBlock block(nullptr);
  for (int64_t dt : {0, 1, 2, 15}) block.Count("a", kT0 + dt, 10, 3, 600);
  // The three requests at +0, +1 and +2 share the bucket of kT0 and go together. Only the one at
  // +15 is left, in the bucket that starts at 15 rounded down to a multiple of 10, hence kT0 + 10.
  EXPECT_EQ(block.total(), 1);
  EXPECT_EQ(block.window_start(), kT0 + 10);
  EXPECT_EQ(block.buckets().size(), 1u);
  EXPECT_FALSE(block.blocked());
}

TEST_F(FirewallTest, BlockVetoServesTheRequestAndRestartsTheCount) {
  allow_block_ = false;
  Start(10, 2, 600);
  EXPECT_TRUE(monitor_.Check("8.8.8.8"));
  EXPECT_TRUE(monitor_.Check("8.8.8.8"));
  EXPECT_TRUE(monitor_.Check("8.8.8.8"));  // over the limit, vetoed
  EXPECT_EQ(lines_.size(), 1u);
  allow_block_ = true;
  // Still within the first period, so only the restarted count lets two more pass. The vetoed
  // request itself is not part of the new count, or the second one here would be refused.
  now_ = kT0 + 1;
  EXPECT_TRUE(monitor_.Check("8.8.8.8"));  // counted from 0 again
  EXPECT_TRUE(monitor_.Check("8.8.8.8"));
  EXPECT_FALSE(monitor_.Check("8.8.8.8"));
  EXPECT_EQ(lines_.size(), 2u);
}

TEST_F(FirewallTest, ReleaseVetoRestartsTheBlock) {
  Start(10, 1, 100);
  EXPECT_TRUE(monitor_.Check("8.8.8.8"));
  EXPECT_FALSE(monitor_.Check("8.8.8.8"));  // blocked at T0
  allow_release_ = false;
  now_ = kT0 + 100;
  EXPECT_FALSE(monitor_.Check("8.8.8.8"));  // release vetoed: blocked from T0+100
  // The release callback ran and wrote its line although its verdict kept the address blocked.
  EXPECT_EQ(lines_.size(), 2u);
  allow_release_ = true;
  // 99 seconds into the restarted block of 100: refused without asking the release callback, so no
  // line is added.
  now_ = kT0 + 199;
  EXPECT_FALSE(monitor_.Check("8.8.8.8"));
  EXPECT_EQ(lines_.size(), 2u);
  now_ = kT0 + 200;
  EXPECT_TRUE(monitor_.Check("8.8.8.8"));
  EXPECT_EQ(lines_.size(), 3u);
}

TEST_F(FirewallTest, BlacklistedAddressIsRefusedUntilOneBlockTimeLater) {
  Start(10, 200, 600);
  // The address has made no request yet; its block runs from the current clock, kT0.
  monitor_.Blacklist("9.9.9.9");
  EXPECT_TRUE(lines_.empty());  // black-listing runs no callback
  now_ = kT0 + 599;
  EXPECT_FALSE(monitor_.Check("9.9.9.9"));
  now_ = kT0 + 600;
  EXPECT_TRUE(monitor_.Check("9.9.9.9"));
  // Release takes the usual path through the callback, even though no block line was written
  // before it.
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], FirewallReleaseLine("9.9.9.9"));
}

TEST_F(FirewallTest, PrivateAddressesAreExemptOnlyWhileSkipIsOn) {
  Start(10, 1, 600, /*skip_inner=*/true);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(monitor_.Check("192.168.1.10"));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(monitor_.Check("::ffff:10.1.2.3"));
  // Exempt addresses are let through before any counting, so ten requests leave the table empty.
  EXPECT_EQ(monitor_.RecordCount(), 0u);
  EXPECT_TRUE(monitor_.Check("1.2.3.4"));
  EXPECT_FALSE(monitor_.Check("1.2.3.4"));  // "1.2.3.4" is public

  // Starting again empties the table and turns the exemption off, so the private address now meets
  // the limit of 1.
  Start(10, 1, 600, /*skip_inner=*/false);
  EXPECT_TRUE(monitor_.Check("192.168.1.10"));
  EXPECT_FALSE(monitor_.Check("192.168.1.10"));
}

TEST_F(FirewallTest, SpellingsOfOneClientShareOneRecord) {
  Start(10, 3, 600);
  EXPECT_TRUE(monitor_.Check("8.8.8.8"));
  EXPECT_TRUE(monitor_.Check("8.8.8.8:51000"));
  EXPECT_TRUE(monitor_.Check("::ffff:8.8.8.8"));
  // The fourth spelling is refused under a limit of 3 only because the three before it were
  // counted in the same record.
  EXPECT_FALSE(monitor_.Check("[::ffff:8.8.8.8]:443"));
  EXPECT_EQ(monitor_.RecordCount(), 1u);
  // Two IPv6 clients of one network are two records.
  EXPECT_TRUE(monitor_.Check("2001:db8::1"));
  EXPECT_TRUE(monitor_.Check("2001:db8::2"));
  // The blocked client's record still counts: one for it and one for each IPv6 address.
  EXPECT_EQ(monitor_.RecordCount(), 3u);
}

TEST_F(FirewallTest, KeysCountedAsGivenKeepEachConnectionApart) {
  // Set before Start, and kept by Init: both configurations below run with it.
  monitor_.CountKeysAsGiven(true);
  Start(10, 2, 600, /*skip_inner=*/false);
  for (const char* key : {"8.8.8.8:51000", "8.8.8.8:51001", "[2001:db8::1]:443"}) {
    EXPECT_TRUE(monitor_.Check(key)) << key;
    EXPECT_TRUE(monitor_.Check(key)) << key;
  }
  EXPECT_EQ(monitor_.RecordCount(), 3u);
  // Third request for this exact key against a limit of 2; the same address on port 51001 has its
  // own count.
  EXPECT_FALSE(monitor_.Check("8.8.8.8:51000"));
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_NE(lines_[0].find("(IP:8.8.8.8:51000)"), std::string::npos);  // the key as given
  EXPECT_TRUE(monitor_.Check("8.8.8.8:51002"));
  monitor_.Blacklist("8.8.8.8:51003");
  EXPECT_FALSE(monitor_.Check("8.8.8.8:51003"));
  // The records are kept under address and port, so the bare address finds none.
  EXPECT_FALSE(monitor_.HasRecord("8.8.8.8"));

  // Private addresses are still recognised with their port.
  Start(10, 1, 600, /*skip_inner=*/true);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(monitor_.Check("127.0.0.1:4000"));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(monitor_.Check("[::ffff:10.0.0.1]:4000"));
  EXPECT_EQ(monitor_.RecordCount(), 0u);
}

TEST_F(FirewallTest, SweepDropsIdleRecordsAndKeepsBlockedOnes) {
  Start(10, 1, 600);
  EXPECT_TRUE(monitor_.Check("8.8.8.8"));  // idle later
  EXPECT_TRUE(monitor_.Check("9.9.9.9"));
  EXPECT_FALSE(monitor_.Check("9.9.9.9"));  // blocked
  now_ = kT0 + 31;                          // more than three periods on
  EXPECT_TRUE(monitor_.Check("7.7.7.7"));   // runs the sweep
  EXPECT_FALSE(monitor_.HasRecord("8.8.8.8"));
  EXPECT_TRUE(monitor_.HasRecord("9.9.9.9"));
  EXPECT_TRUE(monitor_.HasRecord("7.7.7.7"));
  EXPECT_FALSE(monitor_.Check("9.9.9.9"));
}

TEST_F(FirewallTest, InitAndClearEmptyTheTable) {
  Start(10, 1, 600);
  EXPECT_TRUE(monitor_.Check("8.8.8.8"));
  EXPECT_FALSE(monitor_.Check("8.8.8.8"));
  monitor_.Clear();
  EXPECT_EQ(monitor_.RecordCount(), 0u);
  // With a limit of 1 this passes only because Clear dropped both the count and the block.
  EXPECT_TRUE(monitor_.Check("8.8.8.8"));
  Start(10, 1, 600);
  EXPECT_EQ(monitor_.RecordCount(), 0u);
}

TEST_F(FirewallTest, CopyOwnsItsTable) {
  Start(10, 1, 600);
  EXPECT_TRUE(monitor_.Check("8.8.8.8"));
  // The copy takes over counts, settings, clock and callbacks, and with them the same owner, so
  // its block line lands in this fixture's lines_.
  FirewallMonitor copy(monitor_);
  EXPECT_FALSE(copy.Check("8.8.8.8"));  // the copy counted the first request too
  EXPECT_EQ(lines_.size(), 1u);         // with the owner's callbacks
  // Emptying the original must leave the copy's record and its block in place.
  monitor_.Clear();
  EXPECT_TRUE(copy.HasRecord("8.8.8.8"));
  EXPECT_FALSE(copy.Check("8.8.8.8"));
}

TEST_F(FirewallTest, ConcurrentRequestsAreAllCounted) {
  // Eight threads send 200 requests each, 1600 in all, under two spellings of one client. Exactly
  // 1000 may pass; a lost update would let more through.
  Start(10, 1000, 600);
  std::atomic<int> allowed{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&, w] {
      // now_ is not written while the workers run, so they read it without a race and all requests
      // fall in one window.
      for (int i = 0; i < 200; ++i) {
        if (monitor_.Check(w % 2 == 0 ? "8.8.8.8" : "[::ffff:8.8.8.8]:80")) ++allowed;
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(allowed.load(), 1000);
  // The block callback ran once, although 600 requests were refused across the threads.
  EXPECT_EQ(lines_.size(), 1u);
}

TEST(FirewallAddress, Keys) {
  // Ports and brackets are dropped, IPv4-mapped addresses become plain dotted ones, and IPv6 is
  // rewritten in its short lower-case form, keeping a zone such as %eth0. Text that does not parse
  // as an address comes back unchanged.
  struct Case {
    const char* in;
    const char* key;
  } cases[] = {
      {"1.2.3.4", "1.2.3.4"},
      {"1.2.3.4:8080", "1.2.3.4"},
      {"::ffff:1.2.3.4", "1.2.3.4"},
      {"[::ffff:1.2.3.4]:80", "1.2.3.4"},
      {"2001:db8::1", "2001:db8::1"},
      {"2001:DB8:0:0::1", "2001:db8::1"},
      {"[2001:db8::1]:443", "2001:db8::1"},
      {"[2001:db8::1]", "2001:db8::1"},
      {"::1", "::1"},
      {"fe80::1%eth0", "fe80::1%eth0"},
      {"", ""},
      {"host:x", "host:x"},
      {"[::1]junk", "[::1]junk"},
  };
  for (const auto& c : cases) EXPECT_EQ(FirewallAddressKey(c.in), c.key) << c.in;
}

TEST(FirewallAddress, PrivateRanges) {
  // The cases sit on both sides of the range edges: 172.16 to 172.31 is private but 172.15 and
  // 172.32 are not, and febf::1 is still link-local while fec0::1 is not. Ports and brackets do
  // not hide a private address; empty text, a host name and an incomplete address count as not
  // private.
  struct Case {
    const char* address;
    bool inner;
  } cases[] = {
      {"10.0.0.1", true},
      {"10.255.255.255", true},
      {"127.0.0.1", true},
      {"127.1.0.1", true},
      {"172.16.0.1", true},
      {"172.31.255.1", true},
      {"192.168.1.1", true},
      {"169.254.3.4", true},
      {"::1", true},
      {"fc00::1", true},
      {"fd12:3456::1", true},
      {"fe80::1", true},
      {"febf::1", true},
      {"::ffff:192.168.0.9", true},
      {"10.0.0.1:8080", true},
      {"[::1]:80", true},
      {"1.2.3.4", false},
      {"100.1.2.3", false},
      {"172.15.0.1", false},
      {"172.32.0.1", false},
      {"192.169.0.1", false},
      {"11.0.0.1", false},
      {"fec0::1", false},
      {"2001:db8::1", false},
      {"255.255.255.255", false},
      {"", false},
      {"localhost", false},
      {"10.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsInnerAddress(c.address), c.inner) << c.address;
}

}  // namespace
}  // namespace http_server
}  // namespace oryx
