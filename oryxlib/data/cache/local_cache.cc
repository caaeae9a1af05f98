/*
 * Holds the entries in a hash map and files every key in two ordered indexes, by tens of expiry
 * seconds and by tens of hits, from which eviction picks its victims. The map, both indexes and
 * the byte estimate must change together, so stores and removals go through StoreLocked and
 * RemoveLocked. Methods ending in Locked take no lock and rely on the caller's exclusive one,
 * since the mutex is not recursive. Set runs any due maintenance first and stores afterwards, so
 * the estimate may stand above the limit until a later pass.
 */
#include "oryxlib/data/cache/local_cache.h"

#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <utility>

#include "oryxlib/core/list_map.h"

namespace oryx::VCache {
namespace {

constexpr uint64_t kEntryOverhead = 48;
constexpr uint64_t kKeyMultiplier = 3;  // entry map and both indexes
constexpr int32_t kOverwriteHits = 11;  // an overwritten key sits in hit bucket 1
constexpr size_t kMaxNumericDigits = 23;

// A key "abc" with value "hello" counts 2 x 5 + 48 = 58 here and 3 x 3 = 9 in KeyBytes, 67 in all.
uint64_t EntryBytes(const std::string& value) { return 2 * static_cast<uint64_t>(value.size()) + kEntryOverhead; }
uint64_t KeyBytes(const std::string& key) { return kKeyMultiplier * static_cast<uint64_t>(key.size()); }

// A sign or a space is no digit, so "-5" is not numeric and AddDelta counts it as 0.
bool IsNumeric(const std::string& value) {
  if (value.empty() || value.size() > kMaxNumericDigits) return false;
  for (unsigned char c : value) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The decimal value of a numeric text; saturates at the 64-bit maximum
// (a numeric text holds up to 23 digits).
int64_t NumericValue(const std::string& value) {
  // Base 10 is explicit, so leading zeros do not mean octal: "010" is 10.
  long long v = std::strtoll(value.c_str(), nullptr, 10);
  return static_cast<int64_t>(v);
}

// Addition overflows only when both operands have the same sign, so the sign of b alone tells
// which bound was crossed.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return sum;
}

// A bucket of 10 seconds or 10 hits (integer division, truncating).
int64_t ExpiryBucket(int64_t time) { return time / 10; }
// Hits 0 to 9 share bucket 0, and the tenth hit moves a key to bucket 1.
int32_t HitBucket(int32_t hits) { return hits / 10; }

// Drops a bucket with its last key. Both eviction phases rely on this: they take the first key of
// the first bucket without testing for an empty set.
template <typename Index, typename Bucket>
void EraseFromBucket(Index& index, Bucket bucket, const std::string& key) {
  auto it = index.find(bucket);
  if (it == index.end()) return;
  it->second.erase(key);
  if (it->second.empty()) index.erase(it);
}

// Moves key from bucket `from` to bucket `to` of an index; nothing when
// they are the same bucket.
template <typename Index, typename Bucket>
void MoveBetweenBuckets(Index& index, Bucket from, Bucket to, const std::string& key) {
  if (from == to) return;
  EraseFromBucket(index, from, key);
  index[to].insert(key);
}

}  // namespace

int64_t SystemSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// An empty std::function would throw when called, so a null clock is replaced before the first
// Now().
VCache::VCache(CacheClock clock) : clock_(clock ? std::move(clock) : CacheClock(SystemSeconds)) {
  last_pass_ = Now();
  Init(0, 128);
}

bool VCache::Init(int32_t mode, uint32_t limit) {
  // Clear takes the lock itself, so it has to run before this method locks; called under the lock
  // it would deadlock.
  Clear();
  std::unique_lock<std::shared_mutex> lock(mu_);
  limit_ = limit;
  // Truncated to whole bytes: a limit of 128 gives 153. The result is 64-bit because 1.2 times a
  // large 32-bit limit no longer fits in 32 bits.
  high_water_ = static_cast<uint64_t>(static_cast<double>(limit) * 1.2);
  expiry_phase_ = mode != 2;
  hit_phase_ = mode != 1;
  return true;
}

VCache::EntryMap::iterator VCache::FindLocked(const std::string& key, int64_t now) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return it;
  // An entry expiring exactly now is already dead, so one stored with expire 0 is removed by the
  // next Get.
  if (it->second.expiry > now) return it;
  RemoveLocked(it);
  return entries_.end();
}

