// VSolrClient: the full-text index over one core of a Solr server, reached
// over HTTP with JSON bodies (one fresh HttpClient per request).
//
// Life: construct → Init(core URL) → AddDoc / DeleteDoc* / Search, from
// any number of threads → destruction. Before the first document after an
// Init is sent, the core's schema is brought in line with that document's
// fields (add-field for a missing field, replace-field for one of another
// type or flags); later documents are not compared again until the next
// Init.
//
// Requests (t: SolrTick, every URL carries "?_=" t):
//   ping     GET  <core>/admin/ping?_=t&ts=t&wt=json
//   schema   GET  <core>/admin/luke?_=t&show=schema&wt=json
//   fields   POST <core>/schema?_=t&wt=json  {"add-field"|"replace-field": definition}
//   update   POST <core>/update?_=t&boost=1.0&commitWithin=5000&overwrite=true&wt=json
//   search   GET  <core>/select?_=t&wt=json&q=..&start=..&rows=..[&sort=..][&fl=..][&fq=..][&extra]
// Bodies are compact JSON (members in byte order) and a line feed, sent as
// UTF-8; the schema-field bodies are also written to standard error,
// prefixed "* [添加字段] " or "* [修改字段] ".
//
// Failures (the error text, GBK): "未初始化" for an index that is not
// initialised; "全文索引(Solr)服务器未开启！…" when Init's ping fails (the
// core URL stays); the schema read's own message or "您还没有建立Solr服务器
// 对应的命名空间" (the index is then not initialised); "创建字段[" / "修改字段["
// + name + "]失败!原因：" + cause when the schema step fails (nothing is
// posted, and the next AddDoc tries again); the answer's error.msg; the
// HTTP client's text for a failed transfer; "未知错误" otherwise.
//
// Thread safety: AddDoc, the deletes and Search may run on several
// threads at once. The schema step runs once, under the exclusive lock,
// while other adders wait; Search reads the date fields under the shared
// lock. Init must not run while other operations use the object.
#ifndef ORYX_DATA_FULLTEXT_SOLR_CLIENT_H_
#define ORYX_DATA_FULLTEXT_SOLR_CLIENT_H_

#include <json/json.h>

#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>

#include "oryxlib/data/fulltext/fulltext.h"

namespace oryx {

class VSolrClient final : public IVFullText {
 public:
  VSolrClient();
  VSolrClient(const VSolrClient&) = delete;
  VSolrClient& operator=(const VSolrClient&) = delete;

  // Stores the core URL ("http://host:8983/solr/core"), builds the request
  // URLs, forgets the known schema, then pings and reads the schema.
  bool Init(const std::string& core_url, std::string* error);
  const std::string& core_url() const { return core_url_; }

  // True when initialised; they send nothing.
  bool BeginWrite(std::string* error) override;
  bool Optimize(std::string* error) override;
  void FinishWrite() override {}

  // The schema step (once per Init), then the document as an atomic
  // update: [{"_type": {"set": type}, "id": id, name: {"set": value}...}].
  bool AddDoc(const IVFullTextDoc& doc, std::string* error) override;
  // {"delete": id}.
  bool DeleteDoc(const std::string& id, std::string* error) override;
  // {"delete": {"query": "_type:" + the type with every query-syntax
  // character and blank escaped}}: only documents of exactly that type go.
  bool DeleteDocByType(const std::string& type, std::string* error) override;
  // {"delete": {"query": query}}, the query as given.
  bool DeleteDocByTerm(const std::string& query, std::string* error) override;

  // Searches `query` (Solr syntax). A non-empty `result` list is emptied
  // first; each found document is appended as a map (members converted
  // from their JSON types; text members of date fields become dates).
  // Paging: without a page size (<= 0) every match in one request (rows
  // 100000000); with one, *page below 1 becomes 1 and the page is read,
  // *page_count set from the total. *total gets "numFound". The sort gets
  // " asc" when its last word is no direction ("price" → "price asc").
  // `raw`, when given, receives every member of the whole answer (not
  // emptied first). Null pointers for outputs are ignored.
  bool Search(const std::string& query, VList* result, const char* sort, const char* field_list,
              const char* filter, const char* extra, int32_t page_size, int32_t* page, int32_t* page_count,
              int64_t* total, std::string* error, VMap* raw) override;

  // The steps, public for tests.
  bool Ping();
  bool LoadSchema(std::string* error);
  bool AddSchemaField(const IVFullTextDocField& field, std::string* error);
  bool ReplaceSchemaField(const IVFullTextDocField& field, std::string* error);
  bool PostUpdate(const std::string& json, std::string* error);
  std::string UpdateURL() const;
  std::string SchemaURL() const;

  // The fields the core is known to have (a copy, taken under the lock).
  std::map<std::string, IVFullTextDocField> schema_fields() const;

 private:
  bool Initialised(std::string* error) const;
  // Brings the schema in line with the document's fields, once.
  bool SyncSchema(const IVFullTextDoc& doc, std::string* error);
  bool PostSchemaField(const char* command, const char* log_prefix, const IVFullTextDocField& field,
                       std::string* error);

  std::string core_url_;
  std::string ping_url_;
  std::string update_url_;
  std::string select_url_;
  std::string threads_url_;
  std::string luke_url_;
  std::string schema_url_;

  mutable std::shared_mutex lock_;  // the flags and maps below
  std::map<std::string, IVFullTextDocField> schema_fields_;
  std::map<std::string, IVFullTextDocField> date_fields_;
  bool schema_synced_ = false;
  bool has_dates_ = false;
};

}  // namespace oryx

#endif  // ORYX_DATA_FULLTEXT_SOLR_CLIENT_H_
