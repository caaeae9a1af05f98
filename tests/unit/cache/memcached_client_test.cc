// The memcached cluster client against real memcached servers started by
// the tests.
#include "oryxlib/data/cache/memcached_client.h"

#include <gtest/gtest.h>
#include <libmemcached/memcached.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "oryxlib/core/list_map.h"
#include "tests/unit/cache/memcached_process.h"

namespace oryx::VCache {
namespace {

using test::MemcachedProcess;

// GBK error texts.
const std::string kEmptyList = "\xC5\xE4\xD6\xC3\xCF\xEE\xCE\xAA\xBF\xD5";  // 配置项为空
const std::string kBadHost = "\xCE\xDE\xD0\xA7\xB5\xC4IP\xC9\xE8\xD6\xC3";   // 无效的IP设置
// The text ends in a colon because a reason follows it. RefusesBadLists therefore compares only
// this prefix and not the whole message.
const std::string kAddFailed =                                                // 添加服务器集群种子对象失败。原因：
    "\xCC\xED\xBC\xD3\xB7\xFE\xCE\xF1\xC6\xF7\xBC\xAF\xC8\xBA\xD6\xD6\xD7\xD3\xB6\xD4\xCF\xF3\xCA\xA7\xB0\xDC\xA1\xA3"
    "\xD4\xAD\xD2\xF2\xA3\xBA";

// Servers are separated by semicolons, and the fields host, port and weight by colons, with blanks
// and tabs around each field dropped. A port that is absent, zero, negative or not a number
// becomes 11211, and such a weight becomes 1. An empty field still holds its place: "a::5" leaves
// the port at 11211 and reads 5 as the weight. Fields after the third are ignored.
TEST(MemcachedServerList, ParsesHostPortAndWeight) {
  struct Case {
    std::string list;
    std::vector<MemcachedServer> servers;
  } cases[] = {
      {"10.0.0.1", {{"10.0.0.1", 11211, 1}}},
      {"10.0.0.1:0:0", {{"10.0.0.1", 11211, 1}}},
      {"10.0.0.1:-4:-2", {{"10.0.0.1", 11211, 1}}},
      {" \thost \t: 11300 :\t7 ", {{"host", 11300, 7}}},
      {"a::5", {{"a", 11211, 5}}},
      {"a:12000:3:ignored:more", {{"a", 12000, 3}}},
      {"a:12000:3;b:12001", {{"a", 12000, 3}, {"b", 12001, 1}}},
      {"a:x:y", {{"a", 11211, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<MemcachedServer> got;
    std::string error;
    ASSERT_TRUE(ParseMemcachedServers(c.list, &got, &error)) << c.list << ": " << error;
    // The size must match before the loop indexes both vectors with the same i, so a mismatch ends
    // the test here.
    ASSERT_EQ(got.size(), c.servers.size()) << c.list;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].host, c.servers[i].host) << c.list;
      EXPECT_EQ(got[i].port, c.servers[i].port) << c.list;
      EXPECT_EQ(got[i].weight, c.servers[i].weight) << c.list;
    }
  }
}

// An empty list has an error of its own, while a list of blanks counts as one server without a
// host and gets the host error. A semicolon at either end, or two in a row, also yields an entry
// without a host. Port 70000 lies above 65535, the highest port number, and is reported with the
// third text.
TEST(MemcachedServerList, RefusesBadLists) {
  struct Case {
    std::string list;
    std::string error_prefix;
  } cases[] = {
      {"", kEmptyList},          {";a", kBadHost},    {"a;", kBadHost},   {"a;;b", kBadHost},
      {"   ", kBadHost},         {":11211", kBadHost}, {"a:70000", kAddFailed},
  };
  for (const Case& c : cases) {
    std::vector<MemcachedServer> got;
    std::string error;
    EXPECT_FALSE(ParseMemcachedServers(c.list, &got, &error)) << c.list;
    // Comparing from position 0 over the prefix length also fails cleanly when the error is
    // shorter than the prefix.
    EXPECT_EQ(error.compare(0, c.error_prefix.size(), c.error_prefix), 0) << c.list << ": " << error;
    EXPECT_TRUE(got.empty()) << c.list;
    VMemCached client;
    std::string init_error;
    // Init gets the same list and must report exactly the parser's text, so both entry points
    // refuse a list for the same reason.
    EXPECT_FALSE(client.Init(c.list, &init_error, 0, 0, 0, false, 3, 15)) << c.list;
    EXPECT_EQ(init_error, error) << c.list;
    EXPECT_EQ(client.PopConnection(), nullptr) << "a failed Init leaves no pool";
    EXPECT_FALSE(client.Release()) << "and no seed";
  }
}

// A key must have 1 to 250 bytes, the limit of the memcached protocol, and no blanks or control
// characters, since these would end the key or the command line in the text protocol. Bytes from
// 0x80 up are allowed. The function takes a length, so the case with an embedded NUL is built with
// an explicit size of 3; without it the string would end after "a" and pass.
TEST(MemcachedKeys, WhatMemcachedCanCarry) {
  struct Case {
    std::string key;
    bool ok;
  } cases[] = {
      {"a", true},
      {std::string(250, 'k'), true},
      {"\xC4\xE3\xBA\xC3", true},  // GBK bytes are fine for the protocol
      {"", false},
      {std::string(251, 'k'), false},
      {"a b", false},
      {"a\tb", false},
      {"a\r\nget b", false},
      {std::string("a\0b", 3), false},
      {"a\x7F", false},
      {"\x01", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCarriableKey(c.key.data(), c.key.size()), c.ok) << "[" << c.key << "]";
  EXPECT_FALSE(IsCarriableKey(nullptr, 0));
}

// One server for the whole suite; every test uses keys of its own.
class MemcachedClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new MemcachedProcess;
    // A failed start is only recorded here. The running() check in SetUp keeps a test body from
    // working against a server that is not there.
    if (!server_->Start()) ADD_FAILURE() << server_->error();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // The fixture, and with it client_, is new for each test, while the server and its stored items
  // last for the whole suite. That is why two tests must not share a key. The last two arguments
  // of Init are the initial and the maximum pool size, read back in SetGetExistsDelete as 3 and
  // 15.
  void SetUp() override {
    ASSERT_TRUE(server_->running());
    std::string error;
    ASSERT_TRUE(client_.Init(server_->address(), &error, 500000, 500000, 1, false, 3, 15)) << error;
  }
  // Get answers false for a miss and for a failed request alike, and both come out as the missing
  // text. The default must therefore differ from every value that a test stores.
  std::string GetOr(const std::string& key, const std::string& missing = "<missing>") {
    std::string out;
    return client_.Get(key.c_str(), &out) ? out : missing;
  }

  static MemcachedProcess* server_;
  VMemCached client_;
};

MemcachedProcess* MemcachedClientTest::server_ = nullptr;

TEST_F(MemcachedClientTest, SetGetExistsDelete) {
  EXPECT_EQ(client_.pool_initial(), 3);
  EXPECT_EQ(client_.pool_max(), 15);
  EXPECT_EQ(GetOr("sgd:k"), "<missing>");
  EXPECT_FALSE(client_.Exists("sgd:k"));
  // The size of 4 keeps the NUL inside the value. Reading back all four bytes shows that values
  // are handled by length and not as C strings.
  const std::string binary("a\0b\xFF", 4);
  ASSERT_TRUE(client_.Set("sgd:k", binary.data(), 4, 0));
  EXPECT_EQ(GetOr("sgd:k"), binary);
  EXPECT_TRUE(client_.Exists("sgd:k"));
  EXPECT_EQ(GetOr("sgd:k"), binary) << "Exists leaves the value alone";
  ASSERT_TRUE(client_.SetText("sgd:k", "second", 0));
  EXPECT_EQ(GetOr("sgd:k"), "second");
  EXPECT_TRUE(client_.Delete("sgd:k"));
  // The first Delete removed the key, so the second one finds nothing and answers false.
  EXPECT_FALSE(client_.Delete("sgd:k"));
  EXPECT_EQ(GetOr("sgd:k"), "<missing>");
  EXPECT_FALSE(client_.Exists("sgd:k"));
  EXPECT_FALSE(client_.Set("sgd:empty", "", 0, 0)) << "an empty value is not sent";
  EXPECT_FALSE(client_.Exists("sgd:empty"));
}

TEST_F(MemcachedClientTest, TwoClientsOfOneServerSeeTheSameData) {
  VMemCached other;
  // The error pointer may be null. This client also differs in pool size and in the flag before
  // it, yet it must find the key stored by the other one.
  ASSERT_TRUE(other.Init(server_->address(), nullptr, 0, 0, 0, true, 1, 1));
  ASSERT_TRUE(client_.SetText("shared:k", "v", 0));
  std::string out;
  EXPECT_TRUE(other.Get("shared:k", &out));
  EXPECT_EQ(out, "v");
  EXPECT_FALSE(client_.Clear()) << "clearing is not offered";
  EXPECT_TRUE(other.Get("shared:k", &out)) << "and leaves the servers untouched";
}

TEST_F(MemcachedClientTest, KeysMemcachedCannotCarryAreNeverSent) {
  // In the text protocol a blank ends the key and CR LF ends the command. The second line of the
  // third key would then be read as a set command for "evil". The other entries cover the empty
  // key, 251 bytes and a control character.
  const std::vector<std::string> bad = {"", "two words", "line\r\nset evil 0 0 1", std::string(251, 'x'), "bell\a"};
  for (const std::string& key : bad) {
    const char* k = key.c_str();
    EXPECT_FALSE(client_.Set(k, "v", 1, 0)) << key;
    // A null output pointer is allowed and asks only whether the key can be read.
    EXPECT_FALSE(client_.Get(k, nullptr)) << key;
    EXPECT_FALSE(client_.Exists(k)) << key;
    EXPECT_FALSE(client_.Delete(k)) << key;
    // Incr and Decr report failure as 0. A successful Incr by 1 would give at least 1, so 0 is
    // conclusive there; for Decr it is also the result of a counter that reached its floor.
    EXPECT_EQ(client_.Incr(k, 1, 0), 0) << key;
    EXPECT_EQ(client_.Decr(k, 1, 0), 0) << key;
    EXPECT_FALSE(client_.SetExpire(k, 10)) << key;
  }
  EXPECT_FALSE(client_.Get(nullptr, nullptr));
  EXPECT_FALSE(client_.Set(nullptr, "v", 1, 0));
  // Had "two words" or the CR LF key gone out, the text protocol would have
  // stored these.
  EXPECT_EQ(GetOr("two"), "<missing>");
  EXPECT_EQ(GetOr("evil"), "<missing>");
  // The connection is still in step with the server.
  ASSERT_TRUE(client_.SetText("carry:after", "ok", 0));
  EXPECT_EQ(GetOr("carry:after"), "ok");
  VMap map;
  // "carry:after" is stored and would be a hit, so the empty map shows that the request was not
  // sent for the good key alone.
  EXPECT_FALSE(client_.GetMulti({"carry:after", "two words"}, &map)) << "one bad key refuses the whole request";
  EXPECT_TRUE(map.Empty());
}

TEST_F(MemcachedClientTest, MultiGetIsOneRequestForAllKeys) {
  ASSERT_TRUE(client_.SetText("mg:a", "1", 0));
  ASSERT_TRUE(client_.Set("mg:b", "x\0y", 3, 0));
  VMap map;
  // A request without keys answers false, unlike one whose keys are all absent, which is the next
  // case.
  EXPECT_FALSE(client_.GetMulti({}, &map));
  EXPECT_TRUE(client_.GetMulti({"mg:none"}, &map)) << "a successful request answers true, also with no hit";
  EXPECT_TRUE(map.Empty());
  ASSERT_TRUE(client_.GetMulti({"mg:a", "mg:none", "mg:b"}, &map));
  // A key without a hit gets no entry at all, so three requested keys leave two entries.
  ASSERT_EQ(map.Count(), 2);
  const VXValue* a = map.Find("mg:a");
  const VXValue* b = map.Find("mg:b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // "mg:a" was stored with SetText but comes back tagged as binary: a multi-get does not tell text
  // from bytes.
  EXPECT_EQ(a->tag(), VSTORETYPE_BIN);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->GetBinaryData()), b->GetBinarySize()),
            std::string("x\0y", 3));
  map.Clear();
}

