// Loading template files: checks, reloads, include inlining and the swap of
// a new version into the engine's default cache.
//
// Locks. A check within the update period reads two atomics. A check after
// it stats the file (and the includes, through their own loads) without any
// record lock. Reading a changed file happens under the manager's reload
// lock, which is taken before any record lock and never while one is held;
// nested loads of includes take it again on the same thread. A record's
// lock is taken exclusively only to swap the engine's template and the
// record's content, shared to read them, and never while the thread holds
// another record's lock, so no two threads wait on each other's records.
// The records on the current thread's chain of nested loads are never
// loaded again inside it: an include cycle ends there.
#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

#include "oryxlib/config/site_settings.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/clock.h"
#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/template/engine/template_cache.h"
#include "oryxlib/template/engine/template_parser.h"
#include "oryxlib/template/engine/tmpl_out.h"
#include "oryxlib/template/template_manager.h"
#include "oryxlib/template/template_prescan.h"
#include "oryxlib/template/template_quick_sql.h"

namespace oryx {

namespace {

const char kLoadLine[] = "[\xC4\xA3\xB0\xE5] \xBC\xD3\xD4\xD8\xC4\xA3\xB0\xE5\xA3\xBA";    // [模板] 加载模板：
const char kReloadLine[] = "[\xC4\xA3\xB0\xE5] \xD6\xD8\xD4\xD8\xC4\xA3\xB0\xE5\xA3\xBA";  // [模板] 重载模板：
const char kMissingLine[] = "!\xC4\xA3\xB0\xE5\xB2\xBB\xB4\xE6\xD4\xDA\xA3\xBA";          // !模板不存在：
const char kCycleLine[] = "[\xC4\xA3\xB0\xE5] \xD1\xAD\xBB\xB7\xB0\xFC\xBA\xAC\xA3\xBA";   // [模板] 循环包含：
const char kEditorIncludeLine[] = "[\xC4\xA3\xB0\xE5\xD4\xA4\xC0\xC0] \xB0\xFC\xBA\xAC\xB5\xC4\xCE\xC4\xBC\xFE\xB2\xBB\xD4\xDA\xC4\xA3\xB0\xE5\xC4\xBF\xC2\xBC\xC4\xDA\xA3\xAC\xD2\xD1\xC2\xD4\xC8\xA5\xA3\xBA";  // [模板预览] 包含的文件不在模板目录内，已略去：

// "[模板] 警告：" before the report of a template that parsed with a warning.
const char kWarningLine[] = "[\xC4\xA3\xB0\xE5] \xBE\xAF\xB8\xE6\xA3\xBA";

const FileSource& FilesOf(const http_server::VHTTPServerConfig* site) {
  return site != nullptr ? site->files() : DiskFiles();
}

// The status of a regular file; false when there is none at the path. A
// file on disk keeps its nanoseconds.
bool StatFile(const FileSource& files, const std::string& path, TemplateFileStatus* out) {
  FileFacts facts;
  if (!files.Stat(path, &facts) || facts.directory) return false;
  struct stat st;
  if (facts.data == nullptr && ::stat(FsName(path).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    out->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out->size = static_cast<int64_t>(st.st_size);
    return true;
  }
  if (facts.data == nullptr) return false;  // not a regular file
  out->mtime_ns = facts.mtime * 1000000000;
  out->size = static_cast<int64_t>(facts.size);
  return true;
}

void Info(http_server::VHTTPServerConfig* site, const std::string& text) {
  if (site != nullptr) site->WriteInfo(text);
}

void Error(http_server::VHTTPServerConfig* site, const std::string& text) {
  if (site != nullptr) site->WriteError(text);
}

}  // namespace

// The records whose loads are under way on this thread, outermost first.
struct ZNTmplManager::LoadChain {
  std::vector<TemplateRecord*> records;

