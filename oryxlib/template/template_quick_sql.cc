#include "oryxlib/template/template_quick_sql.h"

// The statements come with the data layer's quick-SQL files; until then a
// template has none.

namespace oryx {

std::shared_ptr<const QuickSQLSet> LoadTemplateQuickSql(http_server::VHTTPServerConfig* /*site*/,
                                                        const std::string& /*file*/) {
  return nullptr;
}

void AddUsedStatement(const QuickSQLSet* /*set*/, const std::string& /*name*/, std::set<std::string>* /*used*/,
                      std::set<std::string>* /*labels*/) {}

void RunUsedStatements(http_server::VHTTPServerConfig* /*site*/, const QuickSQLSet* /*set*/,
                       const std::set<std::string>& /*used*/, VMap* /*data*/) {}

}  // namespace oryx