TEST_F(MemcachedClientTest, IncrementAndDecrement) {
  // The counter runs 5, 5 + 5 = 10, 10 - 3 = 7, and then 7 - 100 stops at 0. A missing key starts
  // at delta itself, and later calls work on the stored decimal text.
  EXPECT_EQ(client_.Incr("ctr:a", 5, 60), 5) << "a missing key is set to delta";
  EXPECT_EQ(GetOr("ctr:a"), "5");
  EXPECT_EQ(client_.Incr("ctr:a", 5, 60), 10);
  EXPECT_EQ(client_.Decr("ctr:a", 3, 60), 7);
  EXPECT_EQ(client_.Decr("ctr:a", 100, 60), 0) << "memcached stops at 0";
  EXPECT_EQ(client_.Incr("ctr:a", 0, 60), 0);
  EXPECT_EQ(client_.Decr("ctr:missing", 5, 60), 0);
  EXPECT_FALSE(client_.Exists("ctr:missing")) << "Decr never creates";
  ASSERT_TRUE(client_.SetText("ctr:text", "abc", 0));
  EXPECT_EQ(client_.Incr("ctr:text", 4, 0), 4) << "a non-numeric value is replaced by delta";
  EXPECT_EQ(GetOr("ctr:text"), "4");
}

TEST_F(MemcachedClientTest, TouchAndTheServersOwnExpiryRules) {
  ASSERT_TRUE(client_.SetText("ttl:k", "v", 0));
  EXPECT_TRUE(client_.SetExpire("ttl:k", 3600));
  EXPECT_EQ(GetOr("ttl:k"), "v");
  EXPECT_FALSE(client_.SetExpire("ttl:missing", 3600));
  // More than 30 days is an absolute time: 2592001 lies in 1970, so the
  // server expires the item at once (no waiting needed).
  EXPECT_TRUE(client_.SetExpire("ttl:k", 2592001));
  EXPECT_EQ(GetOr("ttl:k"), "<missing>");
  // Storing follows the same rule as touching: 2592001 is 30 days of 86400 seconds plus one, so it
  // is taken as an absolute time. Set still answers true, because the server accepted an item that
  // has already expired.
  ASSERT_TRUE(client_.SetText("ttl:past", "v", 2592001));
  EXPECT_EQ(GetOr("ttl:past"), "<missing>");
}

