// The memcached cluster client: the cache interface over one or more
// memcached servers through libmemcached and its connection pool. All data
// lives on the servers, so two clients of the same server list see the
// same entries.
//
// Server list: entries separated by ";", each a host optionally followed by
// ":" port and ":" weight; parts are trimmed of spaces and tabs. A missing,
// empty or non-positive port gives 11211, a missing, empty or non-positive
// weight gives 1; parts after the third are ignored.
//
// Keys travel with their byte length; values are byte strings; flags are 0;
// expire values are passed to the servers unchanged as the item expiration
// (taken as unsigned 32-bit; the servers' rules apply: 0 never expires,
// more than 30 days is an absolute time). A key memcached cannot carry
// (null, empty, longer than 250 bytes, or holding a blank or control byte)
// answers false (or 0) and is never sent.
//
// Every failure of an operation reads as false or 0: no pooled client free
// within the fetch wait (3 seconds), a server or network error, a missing
// key. Only Init reports reasons.
//
// Thread safety: the operations may run on any number of threads at once;
// each borrows a pooled client of its own (at most the pool maximum at a
// time). Init, Release and destruction must not run while other threads use
// the object.
#ifndef ORYX_DATA_CACHE_MEMCACHED_CLIENT_H_
#define ORYX_DATA_CACHE_MEMCACHED_CLIENT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "oryxlib/data/cache/cache_interface.h"

struct memcached_st;
struct memcached_pool_st;

namespace oryx::VCache {

// One server of a server list.
struct MemcachedServer {
  std::string host;
  uint16_t port = 11211;
  uint32_t weight = 1;
};

// Splits a server list. False with *error set (GBK text) for an empty list
// ("配置项为空"), a list without entries, an entry without a host
// ("无效的IP设置"; an empty entry, so a leading or trailing ";", counts), or
// no server at all.
bool ParseMemcachedServers(const std::string& list, std::vector<MemcachedServer>* servers, std::string* error);

// True for a key memcached can carry: 1 to 250 bytes, none of them a blank,
// a control byte or DEL.
bool IsCarriableKey(const char* key, size_t length);

class VMemCached : public VCacheInterface {
 public:
  VMemCached() = default;
  ~VMemCached() override;
  VMemCached(const VMemCached&) = delete;
  VMemCached& operator=(const VMemCached&) = delete;

  // Connects the client to the servers of `servers`: a seed client with
  // every server and its weight, then a pool of `pool_initial` clients
  // growing to `pool_max` (values below 1 give 3 and 15; a maximum below the
  // initial size becomes the initial size). Send and receive time-outs
  // (microseconds, as libmemcached counts them) are set when above 0, the
  // retry time-out (seconds) when not 0; `blocking` false switches the
  // clients to non-blocking I/O. Failures to set a behaviour are printed to
  // the standard output and do not fail Init. On failure false, *error (may
  // be null) holds the reason, and neither seed nor pool is left.
  bool Init(const std::string& servers, std::string* error, int32_t send_timeout, int32_t receive_timeout,
            int32_t retry_timeout, bool blocking, int32_t pool_initial, int32_t pool_max);
  // Destroys the pool and frees the seed client. False when there was no
  // seed.
  bool Release();

  // A pooled client, waiting for a free one at most the fetch wait; null on
  // time-out or without a pool. Every client popped must be pushed back.
  memcached_st* PopConnection();
  void PushConnection(memcached_st* client);
  // The longest PopConnection waits, in milliseconds (3000 by default).
  void SetFetchWait(int32_t milliseconds) { fetch_wait_ms_ = milliseconds; }

  // True and the value's bytes when found; false for a missing key or any
  // failure.
  bool Get(const char* key, std::string* out) override;
  // One request for all keys: every key found goes into *out as a byte
  // value. False for an empty list, any key that cannot be carried, or a
  // failed request (*out untouched); true otherwise, also when none was
  // found.
  bool GetMulti(const std::vector<std::string>& keys, VMap* out) override;
  // False for an empty value (nothing is sent).
  bool Set(const char* key, const void* data, int32_t length, int32_t expire) override;
  bool Exists(const char* key) override;
  bool Delete(const char* key) override;
  // Always false: clearing the servers is not offered.
  bool Clear() override;
  // The new value. When the increment fails (missing key, non-numeric value,
  // server error) the decimal text of delta is stored with expire and delta
  // is answered; 0 when that fails too. A delta of 0 answers 0 at once.
  int64_t Incr(const char* key, int32_t delta, int32_t expire) override;
  // The new value, 0 on failure or for a delta of 0; expire is not used.
  int64_t Decr(const char* key, int32_t delta, int32_t expire) override;
  bool SetExpire(const char* key, int32_t seconds) override;

  const std::string& server_list() const { return servers_; }
  const std::vector<MemcachedServer>& servers() const { return parsed_; }
  int32_t pool_initial() const { return pool_initial_; }
  int32_t pool_max() const { return pool_max_; }

 private:
  bool CreateSeed();
  void SetBehaviours(int32_t send_timeout, int32_t receive_timeout, int32_t retry_timeout, bool blocking);

  std::string servers_;
  std::vector<MemcachedServer> parsed_;
  memcached_st* seed_ = nullptr;
  memcached_pool_st* pool_ = nullptr;
  int32_t pool_initial_ = 0;
  int32_t pool_max_ = 0;
  int32_t fetch_wait_ms_ = 3000;
};

}  // namespace oryx::VCache

#endif  // ORYX_DATA_CACHE_MEMCACHED_CLIENT_H_
