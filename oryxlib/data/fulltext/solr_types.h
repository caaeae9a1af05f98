// What the Solr client writes and reads besides HTTP: the Solr field type
// of a value type and back, field definitions for the schema interface,
// dates, query escaping and the compact JSON of request bodies.
//
// Thread safety: pure functions over a table built once; any thread.
#ifndef ORYX_DATA_FULLTEXT_SOLR_TYPES_H_
#define ORYX_DATA_FULLTEXT_SOLR_TYPES_H_

#include <json/json.h>

#include <cstdint>
#include <string>

#include "oryxlib/data/fulltext/fulltext.h"

namespace oryx {

// The Solr type of a value type code: 1 "int", 2 "long", 3 "double", 4
// "float", 5 "boolean", 6 "string" or, analysed, "text_cz", 7 "date", 8
// "binary"; "" for any other code.
std::string SolrTypeName(int32_t code, bool analysed);

// The value type code of a Solr type name: boolean 5, date 7, double 3,
// float 4, int 1, long 2, string 6, binary 8, "text" and the text_* names
// of Solr's example schemas 6; any other name 6 as well. *begins_with_text
// (when given) tells whether the name begins with "text". The table is
// built on first use.
int32_t SolrTypeTable(const std::string& name, bool* begins_with_text = nullptr);

// {"indexed": "true"|"false", "name": n, "stored": "true"|"false",
//  "type": SolrTypeName(type, analysed)} (the flags as JSON strings).
void SolrFieldDefinition(const IVFullTextDocField& field, Json::Value* out);

// An OLE date (taken as UTC, to the nearest second) as
// "%Y-%m-%dT%H:%M:%SZ"; "" outside the years 1 to 9999.
std::string SolrDateText(double date);
// The inverse; a fraction of a second before the "Z" is ignored. 0 for a
// null or empty text and for one that is no such date.
double SolrDateToValue(const char* text);

// The text with a backslash before every character that Solr's query
// syntax gives a meaning (+ - & | ! ( ) { } [ ] ^ " ~ * ? : \ /) and
// before every blank, so that it reads as one literal term. GBK
// characters are kept whole (a trail byte 0x5C is not a backslash).
std::string SolrEscapeQueryText(const std::string& text);

// The compact JSON text of a request body: members in byte order, texts
// as their bytes (GBK passes through), then "\n".
std::string SolrJsonText(const Json::Value& value);

}  // namespace oryx

#endif  // ORYX_DATA_FULLTEXT_SOLR_TYPES_H_