TEST_F(MemcachedClientTest, PoolHandsOutAtMostItsMaximum) {
  VMemCached small;
  ASSERT_TRUE(small.Init(server_->address(), nullptr, 0, 0, 0, false, 1, 2));
  // This thread holds both clients when it asks for a third, so nobody could return one during a
  // wait. With the wait at 0 the third call must come back empty-handed.
  small.SetFetchWait(0);
  memcached_st* a = small.PopConnection();
  memcached_st* b = small.PopConnection();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(small.PopConnection(), nullptr);
  // Each operation borrows a client from the same pool. With a and b both out it fails, and after
  // a is pushed back the same call succeeds.
  EXPECT_FALSE(small.SetText("pool:k", "v", 0)) << "no free client: the operation fails";
  small.PushConnection(a);
  EXPECT_TRUE(small.SetText("pool:k", "v", 0));
  // Clients taken with PopConnection have to be given back by the caller, here before small goes
  // out of scope.
  small.PushConnection(b);
  VMemCached odd;
  ASSERT_TRUE(odd.Init(server_->address(), nullptr, 0, 0, 0, false, 5, 2));
  EXPECT_EQ(odd.pool_initial(), 5);
  EXPECT_EQ(odd.pool_max(), 5) << "a maximum below the initial size becomes the initial size";
  // Init may be called again on the same object. Sizes 0 and -1 are replaced by the defaults 3 and
  // 15, whereas the sizes 5 and 2 above became 5 and 5.
  ASSERT_TRUE(odd.Init(server_->address(), nullptr, 0, 0, 0, false, 0, -1));
  EXPECT_EQ(odd.pool_initial(), 3);
  EXPECT_EQ(odd.pool_max(), 15);
}

