/*
 * Talks to one Solr core over HTTP with JSON bodies and answers. Init derives the request URLs,
 * pings the server and loads the schema; until it has set a core URL, reads and writes fail as not
 * initialised. Adding a document first brings the server's schema into line with the document's
 * fields, then posts the values, while deletes go straight to the update URL. Search builds a
 * select URL and turns the answer into maps, using the date fields remembered from the schema work
 * to convert date texts. The schema state is shared between threads under lock_, which does not
 * cover the URLs.
 */
#include "oryxlib/data/fulltext/solr_client.h"

#include <iostream>
#include <mutex>
#include <vector>

#include "oryxlib/core/list_map.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/url_codec.h"
#include "oryxlib/data/fulltext/solr_request.h"
#include "oryxlib/data/fulltext/solr_types.h"

namespace oryx {
namespace {

const char kNotInitialised[] = "\xCE\xB4\xB3\xF5\xCA\xBC\xBB\xAF";  // 未初始化
// 全文索引(Solr)服务器未开启！请先安装和启动Solr服务器，并建立对应的命名空间
const char kServerDown[] =
    "\xC8\xAB\xCE\xC4\xCB\xF7\xD2\xFD(Solr)\xB7\xFE\xCE\xF1\xC6\xF7\xCE\xB4\xBF\xAA\xC6\xF4\xA3\xA1\xC7\xEB\xCF\xC8"
    "\xB0\xB2\xD7\xB0\xBA\xCD\xC6\xF4\xB6\xAFSolr\xB7\xFE\xCE\xF1\xC6\xF7\xA3\xAC\xB2\xA2\xBD\xA8\xC1\xA2\xB6\xD4"
    "\xD3\xA6\xB5\xC4\xC3\xFC\xC3\xFB\xBF\xD5\xBC\xE4";
// 您还没有建立Solr服务器对应的命名空间
const char kNoCore[] =
    "\xC4\xFA\xBB\xB9\xC3\xBB\xD3\xD0\xBD\xA8\xC1\xA2Solr\xB7\xFE\xCE\xF1\xC6\xF7\xB6\xD4\xD3\xA6\xB5\xC4\xC3\xFC"
    "\xC3\xFB\xBF\xD5\xBC\xE4";
const char kUnknownError[] = "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3";         // 未知错误
const char kAddFieldFailed[] = "\xB4\xB4\xBD\xA8\xD7\xD6\xB6\xCE[";        // 创建字段[
const char kReplaceFieldFailed[] = "\xD0\xDE\xB8\xC4\xD7\xD6\xB6\xCE[";    // 修改字段[
const char kBecause[] = "]\xCA\xA7\xB0\xDC!\xD4\xAD\xD2\xF2\xA3\xBA";     // ]失败!原因：
const char kAddFieldLog[] = "* [\xCC\xED\xBC\xD3\xD7\xD6\xB6\xCE] ";      // * [添加字段]
const char kReplaceFieldLog[] = "* [\xD0\xDE\xB8\xC4\xD7\xD6\xB6\xCE] ";  // * [修改字段]

// Solr limits an answer to a default number of rows when none is asked for, so an unpaged search
// asks for this many.
constexpr int64_t kAllRows = 100000000;

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

std::string Tick() { return std::to_string(SolrTick()); }

// Without leading and trailing spaces and tabs.
std::string Trim(const std::string& s) {
  std::size_t first = s.find_first_not_of(" \t");
  // A text of blanks alone ends here; substr would throw when given npos as its start.
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The sort with " asc" added when its last word names no direction.
std::string SortText(const std::string& sort) {
  std::string text = Trim(sort);
  std::size_t blank = text.find_last_of(" \t");
  // A single word can only be a field name: "price" becomes "price asc".
  if (blank == std::string::npos) return text + " asc";
  std::string last = text.substr(blank + 1);
  for (char& c : last) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Only the lowered copy of the last word is compared, so "price DESC" is returned as written,
  // while "price desc, name" ends in "name" and gets " asc".
  return last == "asc" || last == "desc" ? text : text + " asc";
}

bool Given(const char* text) { return text != nullptr && *text != '\0'; }

// Compressed, positions and offsets are left out: LoadSchema does not fill them, so comparing them
// could make a field differ from its loaded definition for no other reason.
bool SameSchema(const IVFullTextDocField& a, const IVFullTextDocField& b) {
  return a.type == b.type && a.stored == b.stored && a.analysed == b.analysed && a.indexed == b.indexed;
}

}  // namespace

VSolrClient::VSolrClient() { SolrTypeTable(std::string()); }

bool VSolrClient::Init(const std::string& core_url, std::string* error) {
  core_url_ = core_url;
  ping_url_ = PathJoin(core_url, "admin/ping");
  update_url_ = PathJoin(core_url, "update");
  select_url_ = PathJoin(core_url, "select");
  threads_url_ = PathJoin(core_url, "admin/threads");
  luke_url_ = PathJoin(core_url, "admin/luke");
  schema_url_ = PathJoin(core_url, "schema");
  {
    // Drops what was learned from an earlier core, so the next AddDoc compares fields again. The
    // block ends before LoadSchema, which takes the same non-recursive lock.
    std::unique_lock<std::shared_mutex> hold(lock_);
    schema_fields_.clear();
    date_fields_.clear();
    schema_synced_ = false;
    has_dates_ = false;
  }
  if (!Ping()) {
    SetError(error, kServerDown);
    return false;
  }
  if (!LoadSchema(error)) {
    // Without a schema the index counts as not initialised, and Initialised tests just this text.
    core_url_.clear();
    return false;
  }
  return true;
}

bool VSolrClient::Initialised(std::string* error) const {
  if (!core_url_.empty()) return true;
  SetError(error, kNotInitialised);
  return false;
}

// Opens no session and sends nothing; each update is posted on its own.
bool VSolrClient::BeginWrite(std::string* error) { return Initialised(error); }

bool VSolrClient::Optimize(std::string* error) { return Initialised(error); }

bool VSolrClient::Ping() {
  const std::string t = Tick();
  // Takes no error text: whatever the reason, Init reports a failed ping as kServerDown.
  return SolrGet(ping_url_ + "?_=" + t + "&ts=" + t + "&wt=json", nullptr);
}

bool VSolrClient::LoadSchema(std::string* error) {
  Json::Value answer;
  std::string message;
  if (!SolrGet(luke_url_ + "?_=" + Tick() + "&show=schema&wt=json", &message, &answer)) {
    // An unknown error here is reported as a missing core, because the ping before it has
    // succeeded; other messages pass through unchanged.
    SetError(error, message == kUnknownError ? std::string(kNoCore) : message);
    return false;
  }
  const Json::Value& fields = answer["schema"]["fields"];
  // Taken after the request, so other threads don't wait on the network for it.
  std::unique_lock<std::shared_mutex> hold(lock_);
  // An answer without a field object leaves the schema empty and still counts as success.
  if (fields.isObject()) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      const std::string name = it.name();
      const std::string flags = (*it)["flags"].isString() ? (*it)["flags"].asString() : std::string();
      const std::string type = (*it)["type"].isString() ? (*it)["type"].asString() : std::string();
      IVFullTextDocField field;
      bool text_type = false;
      field.type = SolrTypeTable(type, &text_type);
      field.name = name;
      // The flags are read by position: "ITS" means indexed, analysed and stored, while "I-S" is
      // not analysed unless its type is a text type. The size checks let a short or missing flag
      // text read as false.
      field.indexed = flags.size() > 0 && flags[0] == 'I';
      field.analysed = (flags.size() > 1 && flags[1] == 'T') || text_type;
      field.stored = flags.size() > 2 && flags[2] == 'S';
      schema_fields_[name] = field;
      if (field.type == kFullTextDate) date_fields_[name] = field;
    }
  }
  has_dates_ = !date_fields_.empty();
  return true;
}

