// The cache proxy: forwarding, the creation record, failed creates that
// keep the previous cache, copies and clones.
#include "oryxlib/data/cache/cache_proxy.h"

#include <gtest/gtest.h>

#include <string>

#include "oryxlib/core/binary_buffer.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/data/cache/local_cache.h"
#include "oryxlib/data/cache/memcached_client.h"
#include "tests/unit/cache/memcached_process.h"

namespace oryx {
namespace {

// Puts a cache proxy through its create, copy and release calls and watches two things it holds:
// the inner cache and the byte record of how that cache was made. A successful create replaces
// both, a refused one leaves both alone, and a release drops just the cache. CreateLike reads
// another proxy's record to build a cache of the same kind. Records are compared byte for byte
// with ones built field by field, led by 0 for the local kind and 1 for memcached.
std::string LocalRecord(int32_t mode, uint32_t limit) {
  VBinaryWriter w;
  w.WriteInt32(0).WriteInt32(mode).WriteInt32(static_cast<int32_t>(limit));
  return w.ToString();
}

// With no inner cache the calls answer false, or 0 for the counters, and leave their outputs
// alone; out starts as "kept" so that a stray write would show.
TEST(CacheProxy, WithoutInnerCacheEveryOperationFails) {
  VCacheProxy proxy;
  std::string out = "kept";
  VMap map;
  EXPECT_EQ(proxy.inner(), nullptr);
  EXPECT_TRUE(proxy.creation_record().empty());
  EXPECT_EQ(proxy.auto_release_word(), 0);
  EXPECT_FALSE(proxy.Get("k", &out));
  EXPECT_FALSE(proxy.GetMulti({"k"}, &map));
  EXPECT_FALSE(proxy.Set("k", "v", 1, 0));
  EXPECT_FALSE(proxy.SetText("k", "v", 0));
  EXPECT_FALSE(proxy.Exists("k"));
  EXPECT_FALSE(proxy.Delete("k"));
  EXPECT_FALSE(proxy.Clear());
  EXPECT_EQ(proxy.Incr("k", 1, 0), 0);
  EXPECT_EQ(proxy.Decr("k", 1, 0), 0);
  EXPECT_FALSE(proxy.SetExpire("k", 1));
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(map.Empty());
}

TEST(CacheProxy, CreateLocalRecordsModeAndLimitAndRefusesOtherModes) {
  VCacheProxy proxy;
  // These refusals come before any cache exists, so inner must stay null; the refusal further down
  // covers the case where a cache is already in place.
  for (int32_t mode : {3, -1, 100}) EXPECT_FALSE(proxy.CreateLocal(mode, 4096)) << mode;
  EXPECT_EQ(proxy.inner(), nullptr);
  ASSERT_TRUE(proxy.CreateLocal(1, 4096));
  EXPECT_EQ(proxy.creation_record(), LocalRecord(1, 4096));
  auto* local = dynamic_cast<VCache::VCache*>(proxy.inner());
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->Limit(), 4096u);
  ASSERT_TRUE(proxy.SetText("k", "v", 60));
  EXPECT_FALSE(proxy.CreateLocal(3, 1)) << "a refused mode leaves the cache as it was";
  EXPECT_EQ(proxy.inner(), local);
  EXPECT_TRUE(proxy.Exists("k"));
  // The limit is recorded as a signed 32-bit integer, so 0xFFFFFFFF goes in with the bit pattern
  // of -1 and loses nothing.
  ASSERT_TRUE(proxy.CreateLocal(2, 0xFFFFFFFFu));
  EXPECT_EQ(proxy.creation_record(), LocalRecord(2, 0xFFFFFFFFu));
  EXPECT_FALSE(proxy.Exists("k")) << "a new create replaces the cache";
  proxy.ReleaseInner();
  EXPECT_EQ(proxy.inner(), nullptr);
  EXPECT_EQ(proxy.creation_record(), LocalRecord(2, 0xFFFFFFFFu)) << "release keeps the record";
}

TEST(CacheProxy, CopyAndCreateLikeMakeAFreshCacheOfTheSameKind) {
  VCacheProxy source;
  ASSERT_TRUE(source.CreateLocal(1, 1 << 20));
  ASSERT_TRUE(source.SetText("k", "v", 60));
  source.set_auto_release_word(7);
  VCacheProxy copy(source);
  EXPECT_EQ(copy.inner(), nullptr) << "a copy never shares the inner cache";
  EXPECT_EQ(copy.creation_record(), source.creation_record());
  EXPECT_EQ(copy.auto_release_word(), 7);
  // Copying carried over the record and the word but no cache, so the copy has nothing to forward
  // to until CreateLike builds one from the source's record.
  ASSERT_TRUE(copy.CreateLike(source));
  EXPECT_NE(copy.inner(), source.inner());
  EXPECT_FALSE(copy.Exists("k")) << "a local clone starts empty";
  EXPECT_EQ(static_cast<VCache::VCache*>(copy.inner())->Limit(), 1u << 20);
  EXPECT_TRUE(source.Exists("k"));
  // Source and target are the same object here, so the record must stay usable while the cache it
  // describes is being replaced.
  ASSERT_TRUE(copy.CreateLike(copy)) << "re-creating from its own record";
  VCacheProxy empty;
  EXPECT_FALSE(copy.CreateLike(empty));
  EXPECT_NE(copy.inner(), nullptr);
}

class CacheProxyMemcached : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp makes gtest skip the test body, so no test runs against a server
  // that failed to start.
  void SetUp() override { ASSERT_TRUE(server_.Start()) << server_.error(); }
  test::MemcachedProcess server_;
};

