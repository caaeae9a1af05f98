// The in-process key/value cache: byte strings with a per-entry expiry
// time, a memory estimate held against a byte limit, and a maintenance
// pass that evicts by hit count and by expiry.
//
// Memory estimate ("counted bytes"): an entry counts 2 x value length + 48
// bytes, and its key 3 x key length more (the key is held in the entry map
// and in both indexes). The estimate is kept in 64 bits.
//
// Eviction: Set runs a maintenance pass before storing when the estimate is
// above the high-water mark (1.2 x limit) or more than 15 seconds passed
// since the last pass. The hit phase removes the least-hit keys (10-hit
// buckets, lowest first, keys in ascending order) until the estimate is
// below the limit; the expiry phase walks the 10-second expiry buckets whose
// first second has passed and removes one key of each, or every key while
// the estimate is at or above the limit. Mode 0 runs both phases, 1 the
// expiry phase only, 2 the hit phase only; any other mode behaves as 0.
// Both indexes are always kept.
//
// Time is whole seconds from the clock given at construction (the system
// clock by default); an entry is expired when its expiry time is less than
// or equal to now.
//
// A null key answers false (or 0) and changes nothing; any other key text,
// the empty one included, is a key.
//
// Thread safety: every operation may be called from any thread; one
// reader/writer lock guards the cache (Exists and the maintenance decision
// share it; everything else, Get included since it counts hits, is
// exclusive). GetMulti is not atomic across keys.
#ifndef ORYX_DATA_CACHE_LOCAL_CACHE_H_
#define ORYX_DATA_CACHE_LOCAL_CACHE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "oryxlib/data/cache/cache_interface.h"

namespace oryx::VCache {

// Seconds since 1970. Must be callable from any thread.
using CacheClock = std::function<int64_t()>;

// The system clock in whole seconds.
int64_t SystemSeconds();

class VCache : public VCacheInterface {
 public:
  // What a key holds, for inspection.
  struct EntryInfo {
    bool numeric = false;   // 1 to 23 bytes, every byte a decimal digit
    int64_t expiry = 0;     // seconds since 1970
    int32_t hits = 0;
    std::string value;
  };

  // An empty cache with mode 0 and a 128-byte limit. A null clock means the
  // system clock.
  explicit VCache(CacheClock clock = nullptr);
  ~VCache() override = default;
  VCache(const VCache&) = delete;
  VCache& operator=(const VCache&) = delete;

  // Empties the cache, then sets the limit (high-water mark 1.2 x limit)
  // and the maintenance phases of mode (1 expiry only, 2 hits only, any
  // other value both). Always true.
  bool Init(int32_t mode, uint32_t limit);

  // A live entry gains one hit and its bytes are copied out; an expired one
  // is removed. False for a missing, expired or null key.
  bool Get(const char* key, std::string* out) override;
  // Get for each key in order (each counts a hit); every value found goes
  // into *out as a byte value. True when *out holds at least one entry
  // afterwards.
  bool GetMulti(const std::vector<std::string>& keys, VMap* out) override;
  // Stores the bytes with expiry = now + expire (unsigned 32-bit, so -1 is
  // about 136 years ahead). An overwritten key gets hit count 11. True;
  // false only for a null key, a negative length, or null data with a
  // positive length.
  bool Set(const char* key, const void* data, int32_t length, int32_t expire) override;
  // True when the key is in the map, expired or not; counts no hit.
  bool Exists(const char* key) override;
  // False when absent; else removes the entry.
  bool Delete(const char* key) override;
  // Empties the cache (the estimate back to 0, last pass = now). True.
  bool Clear() override;
  int64_t Incr(const char* key, int32_t delta, int32_t expire) override;
  int64_t Decr(const char* key, int32_t delta, int32_t expire) override;
  // expiry = now + seconds (unsigned 32-bit); counts one hit. False when
  // the key is absent; an expired entry that is still present lives again.
  bool SetExpire(const char* key, int32_t seconds) override;

  // Adds delta to the key's counter with expiry = now + expire (signed: a
  // negative expire lies in the past). A present key answers delta plus its
  // decimal value when numeric (otherwise plus 0), stores the sum as text
  // and gets hit count 11; an absent key stores delta as text with hit
  // count 0 and answers delta. A sum beyond the 64-bit range saturates.
  int64_t AddDelta(const char* key, int64_t delta, int32_t expire);

  // Runs Maintain when the estimate is above the high-water mark or more
  // than the maintenance interval passed since the last pass.
  void MaintainIfNeeded();
  // One maintenance pass (see the file comment).
  void Maintain();

  // Inspection. Inspect fills *info without counting a hit; false when the
  // key is absent.
  bool Inspect(const std::string& key, EntryInfo* info) const;
  size_t Count() const;
  uint64_t BytesInUse() const;
  uint64_t Limit() const;
  uint64_t HighWaterMark() const;
  // Keys of one hit bucket (hits / 10) or expiry bucket (expiry / 10), in
  // ascending order.
  std::vector<std::string> HitBucketKeys(int32_t bucket) const;
  std::vector<std::string> ExpiryBucketKeys(int64_t bucket) const;
  // True when every key lies in exactly its own expiry and hit bucket,
  // the indexes hold no other keys and the estimate is the sum of all
  // entries and keys.
  bool CheckConsistency() const;

 private:
  struct CacheEntry {
    bool numeric = false;
    int64_t expiry = 0;
    int32_t hits = 0;
    std::string value;
  };
  using EntryMap = std::unordered_map<std::string, CacheEntry>;
  using KeySet = std::set<std::string>;

  int64_t Now() const { return clock_(); }
  // The live entry of key, or end() (an expired entry is removed). Caller
  // holds the writer lock.
  EntryMap::iterator FindLocked(const std::string& key, int64_t now);
  void RemoveLocked(EntryMap::iterator it);
  void SetHitsLocked(const std::string& key, CacheEntry* entry, int32_t count);
  void SetExpiryLocked(const std::string& key, CacheEntry* entry, int64_t time);
  // Stores value and expiry into a present entry (hit count 11) or a new
  // one (hit count 0), keeping the indexes and the estimate.
  void StoreLocked(const std::string& key, std::string value, int64_t expiry);
  void ClearLocked(int64_t now);
  void RunHitPhaseLocked();
  void RunExpiryPhaseLocked();

  CacheClock clock_;
  EntryMap entries_;
  std::map<int64_t, KeySet> expiry_index_;
  std::map<int32_t, KeySet> hit_index_;
  uint64_t limit_ = 0;
  uint64_t high_water_ = 0;
  uint64_t bytes_in_use_ = 0;
  int64_t last_pass_ = 0;
  int64_t interval_ = 15;
  bool expiry_phase_ = true;
  bool hit_phase_ = true;
  mutable std::shared_mutex mu_;
};

}  // namespace oryx::VCache

#endif  // ORYX_DATA_CACHE_LOCAL_CACHE_H_
