/*
 * Works out how long each view's response may be cached and keeps the settings file in step with
 * the views that exist. Configure takes the site's settings, loads the file into a tree, hands a
 * time to each view, prunes entries that no longer match, recurses into the modules and finally
 * writes the tree back. A module also works on its node in the parent's tree, so the parent must
 * write its file after its modules are done. The JSON conversion and the size rule are separate
 * helpers.
 */
#include "oryxlib/data/cache/page_cache.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>
#include <sstream>

#include "oryxlib/config/site_settings.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/core/util/path.h"

namespace oryx {

namespace {

// Both member names are GBK bytes, because the file's text is parsed without conversion and names
// are compared byte by byte.
const char kModulesKey[] = "\xC4\xA3\xBF\xE9";  // "模块"
const char kTimesKey[] = "\xC5\xE4\xD6\xC3";    // "配置"

constexpr int64_t kMegabyte = 1048576;
constexpr int64_t kDefaultLimit = 100 * kMegabyte;

// Expects a whole number. 3000000000 gives 2147483647 and -3000000000 gives -2147483648, so the
// sign, which decides whether a view is cached, survives.
int32_t ClampToInt32(const Json::Value& v) {
  if (v.isInt()) return v.asInt();
  if (v.isUInt64() || (v.isDouble() && v.asDouble() > 0)) return std::numeric_limits<int32_t>::max();
  return std::numeric_limits<int32_t>::min();
}

std::string WriteJson(const Json::Value& value, bool styled) {
  Json::StreamWriterBuilder builder;
  // Writes non-ASCII bytes as they are; escaping would try to decode the GBK names as UTF-8.
  builder["emitUTF8"] = true;
  builder["indentation"] = styled ? "\t" : "";
  return Json::writeString(builder, value);
}

}  // namespace

// ---- VPageCacheConfig ----

void VPageCacheConfig::Clear() {
  children.clear();
  times.clear();
}

bool VPageCacheConfig::LoadFile(const std::string& path, const FileSource& files) {
  if (!files.Exists(path)) return false;
  return ParseText(files.ReadAll(path));
}

bool VPageCacheConfig::ParseText(const std::string& text) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  // Parsing goes into a local value, so a failure leaves the current tree untouched.
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return false;
  if (!root.isObject()) return false;
  FromJSON(root);
  return true;
}

void VPageCacheConfig::FromJSON(const Json::Value& object) {
  Clear();
  if (!object.isObject()) return;
  // Indexing a const value yields null for a missing member and adds nothing, so an absent table
  // just fails the isObject test.
  const Json::Value& modules = object[kModulesKey];
  if (modules.isObject()) {
    for (const auto& name : modules.getMemberNames()) {
      const Json::Value& node = modules[name];
      if (node.isObject()) children[name].FromJSON(node);
    }
  }
  const Json::Value& table = object[kTimesKey];
  if (table.isObject()) {
    for (const auto& path : table.getMemberNames()) {
      const Json::Value& v = table[path];
      if (v.isIntegral()) times[path] = ClampToInt32(v);
    }
  }
}

void VPageCacheConfig::ToJSON(Json::Value* out, bool all_entries) const {
  *out = Json::Value(Json::objectValue);
  Json::Value modules(Json::objectValue);
  for (const auto& child : children) {
    Json::Value node;
    child.second.ToJSON(&node, all_entries);
    if (all_entries || !node.empty()) modules[child.first] = node;
  }
  Json::Value table(Json::objectValue);
  for (const auto& entry : times) {
    // With times -1 for one path and 0 for another, the short form writes only the second, since 0
    // stands for the default time and not for "off".
    if (all_entries || entry.second >= 0) table[entry.first] = entry.second;
  }
  if (!modules.empty()) (*out)[kModulesKey] = modules;
  if (!table.empty()) (*out)[kTimesKey] = table;
}

// 50 gives 52428800 bytes, while 1048576 is taken as bytes already. 0 stays 0.
int64_t PageCacheLimitBytes(int64_t setting) {
  if (setting < 0) return kDefaultLimit;
  if (setting >= kMegabyte) return setting;
  return setting * kMegabyte;
}

// ---- VPageCache ----

VPageCache::VPageCache(const VPageCache& other)
    : VCacheProxy(other),
      enabled_(other.enabled_),
      default_ttl_(other.default_ttl_),
      mode_(other.mode_),
      limit_(other.limit_),
      servers_(other.servers_),
      settings_path_(other.settings_path_),
      tree_(other.tree_) {}

VPageCache::~VPageCache() = default;

