// Modifier names: the table of built-in modifiers, the lookup of a modifier
// by the name and value written in a tag, the registry of custom modifiers
// (names beginning "x-"), the accepted alternatives that the auto-escape
// merge consults, and the choice of escaping modifiers from the auto-escape
// context.
//
// Thread safety: the built-in table, `prefix_line_info` and the auto-escape
// entries are read-only after start-up. The custom and unknown-custom lists
// are process-wide and guarded by one lock (held shared by lookups,
// exclusively by registrations and by recording an unknown name), so lookups
// and registrations may run on any thread at once; their entries are never
// freed or moved, so a returned pointer stays valid for the life of the
// process.
#ifndef ORYX_TEMPLATE_ENGINE_MODIFIER_TABLE_H_
#define ORYX_TEMPLATE_ENGINE_MODIFIER_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "oryxlib/template/engine/template_modifiers.h"

namespace oryx {
namespace tpl {

class HtmlContextParser;

// Escaping classes, read by the parser's merge of auto-escape modifiers.
enum ModifierEscapingClass : int32_t {
  ESCAPING_UNUSED = 0,
  ESCAPING_STANDARD = 1,  // built-ins except "none"; the prefix-line entry
  ESCAPING_UNIQUE = 2,    // custom modifiers, registered or unknown
  ESCAPING_SAFE = 3,      // "none"; custom modifiers registered as safe
};

// One entry of a name table.
struct ModifierInfo {
  // `modifier` null stands for `null_modifier` (and is_registered false).
  ModifierInfo(std::string long_name, char short_name, int32_t escaping_class, const TemplateModifier* modifier);

  std::string long_name;   // "html_escape_with_arg=attribute": "=value" for a specialised valued modifier
  char short_name;         // '\0' for none
  bool modval_required;    // long_name contains '='
  bool is_registered;      // a modifier object was given
  int32_t escaping_class;  // ModifierEscapingClass
  const TemplateModifier* modifier;  // never null
};

// A modifier as used in one place.
struct ModifierAndValue {
  const ModifierInfo* modifier_info;  // not owned
  const char* value;                  // the value text with its leading '=', not owned
  size_t value_len;                   // 0 for no value
};

// A built-in entry and the entries it accepts in its place (ended by the
// first null slot).
struct BuiltinModifierEntry {
  ModifierInfo modifier_info;
  const ModifierInfo* alternatives[10];
};

constexpr int kNumBuiltinModifiers = 20;
// The 20 built-in entries, in table order (0 "cleanse_css" ... 19
// "img_src_url_escape_with_arg=css"). Built by this unit's static
// initialiser (the names are std::string): read them from code that runs
// after start-up, never from another unit's static initialiser; taking an
// entry's address is fine at any time.
extern const BuiltinModifierEntry kBuiltinModifiers[kNumBuiltinModifiers];

// The entry that indents an include: empty name, class 1, `prefix_line`;
// its value text is the indentation.
extern const ModifierInfo prefix_line_info;

// The entry for a modifier written in a tag. `name` is the text between ':'
// and the first '=' (or the next ':' or the tag's end); `value` starts at
// that '=' (`value_len` 0 when there is none).
// A non-custom name: the best matching built-in entry, null when none
// matches. A custom name ("x-..."): the best registered entry, else the entry
// recorded for an earlier unknown lookup of the same name and value, else a
// new entry (name and value bytes, class 2, passes its input unchanged, not
// registered) which later lookups return. Never fails for a custom name.
const ModifierInfo* LookupModifier(const char* name, size_t name_len, const char* value, size_t value_len);

// Adds a custom modifier (class ESCAPING_UNIQUE, resp. ESCAPING_SAFE). False,
// and nothing changed, when the name does not begin with "x-" or clashes with
// a registered one (same base name, unless both are distinct specialisations
// «x-f=a», «x-f=b» of one valued modifier). `modifier` is not owned and must
// live for the rest of the process.
bool RegisterModifier(const char* long_name, const TemplateModifier* modifier);
bool RegisterXssSafeModifier(const char* long_name, const TemplateModifier* modifier);

// Whether a modifier the auto-escape chose (`ours`) is satisfied by one the
// author wrote (`theirs`): the same object, or one of ours's built-in
// alternatives.
bool IsSafeAlternative(const ModifierInfo& ours, const ModifierInfo& theirs);

// The auto-escape entries (the only lists the functions below hand out).
enum AutoEscapeModifier {
  AUTO_NONE = 0,
  AUTO_HTML,
  AUTO_HTML_UNQUOTED,
  AUTO_JS,
  AUTO_JS_NUMBER,
  AUTO_URL_HTML,
  AUTO_URL_QUERY,
  AUTO_CSS,
  AUTO_XML,
};
constexpr int kNumAutoEscapeModifiers = 9;
// Entry `AUTO_x`; AUTO_NONE has no modifier entry and is never handed out.
const ModifierAndValue* AutoEscapeEntry(int which);

using ModifierList = std::vector<const ModifierAndValue*>;

// The escaping for a variable at the parser's position (contexts HTML and
// JavaScript). An empty list is the failure; its reason, when there is one,
// is appended to `*error` ("Value of URL attribute \"href\" must be enclosed
// in quotes." and the like). May tell the parser that text was inserted.
ModifierList AutoModifiersForHtml(HtmlContextParser* parser, std::string* error);
// [AUTO_CSS], [AUTO_JS] and [AUTO_XML]; they ignore the parser, never fail.
ModifierList AutoModifiersForCss(HtmlContextParser* parser, std::string* error);
ModifierList AutoModifiersForJson(HtmlContextParser* parser, std::string* error);
ModifierList AutoModifiersForXml(HtmlContextParser* parser, std::string* error);

// Lists without a parser.
ModifierList DefaultModifiersForHtml();  // [AUTO_HTML]
ModifierList DefaultModifiersForJs();    // [AUTO_JS]
ModifierList DefaultModifiersForCss();   // [AUTO_CSS]
ModifierList DefaultModifiersForJson();  // [AUTO_JS]
ModifierList DefaultModifiersForXml();   // [AUTO_XML]

// ":" + the one-letter name (the long name when there is none) + the value.
std::string ModifierToText(const ModifierAndValue& modval);
// Every element's text in order, `separator` between neighbours.
std::string ModifiersToText(const ModifierList& list, const std::string& separator);

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_MODIFIER_TABLE_H_