TEST_F(MemcachedClientTest, ConcurrentOperationsEachBorrowAClientOfTheirOwn) {
  // The counter starts at 0, so every successful increment returns at least 1 and the threads can
  // treat 0 or less as a failure.
  ASSERT_TRUE(client_.SetText("conc:ctr", "0", 0));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Each thread runs one operation at a time, so at most 8 clients are out at once, within the
  // pool maximum of 15. The index t is captured by value because the loop changes it while the
  // threads run.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::string key = "conc:t" + std::to_string(t);
      for (int i = 0; i < 100; ++i) {
        if (client_.Incr("conc:ctr", 1, 0) <= 0) ++failures;
        std::string value = std::to_string(i);
        // The key belongs to this thread alone, so the value read back must be the one just
        // written, while the counter is contended by all threads.
        if (!client_.SetText(key.c_str(), value, 0)) ++failures;
        std::string out;
        if (!client_.Get(key.c_str(), &out) || out != value) ++failures;
      }
    });
  }
  // The threads use failures and client_ by reference, so they must end before the results are
  // read. No increment may be lost: 8 threads times 100 gives 800.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(GetOr("conc:ctr"), "800");
}

// Reads one key straight from one server.
bool HeldBy(const MemcachedProcess& server, const std::string& key) {
  // A list with a single server leaves no choice of where a key goes, so the answer depends on
  // that server alone. A failed Init also counts as not held.
  VMemCached direct;
  if (!direct.Init(server.address(), nullptr, 0, 0, 0, false, 1, 1)) return false;
  return direct.Get(key.c_str(), nullptr);
}

