// The session pool of a site: sessions (a VMap per session id) kept in a
// key/value cache - the local in-memory cache or a memcached cluster, both
// behind a VCacheProxy - and, with an unlimited local cache, also one file
// per session so that sessions survive a restart of the site.
//
// Stored form: the map binary form (int32 10101, int32 count, entries) as
// the cache value under "<session-name>::<id>" and as the whole content of
// the session file "<temp>/sessions/<first 2 chars of id>/<id>.oxsess".
// Only ids of ASCII letters, digits and "-" ever reach the file system.
// Session files are mode 0600 in directories of mode 0700 (whoever reads
// one takes the session over), written whole through a temporary file.
//
// Thread safety: Load, Save, Remove and Issue may run on every worker at
// once (the cache serialises itself; each request works on its own map).
// Init, set_clock and destruction run while the site does not serve.
#ifndef ORYX_HTTP_SESSION_POOL_H_
#define ORYX_HTTP_SESSION_POOL_H_

#include <cstdint>
#include <string>

#include "oryxlib/core/util/clock.h"
#include "oryxlib/data/cache/cache_proxy.h"
#include "oryxlib/http/site/site_context.h"

namespace oryx {

class VMap;

namespace http_server {

class VHTTPServerConfig;

// The pool interface: the request object's session store plus Remove.
class IHTTPSessionPool : public HttpSessionStore {
 public:
  // Deletes the session of that id; true when the cache held it.
  virtual bool Remove(const std::string& id) = 0;
};

class HTTPSessionPoolV2 : public IHTTPSessionPool {
 public:
  // No owner, persistent, prefix "ORYXSESS::", lifetime 1440 s, no cache.
  HTTPSessionPoolV2() = default;
  // Copies owner, persistent flag, directory, prefix and lifetime; the copy
  // holds no cache until its own Init.
  HTTPSessionPoolV2(const HTTPSessionPoolV2& other);
  HTTPSessionPoolV2& operator=(const HTTPSessionPoolV2&) = delete;
  ~HTTPSessionPoolV2() override = default;

  // Configures the pool from the settings of `site`'s top-level site and
  // replaces the cache: memcached (`session-storage-type` 1 with a server
  // list), else a local cache of `session-memory-max-size` MB (0: no limit,
  // which also writes session files and preloads the unexpired ones).
  // Writes its progress to the owner's general log. True when a cache was
  // made; the site starts either way.
  bool Init(VHTTPServerConfig* site);

  // Fills `map` with the stored session: from the cache, else (persistent)
  // from its file, which is then cached for its remaining lifetime. True
  // when found. An unknown id is not stored, so an id a client made up
  // never becomes a session (the caller gives the client a new id).
  bool Load(const std::string& id, VMap* map) override;
  // Stores the map for `lifetime` seconds in the cache and, when
  // persistent, in the session file (a failed file write is ignored).
  // False when the cache refused it.
  bool Save(const std::string& id, const VMap& map) override;
  bool Remove(const std::string& id) override;
  // Registers an id the server made: an empty session is stored under it
  // (cache only) so that the browser's cookie stays valid. True when
  // stored.
  bool Issue(const std::string& id) override;

  // Start-up preload of every unexpired session file into the cache; the
  // number loaded. The directories and files found are tightened to 0700 /
  // 0600, temporary files of writes a killed run left are deleted, expired
  // files are deleted and emptied subdirectories removed.
  int LoadSessionFiles();
  // The session file of the id; "" for an id that is empty or holds other
  // bytes than ASCII letters, digits and "-". With `create`, the
  // two-character subdirectory is made when missing.
  std::string SessionFilePath(const std::string& id, bool create);
  std::string CacheKey(const std::string& id) const { return key_prefix_ + id; }
  // Reads the session file of the id (current time).
  bool LoadFromFile(const std::string& id, VMap* map, int64_t* save_time);
  // Reads one session file into `map`: false when it is missing, expired
  // (mtime + lifetime < now; deleted then) or malformed. `now` 0 means the
  // pool's clock. *save_time gets the file's last-write time.
  bool ReadSessionFile(const std::string& path, VMap* map, int64_t* save_time, int64_t now);
  // "[Session系统] " + text as an information line of the owner's log.
  void Log(const std::string& text);

  // The clock for file ages and the local cache's expiry; borrowed, must
  // outlive the pool. Takes effect at the next Init.
  void set_clock(const Clock* clock) { clock_ = clock; }

  VHTTPServerConfig* owner() const { return owner_; }
  bool persistent() const { return persistent_; }
  const std::string& directory() const { return directory_; }
  const std::string& key_prefix() const { return key_prefix_; }
  int32_t lifetime() const { return lifetime_; }
  VCacheProxy& cache() { return cache_; }

 private:
  int64_t Now() const { return clock_->NowSeconds(); }

  VHTTPServerConfig* owner_ = nullptr;
  bool persistent_ = true;
  std::string directory_;
  std::string key_prefix_ = "ORYXSESS::";
  int32_t lifetime_ = 1440;
  VCacheProxy cache_;
  const Clock* clock_ = &SystemClock();
};


}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_SESSION_POOL_H_