std::string VSolrClient::UpdateURL() const {
  // Solr reads commitWithin in milliseconds, so an accepted update may take up to about five
  // seconds to show in searches.
  return update_url_ + "?_=" + Tick() + "&boost=1.0&commitWithin=5000&overwrite=true&wt=json";
}

std::string VSolrClient::SchemaURL() const { return schema_url_ + "?_=" + Tick() + "&wt=json"; }

// The caller must hold lock_ exclusively, as the date fields change here. It stays held during the
// request, so schema changes go out one at a time.
bool VSolrClient::PostSchemaField(const char* command, const char* log_prefix, const IVFullTextDocField& field,
                                  std::string* error) {
  if (field.type == kFullTextDate) {
    date_fields_[field.name] = field;
  } else {
    // A field replaced by another type must leave the date set, or Search would go on converting
    // its texts to dates.
    date_fields_.erase(field.name);
  }
  has_dates_ = !date_fields_.empty();
  Json::Value body(Json::objectValue);
  SolrFieldDefinition(field, &body[command]);
  const std::string text = SolrJsonText(body);
  // The log text is GBK like the other messages here, and is converted for a UTF-8 console.
  std::cerr << ConvertCharset(log_prefix + text, "GBK", "UTF-8") << std::flush;
  return SolrPost(SchemaURL(), text, error);
}

