// Select sections: the template language's conditionals.
//
// «{{?name}}...{{/name}}» shows its content once when the variable `name` has
// a non-empty value or the section `name` has dictionaries;
// «{{?name op value}}» compares the variable with a quoted text ("=" only), a
// number (digits and '.') or another variable, with the operators "=" "=="
// ">" "<" ">=" "<="; a leading '!' (or "!=" and the like) negates the test.
// The end tag is «{{/name}}» whatever the condition. A bad condition leaves
// the node invalid with a Chinese (GBK) error text, which fails the parse.
//
// Thread safety: read-only after the parse, like every node.
#ifndef ORYX_TEMPLATE_ENGINE_SELECT_SECTION_H_
#define ORYX_TEMPLATE_ENGINE_SELECT_SECTION_H_

#include <string>

#include "oryxlib/template/engine/template_nodes.h"

namespace oryx {
namespace tpl {

class SelectTemplateNode : public SectionTemplateNode {
 public:
  enum Operator { OP_NONE = 0, OP_EQUAL = 1, OP_GREATER = 2, OP_LESS = 3, OP_GREATER_EQUAL = 4, OP_LESS_EQUAL = 5 };
  enum ValueKind { VALUE_NONE = 0, VALUE_TEXT = 1, VALUE_NUMBER = 2, VALUE_NAME = 3 };

  // Parses the condition in `token`'s text; check `valid()`. The section's
  // name becomes the condition's name.
  explicit SelectTemplateNode(const TemplateToken& token);

  // The children once with `dictionary` when the condition holds; nothing
  // (and true) otherwise.
  bool Expand(ExpandEmitter* output, const TemplateDictionaryInterface* dictionary, PerExpandData* per_expand_data,
              const TemplateCache* cache) const override;

  bool valid() const { return valid_; }
  // Empty, or the GBK text of the condition's fault.
  const std::string& error_text() const { return error_text_; }
  const TemplateToken& condition_token() const { return condition_token_; }
  std::string condition_name() const { return name_.ToString(); }
  int op() const { return op_; }
  bool negate() const { return negate_; }
  int value_kind() const { return value_kind_; }
  const std::string& value_text() const { return value_text_; }
  double number() const { return number_; }

 private:
  void ParseCondition(const char* text, size_t length);

  bool valid_ = true;
  std::string error_text_;
  TemplateToken condition_token_;
  int op_ = OP_NONE;
  bool negate_ = false;
  std::string value_text_;
  TemplateString other_name_;
  double number_ = 0;
  int value_kind_ = VALUE_NONE;
};

// Whether `text` is a number text: at least one byte, only digits and '.'.
bool IsNumberText(const char* text, size_t length);
// The value of a number text, read up to the first byte that cannot continue
// a decimal number («1.2.3» reads as 1.2). Independent of the locale.
double ReadNumberText(const char* text, size_t length);

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_SELECT_SECTION_H_
