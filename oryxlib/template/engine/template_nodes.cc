/*
 * Turns a parsed template tree into output. A section's `Expand` picks the dictionaries and its
 * `ExpandOnce` walks the children for one of them; variables fetch a value, includes call back
 * into the cache, and both may send their text through `EmitModifiedString`. Results are combined
 * with the call on the left of `&&`, so a failure is remembered while later siblings still run. A
 * full emitter ends the loops early without making the result false.
 */
#include "oryxlib/template/engine/template_nodes.h"

#include <cstdio>
#include <memory>

#include "oryxlib/template/engine/annotator.h"
#include "oryxlib/template/engine/dictionary.h"
#include "oryxlib/template/engine/per_expand_data.h"
#include "oryxlib/template/engine/template_cache.h"

namespace oryx {
namespace tpl {

std::string TemplateToken::AnnotationText() const {
  std::string text(this->text, textlen);
  // Only long names are listed, not values: `H=attribute` shows up without `=attribute`. For an
  // indented include the list also holds the prefix-line modifier its constructor added.
  for (const ModifierAndValue& m : modvals) {
    text.push_back(':');
    text += m.modifier_info->long_name;
    if (!m.modifier_info->is_registered) text += "<not registered>";
  }
  return text;
}

void EmitModifiedString(const std::vector<ModifierAndValue>& modifiers, const char* text, size_t length,
                        const PerExpandData* per_expand_data, ExpandEmitter* out) {
  const size_t n = modifiers.size();
  auto run = [per_expand_data](const ModifierAndValue& m, const char* in, size_t in_len, ExpandEmitter* to) {
    m.modifier_info->modifier->Modify(in, in_len, per_expand_data, to, std::string(m.value, m.value_len));
  };
  if (n == 0) {
    out->Emit(text, length);
    return;
  }
  if (n == 1) {
    run(modifiers[0], text, length, out);
    return;
  }
  // With three modifiers, the first fills `current`, the loop runs once from `current` into
  // `next`, and the last writes to `out`; with two, the loop body is skipped. A separate `next` is
  // needed because a modifier still reads its input while it writes.
  std::string current;
  // Only a starting size, with an eighth plus 16 bytes for growth: 800 bytes of input reserve 916.
  current.reserve(length + length / 8 + 16);
  StringEmitter first(&current);
  run(modifiers[0], text, length, &first);
  for (size_t i = 1; i + 1 < n; ++i) {
    std::string next;
    next.reserve(current.size() + current.size() / 8 + 16);
    StringEmitter to(&next);
    run(modifiers[i], current.data(), current.size(), &to);
    current.swap(next);
  }
  run(modifiers[n - 1], current.data(), current.size(), out);
}

namespace {

// An empty list gives false. The caller then emits the raw value and skips the whole chain, so a
// modifier that answers false here must really leave its input unchanged.
bool AnyModifies(const std::vector<ModifierAndValue>& modifiers, const PerExpandData* per_expand_data) {
  for (const ModifierAndValue& m : modifiers) {
    if (m.modifier_info->modifier->MayModify(per_expand_data, std::string(m.value, m.value_len))) return true;
  }
  return false;
}

}  // namespace

bool TextTemplateNode::Expand(ExpandEmitter* output, const TemplateDictionaryInterface*, PerExpandData*,
                              const TemplateCache*) const {
  output->Emit(token_.text, token_.textlen);
  return true;
}

VariableTemplateNode::VariableTemplateNode(const TemplateToken& token)
    : token_(token), variable_(token_.text, token_.textlen) {
  variable_.StoreGlobalId();
}

bool VariableTemplateNode::Expand(ExpandEmitter* output, const TemplateDictionaryInterface* dictionary,
                                  PerExpandData* per_expand_data, const TemplateCache*) const {
  if (per_expand_data->annotate()) {
    per_expand_data->annotator()->EmitOpenVariable(output, token_.AnnotationText());
  }
  const TemplateString value = dictionary->GetValue(variable_);
  if (AnyModifies(token_.modvals, per_expand_data)) {
    EmitModifiedString(token_.modvals, value.data(), value.size(), per_expand_data, output);
  } else {
    output->Emit(value.data(), value.size());
  }
  if (per_expand_data->annotate()) per_expand_data->annotator()->EmitCloseVariable(output);
  return true;
}

TemplateTemplateNode::TemplateTemplateNode(const TemplateToken& token, int32_t strip, const std::string& indentation)
    : token_(token), name_(token_.text, token_.textlen), strip_(strip), indentation_(indentation) {
  name_.StoreGlobalId();
  // Added last, so the indentation is applied after the tag's own modifiers. The value must point
  // at the member, not at the constructor's parameter, which may be gone by the time of expansion;
  // `indentation_` must not change afterwards.
  if (!indentation_.empty()) {
    token_.modvals.push_back(ModifierAndValue{&prefix_line_info, indentation_.data(), indentation_.size()});
  }
}

bool TemplateTemplateNode::Expand(ExpandEmitter* output, const TemplateDictionaryInterface* dictionary,
                                  PerExpandData* per_expand_data, const TemplateCache* cache) const {
  if (dictionary->IsHiddenTemplate(name_)) return true;
  bool result = true;
  std::unique_ptr<TemplateDictionaryInterface::Iterator> dicts(dictionary->CreateTemplateIterator(name_));
  if (dicts->HasNext()) {
    // `i` advances for each dictionary, with or without a file name, so that name `i` stays paired
    // with dictionary `i`.
    for (int i = 0; dicts->HasNext() && !output->full(); ++i) {
      const TemplateDictionaryInterface& d = dicts->Next();
      const char* file = dictionary->GetIncludeTemplateName(name_, i);
      if (file[0] != '\0') result = ExpandOnce(output, d, file, per_expand_data, cache) && result;
    }
    return result;
  }
  // Without dictionaries of its own, the include is expanded once with the surrounding one; an
  // empty file name counts as success with no output.
  dicts.reset();
  const char* file = dictionary->GetIncludeTemplateName(name_, 0);
  if (file[0] == '\0') return true;
  return ExpandOnce(output, *dictionary, file, per_expand_data, cache);
}

bool TemplateTemplateNode::ExpandOnce(ExpandEmitter* output, const TemplateDictionaryInterface& dictionary,
                                      const char* filename, PerExpandData* per_expand_data,
                                      const TemplateCache* cache) const {
  const bool annotate = per_expand_data->annotate();
  if (annotate) per_expand_data->annotator()->EmitOpenInclude(output, token_.AnnotationText());
  bool found = false;
  bool result;
  if (token_.modvals.empty()) {
    result = cache != nullptr && cache->ExpandIncludedChecked(filename, strip_, output, &dictionary,
                                                              per_expand_data, &found);
  } else {
    std::string expanded;
    TemporaryEmitter temporary(&expanded, output);
    result = cache != nullptr && cache->ExpandIncludedChecked(filename, strip_, &temporary, &dictionary,
                                                              per_expand_data, &found);
    // `Release` stands first so that it runs even when the include failed.
    if (temporary.Release() && result) {
      EmitModifiedString(token_.modvals, expanded.data(), expanded.size(), per_expand_data, output);
    }
  }
  // `found` also stays false when there is no cache, so that case is reported like a missing file.
  if (!found) {
    if (annotate) per_expand_data->annotator()->EmitFileIsMissing(output, filename);
    const std::string line = std::string("ERROR: Failed to load included template: \"") + filename + "\"\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  if (annotate) per_expand_data->annotator()->EmitCloseInclude(output);
  return result;
}

SectionTemplateNode::SectionTemplateNode(const TemplateToken& token, bool is_top)
    : token_(token), name_(token_.text, token_.textlen), is_top_(is_top) {
  name_.StoreGlobalId();
}

SectionTemplateNode::~SectionTemplateNode() = default;

bool SectionTemplateNode::Expand(ExpandEmitter* output, const TemplateDictionaryInterface* dictionary,
                                 PerExpandData* per_expand_data, const TemplateCache* cache) const {
  // The top section skips the hidden test and the iterator, and counts as the last dictionary, so
  // no separator is added.
  if (is_top_) return ExpandOnce(output, dictionary, per_expand_data, true, cache);
  if (dictionary->IsHiddenSection(name_)) return true;
  std::unique_ptr<TemplateDictionaryInterface::Iterator> dicts(dictionary->CreateSectionIterator(name_));
  if (dicts->HasNext()) {
    bool result = true;
    while (dicts->HasNext() && !output->full()) {
      const TemplateDictionaryInterface& d = dicts->Next();
      // Asked after `Next`, so it tells whether another dictionary follows; with three
      // dictionaries, `last` is false, false, true.
      const bool last = !dicts->HasNext();
      result = ExpandOnce(output, &d, per_expand_data, last, cache) && result;
    }
    return result;
  }
  dicts.reset();
  return ExpandOnce(output, dictionary, per_expand_data, true, cache);
}

bool SectionTemplateNode::ExpandOnce(ExpandEmitter* output, const TemplateDictionaryInterface* dictionary,
                                     PerExpandData* per_expand_data, bool is_last_child_dict,
                                     const TemplateCache* cache) const {
  const bool annotate = per_expand_data->annotate();
  if (annotate) per_expand_data->annotator()->EmitOpenSection(output, token_.AnnotationText());
  bool result = true;
  for (const auto& child : children_) {
    if (output->full()) break;
    result = child->Expand(output, dictionary, per_expand_data, cache) && result;
    // The separator has already had its normal turn as a child, subject to the hidden test. This
    // direct call goes around that test, so it appears between repetitions even if the dictionary
    // does not show it. Passing true keeps it from adding a separator of its own.
    if (child.get() == separator_ && !is_last_child_dict) {
      result = separator_->ExpandOnce(output, dictionary, per_expand_data, true, cache) && result;
    }
  }
  if (annotate) per_expand_data->annotator()->EmitCloseSection(output);
  return result;
}

}  // namespace tpl
}  // namespace oryx
