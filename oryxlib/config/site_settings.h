// One site's settings: the configuration store with the 71 site keys under
// their Chinese and English names, the built-in defaults, the loading of a
// site directory, the typed settings derived from the stored texts, the
// member records a site holds (logs, page cache, static-file cache,
// firewall, project link, object-mapping centre) and the tree of mounted
// modules. The page cache, the static-file cache, the firewall and the
// object-mapping centre belong to the layers above: the site makes them
// (SetMembers) and these settings own them by name only (SiteMember).
//
// Thread safety: none. Settings are loaded and applied before the site
// serves and then only read; callers keep writers apart.
#ifndef ORYX_CONFIG_SITE_SETTINGS_H_
#define ORYX_CONFIG_SITE_SETTINGS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "oryxlib/config/config_store.h"
#include "oryxlib/config/control_center.h"
#include "oryxlib/config/server_log.h"
#include "oryxlib/config/site_logs.h"
#include "oryxlib/config/site_member.h"
#include "oryxlib/config/site_settings_typed.h"

namespace oryx {

class ADODBPool;
class ObjectMappingCenter;
class VMap;
class VPageCache;
namespace VCache {
class VCache;
}

namespace http_server {

class FirewallMonitor;
class VHTTPServerConfig;

// The member objects of a site that the site layer makes.
struct SiteMembers {
  SiteMember<ObjectMappingCenter> object_mapping;
  SiteMember<VPageCache> page_cache;
  SiteMember<VCache::VCache> static_cache;
  SiteMember<FirewallMonitor> firewall;
};

// One mounted module: the child configuration (not owned), its mount path
// and the name it is mounted under.
struct VHTTPServerMod {
  VHTTPServerConfig* child = nullptr;
  std::string path;
  std::string name;
};

// Module mounting modes.
enum : int32_t { kModuleTopLevel = 0, kModuleMounted = 1, kModuleHidden = 2 };

class VHTTPServerConfig : public VServerConfig, public VServerLog {
 public:
  // Builds the members, enters the key aliases of the key table and the
  // value aliases "真" -> "true", "假" -> "false", and copies the built-in
  // MIME table into the MIME map. The typed settings get their values from
  // the first ApplySettings (every Load runs it).
  VHTTPServerConfig();
  // Member-wise copy for the site clone: texts, lists and maps are copied;
  // references that are not owned (logs in use, default pool, parent,
  // module children) are copied as they stand. The copy gets a new empty
  // static-file cache, new logs of its own (not in use until the clone
  // points at them), a firewall and page cache with copied settings and
  // locks of their own, a copy of the object-mapping centre, and a project
  // link for an empty project name. Members never made stay unmade.
  VHTTPServerConfig(const VHTTPServerConfig& other);
  VHTTPServerConfig& operator=(const VHTTPServerConfig&) = delete;
  virtual ~VHTTPServerConfig();

  // Loads a site directory: clears the store, writes the Chinese or English
  // defaults, reads "配置.conf" (or the given file name, or "config.conf"),
  // inherits from the parent when mounted and applies the settings (the
  // site then loads the object mappings of ObjectMappingDir). False only for a null or empty root (the store is
  // cleared then and nothing else happens); a site without any
  // configuration file loads with the defaults and fallback directories.
  // `name_is_path` is ignored.
  bool Load(const char* root, const char* file_name, bool name_is_path) override;

  // Writes one entry. For the boolean keys the site's language decides the
  // stored word ("true"/"false" in English, "真"/"假" in Chinese); every
  // other value is stored as given.
  void Set(const std::string& key, const std::string& value) override;

  // Derives every typed setting from the stored texts (see the .cc for the
  // order): directories and files resolved, include files read, booleans
  // and numbers converted, extension sets and default documents built, the
  // MIME file read and "{{> name }}" path references expanded.
  virtual void ApplySettings();

  // Mounts `child` under `mount_path` (null or empty: "/", normalised to a
  // leading "/" and no trailing one) as `name`. False for an empty name and
  // when the same child or the same name is mounted already; nothing
  // changes then. The child is marked as a module of this configuration;
  // it inherits when it is loaded afterwards.
  virtual bool AddModule(VHTTPServerConfig* child, const char* mount_path, const char* name, int32_t mode);

  // Detaches the first module mounted as `name` and returns it (not
  // deleted), its module fields cleared; null when there is none.
  virtual VHTTPServerConfig* RemoveModule(const char* name);

  // Replaces the site variables by the map's entries in text form and
  // applies the settings. False (nothing changes) for a null map.
  virtual bool ImportVariables(const VMap* variables);

  // Empties the site variables and applies the settings; values that the
  // variables wrote stay in the store until the next Load.
  virtual void ClearVariables();

  // Hook for the site clone; does nothing here.
  virtual void AfterClone() {}

  // The page cache's view of the site's view subscriptions: calls `visit`
  // once per subscribed view function, in registry order, with its paths
  // and its page-cache time to be written. A configuration without a view
  // registry has none; the site object overrides.
  using PageCacheViewVisitor =
      std::function<void(const std::vector<std::string>& paths, int32_t* page_cache_time)>;
  virtual void VisitPageCacheViews(const PageCacheViewVisitor& visit);

