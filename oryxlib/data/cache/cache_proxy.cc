/*
 * Forwards cache calls to one owned inner cache and remembers, as a byte record, how that cache
 * was made. Both creators build the new cache completely before they drop the old one and rewrite
 * the record, so a failed create changes nothing. CreateFromRecord decodes such a record and goes
 * back through the same creators, which gives the clone a record of its own. Without an inner
 * cache the operations answer false or 0.
 */
#include "oryxlib/data/cache/cache_proxy.h"

#include <utility>

#include "oryxlib/core/binary_buffer.h"
#include "oryxlib/data/cache/local_cache.h"
#include "oryxlib/data/cache/memcached_client.h"

namespace oryx {
namespace {

// The pool sizes are not part of the creation record; a clone gets the same ones because
// CreateMemcached passes these constants itself.
constexpr int32_t kPoolInitial = 3;
constexpr int32_t kPoolMax = 15;

}  // namespace

// The inner pointer stays null; the copied record is what lets the copy build a cache of its own
// later.
VCacheProxy::VCacheProxy(const VCacheProxy& other)
    : VCacheInterface(other), VAutoReleaseClass(other), record_(other.record_) {}

VCacheProxy::~VCacheProxy() { ReleaseInner(); }

void VCacheProxy::ReleaseInner() { inner_.reset(); }

bool VCacheProxy::CreateLocal(int32_t mode, uint32_t limit, std::function<int64_t()> clock) {
  // Checked here because the local cache's Init accepts any mode and would run an unknown one as
  // mode 0.
  if (mode < 0 || mode > 2) return false;
  auto cache = std::make_unique<VCache::VCache>(std::move(clock));
  cache->Init(mode, limit);
  ReleaseInner();
  inner_ = std::move(cache);
  VBinaryWriter writer;
  // The limit travels as its bits: 4294967295 is written as -1 and cast back by CreateFromRecord.
  // The clock is not recorded, so a clone runs on the system clock.
  writer.WriteInt32(kLocal).WriteInt32(mode).WriteInt32(static_cast<int32_t>(limit));
  record_ = writer.ToString();
  return true;
}

bool VCacheProxy::CreateMemcached(const std::string& servers, std::string* error, int32_t send_timeout,
                                  int32_t receive_timeout, int32_t retry_timeout, bool blocking) {
  auto client = std::make_unique<VCache::VMemCached>();
  if (!client->Init(servers, error, send_timeout, receive_timeout, retry_timeout, blocking, kPoolInitial, kPoolMax)) {
    return false;
  }
  ReleaseInner();
  inner_ = std::move(client);
  VBinaryWriter writer;
  // CreateFromRecord reads these fields in the same order and widths; change both together.
  writer.WriteInt32(kMemcached)
      .WriteString(servers)
      .WriteInt32(send_timeout)
      .WriteInt32(receive_timeout)
      .WriteInt32(retry_timeout)
      .WriteByte(blocking ? 1 : 0);
  record_ = writer.ToString();
  return true;
}

bool VCacheProxy::CreateFromRecord(const std::string& source_record) {
  if (source_record.empty()) return false;
  // Read a copy: the record may be this proxy's own, which a create replaces.
  std::string record = source_record;
  VBinaryReader reader;
  reader.Attach(record.data(), record.size());
  int32_t kind = reader.ReadInt32();
  if (kind == kMemcached) {
    // Separate statements fix the read order; as call arguments the reads could run in any order.
    std::string servers = reader.ReadString();
    int32_t send = reader.ReadInt32();
    int32_t receive = reader.ReadInt32();
    int32_t retry = reader.ReadInt32();
    bool blocking = reader.ReadByte() != 0;
    return CreateMemcached(servers, nullptr, send, receive, retry, blocking);
  }
  int32_t mode = reader.ReadInt32();
  int32_t limit = reader.ReadInt32();
  return CreateLocal(mode, static_cast<uint32_t>(limit));
}

bool VCacheProxy::Get(const char* key, std::string* out) { return inner_ ? inner_->Get(key, out) : false; }

bool VCacheProxy::GetMulti(const std::vector<std::string>& keys, VMap* out) {
  return inner_ ? inner_->GetMulti(keys, out) : false;
}

bool VCacheProxy::Set(const char* key, const void* data, int32_t length, int32_t expire) {
  return inner_ ? inner_->Set(key, data, length, expire) : false;
}

// Forwarded rather than inherited, so that an inner cache with its own SetText has it used.
bool VCacheProxy::SetText(const char* key, const std::string& value, int32_t expire) {
  return inner_ ? inner_->SetText(key, value, expire) : false;
}

bool VCacheProxy::Exists(const char* key) { return inner_ ? inner_->Exists(key) : false; }

bool VCacheProxy::Delete(const char* key) { return inner_ ? inner_->Delete(key) : false; }

bool VCacheProxy::Clear() { return inner_ ? inner_->Clear() : false; }

int64_t VCacheProxy::Incr(const char* key, int32_t delta, int32_t expire) {
  return inner_ ? inner_->Incr(key, delta, expire) : 0;
}

int64_t VCacheProxy::Decr(const char* key, int32_t delta, int32_t expire) {
  return inner_ ? inner_->Decr(key, delta, expire) : 0;
}

bool VCacheProxy::SetExpire(const char* key, int32_t seconds) {
  return inner_ ? inner_->SetExpire(key, seconds) : false;
}

}  // namespace oryx
