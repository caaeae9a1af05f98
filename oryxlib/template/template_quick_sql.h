// The template manager's use of quick-SQL files: loading the statements
// that live beside a template, picking those its labels name, and running
// them for a page on the site's default database pool.
//
// Internal to oryxlib/template.
//
// Thread safety: the functions keep no state; a set is read-only once
// loaded and may be read by many threads.
#ifndef ORYX_TEMPLATE_TEMPLATE_QUICK_SQL_H_
#define ORYX_TEMPLATE_TEMPLATE_QUICK_SQL_H_

#include <memory>
#include <set>
#include <string>

namespace oryx {

class QuickSQLSet;
class VMap;

namespace http_server {
class VHTTPServerConfig;
}

// The statements of `QuickSQLPathFor(file)`; null when that file does not
// exist. A file that cannot be loaded writes "[模板] [无法加载快速SQL文件]" +
// its path + " [原因]" + the reason to the site's error log (site may be
// null) and gives the statements it did provide (null when none).
std::shared_ptr<const QuickSQLSet> LoadTemplateQuickSql(http_server::VHTTPServerConfig* site,
                                                        const std::string& file);

// When `set` (may be null) has a statement named `name`: adds the name to
// `*used` and the statement's parameter names to `*labels`.
void AddUsedStatement(const QuickSQLSet* set, const std::string& name, std::set<std::string>* used,
                      std::set<std::string>* labels);

// Runs every used statement of `set` on `site`'s default pool with `data`
// as the parameter map and stores each result in `data` under "@" + its
// name: the rows of a plain statement, the pager map of a paged one. A
// statement that fails leaves its key as it was. Nothing without a pool.
void RunUsedStatements(http_server::VHTTPServerConfig* site, const QuickSQLSet* set,
                       const std::set<std::string>& used, VMap* data);

}  // namespace oryx

#endif  // ORYX_TEMPLATE_TEMPLATE_QUICK_SQL_H_
