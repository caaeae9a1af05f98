// The local cache with an injected clock: expiry, hit counting, counters,
// the memory estimate and the three eviction modes, also under 8 threads.
#include "oryxlib/data/cache/local_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "oryxlib/core/list_map.h"

namespace oryx::VCache {
namespace {

// Drives the local cache through a clock that moves only when a test advances it, so expiry and
// eviction fall on exact seconds. Entries are filed in two sets of buckets, by expiry second / 10
// and by hit count / 10, and a maintenance pass picks its victims from them. A Set runs that pass
// before storing, once the estimate is above 1.2 x limit or enough time has gone by. The tests
// compute the expected bytes with their own formula and read the buckets through inspection calls.
// Most scenarios start with Init, because the constructor's limit of 128 bytes holds next to
// nothing.
constexpr int64_t kStart = 1700000000;  // a multiple of 10: bucket edges are easy to see

// The time is atomic because the eviction test advances it from several threads while the cache
// reads it. Relaxed order is enough, as no other data is published through it.
class FakeClock {
 public:
  explicit FakeClock(int64_t t = kStart) : now_(t) {}
  // The returned function captures this, so the clock must outlive each cache built from it and
  // must not be moved in memory.
  CacheClock fn() {
    return [this] { return now_.load(std::memory_order_relaxed); };
  }
  void Advance(int64_t s) { now_.fetch_add(s, std::memory_order_relaxed); }
  int64_t now() const { return now_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> now_;
};

// Counted bytes of one entry with its key.
uint64_t Counted(const std::string& key, const std::string& value) { return 2 * value.size() + 48 + 3 * key.size(); }

class LocalCacheTest : public ::testing::Test {
 protected:
  LocalCacheTest() : cache_(clock_.fn()) {}
  bool Set(const std::string& key, const std::string& value, int32_t expire = 600) {
    return cache_.SetText(key.c_str(), value, expire);
  }
  // This is a real lookup: it adds a hit and removes an expired entry. The default for a miss is a
  // visible word so that a stored empty value can be told apart from it.
  std::string GetOr(const std::string& key, const std::string& missing = "<missing>") {
    std::string out;
    return cache_.Get(key.c_str(), &out) ? out : missing;
  }
  // Reads the count through Inspect, which adds no hit itself; -1 means the key is not stored.
  int32_t Hits(const std::string& key) {
    VCache::EntryInfo info;
    return cache_.Inspect(key, &info) ? info.hits : -1;
  }

