// Applying the stored texts to the typed settings, module inheritance and
// the module tree of the site settings.
#include <algorithm>
#include <climits>

#include "oryxlib/config/site_keys.h"
#include "oryxlib/config/site_settings.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/text_util.h"

namespace oryx {
namespace http_server {

namespace {

const char kEnglishCacheFile[] = "cache-config.json";
// GBK bytes written as escapes, so the name does not depend on the encoding of the source. The
// last escape ends at the "." because that is no hex digit.
const char kChineseCacheFile[] = "\xBB\xBA\xB4\xE6\xC9\xE8\xD6\xC3.json";  // "缓存设置.json"

// The keys a mounted module takes over from its parent before applying,
// in this order.
const char* const kInheritedKeys[] = {"ip",
                                      "IPv6-enabled",
                                      "port",
                                      "name",
                                      "thread-count",
                                      "timeout",
                                      "upload",
                                      "upload-maxsize",
                                      "upload-type",
                                      "gzip",
                                      "gzip-skip-type",
                                      "http2",
                                      "spdy",
                                      "mimemap",
                                      "session-name",
                                      "session-time",
                                      "ssl",
                                      "ssl-key",
                                      "ssl-cert",
                                      "ssl-verify",
                                      "ssl-password",
                                      "temp",
                                      "log",
                                      "tpl-update-time",
                                      "tpl-file-list",
                                      "static-file-age",
                                      "access-file-list",
                                      "real-ip-header"};

// KB settings in bytes, computed in 64 bits and clamped to [0, INT32_MAX].
int32_t KilobytesToBytes(int32_t kb) {
  // The product is formed in 64 bits because it can pass the 32-bit range: 3000000 KB gives
  // 3072000000, which is cut to 2147483647, while -5 gives -5120 and ends as 0.
  return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(kb) * 1024, 0, INT32_MAX));
}

// Replaces every "{{>" name "}}" by PathJoin(root, trimmed name); a "{{>"
// without a later "}}" is kept with the rest of the text.
std::string ExpandReferences(const std::string& value, const std::string& root) {
  // With "{{>logs}}/a", open is 0 and close is 7, so the name is the 4 characters from 3; pos
  // moves to 9 and "/a" is added by the final append. Only value is scanned, so a "{{>" inside the
  // inserted path is not expanded again.
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t open = value.find("{{>", pos);
    if (open == std::string::npos) break;
    size_t close = value.find("}}", open + 3);
    if (close == std::string::npos) break;
    out.append(value, pos, open - pos);
    out += PathJoin(root, TrimBlanks(value.substr(open + 3, close - open - 3)));
    pos = close + 2;
  }
  out.append(value, pos, std::string::npos);
  return out;
}

}  // namespace

