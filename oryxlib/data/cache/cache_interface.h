// The key/value cache interface that every cache of the engine presents:
// the in-process local cache (VCache::VCache), the memcached cluster client
// (VCache::VMemCached), the module cache handle (VCacheProxy) and the site
// page cache. Callers never depend on which implementation stands behind it.
//
// Keys are NUL-terminated texts (GBK bytes); values are byte strings; times
// are whole seconds. How an expire time is counted, and what a null key
// does, is each implementation's (see its header).
//
// Thread safety: the interface holds no state; every implementation
// serialises its own accesses, so one cache may be used from several
// threads without a lock of the caller's.
#ifndef ORYX_DATA_CACHE_CACHE_INTERFACE_H_
#define ORYX_DATA_CACHE_CACHE_INTERFACE_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace oryx {

class VMap;

class VCacheInterface {
 public:
  VCacheInterface() = default;
  VCacheInterface(const VCacheInterface&) = default;
  VCacheInterface& operator=(const VCacheInterface&) = default;
  virtual ~VCacheInterface() = default;

  // The stored bytes of key into *out. True when found; false (out left as
  // it was) when missing.
  virtual bool Get(const char* key, std::string* out) = 0;
  // For every key found, *out gets an entry named by the key holding a byte
  // value (VSTORETYPE_BIN) of exactly the stored bytes. What the result
  // means is the implementation's.
  virtual bool GetMulti(const std::vector<std::string>& keys, VMap* out) = 0;
  // Stores length bytes at data under key; expire is taken as an unsigned
  // 32-bit count of seconds.
  virtual bool Set(const char* key, const void* data, int32_t length, int32_t expire) = 0;
  // Exactly Set with the string's bytes and size (binary-safe); false for
  // a string longer than a 32-bit length can say.
  virtual bool SetText(const char* key, const std::string& value, int32_t expire) {
    if (value.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    return Set(key, value.data(), static_cast<int32_t>(value.size()), expire);
  }
  virtual bool Exists(const char* key) = 0;
  virtual bool Delete(const char* key) = 0;
  virtual bool Clear() = 0;
  // Add delta to (subtract delta from) the decimal counter under key and
  // answer the new value.
  virtual int64_t Incr(const char* key, int32_t delta, int32_t expire) = 0;
  virtual int64_t Decr(const char* key, int32_t delta, int32_t expire) = 0;
  // Gives key a new lifetime of seconds (taken as unsigned 32-bit).
  virtual bool SetExpire(const char* key, int32_t seconds) = 0;
};

}  // namespace oryx

#endif  // ORYX_DATA_CACHE_CACHE_INTERFACE_H_
