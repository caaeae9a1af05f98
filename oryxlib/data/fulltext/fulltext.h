// The full-text index and its documents as the engine sees them:
// IVFullText, an index bound to one core of a search server, and
// IVFullTextDoc, a document of named fields. VSolrClient (solr_client.h)
// and VFullTextDoc (fulltext_doc.h) implement them.
//
// Every operation with an error argument returns a bool and, on failure,
// replaces the text at `error` (when not null) with the reason (GBK).
//
// Thread safety: an index may be used by several threads at once (its
// own rules in solr_client.h); a document is used by one thread at a
// time.
#ifndef ORYX_DATA_FULLTEXT_FULLTEXT_H_
#define ORYX_DATA_FULLTEXT_FULLTEXT_H_

#include <cstdint>
#include <map>
#include <string>

namespace oryx {

class VList;
class VMap;

// Value type codes of a field (the VXValue tags).
enum FullTextType : int32_t {
  kFullTextLong = 2,
  kFullTextDouble = 3,
  kFullTextBoolean = 5,
  kFullTextText = 6,
  kFullTextDate = 7,
};

// One field; every value travels as text.
struct IVFullTextDocField {
  int32_t type = 0;
  std::string name;
  std::string value;
  bool stored = false;
  bool compressed = false;
  bool indexed = false;
  bool analysed = false;   // split into terms
  bool positions = false;  // term positions recorded
  bool offsets = false;    // term offsets recorded
};

class IVFullTextDoc {
 public:
  using Fields = std::map<std::string, IVFullTextDocField>;  // by name, byte order

  virtual ~IVFullTextDoc() = default;

  // Stores the field under its name, replacing one of the same name.
  virtual bool AddField(int32_t type, const std::string& name, const std::string& value, bool stored,
                        bool compressed, bool indexed, bool analysed, bool positions, bool offsets,
                        std::string* error) = 0;
  // Adds the field "_type": text, stored, indexed, not analysed.
  virtual bool SetType(const std::string& type, std::string* error) = 0;
  // Removes every field ("_type" too); the ID and type texts stay.
  virtual void Clear() = 0;
  virtual const Fields& fields() const = 0;

  // Clear, then the ID and type texts; SetType(type) when the type is not
  // empty. Its outcome, or true.
  bool Init(const std::string& id, const std::string& type, std::string* error);

  const std::string& id() const { return id_; }
  const std::string& type() const { return type_; }

 protected:
  std::string id_;
  std::string type_;
};

class IVFullText {
 public:
  virtual ~IVFullText() = default;

  virtual bool BeginWrite(std::string* error) = 0;
  virtual void FinishWrite() = 0;
  virtual bool AddDoc(const IVFullTextDoc& doc, std::string* error) = 0;
  virtual bool DeleteDoc(const std::string& id, std::string* error) = 0;
  virtual bool DeleteDocByType(const std::string& type, std::string* error) = 0;
  virtual bool DeleteDocByTerm(const std::string& query, std::string* error) = 0;
  // `sort`, `field_list`, `filter` and `extra` may be null or empty;
  // `raw` may be null. See VSolrClient::Search.
  virtual bool Search(const std::string& query, VList* result, const char* sort, const char* field_list,
                      const char* filter, const char* extra, int32_t page_size, int32_t* page,
                      int32_t* page_count, int64_t* total, std::string* error, VMap* raw) = 0;
  virtual bool Optimize(std::string* error) = 0;
};

}  // namespace oryx

#endif  // ORYX_DATA_FULLTEXT_FULLTEXT_H_