// Runs again on each change of the variables, which is why the typed lists and sets are cleared
// before they are refilled. The steps depend on their order: paths are resolved and include files
// loaded before ApplyTyped copies the texts, and the MIME step uses the fields ApplyTyped has set.
void VHTTPServerConfig::ApplySettings() {
  // 1. Site variables override the file and the defaults.
  for (const auto& variable : variables_) Set(variable.first, variable.second);

  // 2, 3. Directories against the root, files against the configuration
  // directory.
  // The key table's kinds say which keys are which (the README's table of
  // keys is made from the same kinds).
  size_t count = 0;
  const SiteKey* keys = SiteKeys(&count);
  for (size_t i = 0; i < count; ++i) {
    if (keys[i].kind == SiteKeyKind::kDir) ResolvePath(keys[i].english, "");
  }
  // Read only after the directory pass, which may have rewritten it; the files of the next pass
  // are resolved against this value.
  const std::string conf = Get("conf");
  for (size_t i = 0; i < count; ++i) {
    if (keys[i].kind == SiteKeyKind::kConfFile) ResolvePath(keys[i].english, conf);
  }

  // 4. Include files, read again on every run.
  if (Has("include-files")) LoadIncludeFiles(root(), Get("conf"), Get("include-files"));

  // 5. Typed settings.
  ApplyTyped();

  // 6. Default documents.
  typed_.default_documents.clear();
  SplitList(&typed_.default_documents, Get("page-default"), ";", false);

  // 7. The MIME file adds to (never empties) the MIME map.
  if (files().Exists(typed_.mime_file)) {
    // The map reads through the same file access object as this configuration, so it must be set
    // before Load.
    mime_map_.set_files(shared_files());
    mime_map_.Load(typed_.conf_dir, PathGetFileName(typed_.mime_file, true), false);
  }

  // 8, 9. Extension sets.
  std::vector<std::string> items;
  // The map serves as a set: an extension counts by being a key, and "1" is just a filler.
  // Duplicates in the list collapse into one entry.
  typed_.gzip_skip.clear();
  SplitExtensions(&items, Get("gzip-skip-type"), ";", true, false);
  for (const auto& item : items) typed_.gzip_skip[item] = "1";
  // Emptied between the two splits so that gzip extensions cannot end up among the upload types.
  items.clear();
  typed_.upload_types.clear();
  SplitExtensions(&items, Get("upload-type"), ";", true, false);
  for (const auto& item : items) typed_.upload_types[item] = "1";

  // 10. Path references, straight into the values.
  ExpandPathReferences();

  // 11. Chinese names answer with the values of their English names.
  SyncAliases();
}

// Copies the stored texts into typed fields in one pass. Some fields are built from others set
// earlier in the same pass, so those lines must stay below their sources; later changes to the
// store do not reach the fields until this runs again.
void VHTTPServerConfig::ApplyTyped() {
  VHTTPServerSettings& t = typed_;
  t.website_name = Get("website-name");
  t.log_store_days = GetInt("log-store-days");
  t.log_store_empty_file = GetBool("log-store-empty-file");
  t.log_store_windows_log = GetBool("log-store-windows-log");
  t.log_access_enable = GetBool("log-access-enable");
  t.log_windows_log_name = Get("log-windows-log-name");

  t.ip = Get("ip");
  t.ipv6 = GetBool("IPv6-enabled");
  t.port = GetInt("port");
  t.server_name = Get("name");
  t.charset = Get("encode");
  // Needs t.charset from the line above as its target; server_name itself keeps the stored bytes.
  t.server_name_site_charset = ConvertCharset(t.server_name, "GBK", t.charset);
  t.thread_count = GetInt("thread-count");
  t.ssl = GetBool("ssl");
  t.ssl_cert = Get("ssl-cert");
  t.ssl_key = Get("ssl-key");
  t.ssl_verify = Get("ssl-verify");
  t.ssl_password = Get("ssl-password");
  t.timeout = GetInt("timeout");
  t.upload = GetBool("upload");
  t.upload_maxsize = GetInt("upload-maxsize");
  t.gzip = GetBool("gzip");
  t.gzip_max_bytes = KilobytesToBytes(GetInt("gzip-compress-max-size"));
  t.http2 = GetBool("http2");
  t.spdy = GetBool("spdy");

  t.mime_file = Get("mimemap");
  t.tpl_dir = Get("tpl");
  t.web_root = Get("web");
  t.temp_dir = Get("temp");
  t.conf_dir = Get("conf");
  t.log_dir = Get("log");
  t.module_dir = Get("module");

  t.render_content_type = Get("render-content-type");
  t.tpl_ext = Get("tpl-ext");
  t.tpl_update_time = GetInt("tpl-update-time");
  t.tpl_file_list = Get("tpl-file-list");
  t.static_file_age = GetInt("static-file-age");
  t.access_file_list = GetBool("access-file-list");
  t.global_404 = GetBool("global-404");
  // Built from the number just parsed: a static-file-age of 3600 gives "max-age=3600".
  t.static_cache_control = "max-age=" + std::to_string(t.static_file_age);
  t.page_default_text = Get("page-default");
  t.page_404 = Get("page-404");
  // Uses web_root and page_404, both of which must already be set.
  t.page_404_path = PathJoin(t.web_root, t.page_404);

  t.memcached_servers = Get("global-memcached-servers");
  t.session_name = Get("session-name");
  t.session_time = GetInt("session-time");
  t.session_storage_type = GetInt("session-storage-type");
  t.session_memory_max_size = GetInt("session-memory-max-size");

  t.page_cache_on = GetBool("cache-enabled");
  t.page_cache_kind = GetInt("cache-type");
  t.page_cache_expire = GetInt("cache-expire");
  t.page_cache_size = GetInt("cache-max-size");
  t.page_cache_servers = Get("cache-servers");
  // Only the value 1 selects the English file name; any other value selects the Chinese one.
  t.page_cache_file = PathJoin(t.conf_dir, english_names_ == 1 ? kEnglishCacheFile : kChineseCacheFile);

  t.static_cache_on = GetBool("static-cache-enabled");
  t.static_cache_size = GetInt("static-cache-max-size");
  t.static_cache_time = GetInt("static-cache-time");
  t.static_cache_file_max = KilobytesToBytes(GetInt("static-cache-file-max-size"));

  t.real_ip_header = Get("real-ip-header");
  t.real_ip_header_set = !t.real_ip_header.empty();

  t.firewall_on = GetBool("fireware-opend");
  t.firewall_period = GetInt("fireware-check-time");
  t.firewall_limit = GetInt("fireware-max-connected-times");
  t.firewall_block_time = GetInt("fireware-blacking-time");
  t.firewall_skip_inner = GetBool("fireware-skip-inner-ip");

  t.ws_firewall_on = GetBool("ws-fireware-opend");
  t.ws_conn_period = GetInt("ws-fireware-conn-check-time");
  t.ws_conn_limit = GetInt("ws-fireware-conn-max-connected-times");
  t.ws_req_period = GetInt("ws-fireware-req-check-time");
  t.ws_req_limit = GetInt("ws-fireware-req-max-connected-times");
  t.ws_block_time = GetInt("ws-fireware-blacking-time");
  t.ws_firewall_skip_inner = GetBool("ws-fireware-skip-inner-ip");
}