void VCache::RemoveLocked(EntryMap::iterator it) {
  // A reference into the map node, so the entry must be erased last. The buckets are found from
  // the entry's current expiry and hits, which must still be those it was filed under.
  const std::string& key = it->first;
  EraseFromBucket(expiry_index_, ExpiryBucket(it->second.expiry), key);
  EraseFromBucket(hit_index_, HitBucket(it->second.hits), key);
  bytes_in_use_ -= EntryBytes(it->second.value) + KeyBytes(key);
  entries_.erase(it);
}

void VCache::SetHitsLocked(const std::string& key, CacheEntry* entry, int32_t count) {
  // The move comes before the assignment because the old bucket is worked out from the old count.
  MoveBetweenBuckets(hit_index_, HitBucket(entry->hits), HitBucket(count), key);
  entry->hits = count;
}

void VCache::SetExpiryLocked(const std::string& key, CacheEntry* entry, int64_t time) {
  // Same order as in SetHitsLocked. A change from 1009 to 1010 moves the key from bucket 100 to
  // 101, while 1001 to 1009 leaves the index alone.
  MoveBetweenBuckets(expiry_index_, ExpiryBucket(entry->expiry), ExpiryBucket(time), key);
  entry->expiry = time;
}

void VCache::StoreLocked(const std::string& key, std::string value, int64_t expiry) {
  // An expired entry that is still present counts as an overwrite too.
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    CacheEntry& entry = it->second;
    // This can also lower the count: a key with 57 hits drops to 11 and moves from bucket 5 to
    // bucket 1, nearer to eviction.
    SetHitsLocked(key, &entry, kOverwriteHits);
    SetExpiryLocked(key, &entry, expiry);
    // Taken off while the old value is still there to measure. The key's own bytes stay counted,
    // as the key does not change.
    bytes_in_use_ -= EntryBytes(entry.value);
    entry.value = std::move(value);
    entry.numeric = IsNumeric(entry.value);
    bytes_in_use_ += EntryBytes(entry.value);
    return;
  }
  CacheEntry entry;
  entry.expiry = expiry;
  entry.hits = 0;
  entry.value = std::move(value);
  entry.numeric = IsNumeric(entry.value);
  // Counted before the entry is moved into the map, which leaves its value unspecified.
  bytes_in_use_ += EntryBytes(entry.value) + KeyBytes(key);
  expiry_index_[ExpiryBucket(expiry)].insert(key);
  hit_index_[0].insert(key);
  entries_.emplace(key, std::move(entry));
}

bool VCache::Get(const char* key, std::string* out) {
  if (key == nullptr) return false;
  std::string k(key);
  std::unique_lock<std::shared_mutex> lock(mu_);
  auto it = FindLocked(k, Now());
  if (it == entries_.end()) return false;
  CacheEntry& entry = it->second;
  // The count stops at the 32-bit maximum instead of overflowing.
  if (entry.hits < std::numeric_limits<int32_t>::max()) SetHitsLocked(k, &entry, entry.hits + 1);
  // A null out still counts the hit.
  if (out) *out = entry.value;
  return true;
}

bool VCache::GetMulti(const std::vector<std::string>& keys, VMap* out) {
  if (out == nullptr) return false;
  std::string value;
  for (const std::string& key : keys) {
    if (Get(key.c_str(), &value)) out->Upsert(key).SetBytes(value.data(), static_cast<int64_t>(value.size()));
  }
  // Looks at the whole map, so entries the caller had put there before the call also make the
  // answer true.
  return !out->Empty();
}