bool VSolrClient::AddSchemaField(const IVFullTextDocField& field, std::string* error) {
  std::unique_lock<std::shared_mutex> hold(lock_);
  return PostSchemaField("add-field", kAddFieldLog, field, error);
}

bool VSolrClient::ReplaceSchemaField(const IVFullTextDocField& field, std::string* error) {
  std::unique_lock<std::shared_mutex> hold(lock_);
  return PostSchemaField("replace-field", kReplaceFieldLog, field, error);
}

std::map<std::string, IVFullTextDocField> VSolrClient::schema_fields() const {
  std::shared_lock<std::shared_mutex> hold(lock_);
  return schema_fields_;
}

// Adds the document's unknown fields to the server and replaces those whose definition differs. It
// calls PostSchemaField directly because AddSchemaField and ReplaceSchemaField would lock again
// and deadlock.
bool VSolrClient::SyncSchema(const IVFullTextDoc& doc, std::string* error) {
  {
    std::shared_lock<std::shared_mutex> hold(lock_);
    if (schema_synced_) return true;
  }
  std::unique_lock<std::shared_mutex> hold(lock_);
  // A shared lock can't be upgraded, so another thread may have finished the work between the two
  // locks; hence the second test.
  if (schema_synced_) return true;
  for (const auto& [name, field] : doc.fields()) {
    auto known = schema_fields_.find(name);
    std::string cause;
    if (known == schema_fields_.end()) {
      if (!PostSchemaField("add-field", kAddFieldLog, field, &cause)) {
        SetError(error, kAddFieldFailed + name + kBecause + cause);
        return false;
      }
      // Recorded only after the server accepts it. If a later field fails, the next call skips
      // this one and goes on with the rest.
      schema_fields_[name] = field;
    } else if (!SameSchema(known->second, field)) {
      if (!PostSchemaField("replace-field", kReplaceFieldLog, field, &cause)) {
        SetError(error, kReplaceFieldFailed + name + kBecause + cause);
        return false;
      }
      known->second = field;
    }
  }
  // Reached only when no field failed; from then on calls return at the shared-lock test until
  // Init resets it.
  schema_synced_ = true;
  return true;
}

bool VSolrClient::PostUpdate(const std::string& json, std::string* error) {
  if (!Initialised(error)) return false;
  return SolrPost(UpdateURL(), json, error);
}

// Posts an array with one document, such as
// [{"id":"7","_type":{"set":"news"},"title":{"set":"A"}}]. In Solr "set" replaces that field's
// value and keeps the stored document's other fields. Values go as text whatever their type.
bool VSolrClient::AddDoc(const IVFullTextDoc& doc, std::string* error) {
  if (!Initialised(error) || !SyncSchema(doc, error)) return false;
  Json::Value item(Json::objectValue);
  item["id"] = doc.id();
  item["_type"]["set"] = doc.type();
  for (const auto& [name, field] : doc.fields()) item[name]["set"] = field.value;
  Json::Value body(Json::arrayValue);
  body.append(item);
  return PostUpdate(SolrJsonText(body), error);
}

bool VSolrClient::DeleteDoc(const std::string& id, std::string* error) {
  Json::Value body(Json::objectValue);
  // A plain text deletes by ID, as in {"delete":"7"}; DeleteDocByTerm sends an object holding a
  // query instead.
  body["delete"] = id;
  return PostUpdate(SolrJsonText(body), error);
}