  // VServerLog, on the logs in use. WriteInfo and WriteError echo "* " +
  // text to the debugger output first when the debug echo is on.
  void WriteAccess(const std::string& client, const std::string& session,
                   const std::string& request) override;
  bool WriteInfo(const std::string& text) override;
  bool WriteError(const std::string& text) override;

  // The key-table conversions: true only for "true" and "真"; a decimal
  // int32 (leading blanks, optional sign, digits; 0 otherwise, clamped to
  // the int32 range). A missing key gives false and 0.
  bool GetBool(const std::string& key) const;
  int32_t GetInt(const std::string& key) const;

  // The configuration of this tree whose root directory equals `root`
  // (exact text), searched depth first in mounting order; null when none.
  VHTTPServerConfig* FindByRootDir(const std::string& root);
  // The same search from this configuration's parent.
  VHTTPServerConfig* FindConfigByRoot(const std::string& root);

  // The edit-mode flag of the parent (a started top-level site is its own
  // parent); false without a parent.
  bool IsEditMode() const;
  void SetEditMode(bool on) { edit_mode_ = on; }

  void SetModuleMode(int32_t mode) { module_mode_ = mode; }
  int32_t module_mode() const { return module_mode_; }
  bool IsHiddenModule() const { return module_mode_ == kModuleHidden; }

  // Typed settings (valid after the first Load).
  const VHTTPServerSettings& typed() const { return typed_; }
  VHTTPServerSettings& mutable_typed() { return typed_; }

  // Module tree.
  const std::vector<VHTTPServerMod>& modules() const { return modules_; }
  bool is_module() const { return is_module_; }
  const std::string& mount_path() const { return mount_path_; }
  const std::string& module_name() const { return module_name_; }
  VHTTPServerConfig* parent() const { return parent_; }
  void set_parent(VHTTPServerConfig* parent) { parent_ = parent; }
  int32_t english_names() const { return english_names_; }

  // Site variables.
  const std::map<std::string, std::string>& variables() const { return variables_; }

  // What the loaded configuration accepted but cannot be what its user
  // meant, one English line each (texts of the site in GBK): no
  // configuration file, an unknown key (with the nearest site key when one
  // is a slip away), a number key whose value is no number (with the value
  // used instead and what it means), a boolean key whose value is none of
  // "true", "false", 真 and 假 (with the value used), a port outside
  // 0-65535, a missing web directory. Empty for a sound configuration. The
  // site writes them at start.
  std::vector<std::string> ConfigurationWarnings() const;

  // The object-mapping directory of the conf directory ("object_mapping",
  // else "对象映射") when one exists; "" otherwise.
  std::string ObjectMappingDir() const;

  // Member records. The four made by the site layer must have been set
  // (SetMembers) before their reference accessors are used; static_cache()
  // is null until then.
  void SetMembers(SiteMembers members);
  ObjectMappingCenter& object_mapping() { return *members_.object_mapping; }
  // The default database pool (the first pool attached to the site); null
  // once that pool is gone.
  std::shared_ptr<ADODBPool> default_pool() const { return default_pool_.lock(); }
  void set_default_pool(std::weak_ptr<ADODBPool> pool) { default_pool_ = std::move(pool); }
  VLogs* logs() { return logs_.get(); }
  VLogs* logs_in_use() const { return logs_in_use_; }
  void set_logs_in_use(VLogs* logs) { logs_in_use_ = logs; }
  // Replaces the own logs (the site clone gives its copy logs with a name
  // prefix of their own). The logs in use follow when they were the old
  // own logs.
  void ReplaceLogs(std::unique_ptr<VLogs> logs);
  VPageCache& page_cache() { return *members_.page_cache; }
  VCache::VCache* static_cache() { return members_.static_cache.get(); }
  FirewallMonitor& firewall() { return *members_.firewall; }
  VProjectLink& project_link() { return project_link_; }
  VServerConfig& mime_map() { return mime_map_; }

 private:
  void WriteDefaults(bool english);
  void InheritBeforeApply();
  void InheritAfterApply();
  void ExpandPathReferences();
  void ApplyTyped();

  std::vector<VHTTPServerMod> modules_;
  std::string mount_path_;
  bool is_module_ = false;
  std::string module_name_;
  VHTTPServerConfig* parent_ = nullptr;
  int32_t english_names_ = 0;
  int32_t module_mode_ = kModuleTopLevel;
  bool edit_mode_ = false;
  bool config_file_found_ = false;  // the last Load read a configuration file

  SiteMembers members_;
  std::weak_ptr<ADODBPool> default_pool_;  // not owned
  std::unique_ptr<VLogs> logs_;
  VLogs* logs_in_use_ = nullptr;
  VProjectLink project_link_;  // built for an empty project name; a copy gets a new one
  std::map<std::string, std::string> variables_;
  std::map<std::string, std::string> bool_aliases_;  // boolean keys only
  VServerConfig mime_map_;
  VHTTPServerSettings typed_;
};

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_CONFIG_SITE_SETTINGS_H_
