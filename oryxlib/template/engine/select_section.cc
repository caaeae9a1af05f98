/*
 * Parses a conditional tag once, in the constructor, and evaluates it at each expansion.
 * ParseCondition runs a character state machine that splits the text into negation, name, operator
 * and value, then classifies the value as text, number or variable name. Expand looks the names up
 * in the dictionary, computes the test, applies the negation last and expands the children at most
 * once. A fault clears valid_ and sets error_text_, so valid() has to be checked before the node
 * is used.
 */
#include "oryxlib/template/engine/select_section.h"

#include <charconv>
#include <cstring>
#include <memory>

#include "oryxlib/template/engine/annotator.h"
#include "oryxlib/template/engine/dictionary.h"
#include "oryxlib/template/engine/per_expand_data.h"

namespace oryx {
namespace tpl {

namespace {

// Condition faults (GBK).
const char kNoCondition[] = "\xCE\xDE\xC8\xCE\xBA\xCE\xCC\xF5\xBC\xFE";                     // 无任何条件
const char kBadOperator[] = "\xCC\xF5\xBC\xFE\xB7\xFB\xBA\xC5\xB4\xED\xCE\xF3";             // 条件符号错误
const char kBadCondition[] = "\xCC\xF5\xBC\xFE\xB6\xA8\xD2\xE5\xB4\xED\xCE\xF3";            // 条件定义错误
const char kTextOnlyEquals[] =                                                               // 文本条件只能判断是否等于
    "\xCE\xC4\xB1\xBE\xCC\xF5\xBC\xFE\xD6\xBB\xC4\xDC\xC5\xD0\xB6\xCF\xCA\xC7\xB7\xF1\xB5\xC8\xD3\xDA";
const char kBadText[] = "\xCE\xC4\xB1\xBE\xCC\xF5\xBC\xFE\xB6\xA8\xD2\xE5\xB4\xED\xCE\xF3";  // 文本条件定义错误

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsOperatorChar(char c) { return c == '<' || c == '=' || c == '>'; }

bool Compare(double a, int op, double b) {
  switch (op) {
    case SelectTemplateNode::OP_EQUAL: return a == b;
    case SelectTemplateNode::OP_GREATER: return a > b;
    case SelectTemplateNode::OP_LESS: return a < b;
    case SelectTemplateNode::OP_GREATER_EQUAL: return a >= b;
    case SelectTemplateNode::OP_LESS_EQUAL: return a <= b;
    default: return false;
  }
}

}  // namespace

// Signs are not accepted. A variable holding "-5" is not a number, and in a condition "-5" is
// taken as a variable name.
bool IsNumberText(const char* text, size_t length) {
  if (length == 0) return false;
  for (size_t i = 0; i < length; ++i) {
    if (!((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) return false;
  }
  return true;
}

double ReadNumberText(const char* text, size_t length) {
  // from_chars leaves this 0 in place when it finds no number, as for a lone ".".
  double value = 0;
  std::from_chars(text, text + length, value, std::chars_format::fixed);
  return value;
}

SelectTemplateNode::SelectTemplateNode(const TemplateToken& token)
    : SectionTemplateNode(token, false), condition_token_(token), other_name_("") {
  ParseCondition(token.text, token.textlen);
}

// States: 1 start, 2 leading '!', 3 blanks after it, 4 name, 5 blanks after the name, 6 '!' before
// an operator, 7 operator, 8 blanks after it, 9 value, 10 ignored rest. «a >= 3» runs 4 5 7 7 8 9,
// giving name "a", operator ">=" and value "3".
void SelectTemplateNode::ParseCondition(const char* text, size_t length) {
  int state = 1;
  const char* name_start = nullptr;
  size_t name_len = 0;
  std::string op_text;
  for (size_t i = 0; i < length && valid_; ++i) {
    const char c = text[i];
    const bool blank = IsBlank(c), bang = c == '!', op = IsOperatorChar(c);
    int next = state;
    switch (state) {
      case 1: next = blank ? 1 : bang ? 2 : 4; break;
      case 2: next = blank ? 3 : 4; break;
      case 3: next = blank ? 3 : 4; break;
      case 4: next = blank ? 5 : bang ? 6 : op ? 7 : 4; break;
      case 5:
        if (blank) next = 5;
        else if (bang) next = 6;
        else if (op) next = 7;
        else error_text_ = kNoCondition;
        break;
      case 6:
        if (op) next = 7;
        else error_text_ = blank ? kBadOperator : kBadCondition;
        break;
      case 7: next = blank ? 8 : bang ? 9 : op ? 7 : 9; break;
      case 8: next = blank ? 8 : 9; break;
      // The first blank ends the value and state 10 skips the rest. A quoted text therefore cannot
      // contain a blank: "a b" is cut after the a, loses its closing quote and fails with
      // kBadText.
      case 9: next = blank ? 10 : 9; break;
      default: next = 10; break;
    }
    if (!error_text_.empty()) {
      valid_ = false;
      break;
    }
    // States 2 and 6 are each entered at most once, so «!a!=3» flips twice and tests the same as
    // «a=3».
    if (next == 2 || next == 6) negate_ = !negate_;
    if (next == 4) {
      // State 4 is never re-entered once left, so the name is one unbroken run and a pointer with
      // a length describes it.
      if (name_start == nullptr) name_start = text + i;
      ++name_len;
    } else if (next == 7) {
      op_text.push_back(c);
    } else if (next == 9) {
      value_text_.push_back(c);
    }
    state = next;
  }
  if (valid_) {
    if (op_text.empty()) op_ = OP_NONE;
    else if (op_text == "=" || op_text == "==") op_ = OP_EQUAL;
    else if (op_text == ">") op_ = OP_GREATER;
    else if (op_text == "<") op_ = OP_LESS;
    else if (op_text == ">=") op_ = OP_GREATER_EQUAL;
    else if (op_text == "<=") op_ = OP_LESS_EQUAL;
    else {
      valid_ = false;
      error_text_ = kBadOperator;
    }
  }
  if (valid_) {
    if (value_text_.empty()) {
      // With no value there is nothing to compare, so «a=» becomes the same presence test as «a».
      op_ = OP_NONE;
    } else if (value_text_[0] == '"') {
      if (op_ != OP_EQUAL) {
        valid_ = false;
        error_text_ = kTextOnlyEquals;
      } else if (value_text_.size() < 2 || value_text_.back() != '"') {
        // The size check catches a lone quote, which would otherwise serve as both opening and
        // closing mark. Two quotes are valid and mean the empty text.
        valid_ = false;
        error_text_ = kBadText;
      } else {
        value_kind_ = VALUE_TEXT;
        value_text_ = value_text_.substr(1, value_text_.size() - 2);
      }
    } else if (IsNumberText(value_text_.data(), value_text_.size())) {
      value_kind_ = VALUE_NUMBER;
      number_ = ReadNumberText(value_text_.data(), value_text_.size());
    } else {
      value_kind_ = VALUE_NAME;
      other_name_ = TemplateString(value_text_);
      other_name_.StoreGlobalId();
    }
  }
  // The section's name (and end tag) is the condition's name alone.
  token_.text = name_start != nullptr ? name_start : text;
  // This overwrites the section's own token; condition_token_ still holds the full condition as
  // written.
  token_.textlen = name_len;
  name_ = TemplateString(token_.text, token_.textlen);
  name_.StoreGlobalId();
}

bool SelectTemplateNode::Expand(ExpandEmitter* output, const TemplateDictionaryInterface* dictionary,
                                PerExpandData* per_expand_data, const TemplateCache* cache) const {
  if (per_expand_data->annotate()) {
    per_expand_data->annotator()->EmitOpenVariable(output, token_.AnnotationText());
  }
  const TemplateString* value = nullptr;
  TemplateDictionaryInterface::Iterator* raw_sections = nullptr;
  const int found = dictionary->FindValueOrSection(name_, &value, &raw_sections);
  // The iterator from the lookup is owned here, so it is released on each return path.
  std::unique_ptr<TemplateDictionaryInterface::Iterator> sections(raw_sections);

  const TemplateString* other = nullptr;
  if (value_kind_ == VALUE_NAME) {
    TemplateDictionaryInterface::Iterator* other_sections = nullptr;
    const TemplateString* other_value = nullptr;
    // Only a variable can be the right-hand side. If the name turns out to be a section, `other`
    // stays null and the iterator is just deleted.
    if (dictionary->FindValueOrSection(other_name_, &other_value, &other_sections) == 1) other = other_value;
    delete other_sections;
  }

  bool result = false;
  if (op_ == OP_NONE) {
    if (found == 1) result = value->size() > 0;
    else if (found == 2) result = sections->HasNext();
  } else if (found == 1) {
    const char* v = value->data();
    const size_t n = value->size();
    switch (value_kind_) {
      case VALUE_TEXT:
        // The operator is not consulted, because ParseCondition accepts a quoted text only with
        // OP_EQUAL.
        result = n == value_text_.size() && std::memcmp(v, value_text_.data(), n) == 0;
        break;
      case VALUE_NUMBER:
        result = IsNumberText(v, n) && Compare(ReadNumberText(v, n), op_, number_);
        break;
      case VALUE_NAME:
        if (other != nullptr) {
          // Two number texts compare by value, so "1.0" equals "1". Otherwise only equality is
          // defined, byte for byte, and an ordering operator gives false.
          if (IsNumberText(v, n) && IsNumberText(other->data(), other->size())) {
            result = Compare(ReadNumberText(v, n), op_, ReadNumberText(other->data(), other->size()));
          } else if (op_ == OP_EQUAL) {
            result = n == other->size() && std::memcmp(v, other->data(), n) == 0;
          }
        }
        break;
      default: break;
    }
  }
  if (negate_) result = !result;
  // A condition that does not hold is a normal outcome, so it reports success.
  if (!result) return true;
  return ExpandOnce(output, dictionary, per_expand_data, true, cache);
}

}  // namespace tpl
}  // namespace oryx
