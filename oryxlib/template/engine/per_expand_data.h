// Per-render options handed unchanged to every node and every modifier of
// one expansion.
//
// An empty `PerExpandData` has no annotation path, no annotator, no
// whole-template modifier and no modifier data. The caller that builds it
// sets the fields before the expansion; it lives for that one expansion.
//
// Thread safety: used by the one thread that expands with it.
#ifndef ORYX_TEMPLATE_ENGINE_PER_EXPAND_DATA_H_
#define ORYX_TEMPLATE_ENGINE_PER_EXPAND_DATA_H_

#include <cstring>
#include <memory>
#include <unordered_map>

#include "oryxlib/template/engine/template_string.h"

namespace oryx {
namespace tpl {

class TemplateAnnotator;
class TemplateModifier;

class PerExpandData {
 public:
  PerExpandData() = default;
  ~PerExpandData() = default;
  PerExpandData(const PerExpandData&) = delete;
  PerExpandData& operator=(const PerExpandData&) = delete;

  // Annotation: null path means no annotation. The path is not owned and
  // must outlive the expansion. When set, every file name written into an
  // annotation is cut to begin at the path's first occurrence in it.
  void SetAnnotateOutput(const char* annotate_path) { annotate_path_ = annotate_path; }
  bool annotate() const { return annotate_path_ != nullptr; }
  const char* annotate_path() const { return annotate_path_; }

  // The annotator the caller set (not owned), or null. `annotator()`, which
  // falls back to the process's default text annotator, belongs to the
  // annotator's unit.
  void SetAnnotator(TemplateAnnotator* annotator) { annotator_ = annotator; }
  TemplateAnnotator* custom_annotator() const { return annotator_; }
  TemplateAnnotator* annotator() const;

  // The whole-template modifier (not owned), or null for none.
  void SetTemplateExpansionModifier(const TemplateModifier* modifier) { expansion_modifier_ = modifier; }
  const TemplateModifier* template_expansion_modifier() const { return expansion_modifier_; }

  // Sets the value for the key's text (replacing an earlier value of an equal
  // text; the map keeps the key pointer stored first for that text). The key
  // pointer is stored, not copied: it must outlive this object.
  void InsertForModifiers(const char* key, const void* value);
  // The value stored for the key's text; null when there is none. Never
  // creates the map.
  const void* LookupForModifiers(const char* key) const;
  // Whether the modifier-data map exists (made on the first insertion).
  bool has_modifier_data() const { return map_ != nullptr; }

 private:
  struct KeyEqual {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
  };
  using DataMap = std::unordered_map<const char*, const void*, TemplateTextHasher, KeyEqual>;

  const char* annotate_path_ = nullptr;
  TemplateAnnotator* annotator_ = nullptr;
  const TemplateModifier* expansion_modifier_ = nullptr;
  std::unique_ptr<DataMap> map_;
};

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_PER_EXPAND_DATA_H_
