// The cache handle that modules and the site server hold: it owns at most
// one inner cache (a local cache or a memcached cluster client), forwards
// every cache operation to it, and keeps a creation record of how the
// inner cache was made so that the handle can be cloned.
//
// Creation record (little-endian, as the binary writer writes it):
//   int32 kind: 0 local cache, 1 memcached cluster;
//   kind 0: int32 mode, int32 byte limit (the unsigned limit's bits);
//   kind 1: int32 length + server list bytes, int32 send, receive and retry
//           time-outs, one byte blocking (1) or not (0).
//
// Thread safety: the proxy takes no lock. Cache operations may run on many
// threads at once (the inner cache serialises itself); create, release and
// clone must not run while other threads use the same proxy.
#ifndef ORYX_DATA_CACHE_CACHE_PROXY_H_
#define ORYX_DATA_CACHE_CACHE_PROXY_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "oryxlib/data/cache/cache_interface.h"

namespace oryx {

// A base of VCacheProxy holding one 32-bit word, 0 at construction; no cache
// operation reads it.
class VAutoReleaseClass {
 public:
  int32_t auto_release_word() const { return auto_release_; }
  void set_auto_release_word(int32_t word) { auto_release_ = word; }

 protected:
  int32_t auto_release_ = 0;
};

class VCacheProxy : public VCacheInterface, public VAutoReleaseClass {
 public:
  enum Kind : int32_t { kLocal = 0, kMemcached = 1 };

  // No inner cache, an empty creation record.
  VCacheProxy() = default;
  // Copies the auto-release word and the creation record; the copy holds no
  // inner cache (it never shares the source's).
  VCacheProxy(const VCacheProxy& other);
  VCacheProxy& operator=(const VCacheProxy&) = delete;
  // Destroys the inner cache.
  ~VCacheProxy() override;

  // Replaces the inner cache by a new local cache of this eviction mode
  // (0 hits and expiry, 1 expiry only, 2 hits only) and byte limit. False,
  // and nothing changes, for another mode. `clock` (seconds since 1970,
  // callable from any thread) is the local cache's clock; null means the
  // system clock.
  bool CreateLocal(int32_t mode, uint32_t limit, std::function<int64_t()> clock = nullptr);
  // Replaces the inner cache by a memcached cluster client of `servers`
  // (pool of 3 growing to 15). On failure false, *error (may be null) holds
  // the reason, and the previous inner cache and record stay.
  bool CreateMemcached(const std::string& servers, std::string* error, int32_t send_timeout,
                       int32_t receive_timeout, int32_t retry_timeout, bool blocking);
  // Makes an inner cache like the one `source` recorded: a new, empty local
  // cache with the same mode and limit, or a client of the same servers
  // with the same settings (which sees the same data). False when the
  // source has no record or the cache cannot be made; the source is never
  // changed.
  bool CreateLike(const VCacheProxy& source) { return CreateFromRecord(source.record_); }
  // The same from a creation record's bytes (a copy of another proxy's
  // record); false for an empty record.
  bool CreateFromRecord(const std::string& record);
  // Destroys the inner cache, if any; the creation record stays.
  void ReleaseInner();

  // The inner cache, or null. Owned by the proxy.
  VCacheInterface* inner() const { return inner_.get(); }
  // The creation record's bytes; empty when no cache was made.
  const std::string& creation_record() const { return record_; }

  // Forwarders: the inner cache's answer, or false (0 for Incr and Decr)
  // without one.
  bool Get(const char* key, std::string* out) override;
  bool GetMulti(const std::vector<std::string>& keys, VMap* out) override;
  bool Set(const char* key, const void* data, int32_t length, int32_t expire) override;
  bool SetText(const char* key, const std::string& value, int32_t expire) override;
  bool Exists(const char* key) override;
  bool Delete(const char* key) override;
  bool Clear() override;
  int64_t Incr(const char* key, int32_t delta, int32_t expire) override;
  int64_t Decr(const char* key, int32_t delta, int32_t expire) override;
  bool SetExpire(const char* key, int32_t seconds) override;

 private:
  std::unique_ptr<VCacheInterface> inner_;
  std::string record_;
};

}  // namespace oryx

#endif  // ORYX_DATA_CACHE_CACHE_PROXY_H_
