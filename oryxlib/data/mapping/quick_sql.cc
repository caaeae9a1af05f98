/*
 * Turns quick-SQL JSON text into a map of statements keyed by member name. LoadFile fetches the
 * text and hands it to Parse, which has ParseDocument build the JSON tree and then runs
 * ReadStatement on each object member. ReadStatement passes the SQL through PrepareSQL and gathers
 * parameter names from both the SQL and the settings. Lookups compare raw bytes, so the text must
 * already be GBK when it reaches Parse.
 */
#include "oryxlib/data/mapping/quick_sql.h"

#include <json/json.h>

#include <memory>

#include "oryxlib/core/util/charset.h"

namespace oryx {

const char kQuickSqlKindPlain[] = "\xC6\xD5\xCD\xA8";                    // 普通
const char kQuickSqlKindPaged[] = "\xB7\xD6\xD2\xB3";                    // 分页
const char kQuickSqlPageSize[] = "\xB7\xD6\xD2\xB3\xB3\xDF\xB4\xE7";     // 分页尺寸
const char kQuickSqlCurrentPage[] = "\xB5\xB1\xC7\xB0\xB7\xD6\xD2\xB3";  // 当前分页

namespace {

const char kMemberSql[] = "SQL";
const char kMemberModel[] = "\xB6\xD4\xCF\xF3";   // 对象
const char kMemberKind[] = "\xC0\xE0\xD0\xCD";    // 类型
const char kMemberSettings[] = "\xB2\xCE\xCA\xFD";  // 参数
const char kMemberTestSql[] = "\xB2\xE2\xCA\xD4" "SQL";  // 测试SQL
const char kMemberFields[] = "\xC4\xA3\xD0\xCD";  // 模型

// Deepest JSON nesting a quick-SQL file may have.
constexpr int kMaxDepth = 64;

// Malformed text makes the reader return false, while nesting beyond the stack limit makes it
// throw; both end as false here, and the error text is dropped.
bool ParseDocument(const std::string& text, Json::Value* root) {
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = kMaxDepth;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), root, &errors);
  } catch (const Json::Exception&) {
    return false;
  }
}

// The member's text when it is a string; `fallback` otherwise.
std::string StringMember(const Json::Value& object, const char* key, const std::string& fallback) {
  const Json::Value* v = object.find(key, key + std::char_traits<char>::length(key));
  return v && v->isString() ? v->asString() : fallback;
}

const Json::Value* MemberOfType(const Json::Value& object, const char* key, Json::ValueType type) {
  const Json::Value* v = object.find(key, key + std::char_traits<char>::length(key));
  return v && v->type() == type ? v : nullptr;
}

VXQuickSQL ReadStatement(const std::string& name, const Json::Value& object) {
  VXQuickSQL q;
  q.name = name;
  if (const Json::Value* sql = MemberOfType(object, kMemberSql, Json::stringValue)) {
    // No dialect is given, so the common rules apply: an '@' inside backquotes or brackets still
    // starts a parameter.
    q.sql = PrepareSQL(sql->asString());
    // A name used twice stays twice in sql.params, one per "?", but enters params once.
    for (const PreparedSQLParam& p : q.sql.params) q.AddParameter(p.name);
  }
  q.model = StringMember(object, kMemberModel, std::string());
  q.kind = StringMember(object, kMemberKind, kQuickSqlKindPlain);
  q.test_sql = StringMember(object, kMemberTestSql, std::string());
  if (const Json::Value* settings = MemberOfType(object, kMemberSettings, Json::objectValue)) {
    for (auto it = settings->begin(); it != settings->end(); ++it) {
      if (!it->isString()) continue;
      const std::string value = it->asString();
      // The setting keeps its '@' while params gets the bare name: "@page" is stored as is and
      // adds "page".
      q.settings[it.name()] = value;
      if (!value.empty() && value[0] == '@') q.AddParameter(value);
    }
  }
  if (const Json::Value* fields = MemberOfType(object, kMemberFields, Json::arrayValue)) {
    for (const Json::Value& f : *fields) {
      if (f.isString()) q.fields.push_back(f.asString());
    }
  }
  return q;
}

}  // namespace

bool VXQuickSQL::AddParameter(const std::string& name) {
  if (name.empty()) return false;
  params.insert(name[0] == '@' ? name.substr(1) : name);
  return true;
}

bool QuickSQLSet::LoadFile(const std::string& path, const FileSource& files) {
  if (!path.empty()) path_ = path;
  // Needed because Parse returns before its own Clear on empty text, which would leave the
  // previous file's statements in place.
  Clear();
  return Parse(files.ReadText(path_, "GBK"));
}

bool QuickSQLSet::Parse(const std::string& text) {
  if (text.empty()) return false;
  // Empties source_ before parsing, so `text` must not be a reference to this set's own source().
  Clear();
  Json::Value root;
  if (!ParseDocument(text, &root) || !root.isObject()) return false;
  source_ = text;
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (!it->isObject()) continue;
    const std::string name = it.name();
    statements_[name] = ReadStatement(name, *it);
  }
  return true;
}

void QuickSQLSet::Clear() {
  statements_.clear();
  source_.clear();
}

// The pointer is into the map and dies with the next Clear, Parse of non-empty text or LoadFile.
const VXQuickSQL* QuickSQLSet::Find(const std::string& name) const {
  auto it = statements_.find(name);
  return it == statements_.end() ? nullptr : &it->second;
}

}  // namespace oryx
