// Quick-SQL files: the named SQL statements a template carries beside it
// (the template's path with ".qsql" appended), and their in-memory form.
//
// A file is a JSON object (comments allowed, GBK after charset conversion);
// each member is one statement:
//   "SQL"      string: SQL with «@name» / «@name:type» parameters
//   "对象"      string: an object-mapping model name
//   "类型"      string: "普通" (plain, the default) or "分页" (paged)
//   "参数"      object of strings: named settings; a value starting with
//              '@' names a render-data key ("分页尺寸", "当前分页" for pages)
//   "测试SQL"   string: a trial form of the SQL
//   "模型"      array of strings: field names
// Members of another JSON type count as absent. A statement that is not an
// object, a setting that is not a string and a field that is not a string
// are skipped; a document whose top level is not an object is refused.
//
// Life: QuickSQLSet is loaded (LoadFile / Parse) whenever its template is
// loaded, then read by page rendering and the template editor.
// Thread safety: none of its own; the template manager guards a set
// together with its template.
#ifndef ORYX_DATA_MAPPING_QUICK_SQL_H_
#define ORYX_DATA_MAPPING_QUICK_SQL_H_

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "oryxlib/core/util/file_source.h"
#include "oryxlib/data/mapping/prepared_sql.h"

namespace oryx {

// GBK member names and kinds of a quick-SQL statement.
extern const char kQuickSqlKindPlain[];   // "普通"
extern const char kQuickSqlKindPaged[];   // "分页"
extern const char kQuickSqlPageSize[];    // "分页尺寸"
extern const char kQuickSqlCurrentPage[];  // "当前分页"

// One statement.
struct VXQuickSQL {
  std::string name;      // the member name
  PreparedSQL sql;       // "SQL", prepared; empty when absent
  std::string model;     // "对象"
  std::string kind = kQuickSqlKindPlain;  // "类型"
  std::unordered_map<std::string, std::string> settings;  // "参数"
  std::string test_sql;  // "测试SQL"
  std::vector<std::string> fields;  // "模型", in array order
  // Names of the SQL's parameters and of the '@'-settings, each once and
  // without a leading '@'.
  std::set<std::string> params;

  // Adds `name` without one leading '@' to the parameter names (once).
  // False for an empty name.
  bool AddParameter(const std::string& name);
};

class QuickSQLSet {
 public:
  // Reads the file at `path` (empty: the path stored by the last load;
  // otherwise `path` is stored) converted to GBK and parses it. The set is
  // cleared first; false, with an empty set, when the file is missing,
  // empty or not a JSON object.
  bool LoadFile(const std::string& path, const FileSource& files = DiskFiles());
  // False for an empty text, the set untouched. Otherwise the set is
  // cleared; false when the text is not JSON or its top level is not an
  // object (the set stays empty); else the text becomes the source text,
  // every statement is read (a later one of the same name replaces an
  // earlier one) and the result is true.
  bool Parse(const std::string& text);
  // Removes every statement and the source text; the path stays.
  void Clear();

  const std::string& path() const { return path_; }
  const std::string& source() const { return source_; }
  const std::unordered_map<std::string, VXQuickSQL>& statements() const { return statements_; }
  // The statement of that name, or null.
  const VXQuickSQL* Find(const std::string& name) const;

 private:
  std::string path_;
  std::unordered_map<std::string, VXQuickSQL> statements_;
  std::string source_;
};

}  // namespace oryx

#endif  // ORYX_DATA_MAPPING_QUICK_SQL_H_
