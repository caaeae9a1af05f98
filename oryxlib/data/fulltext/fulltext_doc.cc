/*
 * Fills a document's field map, holding its type both as a text and as a "_type" field.
 */
#include "oryxlib/data/fulltext/fulltext_doc.h"

namespace oryx {

bool IVFullTextDoc::Init(const std::string& id, const std::string& type, std::string* error) {
  // Must come before SetType, since it would remove the "_type" field again.
  Clear();
  type_ = type;
  id_ = id;
  return type.empty() || SetType(type, error);
}

bool VFullTextDoc::AddField(int32_t type, const std::string& name, const std::string& value, bool stored,
                            bool compressed, bool indexed, bool analysed, bool positions, bool offsets,
                            std::string*) {
  // Creates the entry or reuses the old one, so every member is assigned below.
  IVFullTextDocField& f = fields_[name];
  f.type = type;
  f.name = name;
  f.value = value;
  f.stored = stored;
  f.compressed = compressed;
  f.indexed = indexed;
  f.analysed = analysed;
  f.positions = positions;
  f.offsets = offsets;
  return true;
}

bool VFullTextDoc::SetType(const std::string& type, std::string* error) {
  return AddField(kFullTextText, "_type", type, true, false, true, false, false, false, error);
}

}  // namespace oryx
