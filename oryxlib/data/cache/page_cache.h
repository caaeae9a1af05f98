// The site page cache: a cache handle that stores the bodies of cacheable
// view responses, with the site's page-cache settings and the settings tree
// read from the site's page-cache settings file ("cache-config.json" or
// "缓存设置.json" in the configuration directory).
//
// The settings file holds one JSON object (GBK):
//   {"模块": {<module name>: <node of this same form>, ...},
//    "配置": {<view path>: <seconds>, ...}}
// A positive time-to-live is used as it stands, 0 means the site's default
// time-to-live, a negative one means "not cached".
//
// Thread safety: Configure runs once, on the thread that starts the site,
// before requests are served. Afterwards the cache operations (inherited
// from VCacheProxy) may be used from any thread; the settings are read-only.
#ifndef ORYX_DATA_CACHE_PAGE_CACHE_H_
#define ORYX_DATA_CACHE_PAGE_CACHE_H_

#include <json/value.h>

#include <cstdint>
#include <map>
#include <string>

#include "oryxlib/core/util/file_source.h"
#include "oryxlib/data/cache/cache_proxy.h"

namespace oryx {

namespace http_server {
class VHTTPServerConfig;
}

// One node of the page-cache settings tree: the settings of one site or
// mounted module. Copy is a deep copy.
class VPageCacheConfig {
 public:
  // Child nodes by mounted-module name.
  std::map<std::string, VPageCacheConfig> children;
  // Time-to-live in seconds by view path.
  std::map<std::string, int32_t> times;

  // Parses the file at `path` (GBK name) into the tree. False when the file
  // is missing, unreadable or not a JSON object; the tree is then unchanged.
  bool LoadFile(const std::string& path, const FileSource& files = DiskFiles());

  // Parses a JSON text (comments allowed, not kept). False on a parse error
  // or when the text is not an object; the tree is then unchanged.
  bool ParseText(const std::string& text);

  // Replaces the tree by the object's content. Members of "模块" that are
  // not objects, and members of "配置" that are not integers, are skipped
  // (a number outside int32 is clamped).
  void FromJSON(const Json::Value& object);

  // Writes the tree as a JSON object. Without `all_entries`, negative
  // times and child nodes that come out empty are left out; an empty
  // "模块" or "配置" is never written.
  void ToJSON(Json::Value* out, bool all_entries) const;

  void Clear();
  bool Empty() const { return children.empty() && times.empty(); }
};

// The page-cache size setting in bytes: values of 1048576 and more are
// bytes, smaller ones megabytes; negative values give the default 100 MB.
int64_t PageCacheLimitBytes(int64_t setting);

class VPageCache : public VCacheProxy {
 public:
  VPageCache() = default;
  // Copies the settings and the tree; the copy holds no store until it is
  // configured again, and it is not configured.
  VPageCache(const VPageCache& other);
  VPageCache& operator=(const VPageCache&) = delete;
  ~VPageCache() override;

  // Configures the page cache from the site's settings and settings file
  // and writes every view subscription's page-cache time (-1 when the page
  // cache is off). Recurses into the mounted modules that are not hidden,
  // with this cache as their parent; a module's times come first from the
  // parent's tree under its name. Only a top-level cache (no parent)
  // creates its local store. The settings file is rewritten when its
  // content changed (a failed write is ignored); a file that is there but
  // does not parse is reported on stderr and left unchanged. Runs once per object: a
  // configured cache returns at once. Always returns true.
  bool Configure(http_server::VHTTPServerConfig* site, VPageCache* parent);

  // The settings tree as JSON: styled or compact; see VPageCacheConfig::ToJSON.
  virtual void ConfigToJSON(std::string* out, bool styled, bool all_entries) const;

  bool IsEnabled() const { return enabled_; }
  bool IsConfigured() const { return configured_; }
  int32_t default_ttl() const { return default_ttl_; }
  int32_t mode() const { return mode_; }
  int64_t limit() const { return limit_; }
  const std::string& servers() const { return servers_; }
  const std::string& settings_path() const { return settings_path_; }
  const VPageCacheConfig& tree() const { return tree_; }

 private:
  bool configured_ = false;
  bool enabled_ = false;
  int32_t default_ttl_ = 5;
  int32_t mode_ = 0;
  int64_t limit_ = 104857600;
  std::string servers_;
  std::string settings_path_;
  VPageCacheConfig tree_;
  http_server::VHTTPServerConfig* owner_ = nullptr;
};

}  // namespace oryx

#endif  // ORYX_DATA_CACHE_PAGE_CACHE_H_