void VHTTPServerConfig::ExpandPathReferences() {
  // Taken once before the loop, so each entry is expanded against the same root.
  const std::string base = root();
  for (auto& entry : mutable_values()) {
    // Entries without a reference are left untouched. Assigning to the mapped text below changes
    // no key, so the iteration stays valid.
    if (entry.second.find("{{>") == std::string::npos) continue;
    entry.second = ExpandReferences(entry.second, base);
  }
}

// Overwrites the module's own texts with the parent's, so it has to run before ApplySettings for
// the typed fields to see them. The module's site variables are set at the start of ApplySettings
// and therefore still win over inherited values.
void VHTTPServerConfig::InheritBeforeApply() {
  if (parent_ == nullptr) return;
  for (const char* key : kInheritedKeys) Set(key, parent_->Get(key));
  // With a global 404 the parent's page is used as it is; otherwise the module keeps its own page,
  // placed below its mount path.
  if (parent_->typed_.global_404) {
    Set("page-404", parent_->Get("page-404"));
  } else {
    Set("page-404", PathJoin(mount_path_, Get("page-404")));
  }
  Set("cache-enabled", parent_->Get("cache-enabled"));
}

// Meant for the time after ApplySettings, whose directory pass and typed copy would otherwise have
// the last word on temp and log. Since ApplyTyped has already run by then, the store and the typed
// fields are both written here.
void VHTTPServerConfig::InheritAfterApply() {
  if (parent_ == nullptr) return;
  Set("temp", parent_->Get("temp"));
  Set("log", parent_->Get("log"));
  typed_.temp_dir = parent_->typed_.temp_dir;
  typed_.log_dir = parent_->typed_.log_dir;
  // Free keys (not site keys) of the parent go straight into the values.
  for (const auto& entry : parent_->values()) {
    // Site keys are skipped, so the module keeps its own values for them. A free key of the same
    // name in the module is overwritten.
    if (FindSiteKey(entry.first) != nullptr) continue;
    mutable_values()[entry.first] = entry.second;
  }
}