  // Declared before cache_ so that it is built first and destroyed last; the cache holds a
  // function that points into it.
  FakeClock clock_;
  VCache cache_;
};

TEST_F(LocalCacheTest, ConstructedWithModeZeroAnd128Bytes) {
  EXPECT_EQ(cache_.Limit(), 128u);
  // 128 x 1.2 is 153.6, and the fraction is cut off.
  EXPECT_EQ(cache_.HighWaterMark(), 153u);
  EXPECT_EQ(cache_.Count(), 0u);
  EXPECT_EQ(cache_.BytesInUse(), 0u);
}

// With expire 0 the expiry equals the current second, and an entry is live only while the clock is
// below its expiry. Exists looks at presence alone, so it still answers true until Get drops the
// entry.
TEST_F(LocalCacheTest, ExpireZeroIsExpiredAtOnceButExistsUntilLookedUp) {
  cache_.Init(0, 1 << 20);
  ASSERT_TRUE(Set("k", "v", 0));
  EXPECT_TRUE(cache_.Exists("k"));
  EXPECT_EQ(GetOr("k"), "<missing>");
  EXPECT_FALSE(cache_.Exists("k")) << "the lookup removes the expired entry";
  EXPECT_EQ(cache_.BytesInUse(), 0u);
  EXPECT_TRUE(cache_.CheckConsistency());
}

TEST_F(LocalCacheTest, EntryLivesWhileClockIsBelowSetTimePlusExpire) {
  cache_.Init(0, 1 << 20);
  ASSERT_TRUE(Set("k", "v", 5));
  clock_.Advance(4);
  EXPECT_EQ(GetOr("k"), "v");
  // The clock now equals the expiry, kStart + 5, and equality already counts as expired.
  clock_.Advance(1);
  EXPECT_EQ(GetOr("k"), "<missing>");
}

TEST_F(LocalCacheTest, ExpireIsUnsignedForSetAndSignedForCounters) {
  cache_.Init(0, 1 << 20);
  // Read as unsigned 32-bit, -1 becomes 4294967295 seconds, about 136 years. Incr keeps the sign
  // instead, so -5 below puts the expiry five seconds in the past, yet the call still returns the
  // new value 1.
  ASSERT_TRUE(Set("forever", "v", -1));
  VCache::EntryInfo info;
  ASSERT_TRUE(cache_.Inspect("forever", &info));
  EXPECT_EQ(info.expiry, kStart + 4294967295LL);
  EXPECT_EQ(cache_.Incr("past", 1, -5), 1);
  ASSERT_TRUE(cache_.Inspect("past", &info));
  EXPECT_EQ(info.expiry, kStart - 5);
  EXPECT_EQ(GetOr("past"), "<missing>");
  ASSERT_TRUE(cache_.SetExpire("forever", -1));
  ASSERT_TRUE(cache_.Inspect("forever", &info));
  EXPECT_EQ(info.expiry, kStart + 4294967295LL);
}

TEST_F(LocalCacheTest, SetExpireRevivesAnExpiredEntryAndCountsAHit) {
  cache_.Init(0, 1 << 20);
  ASSERT_TRUE(Set("k", "v", 1));
  // The entry is 29 seconds past its expiry but no lookup has removed it, so SetExpire still finds
  // it. The new expiry is kStart + 40, which moves the key from bucket kStart / 10 to kStart / 10
  // + 4.
  clock_.Advance(30);
  EXPECT_FALSE(cache_.SetExpire("absent", 10));
  ASSERT_TRUE(cache_.SetExpire("k", 10));
  // Checked before GetOr, which would add a second hit.
  EXPECT_EQ(Hits("k"), 1);
  EXPECT_EQ(cache_.ExpiryBucketKeys((clock_.now() + 10) / 10), std::vector<std::string>{"k"});
  EXPECT_EQ(GetOr("k"), "v");
  EXPECT_TRUE(cache_.CheckConsistency());
}

// Stored text counts as a number only if it is all digits, and anything else counts as 0. So a
// negative result cannot be built upon: after "-5" is stored, another decrement by 5 starts from 0
// and gives -5 again. The steps on one key depend on each other, and n ends by going from "-100"
// to "1".
TEST_F(LocalCacheTest, CountersFollowTheNumericRule) {
  cache_.Init(0, 1 << 20);
  struct Step {
    const char* op;
    const char* key;
    int32_t delta;
    int64_t answer;
    const char* stored;
  } steps[] = {
      {"incr", "a", 5, 5, "5"},       {"incr", "a", 5, 10, "10"},    {"decr", "b", 5, -5, "-5"},
      {"decr", "b", 5, -5, "-5"},     {"incr", "t", 0, 0, "0"},      {"incr", "n", 9, 9, "9"},
      {"incr", "n", 1, 10, "10"},     {"incr", "n", 95, 105, "105"}, {"decr", "n", 5, 100, "100"},
      {"decr", "n", 200, -100, "-100"}, {"incr", "n", 1, 1, "1"},
  };
  ASSERT_TRUE(Set("s", "abc"));
  EXPECT_EQ(cache_.Incr("s", 1, 600), 1) << "a non-numeric text counts as 0";
  for (const Step& s : steps) {
    int64_t got = std::string(s.op) == "incr" ? cache_.Incr(s.key, s.delta, 600) : cache_.Decr(s.key, s.delta, 600);
    EXPECT_EQ(got, s.answer) << s.op << " " << s.key << " " << s.delta;
    EXPECT_EQ(GetOr(s.key), s.stored) << s.op << " " << s.key << " " << s.delta;
  }
  EXPECT_TRUE(cache_.CheckConsistency());
}

// Numeric means 1 to 23 characters, each a digit. Signs, spaces and an embedded zero byte all
// disqualify a value.
TEST_F(LocalCacheTest, NumericFlag) {
  cache_.Init(0, 1 << 20);
  struct Case {
    std::string value;
    bool numeric;
  } cases[] = {
      {"0", true},  {"123", true},  {std::string(23, '9'), true}, {std::string(24, '1'), false},
      {"", false},  {"-1", false},  {"+1", false},                {" 1", false},
      {"1 ", false}, {"1a", false}, {std::string("1\0", 2), false},
  };
  for (const Case& c : cases) {
    // Passing the length keeps the zero byte of the last case, which a plain C string would cut
    // off, leaving a numeric "1".
    ASSERT_TRUE(cache_.Set("k", c.value.data(), static_cast<int32_t>(c.value.size()), 600));
    VCache::EntryInfo info;
    ASSERT_TRUE(cache_.Inspect("k", &info));
    EXPECT_EQ(info.numeric, c.numeric) << "[" << c.value << "]";
  }
  // 23 nines do not fit 64 bits: the counter saturates instead of wrapping.
  ASSERT_TRUE(Set("big", std::string(23, '9')));
  EXPECT_EQ(cache_.Incr("big", 1, 600), INT64_MAX);
}

TEST_F(LocalCacheTest, GetCountsHitsAndAnOverwriteSitsInBucketOne) {
  cache_.Init(0, 1 << 20);
  ASSERT_TRUE(Set("k", "v"));
  // Nine hits give 9 / 10 = 0, so the key is still in bucket 0; the tenth read moves it to bucket
  // 1.
  for (int i = 0; i < 9; ++i) ASSERT_EQ(GetOr("k"), "v");
  EXPECT_EQ(cache_.HitBucketKeys(0), std::vector<std::string>{"k"});
  ASSERT_EQ(GetOr("k"), "v");
  EXPECT_EQ(Hits("k"), 10);
  EXPECT_TRUE(cache_.HitBucketKeys(0).empty());
  EXPECT_EQ(cache_.HitBucketKeys(1), std::vector<std::string>{"k"});
  ASSERT_TRUE(Set("k", "w"));
  EXPECT_EQ(Hits("k"), 11);
  // An overwrite lifts a key with no hits straight to 11, while k above went from 10 to 11. Both
  // land in bucket 1, ahead of keys written once and little read when eviction picks from the
  // lowest bucket.
  ASSERT_TRUE(Set("fresh", "v"));
  ASSERT_TRUE(Set("fresh", "w"));
  EXPECT_EQ(Hits("fresh"), 11);
  EXPECT_EQ(cache_.HitBucketKeys(1), (std::vector<std::string>{"fresh", "k"}));
  EXPECT_FALSE(cache_.Exists("nothing"));
  EXPECT_EQ(Hits("k"), 11) << "Exists counts no hit";
  EXPECT_TRUE(cache_.CheckConsistency());
}

TEST_F(LocalCacheTest, MemoryEstimate) {
  cache_.Init(0, 1 << 20);
  ASSERT_TRUE(Set("key", "value"));
  // This is 2 x 5 + 48 + 3 x 3 = 67 bytes. The longer value makes it 24 + 48 + 9 = 81, so an
  // overwrite must take off the old size before adding the new one.
  uint64_t one = Counted("key", "value");
  EXPECT_EQ(cache_.BytesInUse(), one);
  ASSERT_TRUE(Set("key", "longer value"));
  EXPECT_EQ(cache_.BytesInUse(), Counted("key", "longer value"));
  ASSERT_TRUE(Set("key", "value"));
  EXPECT_TRUE(cache_.Delete("key"));
  EXPECT_FALSE(cache_.Delete("key"));
  EXPECT_EQ(cache_.BytesInUse(), 0u);
  ASSERT_TRUE(Set("key", "value"));
  EXPECT_EQ(cache_.BytesInUse(), one) << "set, delete, set again leaves what the first set left";
  std::string binary("a\0b", 3);
  ASSERT_TRUE(cache_.Set("bin", binary.data(), 3, 600));
  EXPECT_EQ(GetOr("bin"), binary);
  EXPECT_EQ(cache_.BytesInUse(), one + Counted("bin", binary));
  EXPECT_TRUE(cache_.CheckConsistency());
}

TEST_F(LocalCacheTest, BadArgumentsChangeNothing) {
  cache_.Init(0, 1 << 20);
  std::string out = "kept";
  EXPECT_FALSE(cache_.Get(nullptr, &out));
  EXPECT_FALSE(cache_.Set(nullptr, "v", 1, 10));
  EXPECT_FALSE(cache_.Set("k", nullptr, 4, 10));
  EXPECT_FALSE(cache_.Set("k", "v", -1, 10));
  EXPECT_FALSE(cache_.Exists(nullptr));
  EXPECT_FALSE(cache_.Delete(nullptr));
  EXPECT_EQ(cache_.Incr(nullptr, 1, 10), 0);
  EXPECT_FALSE(cache_.SetExpire(nullptr, 10));
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(cache_.Count(), 0u);
  // A null pointer is accepted when the size is 0 and stores an empty value; with size 4 above it
  // was refused.
  ASSERT_TRUE(cache_.Set("empty", nullptr, 0, 10));
  EXPECT_EQ(GetOr("empty"), "");
}

TEST_F(LocalCacheTest, InitAndClearEmpty) {
  cache_.Init(0, 1 << 20);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(Set("k" + std::to_string(i), "v"));
  EXPECT_TRUE(cache_.Init(1, 4096));
  EXPECT_EQ(cache_.Count(), 0u);
  EXPECT_EQ(cache_.BytesInUse(), 0u);
  // 4096 x 1.2 is 4915.2, cut to 4915. The new mark also shows that Init replaces the limit as
  // well as the entries.
  EXPECT_EQ(cache_.HighWaterMark(), 4915u);
  ASSERT_TRUE(Set("k", "v"));
  EXPECT_TRUE(cache_.Clear());
  EXPECT_EQ(cache_.Count(), 0u);
  EXPECT_TRUE(cache_.CheckConsistency());
}

TEST_F(LocalCacheTest, LargeLimitsKeepTheirHighWaterMark) {
  cache_.Init(0, 0xFFFFFFFFu);
  EXPECT_EQ(cache_.Limit(), 0xFFFFFFFFu);
  // The product is about 5.15 billion, more than 32 bits can hold, so the mark has to be kept in a
  // wider type than the limit.
  EXPECT_EQ(cache_.HighWaterMark(), static_cast<uint64_t>(0xFFFFFFFFu * 1.2));
}

TEST_F(LocalCacheTest, GetMultiFillsByteValuesOfTheKeysFound) {
  cache_.Init(0, 1 << 20);
  ASSERT_TRUE(Set("a", "1"));
  ASSERT_TRUE(cache_.Set("b", "x\0y", 3, 600));
  VMap map;
  // No key is found, so the answer is false; in the next call one missing key does not spoil the
  // result, it is just left out of the map.
  EXPECT_FALSE(cache_.GetMulti({"none", "other"}, &map));
  EXPECT_TRUE(cache_.GetMulti({"a", "none", "b"}, &map));
  ASSERT_EQ(map.Count(), 2);
  const VXValue* b = map.Find("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->tag(), VSTORETYPE_BIN);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->GetBinaryData()), b->GetBinarySize()), std::string("x\0y", 3));
  EXPECT_EQ(Hits("a"), 1) << "each key found counts a hit";
  map.Clear();
}

// Fills `cache` with n entries "k<i>" of `value`, each set at the current
// time with the given expire.
void Fill(VCache& cache, int n, const std::string& value, int32_t expire, const std::string& prefix = "k") {
  // ASSERT_TRUE returns from the enclosing function, which must therefore return void; a failure
  // here ends Fill but not the test that called it.
  for (int i = 0; i < n; ++i) ASSERT_TRUE(cache.SetText((prefix + std::to_string(i)).c_str(), value, expire));
}

TEST_F(LocalCacheTest, ModeZeroEvictsLowestHitsUntilBelowTheLimit) {
  const std::string value(26, 'x');  // counted: 52 + 48 + 3 * 2 = 106 bytes per "k<i>"
  const uint64_t per = Counted("k0", value);
  // The limit is 1059 and the mark 1270. Ten entries take 1060 bytes, one more than the limit, so
  // a pass that gets down to ten must remove another one.
  cache_.Init(0, static_cast<uint32_t>(per * 10 - 1));  // high-water mark: 12 x per - 2
  Fill(cache_, 10, value, 600);
  for (int i = 0; i < 10; ++i) {
    for (int h = 0; h < 10; ++h) ASSERT_NE(GetOr("k" + std::to_string(i)), "<missing>");
  }
  // k0..k9 now sit in hit bucket 1; two fresh keys in bucket 0.
  Fill(cache_, 2, value, 600, "n");
  EXPECT_EQ(cache_.Count(), 12u) << "at 12 entries the estimate is not yet above 1.2 x limit";
  // The pass starts at 1272 bytes, above 1270. Dropping n0 and n1 leaves 1060, still not below
  // 1059, so k0 goes too and leaves 954; storing n2 brings it back to 1060 with 10 entries.
  ASSERT_TRUE(Set("n2", value));
  // 12 entries were above the high-water mark: the pass removed n0 and n1
  // (bucket 0), then k0 (bucket 1, ascending) until below the limit, then
  // stored n2.
  EXPECT_FALSE(cache_.Exists("n0"));
  EXPECT_FALSE(cache_.Exists("n1"));
  EXPECT_FALSE(cache_.Exists("k0"));
  EXPECT_TRUE(cache_.Exists("k1"));
  EXPECT_TRUE(cache_.Exists("n2"));
  EXPECT_EQ(cache_.Count(), 10u);
  EXPECT_TRUE(cache_.CheckConsistency());
}

TEST_F(LocalCacheTest, BelowTheLimitNoLiveEntryIsEvictedButOneExpiredBucketKeyPerPass) {
  cache_.Init(0, 1 << 20);
  Fill(cache_, 5, "v", 5, "short");
  Fill(cache_, 5, "v", 6000, "long");
  clock_.Advance(20);  // the short entries' bucket has passed; 20 > 15 s since the last pass
  // The pass runs before the new entry is stored: 10 - 1 + 1 = 10.
  ASSERT_TRUE(Set("trigger", "v"));
  EXPECT_EQ(cache_.Count(), 10u) << "one expired key removed, the rest wait for later passes";
  EXPECT_FALSE(cache_.Exists("short0"));
  EXPECT_TRUE(cache_.Exists("short1"));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(cache_.Exists(("long" + std::to_string(i)).c_str()));
  ASSERT_TRUE(Set("again", "v"));
  EXPECT_EQ(cache_.Count(), 11u) << "no pass within 15 s of the last one";
  EXPECT_TRUE(cache_.CheckConsistency());
}

TEST_F(LocalCacheTest, ExpiredBucketCountsFromItsFirstSecond) {
  cache_.Init(1, 1 << 20);
  clock_.Advance(1);                       // kStart + 1
  ASSERT_TRUE(Set("k", "v", 8));           // expiry kStart + 9, bucket kStart / 10
  clock_.Advance(1);                       // kStart + 2: the bucket's first second has passed
  // Called directly because a Set this soon, far below the limit, would not start a pass. The key
  // goes at kStart + 2 although its expiry is kStart + 9.
  cache_.Maintain();
  EXPECT_FALSE(cache_.Exists("k")) << "removed up to 9 seconds before its own expiry";
}

TEST_F(LocalCacheTest, ModeOneEvictsOnlyByExpiry) {
  const std::string value(26, 'x');
  const uint64_t per = Counted("k0", value);
  // The limit is 424 bytes and the mark 508, so the twelve entries exceed both, and passes run
  // that find nothing expired to remove.
  cache_.Init(1, static_cast<uint32_t>(per * 4));
  Fill(cache_, 12, value, 600);
  EXPECT_EQ(cache_.Count(), 12u) << "live entries stay above the limit";
  Fill(cache_, 3, value, 5, "e");
  clock_.Advance(10);
  // The clock has left the bucket that holds the three e keys, so the pass removes them all: 15 -
  // 3 + 1 = 13.
  ASSERT_TRUE(Set("z", value, 600));
  // Above the limit the expiry phase empties every expired bucket.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(cache_.Exists(("e" + std::to_string(i)).c_str()));
  EXPECT_EQ(cache_.Count(), 13u);
  EXPECT_TRUE(cache_.CheckConsistency());
}

TEST_F(LocalCacheTest, ModeTwoEvictsOnlyByHits) {
  const std::string value(26, 'x');
  const uint64_t per = Counted("k0", value);
  cache_.Init(2, static_cast<uint32_t>(per * 4));
  Fill(cache_, 3, value, 5, "e");
  clock_.Advance(100);
  ASSERT_TRUE(Set("a", value, 600));
  // Three entries of 106 bytes and one of 103 make 421, just under the limit of 424, so the hit
  // phase has no work yet.
  EXPECT_EQ(cache_.Count(), 4u) << "expired entries stay until a lookup";
  EXPECT_TRUE(cache_.Exists("e0"));
  Fill(cache_, 4, value, 600);
  // The bound is 424 + 106 = 530 bytes; without eviction the eight entries would take 845.
  EXPECT_LT(cache_.BytesInUse(), per * 4 + per) << "the hit phase keeps the estimate near the limit";
  EXPECT_TRUE(cache_.CheckConsistency());
}

// ---- 8 threads ----------------------------------------------------------

constexpr int kThreads = 8;

// Each thread gets its own copy of fn and its index. Joining before the return keeps alive
// whatever the callers' lambdas capture by reference, and lets them check results without further
// locking.
template <typename Fn>
void RunThreads(Fn fn) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(fn, t);
  for (auto& th : threads) th.join();
}

TEST(LocalCacheConcurrent, HitsAndCountersAreExactUnderEightThreads) {
  FakeClock clock;
  VCache cache(clock.fn());
  // The limit of 16 MiB is far above what the test stores, so no eviction can disturb the exact
  // counts.
  cache.Init(0, 1 << 24);
  ASSERT_TRUE(cache.SetText("hot", "v", 600));
  constexpr int kRounds = 2000;
  RunThreads([&](int) {
    std::string out;
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_TRUE(cache.Get("hot", &out));
      cache.Incr("counter", 3, 600);
      cache.Decr("down", 1, 600);  // a minus sign is not numeric: always -1
    }
  });
  VCache::EntryInfo info;
  ASSERT_TRUE(cache.Inspect("hot", &info));
  // 8 x 2000 = 16000 hits, which puts the key in hit bucket 1600. The counter likewise ends at 3 x
  // 16000 = 48000, and one lost update would show in either.
  EXPECT_EQ(info.hits, kThreads * kRounds);
  EXPECT_EQ(cache.HitBucketKeys(kThreads * kRounds / 10), std::vector<std::string>{"hot"});
  ASSERT_TRUE(cache.Inspect("counter", &info));
  EXPECT_EQ(info.value, std::to_string(3 * kThreads * kRounds));
  ASSERT_TRUE(cache.Inspect("down", &info));
  EXPECT_EQ(info.value, "-1");
  EXPECT_TRUE(cache.CheckConsistency());
}

TEST(LocalCacheConcurrent, ExpiryUnderEightThreads) {
  FakeClock clock;
  VCache cache(clock.fn());
  cache.Init(0, 1 << 24);
  // Each thread writes its own keys with expire 5 and 50, then the clock
  // moves past the first: every short key reads as missing, every long
  // key as present, whatever the interleaving.
  RunThreads([&](int t) {
    for (int i = 0; i < 200; ++i) {
      std::string k = std::to_string(t) + ":" + std::to_string(i);
      ASSERT_TRUE(cache.SetText(("s" + k).c_str(), "v", 5));
      ASSERT_TRUE(cache.SetText(("l" + k).c_str(), "v", 50));
    }
  });
  // The clock now stands at kStart + 20 and stays there for the second round. The long keys'
  // bucket starts at kStart + 50, so no pass can take them early.
  clock.Advance(20);  // past the short keys, and maintenance is due
  std::atomic<int> short_found{0};
  std::atomic<int> long_missing{0};
  RunThreads([&](int t) {
    std::string out;
    for (int i = 0; i < 200; ++i) {
      std::string k = std::to_string(t) + ":" + std::to_string(i);
      if (cache.Get(("s" + k).c_str(), &out)) ++short_found;
      if (!cache.Get(("l" + k).c_str(), &out)) ++long_missing;
      ASSERT_TRUE(cache.SetText(("n" + k).c_str(), "v", 1));  // passes may run meanwhile
    }
  });
  EXPECT_EQ(short_found.load(), 0);
  EXPECT_EQ(long_missing.load(), 0);
  EXPECT_TRUE(cache.CheckConsistency());
}

// The flags say which eviction phases a mode is expected to run; the test picks its assertions by
// them.
struct ModeCase {
  int32_t mode;
  bool hit_eviction;
  bool expiry_eviction;
};

// gtest finds this overload by argument-dependent lookup and uses it to print the parameter, in
// place of a dump of its bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << "mode " << c.mode; }

class LocalCacheConcurrentModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(LocalCacheConcurrentModes, EvictionUnderEightThreads) {
  const ModeCase mc = GetParam();
  FakeClock clock;
  VCache cache(clock.fn());
  const std::string value(100, 'v');
  const uint64_t per = Counted("t0:0000", value);
  // One entry counts 200 + 48 + 21 = 269 bytes, so the limit is 13450 and the mark 16140. The
  // writers store 4000 such entries, about 80 times the limit.
  const uint64_t limit = per * 50;
  cache.Init(mc.mode, static_cast<uint32_t>(limit));
  // Short-lived entries that expire before the writers start.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(cache.SetText(("old" + std::to_string(i)).c_str(), value, 5));
  // Hot keys: read often enough to sit above every fresh key's hit bucket.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(cache.SetText(("hot" + std::to_string(i)).c_str(), value, 100000));
  for (int r = 0; r < 30; ++r) {
    // A null output still counts the hit. Thirty reads put these keys in bucket 3, while a
    // writer's key is set once and read at most once, so it stays in bucket 0.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(cache.Get(("hot" + std::to_string(i)).c_str(), nullptr));
  }
  clock.Advance(20);
  RunThreads([&](int t) {
    char key[32];
    for (int i = 0; i < 500; ++i) {
      std::snprintf(key, sizeof key, "t%d:%04d", t, i);
      ASSERT_TRUE(cache.SetText(key, value, 100000));
      if (i % 7 == 0) cache.Get(key, nullptr);
      // Ten steps per thread add 80 seconds in all, far short of the 100000 the live keys have, so
      // a missing live key can only mean eviction.
      if (i % 50 == 0) clock.Advance(1);
    }
  });
  EXPECT_TRUE(cache.CheckConsistency());
  size_t fresh = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < 500; ++i) {
      char key[32];
      std::snprintf(key, sizeof key, "t%d:%04d", t, i);
      // Exists adds no hit and removes nothing, so counting leaves the cache as the threads left
      // it, and expired old keys still show if stored.
      fresh += cache.Exists(key) ? 1 : 0;
    }
  }
  size_t hot = 0;
  for (int i = 0; i < 5; ++i) hot += cache.Exists(("hot" + std::to_string(i)).c_str()) ? 1 : 0;
  size_t old = 0;
  for (int i = 0; i < 20; ++i) old += cache.Exists(("old" + std::to_string(i)).c_str()) ? 1 : 0;
  if (mc.hit_eviction) {
    // Every Set ran a pass once the estimate passed 1.2 x limit, so at most
    // the last Set of each thread lies beyond it.
    EXPECT_LE(cache.BytesInUse(), static_cast<uint64_t>(limit * 1.2) + kThreads * per);
    EXPECT_LT(fresh, 8u * 500u);
    EXPECT_EQ(hot, 5u) << "the most-hit keys are evicted last";
  } else {
    EXPECT_EQ(fresh, 8u * 500u) << "no live entry is evicted without the hit phase";
    EXPECT_EQ(hot, 5u);
  }
  if (mc.expiry_eviction) {
    EXPECT_EQ(old, 0u) << "above the limit the expiry phase empties every expired bucket";
  } else if (!mc.hit_eviction) {
    EXPECT_EQ(old, 20u);
  }
}

// Mode 7 expects the same as mode 0: the cache itself accepts a mode outside 0 to 2 and runs both
// phases, while the proxy refuses such modes.
INSTANTIATE_TEST_SUITE_P(Modes, LocalCacheConcurrentModes,
                         ::testing::Values(ModeCase{0, true, true}, ModeCase{1, false, true},
                                           ModeCase{2, true, false}, ModeCase{7, true, true}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                           // gtest allows only letters, digits and underscores in these names, and
                           // each must be unique, so the mode number is enough.
                           return "Mode" + std::to_string(info.param.mode);
                         });

}  // namespace
}  // namespace oryx::VCache
