// The nodes of a parsed template and their expansion.
//
// A parsed template is a tree of nodes: text runs, variables, sections,
// select sections (select_section.h), includes and the "AUTOESCAPE" pragma's
// marker. Expansion walks the tree once per render: texts are copied,
// variables are looked up in the dictionary and passed through their
// modifiers, sections repeat their children once per section dictionary and
// includes expand another template of the same cache. A node's failure does
// not stop the walk: every other node is still emitted and the caller gets
// false.
//
// Nodes point into their template's text buffer and are owned by their parent
// section (the top section by the `Template`).
//
// Thread safety: the tree is read-only after the parse; any number of threads
// may expand it at once, each with its own emitter and dictionary.
#ifndef ORYX_TEMPLATE_ENGINE_TEMPLATE_NODES_H_
#define ORYX_TEMPLATE_ENGINE_TEMPLATE_NODES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oryxlib/template/engine/modifier_table.h"
#include "oryxlib/template/engine/template_emitter.h"
#include "oryxlib/template/engine/template_string.h"

namespace oryx {
namespace tpl {

class PerExpandData;
class Template;
class TemplateCache;
class TemplateDictionaryInterface;
class ZNTmplOut;

// Token types (the tree builder switches on them).
enum TemplateTokenType : int32_t {
  TOKEN_TEXT = 1,
  TOKEN_VARIABLE = 2,
  TOKEN_SECTION_START = 3,
  TOKEN_SECTION_END = 4,
  TOKEN_INCLUDE = 5,
  TOKEN_COMMENT = 6,
  TOKEN_SET_DELIMITERS = 7,
  TOKEN_PRAGMA = 8,
  TOKEN_NULL = 9,
  TOKEN_SELECT = 10,
};

// One tag or text run, as the tokenizer hands it to the tree builder. `text`
// points into the template's text (not owned).
struct TemplateToken {
  int32_t type = TOKEN_NULL;
  const char* text = "";
  size_t textlen = 0;
  std::vector<ModifierAndValue> modvals;

  TemplateToken() = default;
  TemplateToken(int32_t t, const char* s, size_t n, const std::vector<ModifierAndValue>* m = nullptr)
      : type(t), text(s), textlen(n) {
    if (m != nullptr) modvals = *m;
  }
  std::string ToString() const { return std::string(text, textlen); }
  // The annotation form: the name, then ':' + each modifier's long name
  // ("<not registered>" after an unregistered one).
  std::string AnnotationText() const;
};

// Passes `text` through `modifiers` into `out`: one modifier writes straight
// to `out`; a chain runs through temporary strings and the last one writes
// to `out`. Each modifier gets its own value text.
void EmitModifiedString(const std::vector<ModifierAndValue>& modifiers, const char* text, size_t length,
                        const PerExpandData* per_expand_data, ExpandEmitter* out);

class TemplateNode {
 public:
  virtual ~TemplateNode() = default;
  // Emits the node's output; false when some part failed (the rest is still
  // emitted). `per_expand_data` is never null here; `cache` may be null (an
  // include then cannot be expanded).
  virtual bool Expand(ExpandEmitter* output, const TemplateDictionaryInterface* dictionary,
                      PerExpandData* per_expand_data, const TemplateCache* cache) const = 0;
};

class TextTemplateNode : public TemplateNode {
 public:
  explicit TextTemplateNode(const TemplateToken& token) : token_(token) {}
  bool Expand(ExpandEmitter* output, const TemplateDictionaryInterface* dictionary, PerExpandData* per_expand_data,
              const TemplateCache* cache) const override;
  const TemplateToken& token() const { return token_; }

 private:
  TemplateToken token_;
};

class VariableTemplateNode : public TemplateNode {
 public:
  explicit VariableTemplateNode(const TemplateToken& token);
  bool Expand(ExpandEmitter* output, const TemplateDictionaryInterface* dictionary, PerExpandData* per_expand_data,
              const TemplateCache* cache) const override;
  const TemplateToken& token() const { return token_; }

