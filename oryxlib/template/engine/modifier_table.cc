/*
 * Resolves the modifier names written in template tags to modifier objects, and picks the escaping
 * for a variable from the HTML parser's position. A static table holds the built-ins; two
 * process-wide lists under one lock hold registered custom names and custom names that were looked
 * up but not registered. LookupModifier sends "x-" names to the lists and other names to the
 * table, matching both through MatchModifier. The auto-escape functions return pointers into a
 * fixed array that refers to the built-in table by index, so the table, that array and the
 * AutoEscapeModifier enum must stay in step.
 */
#include "oryxlib/template/engine/modifier_table.h"

#include <cstring>

#include "oryxlib/template/engine/engine_mutex.h"
#include "oryxlib/template/engine/html_context_parser.h"

namespace oryx {
namespace tpl {

// Members initialise in declaration order, so long_name is filled first and modval_required can
// search it. Searching the parameter there instead would read a string that has already been moved
// from.
ModifierInfo::ModifierInfo(std::string name, char letter, int32_t klass, const TemplateModifier* mod)
    : long_name(std::move(name)),
      short_name(letter),
      modval_required(long_name.find('=') != std::string::npos),
      is_registered(mod != nullptr),
      escaping_class(klass),
      modifier(mod != nullptr ? mod : &null_modifier) {}

// Entries refer to each other while the array is still being built. That is allowed because only
// addresses are taken here, and no entry is read through them.
#define B(i) &kBuiltinModifiers[i].modifier_info
// B(n) and kAutoEscapeModifiers address these rows by position, so a new row belongs at the end;
// one inserted in the middle would shift the later references. Slots not listed in `alternatives`
// are filled with null, which ends the list for IsSafeAlternative. The longest list, for
// "html_escape", uses nine of the ten slots.
const BuiltinModifierEntry kBuiltinModifiers[kNumBuiltinModifiers] = {
    {ModifierInfo("cleanse_css", 'c', ESCAPING_STANDARD, &cleanse_css), {B(16), B(19)}},
    {ModifierInfo("html_escape", 'h', ESCAPING_STANDARD, &html_escape),
     {B(2), B(3), B(4), B(5), B(8), B(9), B(11), B(12), B(18)}},
    {ModifierInfo("html_escape_with_arg=snippet", 'H', ESCAPING_STANDARD, &snippet_escape),
     {B(1), B(3), B(4), B(8), B(9), B(12)}},
    {ModifierInfo("html_escape_with_arg=pre", 'H', ESCAPING_STANDARD, &pre_escape),
     {B(1), B(2), B(4), B(8), B(9), B(12)}},
    {ModifierInfo("html_escape_with_arg=attribute", 'H', ESCAPING_STANDARD, &cleanse_attribute), {}},
    {ModifierInfo("html_escape_with_arg=url", 'H', ESCAPING_STANDARD, &url_html_escape), {B(18)}},
    {ModifierInfo("javascript_escape", 'j', ESCAPING_STANDARD, &javascript_escape), {B(7), B(10), B(17)}},
    {ModifierInfo("json_escape", 'o', ESCAPING_STANDARD, &json_escape), {B(6)}},
    {ModifierInfo("pre_escape", 'p', ESCAPING_STANDARD, &pre_escape), {B(1), B(2), B(3), B(4), B(9), B(12)}},
    {ModifierInfo("url_query_escape", 'u', ESCAPING_STANDARD, &url_query_escape), {}},
    {ModifierInfo("url_escape_with_arg=javascript", 'U', ESCAPING_STANDARD, &url_javascript_escape), {B(17)}},
    {ModifierInfo("url_escape_with_arg=html", 'U', ESCAPING_STANDARD, &url_html_escape), {B(18)}},
    {ModifierInfo("url_escape_with_arg=query", 'U', ESCAPING_STANDARD, &url_query_escape), {}},
    {ModifierInfo("none", '\0', ESCAPING_SAFE, &null_modifier), {}},
    {ModifierInfo("xml_escape", '\0', ESCAPING_STANDARD, &xml_escape), {B(1), B(4)}},
    {ModifierInfo("javascript_escape_with_arg=number", 'J', ESCAPING_STANDARD, &javascript_number), {}},
    {ModifierInfo("url_escape_with_arg=css", 'U', ESCAPING_STANDARD, &url_css_escape), {}},
    {ModifierInfo("img_src_url_escape_with_arg=javascript", 'I', ESCAPING_STANDARD, &img_src_javascript_escape),
     {}},
    {ModifierInfo("img_src_url_escape_with_arg=html", 'I', ESCAPING_STANDARD, &img_src_html_escape), {}},
    {ModifierInfo("img_src_url_escape_with_arg=css", 'I', ESCAPING_STANDARD, &img_src_css_escape), {}},
};
#undef B

// Kept outside the table, so LookupModifier cannot return it for a tag.
const ModifierInfo prefix_line_info("", '\0', ESCAPING_STANDARD, &prefix_line);

namespace {

// Indexed by AutoEscapeModifier, so rows follow the enum's order: AUTO_HTML_UNQUOTED is 2 and
// selects built-in 4. value_len is the literal's length with its '=', as in "=number", which is 7.
const ModifierAndValue kAutoEscapeModifiers[kNumAutoEscapeModifiers] = {
    {nullptr, "", 0},
    {&kBuiltinModifiers[1].modifier_info, "", 0},
    {&kBuiltinModifiers[4].modifier_info, "=attribute", 10},
    {&kBuiltinModifiers[6].modifier_info, "", 0},
    {&kBuiltinModifiers[15].modifier_info, "=number", 7},
    {&kBuiltinModifiers[11].modifier_info, "=html", 5},
    {&kBuiltinModifiers[9].modifier_info, "", 0},
    {&kBuiltinModifiers[0].modifier_info, "", 0},
    {&kBuiltinModifiers[14].modifier_info, "", 0},
};

// The process-wide custom lists and their lock. Allocated once and never
// freed, like their entries, so that pointers handed out stay valid through
// process exit.
struct CustomModifierLists {
  EngineMutex mutex;
  std::vector<const ModifierInfo*> custom;
  std::vector<const ModifierInfo*> unknown;
};

CustomModifierLists& CustomLists() {
  // Built on the first call, so a registration made from another unit's static initialiser finds
  // the lists ready.
  static CustomModifierLists* lists = new CustomModifierLists;
  return *lists;
}

// Considers `entry` for a tag's (name, value); updates `*best` on a match.
void MatchModifier(const char* name, size_t name_len, const char* value, size_t value_len,
                   const ModifierInfo* entry, const ModifierInfo** best) {
  const std::string& long_name = entry->long_name;
  // A valued entry needs a value and an unvalued one refuses it. For one tag the two kinds
  // therefore never compete, and the longest-name rule below only ranks valued entries.
  if (entry->modval_required) {
    if (value_len == 0) return;
    // The name part ends at '=' but the value keeps its '=', so values are compared from e, not e
    // + 1. For "html_escape_with_arg=snippet" e is 20, and the remaining 8 bytes must equal
    // "=snippet".
    const size_t e = long_name.find('=');
    const bool name_matches = (name_len == 1 && entry->short_name != '\0' && name[0] == entry->short_name) ||
                              (name_len == e && std::memcmp(name, long_name.data(), e) == 0);
    if (!name_matches) return;
    // A name that ends in '=' accepts whatever value the tag gives.
    const bool any_value = e + 1 == long_name.size();
    const bool value_matches =
        any_value || (value_len == long_name.size() - e && std::memcmp(value, long_name.data() + e, value_len) == 0);
    if (!value_matches) return;
    // The longer name is the more specific one: for value "=a", "x-f=a" beats "x-f=" in either
    // registration order. On equal length the earlier entry stays.
    if (*best == nullptr || (*best)->long_name.size() < long_name.size()) *best = entry;
    return;
  }
  if (value_len != 0) return;
  if ((name_len == 1 && entry->short_name != '\0' && name[0] == entry->short_name) ||
      (name_len == long_name.size() && std::memcmp(name, long_name.data(), name_len) == 0)) {
    *best = entry;
  }
}

// The name up to its first '=' (the whole name when it has none).
std::string BaseName(const std::string& name) { return name.substr(0, name.find('=')); }

// Registers a name under the exclusive lock unless it clashes with a registered one. The unknown
// list is not checked, so a name already looked up can still be registered; later lookups then
// find the registered entry first, while pointers returned earlier keep referring to the unknown
// one.
bool AddCustomModifier(const char* long_name, const TemplateModifier* modifier, int32_t escaping_class) {
  if (long_name == nullptr || std::strncmp(long_name, "x-", 2) != 0) return false;
  const std::string name(long_name);
  const std::string base = BaseName(name);
  CustomModifierLists& lists = CustomLists();
  EngineWriterMutexLock lock(&lists.mutex);
  for (const ModifierInfo* entry : lists.custom) {
    if (BaseName(entry->long_name) != base) continue;
    // "x-f=a" and "x-f=b" can coexist, as can "x-f=" and "x-f=a", because each has text beyond the
    // base "x-f". Plain "x-f" clashes with all of them, since a base is either valued or not.
    const bool both_valued = name.size() > base.size() && entry->long_name.size() > base.size();
    if (!both_valued || entry->long_name == name) return false;
  }
  lists.custom.push_back(new ModifierInfo(name, '\0', escaping_class, modifier));
  return true;
}

// `which` is not range-checked; the callers pass AUTO_ constants. The list points into the static
// array, so it can be copied and kept freely.
ModifierList One(int which) { return ModifierList{&kAutoEscapeModifiers[which]}; }

// Appends to what `error` already holds, and does nothing when the caller passed null.
void AppendQuoteMessage(std::string* error, const char* kind, const char* attribute) {
  if (error == nullptr) return;
  error->append("Value of ");
  error->append(kind);
  error->append(" attribute \"");
  error->append(attribute != nullptr ? attribute : "");
  error->append("\" must be enclosed in quotes.");
}

}  // namespace

const ModifierInfo* LookupModifier(const char* name, size_t name_len, const char* value, size_t value_len) {
  const ModifierInfo* best = nullptr;
  if (name_len >= 2 && name[0] == 'x' && name[1] == '-') {
    CustomModifierLists& lists = CustomLists();
    // Registered entries come first; the unknown list is searched only when none of them matches.
    // The lambda reads both lists, so it must run with the lock held.
    auto find = [&] {
      for (const ModifierInfo* entry : lists.custom) MatchModifier(name, name_len, value, value_len, entry, &best);
      if (best != nullptr) return;
      for (const ModifierInfo* entry : lists.unknown) MatchModifier(name, name_len, value, value_len, entry, &best);
    };
    {
      // The shared hold ends with this block, before the exclusive lock is requested. Asking for
      // the exclusive lock while still holding the shared one would make the thread wait for
      // itself.
      EngineReaderMutexLock lock(&lists.mutex);
      find();
      if (best != nullptr) return best;
    }
    // Look again under the exclusive hold: another thread may have registered
    // or recorded the name meanwhile.
    EngineWriterMutexLock lock(&lists.mutex);
    find();
    if (best != nullptr) return best;
    // The value brings its own '=', so "x-f" with "=1" is recorded as "x-f=1". The constructor
    // then marks it as valued, and the same tag matches it next time.
    std::string long_name(name, name_len);
    if (value_len > 0) long_name.append(value, value_len);
    const ModifierInfo* unknown = new ModifierInfo(long_name, '\0', ESCAPING_UNIQUE, nullptr);
    lists.unknown.push_back(unknown);
    return unknown;
  }
  // The whole table is scanned, because a later row may match better. Name "H" with value "=pre"
  // passes over the snippet row and takes the pre row; "H" without a value matches nothing and
  // gives null.
  for (const BuiltinModifierEntry& entry : kBuiltinModifiers) {
    MatchModifier(name, name_len, value, value_len, &entry.modifier_info, &best);
  }
  return best;
}

bool RegisterModifier(const char* long_name, const TemplateModifier* modifier) {
  return AddCustomModifier(long_name, modifier, ESCAPING_UNIQUE);
}

bool RegisterXssSafeModifier(const char* long_name, const TemplateModifier* modifier) {
  return AddCustomModifier(long_name, modifier, ESCAPING_SAFE);
}

// The relation runs one way. With ours "html_escape", theirs "html_escape_with_arg=attribute" is
// accepted through B(4), but the reverse is refused because the attribute row lists no
// alternatives. Rows that share a modifier object, such as built-ins 5 and 11, pass the first test
// whatever their lists say.
bool IsSafeAlternative(const ModifierInfo& ours, const ModifierInfo& theirs) {
  if (ours.modifier == theirs.modifier) return true;
  for (const BuiltinModifierEntry& entry : kBuiltinModifiers) {
    if (entry.modifier_info.long_name != ours.long_name) continue;
    for (const ModifierInfo* alternative : entry.alternatives) {
      if (alternative == nullptr) break;
      if (alternative->long_name == theirs.long_name) return true;
    }
  }
  return false;
}

// Index 0 is in range and yields the entry whose modifier_info is null, so a non-null result does
// not promise a modifier.
const ModifierAndValue* AutoEscapeEntry(int which) {
  if (which < 0 || which >= kNumAutoEscapeModifiers) return nullptr;
  return &kAutoEscapeModifiers[which];
}

ModifierList AutoModifiersForHtml(HtmlContextParser* parser, std::string* error) {
  const int state = parser->state();
  // Script context is decided before the state switch, since a position inside a script would
  // otherwise be escaped as plain HTML. HTML_VALUE is left out because there the attribute type
  // decides.
  if (parser->InJavascript() && state != HTML_VALUE) {
    return One(parser->IsJavascriptQuoted() ? AUTO_JS : AUTO_JS_NUMBER);
  }
  switch (state) {
    case HTML_TAG:
    case HTML_ATTR:
      return One(AUTO_HTML_UNQUOTED);
    case HTML_TEXT:
    case HTML_COMMENT:
      return One(parser->InCss() ? AUTO_CSS : AUTO_HTML);
    case HTML_VALUE:
      break;
    default:
      return ModifierList();  // HTML_JS_FILE, HTML_CSS_FILE, HTML_ERROR: no text
  }
  const bool quoted = parser->IsAttributeQuoted();
  const char* attribute = parser->attribute();
  ModifierList list;
  switch (parser->AttributeType()) {
    case ATTR_URI:
      if (quoted) {
        // At the start of a URL the variable can supply the scheme, so it gets the URL-aware
        // escaping; further in, plain HTML escaping is used.
        list = One(parser->IsUrlStart() ? AUTO_URL_HTML : AUTO_HTML);
      } else if (parser->IsUrlStart()) {
        // `list` stays empty, and that is how failure reaches the caller; the message only gives
        // the reason. The unquoted style and script cases below work the same way.
        AppendQuoteMessage(error, "URL", attribute);
      } else {
        list = One(AUTO_URL_QUERY);
      }
      break;
    case ATTR_REGULAR:
      list = One(quoted ? AUTO_HTML : AUTO_HTML_UNQUOTED);
      break;
    case ATTR_STYLE:
      if (quoted) {
        list = One(AUTO_CSS);
      } else {
        AppendQuoteMessage(error, "style", attribute);
      }
      break;
    case ATTR_JS:
      if (quoted) {
        list = One(parser->IsJavascriptQuoted() ? AUTO_JS : AUTO_JS_NUMBER);
      } else {
        AppendQuoteMessage(error, "javascript", attribute);
      }
      break;
    default:
      break;  // ATTR_NONE: no text
  }
  // Runs only for attribute values that received an escaping. The returns above and the failures
  // leave the parser as it was.
  if (!list.empty()) parser->InsertText();
  return list;
}

ModifierList AutoModifiersForCss(HtmlContextParser*, std::string*) { return One(AUTO_CSS); }
// JSON uses javascript_escape rather than json_escape. An author's json_escape still satisfies it,
// because built-in 6 lists B(7).
ModifierList AutoModifiersForJson(HtmlContextParser*, std::string*) { return One(AUTO_JS); }
ModifierList AutoModifiersForXml(HtmlContextParser*, std::string*) { return One(AUTO_XML); }

ModifierList DefaultModifiersForHtml() { return One(AUTO_HTML); }
ModifierList DefaultModifiersForJs() { return One(AUTO_JS); }
ModifierList DefaultModifiersForCss() { return One(AUTO_CSS); }
ModifierList DefaultModifiersForJson() { return One(AUTO_JS); }
ModifierList DefaultModifiersForXml() { return One(AUTO_XML); }

// AUTO_HTML_UNQUOTED gives ":H=attribute", and AUTO_XML, which has no letter, gives ":xml_escape".
// A null modifier_info leaves just ":" and the value.
std::string ModifierToText(const ModifierAndValue& modval) {
  std::string text = ":";
  const ModifierInfo* info = modval.modifier_info;
  if (info != nullptr) {
    if (info->short_name != '\0') {
      text.push_back(info->short_name);
    } else {
      text.append(info->long_name);
    }
  }
  if (modval.value_len > 0) text.append(modval.value, modval.value_len);
  return text;
}

std::string ModifiersToText(const ModifierList& list, const std::string& separator) {
  std::string text;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) text.append(separator);
    text.append(ModifierToText(*list[i]));
  }
  return text;
}

}  // namespace tpl
}  // namespace oryx
