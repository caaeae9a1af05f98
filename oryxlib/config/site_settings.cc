// Construction, copy, loading of a site directory and the log interface of
// the site settings. Applying the settings and the module tree are in
// server_config_apply.cc.
#include "oryxlib/config/site_settings.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "oryxlib/config/mime_map.h"
#include "oryxlib/config/server_log.h"
#include "oryxlib/config/site_keys.h"
#include "oryxlib/core/util/path.h"

namespace oryx {
namespace http_server {

namespace {

const char kTrue[] = "true";
const char kFalse[] = "false";
// Spelled as GBK byte escapes because stored texts are GBK and compared byte for byte.
const char kTrueZh[] = "\xD5\xE6";   // "真"
const char kFalseZh[] = "\xBC\xD9";  // "假"

const char kChineseFile[] = "\xC5\xE4\xD6\xC3.conf";  // "配置.conf"
const char kEnglishFile[] = "config.conf";

const char kObjectMappingDir[] = "object_mapping";
const char kObjectMappingDirZh[] = "\xB6\xD4\xCF\xF3\xD3\xB3\xC9\xE4";  // "对象映射"

// The keys whose default differs in English, in the order they are set
// again after the defaults.
const char* const kEnglishDefaultOrder[] = {
    "ssl-key", "ssl-cert", "ssl-verify", "mimemap",          "tpl", "web", "temp",
    "conf",    "log",      "module",     "cache-config-file"};

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

// logs_in_use_ starts at the object's own logs, so messages have a target before the first Load.
// The boolean aliases entered here serve until Load replaces them by those of the site's language.
VHTTPServerConfig::VHTTPServerConfig() : logs_(new VLogs("")) {
  logs_in_use_ = logs_.get();
  size_t count = 0;
  const SiteKey* keys = SiteKeys(&count);
  for (size_t i = 0; i < count; ++i) key_aliases()[keys[i].chinese] = keys[i].english;
  bool_aliases_[kTrueZh] = kTrue;
  bool_aliases_[kFalseZh] = kFalse;
  CopyBuiltinMimeTable(&mime_map_);
}

// logs_in_use_ still points at the logs the source uses, which the copy does not own: they must
// outlive the copy or be replaced through set_logs_in_use. ReplaceLogs alone does not move the
// pointer on a fresh copy, since it differs from the copy's own logs_.
VHTTPServerConfig::VHTTPServerConfig(const VHTTPServerConfig& other)
    : VServerConfig(other),
      VServerLog(other),
      modules_(other.modules_),
      mount_path_(other.mount_path_),
      is_module_(other.is_module_),
      module_name_(other.module_name_),
      parent_(other.parent_),
      english_names_(other.english_names_),
      module_mode_(other.module_mode_),
      edit_mode_(other.edit_mode_),
      config_file_found_(other.config_file_found_),
      members_{other.members_.object_mapping, other.members_.page_cache, other.members_.static_cache.Fresh(),
               other.members_.firewall},
      default_pool_(other.default_pool_),
      logs_(new VLogs("")),
      logs_in_use_(other.logs_in_use_),
      variables_(other.variables_),
      bool_aliases_(other.bool_aliases_),
      mime_map_(other.mime_map_),
      typed_(other.typed_) {}

// The body runs before any member is destroyed, so a message written during that time finds no
// logs in use and is dropped instead of reaching logs_ as it goes.
VHTTPServerConfig::~VHTTPServerConfig() { logs_in_use_ = nullptr; }

void VHTTPServerConfig::SetMembers(SiteMembers members) { members_ = std::move(members); }

void VHTTPServerConfig::ReplaceLogs(std::unique_ptr<VLogs> logs) {
  // Compared before logs_ is replaced: the assignment below destroys the old logs, and a pointer
  // left on them would dangle. Null logs make logs_in_use_ null in that case, which the write
  // methods accept.
  if (logs_in_use_ == logs_.get()) logs_in_use_ = logs.get();
  logs_ = std::move(logs);
}

bool VHTTPServerConfig::GetBool(const std::string& key) const {
  std::string v = Get(key);
  return v == kTrue || v == kTrueZh;
}

int32_t VHTTPServerConfig::GetInt(const std::string& key) const {
  std::string v = Get(key);
  size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  int64_t n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    n = n * 10 + (v[i] - '0');
    // Stops at 2147483648, one above INT32_MAX, so a long row of digits cannot overflow int64 and
    // the smallest int32 stays reachable: "-2147483648" negates to INT32_MIN exactly, while
    // "99999999999" is held at 2147483648 and clamped to 2147483647 below.
    if (n > static_cast<int64_t>(INT32_MAX) + 1) n = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) n = -n;
  return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

void VHTTPServerConfig::Set(const std::string& key, const std::string& value) {
  const SiteKey* entry = FindSiteKey(key);
  if (entry != nullptr && entry->kind == SiteKeyKind::kBool) {
    // In an English site 真 becomes "true" here; a word without an alias, such as "yes", is stored
    // unchanged and GetBool reads it as false.
    auto alias = bool_aliases_.find(value);
    if (alias != bool_aliases_.end()) {
      VServerConfig::Set(key, alias->second);
      return;
    }
  }
  VServerConfig::Set(key, value);
}

void VHTTPServerConfig::WriteDefaults(bool english) {
  size_t count = 0;
  const char* const* order = SiteDefaultOrder(&count);
  for (size_t i = 0; i < count; ++i) {
    const SiteKey* key = FindSiteKey(order[i]);
    // Goes through Set so that boolean defaults take the word of the site's language; Load must
    // therefore fill bool_aliases_ first. Each name in the order lists must be in the key table,
    // as key is used without a null test.
    Set(key->english, key->default_value);
  }
  if (!english) return;
  for (const char* name : kEnglishDefaultOrder) {
    const SiteKey* key = FindSiteKey(name);
    Set(key->english, key->english_default);
  }
}

bool VHTTPServerConfig::Load(const char* root, const char* file_name, bool /*name_is_path*/) {
  Clear();
  if (root == nullptr || *root == '\0') return false;
  set_root(root);
  english_names_ = 0;

  std::string file = file_name != nullptr && *file_name != '\0' ? file_name : kChineseFile;
  // Tries the given or Chinese name, then config.conf, and returns to 配置.conf when neither exists,
  // so the Chinese defaults and fallback directories apply.
  if (!files().Exists(PathJoin(root, file))) {
    english_names_ = 1;
    file = kEnglishFile;
    if (!files().Exists(PathJoin(root, kEnglishFile))) {
      english_names_ = 0;
      file = kChineseFile;
    }
  }
  // The final name, not english_names_, picks the language, ignoring case: "Config.conf" gives
  // English defaults, "site.conf" Chinese ones.
  const bool english = Lower(file).find("config.") != std::string::npos;

  // Boolean words are stored in the site's language. They are rewritten
  // only for the boolean keys (see Set): a password "true" stays "true".
  bool_aliases_.clear();
  if (english) {
    bool_aliases_[kTrueZh] = kTrue;
    bool_aliases_[kFalseZh] = kFalse;
  } else {
    bool_aliases_[kTrue] = kTrueZh;
    bool_aliases_[kFalse] = kFalseZh;
  }

  WriteDefaults(english);

  config_file_found_ = VServerConfig::Load(root, file.c_str(), false);
  if (!config_file_found_) {
    Set("tpl", "./");
    Set("web", "./");
    Set("temp", english ? "./tmp" : "./\xC1\xD9\xCA\xB1");  // "./临时"
    Set("conf", "./");
    Set("log", english ? "./log" : "./\xC8\xD5\xD6\xBE");        // "./日志"
    Set("module", english ? "./module" : "./\xC4\xA3\xBF\xE9");  // "./模块"
    set_root(root);
    set_loaded(true);
  }

  if (is_module_) InheritBeforeApply();
  // Derives typed_ from the stored texts, so a text a module inherits has to be in the store
  // before this call, and a typed value put in earlier could be overwritten by it.
  ApplySettings();
  if (is_module_) InheritAfterApply();

  // Needs the path in typed_, so it follows ApplySettings. When that file is missing, the listing
  // is switched off in typed_ alone; the stored text keeps its value.
  if (!files().Exists(typed_.tpl_file_list) && typed_.access_file_list) typed_.access_file_list = false;

  return true;
}

std::string VHTTPServerConfig::ObjectMappingDir() const {
  for (const char* name : {kObjectMappingDir, kObjectMappingDirZh}) {
    std::string dir = PathJoin(typed_.conf_dir, name);
    if (files().Exists(dir)) return dir;
  }
  return std::string();
}

void VHTTPServerConfig::WriteAccess(const std::string& client, const std::string& session,
                                    const std::string& request) {
  if (logs_in_use_ != nullptr) logs_in_use_->WriteAccess(client, session, request);
}

bool VHTTPServerConfig::WriteInfo(const std::string& text) {
  if (logs_in_use_ == nullptr) return false;
  if (DebugEchoEnabled()) logs_in_use_->WriteDebug("* " + text);
  return logs_in_use_->WriteInfo(text);
}

bool VHTTPServerConfig::WriteError(const std::string& text) {
  if (logs_in_use_ == nullptr) return false;
  if (DebugEchoEnabled()) logs_in_use_->WriteDebug("* " + text);
  return logs_in_use_->WriteError(text);
}

void VHTTPServerConfig::VisitPageCacheViews(const PageCacheViewVisitor& /*visit*/) {}

}  // namespace http_server
}  // namespace oryx