// All checks come before the first change, so a false result leaves both configurations as they
// were. The child is kept as a plain pointer and must outlive its entry in modules_.
bool VHTTPServerConfig::AddModule(VHTTPServerConfig* child, const char* mount_path, const char* name,
                                  int32_t mode) {
  if (child == nullptr || name == nullptr || *name == '\0') return false;
  // A configuration cannot be mounted below itself: the tree walks would
  // never end.
  for (const VHTTPServerConfig* up = this; up != nullptr; up = up->parent_ == up ? nullptr : up->parent_) {
    // The walk starts at this configuration and climbs the parents, so it refuses both the
    // configuration itself and any ancestor as a child.
    if (up == child) return false;
  }
  for (const auto& mod : modules_) {
    // Within one parent, a child and a module name can each occur only once; RemoveModule relies
    // on this when it stops at the first matching name.
    if (mod.child == child || mod.name == name) return false;
  }
  std::string path = mount_path != nullptr && *mount_path != '\0' ? mount_path : "/";
  path = PathFormat(path);
  if (path.empty() || path[0] != '/') path.insert(0, "/");
  // Mount paths are stored without a trailing slash. The root mount "/" therefore becomes an empty
  // string, and "/blog/" becomes "/blog".
  if (!path.empty() && path.back() == '/') path.pop_back();
  modules_.push_back(VHTTPServerMod{child, path, name});

  // The child records the same path and name as the entry in modules_, and RemoveModule resets
  // both sides together. No settings are inherited or applied here.
  child->SetModuleMode(mode);
  child->mount_path_ = path;
  child->is_module_ = true;
  child->parent_ = this;
  child->module_name_ = name;
  return true;
}

VHTTPServerConfig* VHTTPServerConfig::RemoveModule(const char* name) {
  if (name == nullptr || *name == '\0') return nullptr;
  for (auto it = modules_.begin(); it != modules_.end(); ++it) {
    if (it->name != name) continue;
    // Saved before the erase, which destroys the entry that "it" points to. The child is handed
    // back, not deleted, and its stored settings are not reset.
    VHTTPServerConfig* child = it->child;
    child->mount_path_.clear();
    child->is_module_ = false;
    child->parent_ = nullptr;
    child->module_name_.clear();
    modules_.erase(it);
    return child;
  }
  return nullptr;
}

bool VHTTPServerConfig::ImportVariables(const VMap* variables) {
  if (variables == nullptr) return false;
  variables_.clear();
  // The new set replaces the old one as a whole, so variables absent from it are no longer set on
  // later runs. A null argument returns earlier and keeps the old set.
  for (const auto& entry : *variables) variables_[entry.first] = entry.second.ToString(0);
  ApplySettings();
  return true;
}

void VHTTPServerConfig::ClearVariables() {
  variables_.clear();
  ApplySettings();
}

// Searches depth first, this configuration before its modules, and returns the first match in
// mounting order. Roots are compared as exact texts, so a differing trailing slash or letter case
// is no match.
VHTTPServerConfig* VHTTPServerConfig::FindByRootDir(const std::string& dir) {
  if (root() == dir) return this;
  for (const auto& mod : modules_) {
    if (mod.child == nullptr) continue;
    VHTTPServerConfig* found = mod.child->FindByRootDir(dir);
    if (found != nullptr) return found;
  }
  return nullptr;
}

VHTTPServerConfig* VHTTPServerConfig::FindConfigByRoot(const std::string& dir) {
  // The search starts at the direct parent, so it covers that parent, its modules and everything
  // below them, but no higher ancestor. A configuration without a parent gets null, even for its
  // own root.
  return parent_ == nullptr ? nullptr : parent_->FindByRootDir(dir);
}

// Answers from the direct parent's flag, not its own; a configuration without a parent is never in
// edit mode by this test.
bool VHTTPServerConfig::IsEditMode() const { return parent_ != nullptr && parent_->edit_mode_; }

}  // namespace http_server
}  // namespace oryx