TEST(MemcachedCluster, WeightedServerListSpreadsKeysOverBothServers) {
  MemcachedProcess one;
  MemcachedProcess two;
  ASSERT_TRUE(one.Start()) << one.error();
  ASSERT_TRUE(two.Start()) << two.error();
  VMemCached client;
  // The address already carries the port, so appending ":3" adds the weight. The blank after the
  // semicolon is dropped by the parser.
  std::string list = one.address() + ":3; " + two.address() + ":1";
  std::string error;
  ASSERT_TRUE(client.Init(list, &error, 0, 0, 0, false, 3, 15)) << error;
  ASSERT_EQ(client.servers().size(), 2u);
  EXPECT_EQ(client.servers()[0].weight, 3u);
  EXPECT_EQ(client.servers()[1].port, two.port());
  EXPECT_EQ(client.servers()[1].weight, 1u);
  int on_one = 0;
  int on_two = 0;
  for (int i = 0; i < 40; ++i) {
    std::string key = "spread:" + std::to_string(i);
    ASSERT_TRUE(client.SetText(key.c_str(), "v", 0)) << key;
    ASSERT_TRUE(client.Get(key.c_str(), nullptr)) << key;
    bool a = HeldBy(one, key);
    bool b = HeldBy(two, key);
    // Exactly one of the two must be true. The check fails both when a key is on neither server
    // and when it is on both.
    EXPECT_NE(a, b) << key << " lives on exactly one server";
    on_one += a;
    on_two += b;
  }
  // The exact split of the 40 keys is not checked, only that neither server is left without keys.
  EXPECT_GT(on_one, 0);
  EXPECT_GT(on_two, 0);
}

TEST(MemcachedStopped, AStoppedServerGivesFalseNotAHang) {
  MemcachedProcess server;
  ASSERT_TRUE(server.Start()) << server.error();
  VMemCached client;
  ASSERT_TRUE(client.Init(server.address(), nullptr, 200000, 200000, 1, false, 3, 15));
  // These two calls succeed before the stop, so the pool has already worked with the live server
  // when it goes away.
  ASSERT_TRUE(client.SetText("stop:k", "v", 0));
  ASSERT_TRUE(client.Get("stop:k", nullptr));
  server.Stop();
  auto started = std::chrono::steady_clock::now();
  VMap map;
  // The repeated rounds cover the first call after the stop as well as later calls, when earlier
  // failures have already been noticed.
  for (int round = 0; round < 3; ++round) {
    EXPECT_FALSE(client.Get("stop:k", nullptr));
    EXPECT_FALSE(client.SetText("stop:k", "v", 0));
    EXPECT_FALSE(client.Exists("stop:k"));
    EXPECT_FALSE(client.Delete("stop:k"));
    EXPECT_EQ(client.Incr("stop:k", 1, 0), 0);
    EXPECT_EQ(client.Decr("stop:k", 1, 0), 0);
    EXPECT_FALSE(client.SetExpire("stop:k", 10));
    // The return value is left open here; what counts is that no entry reaches the map.
    client.GetMulti({"stop:k"}, &map);
    EXPECT_TRUE(map.Empty());
  }
  // A generous bound: a hang would be the default time-outs of seconds per call.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  // Init does not contact the servers: a client of a port nobody listens on
  // is made, and each of its operations fails at once.
  VMemCached nobody;
  uint16_t port = MemcachedProcess::FreePort();
  ASSERT_TRUE(nobody.Init("127.0.0.1:" + std::to_string(port), nullptr, 200000, 200000, 1, false, 3, 15));
  EXPECT_FALSE(nobody.SetText("k", "v", 0));
  EXPECT_FALSE(nobody.Get("k", nullptr));
}

}  // namespace
}  // namespace oryx::VCache
