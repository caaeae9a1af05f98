// TemplateRecord: what the template manager keeps about one template file
// besides the parsed tree that the engine's default cache holds under the
// record's key.
//
// A record is made by the first load of its key and lives as long as its
// manager, so plain pointers to it stay valid. Its content (the text as
// parsed, includes, labels, name sets, quick-SQL statements) changes only
// together with the engine's template: a load that fails keeps both as
// they were.
//
// Thread safety: `lock` guards `content`, `includes`, `status`,
// `has_template` and `failure` (shared to read, exclusive to change). `up_to_date` and
// `next_check` are atomic and read and written without it.
#ifndef ORYX_TEMPLATE_TEMPLATE_RECORD_H_
#define ORYX_TEMPLATE_TEMPLATE_RECORD_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "oryxlib/template/engine/engine_mutex.h"

namespace oryx {

class QuickSQLSet;
struct TemplateRecord;

// A file's status as last read: modification time in nanoseconds since the
// epoch and size in bytes. Either differing means the file changed.
struct TemplateFileStatus {
  int64_t mtime_ns = 0;
  int64_t size = 0;
  bool operator==(const TemplateFileStatus& o) const { return mtime_ns == o.mtime_ns && size == o.size; }
  bool operator!=(const TemplateFileStatus& o) const { return !(*this == o); }
};

// What one successful load made of a template file.
struct TemplateContent {
  std::string processed_text;  // the text after include inlining, as parsed
  // The statements of "<path>.qsql"; null when there is none.
  std::shared_ptr<const QuickSQLSet> quick_sql;
  std::set<std::string> used_statements;  // names of quick-SQL statements a label names
  std::set<std::string> config_names;     // after "_配置."
  std::set<std::string> cookie_names;     // after "_COOKIES." (any case)
  std::set<std::string> param_names;      // after "_参数."
  std::set<std::string> labels;           // every tag name, GBK
  bool has_escaped_open = false;          // the text holds "{\{"
  bool has_escaped_close = false;         // the text holds "}\}"
};

struct TemplateRecord {
  TemplateRecord(std::string p, std::string k) : path(std::move(p)), key(std::move(k)) {}
  TemplateRecord(const TemplateRecord&) = delete;
  TemplateRecord& operator=(const TemplateRecord&) = delete;

  // Cleared when an included template changed or the file was found
  // missing; a record whose flag is clear is read again at its next check
  // if its file exists.
  std::atomic<bool> up_to_date{true};
  // Seconds since the epoch before which the file is not looked at again.
  std::atomic<int64_t> next_check{0};

  const std::string path;  // as first loaded (an editor key keeps its prefix)
  const std::string key;   // MakeTemplateKey(path)

  mutable tpl::EngineMutex lock;
  TemplateContent content;
  // The templates the last read included (each once, in the order met;
  // also after a failed read, so that a fixed include is noticed).
  std::vector<TemplateRecord*> includes;
  TemplateFileStatus status;  // of the last read
  // The engine holds a template of this record (a load succeeded once).
  bool has_template = false;
  // The report of the last failed load while no load has succeeded; thrown
  // at every render until the file (or an include) changes.
  std::string failure;
};

}  // namespace oryx

#endif  // ORYX_TEMPLATE_TEMPLATE_RECORD_H_