  bool Contains(const TemplateRecord* record) const {
    return std::find(records.begin(), records.end(), record) != records.end();
  }
  bool Contains(const std::string& key) const {
    for (const TemplateRecord* r : records) {
      if (r->key == key) return true;
    }
    return false;
  }
  // The template whose load asked for the innermost one; null at the top.
  TemplateRecord* Includer() const { return records.size() >= 2 ? records[records.size() - 2] : nullptr; }
};

namespace {

struct ChainEntry {
  ChainEntry(std::vector<TemplateRecord*>* records, TemplateRecord* record) : records_(records) {
    records_->push_back(record);
  }
  ~ChainEntry() { records_->pop_back(); }
  std::vector<TemplateRecord*>* records_;
};

}  // namespace

// What a look at a record's file found.
struct ZNTmplManager::Check {
  bool must_read = false;
  bool exists = false;
  bool file_changed = false;  // an up-to-date record whose file changed or went
  TemplateFileStatus status;
};

TemplateRecord* ZNTmplManager::Load(http_server::VHTTPServerConfig* site, const std::string& path, bool* changed,
                                    const std::string& charset, TemplateRecord* record, int64_t now, bool quiet) {
  LoadChain chain;
  return LoadIn(site, path, changed, charset, record, now, quiet, &chain);
}

bool ZNTmplManager::CheckIncludes(http_server::VHTTPServerConfig* site, TemplateRecord* record, int64_t now,
                                  const std::string& charset, bool quiet) {
  LoadChain chain;
  ChainEntry entry(&chain.records, record);
  return CheckIncludesIn(site, record, now != 0 ? now : SystemClock().NowSeconds(), charset, quiet, &chain);
}

TemplateRecord* ZNTmplManager::LoadIn(http_server::VHTTPServerConfig* site, const std::string& path, bool* changed,
                                      const std::string& charset, TemplateRecord* record, int64_t now, bool quiet,
                                      LoadChain* chain) {
  *changed = false;
  if (now == 0) now = SystemClock().NowSeconds();
  const bool editor = path.compare(0, sizeof(kEditorKeyPrefix) - 1, kEditorKeyPrefix) == 0;
  const std::string file = editor ? path.substr(sizeof(kEditorKeyPrefix) - 1) : path;
  if (record == nullptr) record = FindRecord(MakeTemplateKey(path));
  if (record != nullptr && chain->Contains(record)) return record;  // met again through an include cycle

  std::unique_lock<std::recursive_mutex> reload(reload_mutex_, std::defer_lock);
  bool fresh = false;
  if (record == nullptr) {
    if (!FilesOf(site).IsFile(file)) return nullptr;
    reload.lock();
    record = FindOrCreate(MakeTemplateKey(path), path, &fresh);
    if (fresh && !quiet) Info(site, kLoadLine + file);
    if (!fresh) reload.unlock();  // another thread made it meanwhile
  }
  ChainEntry entry(&chain->records, record);

  // What a look at the file finds: an editor key and a new record are read.
  auto look = [&]() {
    Check c;
    if (editor) {
      c.must_read = c.exists = true;
      c.status.mtime_ns = now * 1000000000;
      return c;
    }
    c.exists = StatFile(FilesOf(site), file, &c.status);
    if (fresh) {
      c.must_read = true;
    } else if (record->up_to_date.load()) {
      TemplateFileStatus stored;
      {
        tpl::EngineReaderMutexLock lock(&record->lock);
        stored = record->status;
      }
      c.must_read = c.file_changed = !c.exists || c.status != stored;
    } else {
      c.must_read = c.exists;
    }
    return c;
  };

  bool keep_includes = false;
  if (!fresh) {
    if (!editor && record->next_check.load() > now) return record;
    if (!editor && !look().must_read) {
      record->next_check.store(now + update_period_);
      if (!CheckIncludesIn(site, record, now, charset, quiet, chain)) return record;
      *changed = true;
      keep_includes = true;
    }
    reload.lock();
  }

  // Under the reload lock: look again, another thread may have read it.
  Check c = look();
  if (keep_includes) {
    c.must_read = c.exists;
    c.file_changed = false;
  } else if (!c.must_read) {
    record->next_check.store(now + update_period_);
    return record;
  }
  if (c.file_changed && !quiet) Info(site, kReloadLine + file);

  // The record is trusted again once this load ends, however it ends.
  struct TrustAfter {
    TemplateRecord* record;
    int64_t until;
    ~TrustAfter() { record->next_check.store(until); }
  } trust{record, now + update_period_};

  if (c.exists) {
    record->up_to_date.store(true);
    c.exists = Read(site, record, file, editor, c.status, keep_includes, charset, now, quiet, chain);
    if (c.exists) {
      *changed = true;
      InvalidateIncluders(record, chain->Includer());
      return record;
    }
  }
  // Gone: the last version keeps serving; the line is written once, as the
  // flag stays clear until the file is back.
  record->up_to_date.store(false);
  Error(site, kMissingLine + file);
  return record;
}

bool ZNTmplManager::CheckIncludesIn(http_server::VHTTPServerConfig* site, TemplateRecord* record, int64_t now,
                                    const std::string& charset, bool quiet, LoadChain* chain) {
  std::vector<TemplateRecord*> includes;
  {
    tpl::EngineReaderMutexLock lock(&record->lock);
    includes = record->includes;
  }
  bool any = false;
  for (TemplateRecord* child : includes) {
    if (chain->Contains(child)) continue;
    bool child_changed = false;
    LoadIn(site, child->path, &child_changed, charset, child, now, quiet, chain);
    any = any || child_changed;
  }
  return any;
}

bool ZNTmplManager::Read(http_server::VHTTPServerConfig* site, TemplateRecord* record, const std::string& file,
                         bool editor, const TemplateFileStatus& status, bool keep_includes,
                         const std::string& charset, int64_t now, bool quiet, LoadChain* chain) {
  std::string text;
  const ZNTmplManager* source = editor_in_use_ != nullptr ? editor_source_ : nullptr;
  if (!editor || source == nullptr || !source->GetEditorText(file, &text)) {
    std::string bytes;
    if (!FilesOf(site).Read(file, &bytes)) return false;
    text = ConvertToCharset(bytes, charset);
  }

  TemplateContent next;
  std::vector<TemplateRecord*> includes;
  if (keep_includes) {
    tpl::EngineReaderMutexLock lock(&record->lock);
    includes = record->includes;
  }
  // An editor key previews with the statements of the file's .qsql.
  next.quick_sql = LoadTemplateQuickSql(site, file);
  std::unordered_map<std::string, TemplateRecord*> include_map;
  for (TemplateRecord* r : includes) include_map[r->key] = r;

  auto include = [&](const std::string& name, std::string* out, std::set<std::string>* labels) {
    // The name is written in the page charset; paths are GBK.
    bool inside = false;
    const std::string child_path = ResolvePath(TemplateTextToGbk(name, charset), record->path, &inside);
    if (!inside) return false;
    if (editor && !EditorMayInclude(child_path)) {
      // The editor's text comes from a browser: it reads templates only.
      Error(site, kEditorIncludeLine + child_path);
      return false;
    }
    const std::string child_key = MakeTemplateKey(child_path);
    TemplateRecord* child = nullptr;
    auto it = include_map.find(child_key);
    if (it != include_map.end()) {
      child = it->second;
    } else {
      if (chain->Contains(child_key)) {
        Error(site, kCycleLine + child_path);
        return false;
      }
      bool child_changed = false;
      try {
        child = LoadIn(site, child_path, &child_changed, charset, nullptr, now, quiet, chain);
      } catch (...) {
        // A fixed include must bring this template back: it is included
        // (and checked) even when it failed.
        if (TemplateRecord* failed = FindRecord(child_key)) {
          includes.push_back(failed);
          AddUser(failed, record);
        }
        throw;
      }
      if (child == nullptr) return false;
      include_map[child_key] = child;
      includes.push_back(child);
      AddUser(child, record);
    }
    tpl::EngineReaderMutexLock lock(&child->lock);
    if (!child->has_template) {
      if (!child->failure.empty()) throw std::runtime_error(child->failure);
      return false;
    }
    *out = child->content.processed_text;
    labels->insert(child->content.labels.begin(), child->content.labels.end());
    return true;
  };

  // An include's failure (already logged where it was parsed) ends the
  // load with the include's report.
  std::string report;
  std::string warning;
  bool from_include = false;
  try {
    next.processed_text = PreScanTemplate(text, charset, include, &next.labels);
    AnalyseLabels(&next);
  } catch (const std::exception& e) {
    report = e.what();
    from_include = true;
  }

  // The new version goes in whole, or nothing changes but the status.
  bool parsed = false;
  {
    tpl::EngineWriterMutexLock lock(&record->lock);
    record->status = status;
    record->includes = includes;
    if (!from_include) {
      tpl::ZNTmplOut out(charset.c_str(), ConvertFromTemplateCharset);
      parsed = tpl::DefaultTemplateCache()->ReplaceTemplate(tpl::TemplateString(record->key),
                                                            tpl::TemplateString(next.processed_text),
                                                            tpl::DO_NOT_STRIP, &out, file);
      // A parse that succeeds with a report (a section left open, which
      // closes at the end) is a warning for the error log.
      if (parsed) warning = out.str();
      if (parsed) {
        record->content = std::move(next);
        record->has_template = true;
        record->failure.clear();
      } else {
        report = out.str();
        if (report.empty()) report = file;
      }
    }
    if (!parsed && !record->has_template) record->failure = report;
  }
  if (parsed) {
    if (!warning.empty()) Error(site, kWarningLine + warning);
    return true;
  }
  if (!from_include) Error(site, report);
  throw std::runtime_error(report);
}

}  // namespace oryx