bool VCache::Set(const char* key, const void* data, int32_t length, int32_t expire) {
  if (key == nullptr || length < 0 || (data == nullptr && length > 0)) return false;
  // Runs before the lock is taken, because it locks for itself. The value about to be stored is
  // not yet in the estimate.
  MaintainIfNeeded();
  std::string k(key);
  std::string value(static_cast<const char*>(data), data ? static_cast<size_t>(length) : 0);
  std::unique_lock<std::shared_mutex> lock(mu_);
  int64_t expiry = Now() + static_cast<int64_t>(static_cast<uint32_t>(expire));
  StoreLocked(k, std::move(value), expiry);
  return true;
}

bool VCache::Exists(const char* key) {
  if (key == nullptr) return false;
  // A shared lock is enough: no hit is counted and an expired entry is left in place.
  std::shared_lock<std::shared_mutex> lock(mu_);
  return entries_.count(key) != 0;
}

bool VCache::Delete(const char* key) {
  if (key == nullptr) return false;
  std::unique_lock<std::shared_mutex> lock(mu_);
  // Plain find, so deleting an expired entry that is still present answers true.
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  RemoveLocked(it);
  return true;
}

void VCache::ClearLocked(int64_t now) {
  entries_.clear();
  expiry_index_.clear();
  hit_index_.clear();
  bytes_in_use_ = 0;
  // An emptied cache starts a new maintenance interval.
  last_pass_ = now;
}

bool VCache::Clear() {
  std::unique_lock<std::shared_mutex> lock(mu_);
  ClearLocked(Now());
  return true;
}

int64_t VCache::Incr(const char* key, int32_t delta, int32_t expire) { return AddDelta(key, delta, expire); }

int64_t VCache::Decr(const char* key, int32_t delta, int32_t expire) {
  // Widened before the negation, since -2147483648 has no positive counterpart in 32 bits.
  return AddDelta(key, -static_cast<int64_t>(delta), expire);
}

int64_t VCache::AddDelta(const char* key, int64_t delta, int32_t expire) {
  if (key == nullptr) return 0;
  std::string k(key);
  std::unique_lock<std::shared_mutex> lock(mu_);
  int64_t expiry = Now() + static_cast<int64_t>(expire);
  // Plain find, so an expired counter that is still present goes on from its old value. With "41"
  // stored, a delta of 1 answers 42 and stores "42".
  auto it = entries_.find(k);
  int64_t result = delta;
  if (it != entries_.end() && it->second.numeric) result = SaturatingAdd(delta, NumericValue(it->second.value));
  StoreLocked(k, std::to_string(result), expiry);
  return result;
}

bool VCache::SetExpire(const char* key, int32_t seconds) {
  if (key == nullptr) return false;
  std::string k(key);
  std::unique_lock<std::shared_mutex> lock(mu_);
  int64_t expiry = Now() + static_cast<int64_t>(static_cast<uint32_t>(seconds));
  // FindLocked would remove an expired entry here instead of letting it live again.
  auto it = entries_.find(k);
  if (it == entries_.end()) return false;
  CacheEntry& entry = it->second;
  if (entry.hits < std::numeric_limits<int32_t>::max()) SetHitsLocked(k, &entry, entry.hits + 1);
  SetExpiryLocked(k, &entry, expiry);
  return true;
}

void VCache::MaintainIfNeeded() {
  bool needed = false;
  {
    std::shared_lock<std::shared_mutex> lock(mu_);
    // Both tests are strict: with limit 128 the estimate must reach 154, and 15 seconds exactly
    // are not enough. The shared lock ends with this block because Maintain needs the exclusive
    // one, and asking for that while still holding this would deadlock.
    needed = bytes_in_use_ > high_water_ || Now() - last_pass_ > interval_;
  }
  if (needed) Maintain();
}

void VCache::Maintain() {
  std::unique_lock<std::shared_mutex> lock(mu_);
  // Hits go first. In mode 0 the estimate is then normally below the limit, so the expiry phase
  // takes a single key from a due bucket and stops at the first bucket that has keys left.
  if (hit_phase_) RunHitPhaseLocked();
  if (expiry_phase_) RunExpiryPhaseLocked();
}