void VPageCache::ConfigToJSON(std::string* out, bool styled, bool all_entries) const {
  Json::Value root;
  tree_.ToJSON(&root, all_entries);
  *out = WriteJson(root, styled);
}

bool VPageCache::Configure(http_server::VHTTPServerConfig* site, VPageCache* parent) {
  if (configured_) return true;
  owner_ = site;

  const http_server::VHTTPServerSettings& settings = site->typed();
  enabled_ = settings.page_cache_on;
  default_ttl_ = settings.page_cache_expire;
  mode_ = settings.page_cache_kind;
  limit_ = PageCacheLimitBytes(settings.page_cache_size);
  servers_ = settings.page_cache_servers;
  settings_path_ = settings.page_cache_file;

  // A settings file that is there but does not parse holds the user's own
  // work: it is reported and kept as it is, never replaced by the list of
  // defaults (a missing or blank file is written afresh).
  const FileSource& files = site->files();
  const bool loaded = tree_.LoadFile(settings_path_, files);
  const bool keep_file = !loaded && files.Exists(settings_path_) &&
                         files.ReadAll(settings_path_).find_first_not_of(" \t\r\n") != std::string::npos;
  if (keep_file) {
    std::fprintf(stderr, "page cache: %s is not valid JSON; it is left unchanged\n", settings_path_.c_str());
  }

  VPageCacheConfig* node = nullptr;
  if (parent != nullptr) {
    enabled_ = parent->enabled_;
    // Indexing creates the node if the parent's tree lacks it. The pointer stays valid because
    // std::map does not move its elements.
    node = &parent->tree_.children[site->module_name()];
  }

  std::set<std::string> seen;
  site->VisitPageCacheViews([&](const std::vector<std::string>& paths, int32_t* page_cache_time) {
    for (const auto& path : paths) {
      // The parent's node wins over the module's own file, and a path unknown to both starts at
      // -1. The result is stored in both trees, so new views show up in the file as not cached.
      int32_t t = -1;
      if (node != nullptr && node->times.count(path) != 0) {
        t = node->times[path];
      } else if (tree_.times.count(path) != 0) {
        t = tree_.times[path];
      }
      if (node != nullptr) node->times[path] = t;
      tree_.times[path] = t;
      // With a default of 5, a stored 0 gives 5, 30 stays 30 and -1 stays -1. The trees keep the
      // stored value even when the cache is off. For a view with several paths, the last one
      // decides.
      if (!enabled_) {
        *page_cache_time = -1;
      } else {
        *page_cache_time = t == 0 ? default_ttl_ : t;
      }
      // Paths starting with "@" get a time but are not marked as seen, so the pruning below drops
      // them and they do not reach the file.
      if (path.empty() || path[0] != '@') seen.insert(path);
    }
  });
  auto prune_times = [&seen](VPageCacheConfig* tree) {
    for (auto it = tree->times.begin(); it != tree->times.end();) {
      // erase invalidates the iterator, so the loop continues from the one it returns.
      it = seen.count(it->first) != 0 ? std::next(it) : tree->times.erase(it);
    }
  };
  prune_times(&tree_);
  if (node != nullptr) prune_times(node);

  seen.clear();
  for (const auto& mod : site->modules()) {
    if (mod.child == nullptr || mod.child->IsHiddenModule()) continue;
    // Has to run after enabled_ is final, since the module copies it, and before this tree is
    // written, since the module changes its node there.
    mod.child->page_cache().Configure(mod.child, this);
    seen.insert(mod.name);
  }
  auto prune_children = [&seen](VPageCacheConfig* tree) {
    for (auto it = tree->children.begin(); it != tree->children.end();) {
      it = seen.count(it->first) != 0 ? std::next(it) : tree->children.erase(it);
    }
  };
  prune_children(&tree_);
  if (node != nullptr) prune_children(node);

  if (parent == nullptr) {
    if (mode_ < 0 || mode_ > 2) mode_ = 1;
    // The store's limit is 32 bits wide: larger settings are clamped.
    int64_t limit = std::min<int64_t>(limit_, std::numeric_limits<uint32_t>::max());
    CreateLocal(mode_, static_cast<uint32_t>(limit));
  }

  // Comparing first avoids rewriting an unchanged file. The full form is used so that views with
  // negative times stay listed.
  std::string current = files.ReadText(settings_path_, "GBK");
  std::string wanted;
  ConfigToJSON(&wanted, true, true);
  if (!keep_file && current != wanted) WriteStringFile(settings_path_, wanted);

  configured_ = true;
  return true;
}

}  // namespace oryx
