// The manager's records, names and labels; loading is in
// template_loading.cc, rendering in page_render.cc.
#include "oryxlib/template/template_manager.h"

#include <algorithm>
#include <stdexcept>

#include "oryxlib/config/site_settings.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/text_util.h"
#include "oryxlib/template/editor_data.h"
#include "oryxlib/template/template_quick_sql.h"

namespace oryx {


namespace {

// The bytes are GBK, as labels are. Any ASCII letters in these prefixes must be upper case,
// because AnalyseLabels looks for them in an upper-cased copy of the label.
const char kConfigPrefix[] = "_\xC5\xE4\xD6\xC3.";  // _配置.
const char kCookiePrefix[] = "_COOKIES.";
const char kParamPrefix[] = "_\xB2\xCE\xCA\xFD.";  // _参数.
const char kEditorTextKey[] = "tpl";

// A text shorter than the prefix compares unequal instead of throwing, because position 0 is valid
// even in an empty string.
bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool IsKeyEscaped(unsigned char c) {
  switch (c) {
    case ' ': case '#': case '&': case ':': case '<': case '>': case '`': case '~': case '_':
      return true;
    default:
      return (c >= '(' && c <= '/') || (c >= '[' && c <= ']');
  }
}

// Works byte by byte and keeps the length, so a position found in the result is also valid in the
// original text.
std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

// For example, "/a_b.esp" becomes "_2Fa_5Fb_2Eesp". Bytes from 0x80 up pass through unchanged.
std::string MakeTemplateKey(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string key;
  key.reserve(path.size() + 16);
  for (char ch : path) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (IsKeyEscaped(c)) {
      key += '_';
      key += kHex[c >> 4];
      key += kHex[c & 15];
    } else {
      key += ch;
    }
  }
  return key;
}

std::string QuickSQLPathFor(const std::string& template_path) { return template_path + ".qsql"; }

std::string ConvertFromTemplateCharset(const std::string& text, const char* charset) {
  return ConvertCharset(text, charset != nullptr ? charset : "", "GBK");
}

// ---- Construction ---------------------------------------------------------------

ZNTmplManager::ZNTmplManager() : editor_data_(std::make_unique<VMap>()) {}

ZNTmplManager::ZNTmplManager(const ZNTmplManager& other)
    : root_(other.root_),
      update_period_(other.update_period_),
      owner_(other.owner_),
      editor_dir_(other.editor_dir_),
      own_editor_(other.own_editor_),
      editor_in_use_(other.editor_in_use_),
      editor_hook_(other.editor_hook_),
      unsaved_work_(other.unsaved_work_),
      editor_source_(other.editor_source_),
      editor_data_(std::make_unique<VMap>()) {
  // The lock covers only the editor map. The members in the initializer list were copied before it
  // was taken, so no setter may run on `other` during the copy.
  std::lock_guard<std::mutex> lock(other.editor_mutex_);
  editor_data_->CopyFrom(*other.editor_data_);
}

ZNTmplManager::~ZNTmplManager() { editor_data_->Clear(); }

// ---- Records --------------------------------------------------------------------

TemplateRecord* ZNTmplManager::FindRecord(const std::string& key) const {
  // The lock guards the map, not the record: the caller must take the record's own lock before
  // reading its content. The returned pointer survives a rehash because the map holds the record
  // through a unique_ptr.
  std::lock_guard<std::mutex> lock(records_mutex_);
  auto it = records_.find(key);
  return it == records_.end() ? nullptr : it->second.get();
}

size_t ZNTmplManager::TemplateCount() const {
  std::lock_guard<std::mutex> lock(records_mutex_);
  return records_.size();
}

TemplateRecord* ZNTmplManager::FindOrCreate(const std::string& key, const std::string& path, bool* created) {
  std::lock_guard<std::mutex> lock(records_mutex_);
  // Indexing inserts an empty slot for an unknown key, and that null marks the record as new.
  // Lookup and creation share one lock, so threads racing on a key get the same record and just
  // one of them sees `*created` true.
  std::unique_ptr<TemplateRecord>& slot = records_[key];
  *created = slot == nullptr;
  if (*created) slot = std::make_unique<TemplateRecord>(path, key);
  return slot.get();
}

void ZNTmplManager::AddUser(TemplateRecord* included, TemplateRecord* user) {
  {
    // The pair is usually known already, so a shared lock is tried first. Another thread may add
    // the same pair between the two locks; inserting into a set twice does no harm.
    std::shared_lock<std::shared_mutex> lock(users_mutex_);
    auto it = users_.find(included);
    if (it != users_.end() && it->second.count(user) != 0) return;
  }
  std::unique_lock<std::shared_mutex> lock(users_mutex_);
  users_[included].insert(user);
}

void ZNTmplManager::InvalidateIncluders(const TemplateRecord* changed, const TemplateRecord* skip) {
  std::vector<TemplateRecord*> users;
  {
    std::shared_lock<std::shared_mutex> lock(users_mutex_);
    auto it = users_.find(changed);
    if (it == users_.end()) return;
    // The pointers are copied so that the flags are cleared without holding users_mutex_. Only
    // direct includers are reached; the call does not climb to their own includers.
    users.assign(it->second.begin(), it->second.end());
  }
  for (TemplateRecord* user : users) {
    if (user != skip) user->up_to_date.store(false);
  }
}

// ---- Names ------------------------------------------------------------------------

bool ZNTmplManager::InsideRoot(const std::string& path) const {
  return !root_.empty() && PathContains(root_, path);
}

// With root "/site/tpl" and includer "/site/tpl/news/list.esp", the name "head.esp" gives
// "/site/tpl/news/head.esp" and "/head.esp" gives "/site/tpl/head.esp". The order of the branches
// matters: a name that stands as it is must be recognised before its leading "/" is taken as
// relative to the root.
std::string ZNTmplManager::ResolvePath(const std::string& name, const std::string& includer, bool* inside) const {
  bool ok = true;
  std::string path;
  const std::string n = TrimBlanks(name);
  if (n.find_first_not_of(" \t") == std::string::npos) {
    ok = false;  // empty, or blanks only
  } else if (!includer.empty() && (StartsWith(n, kEditorKeyPrefix) || StartsWith(n, "//"))) {
    path = PathFormat(n);  // stands as it is
  } else if (n[0] == '/' && InsideRoot(PathFormat(n))) {
    // Without this case, "/site/tpl/a.esp" would be joined to the root a second time.
    path = PathFormat(n);  // already a path in the template directory
  } else {
    if (includer.empty() || n[0] == '/' || n[0] == '\\') {
      path = PathJoin(root_, n);
    } else {
      std::string file = includer;
      // An editor key is not a path, so the prefix goes before the parent directory is taken. The
      // array size counts the terminating zero, hence the minus 1.
      if (StartsWith(file, kEditorKeyPrefix)) file.erase(0, sizeof(kEditorKeyPrefix) - 1);
      path = PathJoin(PathGetParentPath(file), n);
    }
    // The joined path is tested, not the name. A path that fails is still returned, so callers
    // must look at `*inside`; an empty root fails here too.
    ok = InsideRoot(path);
  }
  if (inside != nullptr) *inside = ok;
  return path;
}

bool ZNTmplManager::EditorMayInclude(const std::string& path) const {
  std::string file = path;
  if (file.compare(0, sizeof(kEditorKeyPrefix) - 1, kEditorKeyPrefix) == 0) file.erase(0, sizeof(kEditorKeyPrefix) - 1);
  file = PathFormat(file);
  if (!InsideRoot(file)) return false;
  // A link below the directory may lead out of it.
  const std::string real = PathRealPath(file);
  // The root is resolved as well, since it may itself be reached through a link. If "/site/tpl"
  // leads to "/data/tpl", the file resolves to "/data/tpl/a.esp", which lies below the resolved
  // root only.
  const std::string real_root = PathRealPath(root_);
  return real.empty() || (!real_root.empty() && real != real_root && PathContains(real_root, real));
}

// ---- Preload ------------------------------------------------------------------------

void ZNTmplManager::Init(http_server::VHTTPServerConfig* site, const std::string& directory,
                         int32_t update_period) {
  // Owner, root and period are set before the early return, so they hold even when the directory
  // is missing.
  owner_ = site;
  root_ = directory.empty() ? std::string() : PathFormat(directory);
  update_period_ = update_period;
  const FileSource& files = site != nullptr ? site->files() : DiskFiles();
  if (root_.empty() || !files.IsDirectory(root_)) return;
  const std::string pattern = "*." + (site != nullptr ? site->typed().tpl_ext : std::string(".esp"));
  // Taking what follows the last dot accepts the setting with or without its own dot: "esp" and
  // ".esp" both give "esp", and an empty setting gives an empty extension.
  const std::string extension = pattern.substr(pattern.rfind('.') + 1);
  const std::string charset = site != nullptr ? site->typed().charset : std::string();
  {
    // A start looks at every file again.
    std::lock_guard<std::mutex> lock(records_mutex_);
    // The scope ends before the loads because FindRecord and FindOrCreate lock the same
    // non-recursive mutex.
    for (auto& entry : records_) entry.second->next_check.store(0);
  }
  for (const std::string& relative : files.ListAll(root_, extension)) {
    bool changed = false;
    TemplateRecord* record = Load(site, PathJoin(root_, relative), &changed, charset, nullptr, 0, true);
    if (record == nullptr) continue;
    tpl::EngineReaderMutexLock lock(&record->lock);
    // Load throws only for a parse made in that call. This catches a record whose stored report
    // dates from an earlier one; a record that still has a good template passes.
    if (!record->has_template && !record->failure.empty()) throw std::runtime_error(record->failure);
  }
}

// ---- Labels -------------------------------------------------------------------------

void ZNTmplManager::AnalyseLabels(TemplateContent* content) {
  content->has_escaped_open = content->processed_text.find("{\\{") != std::string::npos;
  content->has_escaped_close = content->processed_text.find("}\\}") != std::string::npos;
  // The results are emptied first so that names from an earlier text do not linger. The labels
  // stay: they are input, and are added to below.
  content->config_names.clear();
  content->cookie_names.clear();
  content->param_names.clear();
  content->used_statements.clear();

  // Parameter labels are gathered apart so that the loop walks only the labels already there. They
  // are merged before the names are sorted into kinds, so a cookie used only inside a statement is
  // found too.
  std::set<std::string> statement_labels;
  for (const std::string& label : content->labels) {
    const size_t at = label.find('@');
    if (at == std::string::npos) continue;
    // The statement name is all that follows the first "@": "x@list" asks for "list".
    AddUsedStatement(content->quick_sql.get(), label.substr(at + 1), &content->used_statements,
                     &statement_labels);
  }
  content->labels.insert(statement_labels.begin(), statement_labels.end());

  for (const std::string& label : content->labels) {
    // Each prefix starts with an underscore, so a label without one cannot match and needs no
    // upper-case copy.
    if (label.find('_') == std::string::npos) continue;
    const std::string upper = UpperAscii(label);
    const std::pair<const char*, std::set<std::string>*> kinds[] = {
        {kConfigPrefix, &content->config_names},
        {kCookiePrefix, &content->cookie_names},
        {kParamPrefix, &content->param_names}};
    for (const auto& kind : kinds) {
      const size_t pos = upper.find(kind.first);
      if (pos == std::string::npos) continue;
      // The prefix may stand anywhere in the label, and the name keeps its own case: in
      // "x._Cookies.Sid" the match is at 2, the prefix has 9 bytes, and "Sid" is taken from 11.
      // The break leaves a label in one set at most.
      kind.second->insert(label.substr(pos + std::char_traits<char>::length(kind.first)));
      break;
    }
  }
}

int32_t ZNTmplManager::GetTemplateLabels(ITemplateRequest* request, const std::string& path,
                                         const std::string& charset, std::vector<std::string>* out, bool all,
                                         bool config, bool cookies, bool params) {
  std::string resolved;
  TemplateRecord* record = LoadForCaller(request, path, charset, &resolved);
  if (record != nullptr) {
    // Held while the names are copied out, because a reload may swap the content. For a missing
    // template `*out` stays as it was.
    tpl::EngineReaderMutexLock lock(&record->lock);
    const TemplateContent& c = record->content;
    const std::pair<bool, const std::set<std::string>*> parts[] = {
        {config, &c.config_names}, {cookies, &c.cookie_names}, {params, &c.param_names}, {all, &c.labels}};
    for (const auto& part : parts) {
      if (part.first) out->insert(out->end(), part.second->begin(), part.second->end());
    }
  }
  return static_cast<int32_t>(out->size());
}

// ---- Editor data ----------------------------------------------------------------------

bool ZNTmplManager::GetEditorText(const std::string& path, std::string* text) const {
  // The editor server's manager answers from the editor's unsaved work.
  if (unsaved_work_ != nullptr) return unsaved_work_->GetText(path, text);
  std::lock_guard<std::mutex> lock(editor_mutex_);
  // No entry, an entry that is not a map, and a map without the text all end in false, with
  // `*text` untouched.
  const VXValue* entry = editor_data_->Find(path);
  const VMap* map = entry != nullptr ? entry->GetMapPtr() : nullptr;
  const VXValue* tpl = map != nullptr ? map->Find(kEditorTextKey) : nullptr;
  if (tpl == nullptr) return false;
  *text = tpl->ToString();
  return true;
}

void ZNTmplManager::SetEditorText(const std::string& path, const std::string& text) {
  std::lock_guard<std::mutex> lock(editor_mutex_);
  VXValue& entry = editor_data_->Upsert(path);
  // An existing map is kept so that its other entries survive a new text; any other value is
  // replaced by an empty map.
  if (entry.GetMapPtr() == nullptr) {
    entry.Clear();
    entry.Reset(VSTORETYPE_MAP, new VMap(false));
  }
  entry.GetMapPtr()->Upsert(kEditorTextKey).SetStdString(text);
}

}  // namespace oryx