void VCache::RunHitPhaseLocked() {
  // A bucket never stays empty in the index: removing its last key erases
  // it. So a bucket still present after the inner loop means the estimate
  // fell below the limit.
  while (bytes_in_use_ >= limit_ && !hit_index_.empty()) {
    // The number is kept, not an iterator, because removing the last key erases the bucket. With
    // limit 128, keys "a" and "b" holding 20 bytes each and no hits count 91 apiece, 182 together;
    // "a" goes, and 91 ends the phase. With limit 0 the phase runs until the index is empty.
    int32_t bucket = hit_index_.begin()->first;
    while (bytes_in_use_ >= limit_) {
      auto it = hit_index_.find(bucket);
      if (it == hit_index_.end()) break;
      std::string key = *it->second.begin();  // copy: removal erases it
      // The find cannot miss, as the indexes hold exactly the map's keys; RemoveLocked must not be
      // given end().
      RemoveLocked(entries_.find(key));
    }
    if (hit_index_.count(bucket) != 0) return;
  }
}

void VCache::RunExpiryPhaseLocked() {
  // One clock reading serves the whole phase and becomes the time of the last pass.
  int64_t now = Now();
  while (!expiry_index_.empty()) {
    int64_t bucket = expiry_index_.begin()->first;
    // Bucket 100 covers seconds 1000 to 1009 and is due from 1001 on, so a key expiring at 1009
    // may go a little early. Buckets are in ascending order, so the first one not due ends the
    // walk.
    if (!(bucket * 10 < now)) break;
    bool first = true;
    // The flag forces one removal per due bucket even when the estimate is below the limit.
    while (first || bytes_in_use_ >= limit_) {
      first = false;
      auto it = expiry_index_.find(bucket);
      if (it == expiry_index_.end()) break;
      std::string key = *it->second.begin();
      RemoveLocked(entries_.find(key));
    }
    if (expiry_index_.count(bucket) != 0) break;  // keys left: the phase ends
  }
  last_pass_ = now;
}

bool VCache::Inspect(const std::string& key, EntryInfo* info) const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  // Plain find: an expired entry is reported and stays. A null info only asks whether the key is
  // present.
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  if (info) {
    info->numeric = it->second.numeric;
    info->expiry = it->second.expiry;
    info->hits = it->second.hits;
    info->value = it->second.value;
  }
  return true;
}

size_t VCache::Count() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return entries_.size();
}

uint64_t VCache::BytesInUse() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return bytes_in_use_;
}

uint64_t VCache::Limit() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return limit_;
}

uint64_t VCache::HighWaterMark() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return high_water_;
}

std::vector<std::string> VCache::HitBucketKeys(int32_t bucket) const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  auto it = hit_index_.find(bucket);
  if (it == hit_index_.end()) return {};
  // Returns copies, since the set may change once the lock is released.
  return {it->second.begin(), it->second.end()};
}

std::vector<std::string> VCache::ExpiryBucketKeys(int64_t bucket) const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  auto it = expiry_index_.find(bucket);
  if (it == expiry_index_.end()) return {};
  return {it->second.begin(), it->second.end()};
}

bool VCache::CheckConsistency() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  uint64_t bytes = 0;
  size_t in_expiry = 0;
  size_t in_hits = 0;
  for (const auto& [bucket, keys] : expiry_index_) in_expiry += keys.size();
  for (const auto& [bucket, keys] : hit_index_) in_hits += keys.size();
  // With equal totals, finding every entry in its own bucket below also proves that the indexes
  // hold no stray or doubled keys.
  if (in_expiry != entries_.size() || in_hits != entries_.size()) return false;
  for (const auto& [key, entry] : entries_) {
    bytes += EntryBytes(entry.value) + KeyBytes(key);
    auto e = expiry_index_.find(ExpiryBucket(entry.expiry));
    if (e == expiry_index_.end() || e->second.count(key) == 0) return false;
    auto h = hit_index_.find(HitBucket(entry.hits));
    if (h == hit_index_.end() || h->second.count(key) == 0) return false;
    if (entry.numeric != IsNumeric(entry.value)) return false;
  }
  return bytes == bytes_in_use_;
}

}  // namespace oryx::VCache