 private:
  TemplateToken token_;
  TemplateString variable_;
};

// Marks the "AUTOESCAPE" pragma's place; emits nothing.
class PragmaTemplateNode : public TemplateNode {
 public:
  explicit PragmaTemplateNode(const TemplateToken& token) : token_(token) {}
  bool Expand(ExpandEmitter*, const TemplateDictionaryInterface*, PerExpandData*,
              const TemplateCache*) const override {
    return true;
  }

 private:
  TemplateToken token_;
};

// An include tag. A non-empty indentation becomes a prefix-line modifier
// (after the tag's own modifiers) that indents every line of the included
// output.
class TemplateTemplateNode : public TemplateNode {
 public:
  TemplateTemplateNode(const TemplateToken& token, int32_t strip, const std::string& indentation);
  bool Expand(ExpandEmitter* output, const TemplateDictionaryInterface* dictionary, PerExpandData* per_expand_data,
              const TemplateCache* cache) const override;
  const TemplateToken& token() const { return token_; }

 private:
  bool ExpandOnce(ExpandEmitter* output, const TemplateDictionaryInterface& dictionary, const char* filename,
                  PerExpandData* per_expand_data, const TemplateCache* cache) const;

  TemplateToken token_;
  TemplateString name_;
  int32_t strip_;
  std::string indentation_;  // the prefix-line modifier's value points here
};

// A section: its children expand once per section dictionary (or once with
// the given dictionary when the section is shown without one); hidden, it
// emits nothing. The builder part (`AddSubnode`) lives with the parser.
class SectionTemplateNode : public TemplateNode {
 public:
  // `is_top`: the tree's top section, which always expands once.
  SectionTemplateNode(const TemplateToken& token, bool is_top);
  ~SectionTemplateNode() override;

  bool Expand(ExpandEmitter* output, const TemplateDictionaryInterface* dictionary, PerExpandData* per_expand_data,
              const TemplateCache* cache) const override;
  // The children once against `dictionary`; the separator child is expanded
  // a second time at its place unless `is_last_child_dict`.
  virtual bool ExpandOnce(ExpandEmitter* output, const TemplateDictionaryInterface* dictionary,
                          PerExpandData* per_expand_data, bool is_last_child_dict, const TemplateCache* cache) const;

  // Reads one token of `tmpl` and adds what it stands for; false ends the
  // section (end of text, its end tag, or an error).
  bool AddSubnode(Template* tmpl, ZNTmplOut& out);

  const TemplateToken& token() const { return token_; }
  const std::vector<std::unique_ptr<TemplateNode>>& children() const { return children_; }
  const SectionTemplateNode* separator() const { return separator_; }
  bool is_top() const { return is_top_; }
  std::string name_text() const { return token_.ToString(); }

 protected:
  TemplateToken token_;
  TemplateString name_;

 private:
  bool AddTextNode(const TemplateToken& token, Template* tmpl);
  bool AddVariableNode(TemplateToken* token, Template* tmpl);
  bool AddSectionNode(const TemplateToken& token, Template* tmpl, ZNTmplOut& out);
  bool AddSelectNode(const TemplateToken& token, Template* tmpl, ZNTmplOut& out);
  void AddTemplateNode(const TemplateToken& token, Template* tmpl, const std::string& indentation);
  bool AddPragmaNode(const TemplateToken& token);
  // Appends a finished child section; it becomes the separator when its name
  // is this section's name followed by "_separator".
  void AppendSection(SectionTemplateNode* child);

  std::vector<std::unique_ptr<TemplateNode>> children_;
  const SectionTemplateNode* separator_ = nullptr;
  std::string indentation_ = "\n";  // "\n": at the start of a line
  bool is_top_;
};

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_TEMPLATE_NODES_H_