bool VSolrClient::DeleteDocByType(const std::string& type, std::string* error) {
  // Escaped so that query syntax characters in the type are matched literally; DeleteDocByTerm
  // takes its query as given.
  return DeleteDocByTerm("_type:" + SolrEscapeQueryText(type), error);
}

bool VSolrClient::DeleteDocByTerm(const std::string& query, std::string* error) {
  Json::Value body(Json::objectValue);
  body["delete"]["query"] = query;
  return PostUpdate(SolrJsonText(body), error);
}

bool VSolrClient::Search(const std::string& query, VList* result, const char* sort, const char* field_list,
                         const char* filter, const char* extra, int32_t page_size, int32_t* page,
                         int32_t* page_count, int64_t* total, std::string* error, VMap* raw) {
  if (!Initialised(error)) return false;
  // Emptied before the request, so a search that fails later leaves no old rows behind.
  if (result != nullptr && !result->Empty()) result->Clear();

  int64_t start = 0, rows = kAllRows;
  // Without a positive page size the search starts at row 0 and leaves page and page_count
  // untouched.
  if (page_size > 0) {
    int32_t wanted = page != nullptr ? *page : 1;
    if (wanted < 1) wanted = 1;
    if (page != nullptr) *page = wanted;
    // Widened before multiplying, so a high page number can't overflow 32 bits. Page 3 of size 20
    // starts at row 40.
    start = (static_cast<int64_t>(wanted) - 1) * page_size;
    rows = page_size;
    if (page_count != nullptr) *page_count = 0;
  }
  if (total != nullptr) *total = 0;

  std::string url = select_url_ + "?_=" + Tick() + "&wt=json&q=" + UrlEncode(query, "UTF-8") +
                    "&start=" + std::to_string(start) + "&rows=" + std::to_string(rows);
  // A blank sort is skipped, since SortText would turn it into a bare " asc" with no field.
  if (Given(sort) && !Trim(sort).empty()) url += "&sort=" + UrlEncode(SortText(sort), "UTF-8");
  if (Given(field_list)) url += "&fl=" + UrlEncode(field_list, "UTF-8");
  if (Given(filter)) url += "&fq=" + UrlEncode(filter, "UTF-8");
  // Appended unencoded because it may hold several parameters; the caller must encode their
  // values.
  if (Given(extra)) url += (extra[0] == '&' ? "" : "&") + std::string(extra);

  Json::Value answer, response;
  if (!SolrGet(url, error, &answer, &response)) return false;
  // Receives the whole answer before any conversion, so dates in it stay as Solr sent them.
  if (raw != nullptr) raw->FromJsonValue(answer);

  int64_t found = 0;
  // Counts all matches, not just the rows on this page; anything but an integer counts as 0.
  if (response.isObject() && response["numFound"].isIntegral()) found = response["numFound"].asInt64();
  if (total != nullptr) *total = found;
  if (page_size > 0 && page_count != nullptr) {
    *page_count = static_cast<int32_t>((found + page_size - 1) / page_size);
  }

  // The date fields as the schema step has left them.
  std::vector<std::string> date_fields;
  {
    // Copies just the names, so the rows below are converted without holding the lock.
    std::shared_lock<std::shared_mutex> hold(lock_);
    if (has_dates_) {
      for (const auto& entry : date_fields_) date_fields.push_back(entry.first);
    }
  }
  const Json::Value& docs = response.isObject() ? response["docs"] : Json::Value::nullSingleton();
  if (result != nullptr && docs.isArray()) {
    for (const Json::Value& doc : docs) {
      auto* map = new VMap(false);
      map->FromJsonValue(doc);
      for (const std::string& name : date_fields) {
        VXValue* v = map->Find(name);
        // The field may be absent from a row, for example when the field list omits it; a value
        // that isn't a single text is left as it is.
        if (v != nullptr && v->tag() == VSTORETYPE_STRING) v->SetDate(SolrDateToValue(v->GetTextPtr()));
      }
      VXValue value;
      value.Reset(VSTORETYPE_MAP, map);
      result->Append(value);
    }
  }
  return true;
}

}  // namespace oryx
