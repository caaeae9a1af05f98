// VFullTextDoc: a document for the full-text index: an ID, a type and
// fields by name. Adding it to an index copies its content into the
// request; the document stays as it was.
//
// Thread safety: none; one thread at a time.
#ifndef ORYX_DATA_FULLTEXT_FULLTEXT_DOC_H_
#define ORYX_DATA_FULLTEXT_FULLTEXT_DOC_H_

#include <string>

#include "oryxlib/data/fulltext/fulltext.h"

namespace oryx {

class VFullTextDoc final : public IVFullTextDoc {
 public:
  VFullTextDoc() = default;
  VFullTextDoc(const VFullTextDoc&) = delete;
  VFullTextDoc& operator=(const VFullTextDoc&) = delete;

  // Always true.
  bool AddField(int32_t type, const std::string& name, const std::string& value, bool stored, bool compressed,
                bool indexed, bool analysed, bool positions, bool offsets, std::string* error) override;
  bool SetType(const std::string& type, std::string* error) override;
  void Clear() override { fields_.clear(); }
  const Fields& fields() const override { return fields_; }

 private:
  Fields fields_;
};

}  // namespace oryx

#endif  // ORYX_DATA_FULLTEXT_FULLTEXT_DOC_H_
