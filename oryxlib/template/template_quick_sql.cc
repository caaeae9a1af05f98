#include "oryxlib/template/template_quick_sql.h"

#include <exception>
#include <memory>

#include "oryxlib/config/site_settings.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/text_util.h"
#include "oryxlib/data/ado/ado_pages.h"
#include "oryxlib/data/ado/query_handle.h"
#include "oryxlib/data/mapping/quick_sql.h"
#include "oryxlib/template/template_manager.h"

namespace oryx {

namespace {

// [模板] [无法加载快速SQL文件]
const char kLoadFailed[] =
    "[\xC4\xA3\xB0\xE5] [\xCE\xDE\xB7\xA8\xBC\xD3\xD4\xD8\xBF\xEC\xCB\xD9SQL\xCE\xC4\xBC\xFE]";
const char kReason[] = " [\xD4\xAD\xD2\xF2]";  // " [原因]"
const char kNotAnObject[] = "not a JSON object";

// A paged statement's setting as a number: its text, or for a text that
// starts with "@" the render data's value under the rest, read as the
// decimal number at its start; `fallback` without a setting.
int32_t PageSetting(const VXQuickSQL& statement, const char* name, const VMap& data, int32_t fallback) {
  auto it = statement.settings.find(name);
  if (it == statement.settings.end() || it->second.empty()) return fallback;
  std::string text = it->second;
  if (text[0] == '@') {
    const VXValue* value = data.Find(text.substr(1));
    text = value != nullptr ? value->ToString() : std::string();
  }
  return TextToInt32(text);
}

// Puts a container that the caller made under `key`, in place of (and
// freeing) what the key held.
void Put(VMap* data, const std::string& key, int32_t tag, void* container) {
  VXValue& slot = data->Upsert(key);
  slot.Clear();
  slot.Reset(tag, container);
}

}  // namespace

std::shared_ptr<const QuickSQLSet> LoadTemplateQuickSql(http_server::VHTTPServerConfig* site,
                                                        const std::string& file) {
  const std::string path = QuickSQLPathFor(file);
  const FileSource& files = site != nullptr ? site->files() : DiskFiles();
  FileFacts facts;
  if (!files.Stat(path, &facts) || facts.directory) return nullptr;
  auto set = std::make_shared<QuickSQLSet>();
  std::string reason;
  try {
    // An empty file holds no statements; any other that does not load is
    // reported.
    if (!set->LoadFile(path, files) && facts.size > 0) reason = kNotAnObject;
  } catch (const std::exception& e) {
    reason = e.what();
  }
  if (!reason.empty() && site != nullptr) site->WriteError(kLoadFailed + path + kReason + reason);
  if (set->statements().empty()) return nullptr;
  return set;
}

void AddUsedStatement(const QuickSQLSet* set, const std::string& name, std::set<std::string>* used,
                      std::set<std::string>* labels) {
  const VXQuickSQL* statement = set != nullptr ? set->Find(name) : nullptr;
  if (statement == nullptr) return;
  used->insert(name);
  labels->insert(statement->params.begin(), statement->params.end());
}

void RunUsedStatements(http_server::VHTTPServerConfig* site, const QuickSQLSet* set,
                       const std::set<std::string>& used, VMap* data) {
  if (site == nullptr || set == nullptr || used.empty() || data == nullptr) return;
  std::shared_ptr<ADODBPool> pool = site->default_pool();
  if (!pool) return;
  ADODBConnection query(pool);  // one handle for the page; each call borrows a connection
  for (const std::string& name : used) {
    const VXQuickSQL* statement = set->Find(name);
    if (statement == nullptr) continue;
    const std::string key = "@" + name;
    if (statement->kind == kQuickSqlKindPaged) {
      int32_t size = PageSetting(*statement, kQuickSqlPageSize, *data, kDefaultPageSize);
      int32_t page = PageSetting(*statement, kQuickSqlCurrentPage, *data, 1);
      if (size < 1) size = kDefaultPageSize;
      if (page < 1) page = 1;
      std::unique_ptr<ADODBPages> pages(query.QueryToPages(statement->sql.source, size, std::string(), data));
      if (!pages || !query.GetError().empty()) continue;
      if (VMap* pager = pages->GetPagerMap(page)) Put(data, key, VSTORETYPE_MAP, pager);
    } else {
      std::unique_ptr<VList> rows(query.Query(statement->sql.source, 0, data, nullptr));
      if (!rows) continue;
      if (!query.GetError().empty()) {
        rows->Clear();  // a failed query answers an empty list
        continue;
      }
      Put(data, key, VSTORETYPE_LIST, rows.release());
    }
  }
}

}  // namespace oryx