TEST_F(CacheProxyMemcached, RecordsTheServerListAndSettings) {
  VCacheProxy proxy;
  std::string error;
  ASSERT_TRUE(proxy.CreateMemcached(server_.address(), &error, 300000, 400000, 2, true)) << error;
  VBinaryWriter w;
  w.WriteInt32(1).WriteString(server_.address()).WriteInt32(300000).WriteInt32(400000).WriteInt32(2).WriteByte(1);
  EXPECT_EQ(proxy.creation_record(), w.ToString());
  auto* client = dynamic_cast<VCache::VMemCached*>(proxy.inner());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->pool_initial(), 3);
  EXPECT_EQ(client->pool_max(), 15);
  // Expire 0 leaves the value readable through the clone below, whereas the local cache treats 0
  // as expired at once.
  ASSERT_TRUE(proxy.SetText("proxy:k", "v", 0));

  VCacheProxy clone;
  ASSERT_TRUE(clone.CreateLike(proxy));
  std::string out;
  EXPECT_TRUE(clone.Get("proxy:k", &out)) << "a memcached clone reaches the same servers";
  EXPECT_EQ(out, "v");
}

TEST_F(CacheProxyMemcached, AFailedCreateKeepsThePreviousCacheAndRecord) {
  VCacheProxy proxy;
  ASSERT_TRUE(proxy.CreateLocal(0, 4096));
  ASSERT_TRUE(proxy.SetText("k", "v", 60));
  VCacheInterface* before = proxy.inner();
  std::string record = proxy.creation_record();
  std::string error;
  EXPECT_FALSE(proxy.CreateMemcached("a;", &error, 0, 0, 0, false));
  EXPECT_EQ(error, "\xCE\xDE\xD0\xA7\xB5\xC4IP\xC9\xE8\xD6\xC3");  // 无效的IP设置
  EXPECT_EQ(proxy.inner(), before);
  EXPECT_EQ(proxy.creation_record(), record);
  EXPECT_TRUE(proxy.Exists("k"));
  EXPECT_FALSE(proxy.CreateMemcached("", nullptr, 0, 0, 0, false)) << "a null error text is allowed";
  ASSERT_TRUE(proxy.CreateMemcached(server_.address(), nullptr, 0, 0, 0, false));
  EXPECT_NE(proxy.inner(), before);
  EXPECT_FALSE(proxy.Clear()) << "the memcached client offers no clearing";
}

}  // namespace
}  // namespace oryx
