/*
 * Tracks JavaScript context by running bytes through a table-driven machine, with a ring buffer of
 * recent code beside it. The buffer exists for one decision: when a '/' arrives, EnterStateJsSlash
 * looks back at the preceding byte or word to choose between a regular expression and a division.
 * InStateJsText fills the buffer from plain code, and a finished comment is reduced to a space.
 * Runs of white space are stored as one byte, and the look-back code depends on that.
 */
#include "oryxlib/template/engine/jsparser.h"

#include <cstring>
#include <new>

#include "oryxlib/template/engine/context_tables.h"

namespace oryx {
namespace tpl {

namespace {

// JavaScript keywords after which a '/' starts a regular expression; sorted
// for a binary search with byte comparison.
const char* const kJsKeywords[] = {
    "abstract", "break",      "case",       "catch",     "class",    "const",        "continue", "debugger",
    "default",  "delete",     "do",         "else",      "enum",     "eval",         "export",   "extends",
    "field",    "final",      "finally",    "for",       "function", "goto",         "if",       "implements",
    "import",   "in",         "instanceof", "native",    "new",      "package",      "private",  "protected",
    "public",   "return",     "static",     "switch",    "synchronized", "throw",    "throws",   "transient",
    "try",      "typeof",     "var",        "void",      "volatile", "while",        "with",
};
constexpr int kJsKeywordCount = sizeof(kJsKeywords) / sizeof(kJsKeywords[0]);
// Adding a keyword means changing this count. A word must also fit the 17 bytes the ring can hold,
// or it could never match.
static_assert(kJsKeywordCount == 47, "keyword list");

bool IsKeyword(const char* word) {
  int lo = 0, hi = kJsKeywordCount - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int cmp = std::strcmp(word, kJsKeywords[mid]);
    if (cmp == 0) return true;
    if (cmp < 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return false;
}

bool IsJsSpace(char c) {
  // Where char is signed, byte 0xA0 is negative and would not equal 0xA0 without this cast.
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0xA0;
}

// The NUL that jsparser_buffer_get returns past the oldest byte is not an identifier byte, which
// ends backward scans.
bool IsIdentifierByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Bytes after which a '/' begins a regular expression.
bool IsRegexpPrefix(char c) { return c != '\0' && std::strchr("!%&(*,/:;<=>?[^{|}~", c) != nullptr; }

JsParserContext* Owner(StateMachineContext* sm) { return static_cast<JsParserContext*>(sm->user); }

void InStateJsText(StateMachineContext* sm, int, char chr, int) { jsparser_buffer_append_chr(Owner(sm), chr); }

// A '/' in code: a regular expression or a division?
void EnterStateJsSlash(StateMachineContext* sm, int, char chr, int) {
  // After "a = " the deciding byte is '=', so a regular expression starts; after "return " the
  // keyword decides the same way. After "total " or ")" it is a division. Skipping one white-space
  // byte is enough because the buffer never appends two in a row.
  JsParserContext* js = Owner(sm);
  int pos = -1;
  if (IsJsSpace(jsparser_buffer_get(js, -1))) pos = -2;
  const char b = jsparser_buffer_get(js, pos);
  bool regexp;
  if (b == '\0' || IsRegexpPrefix(b)) {
    regexp = true;
  } else if (b == '+' || b == '-') {
    // A doubled sign is an increment or decrement: "a++ /" divides, while in "a + /" the byte
    // before the sign is a space and a regular expression follows.
    regexp = jsparser_buffer_get(js, pos - 1) != b;
  } else {
    char identifier[JSPARSER_RING_BUFFER_SIZE];
    regexp = jsparser_buffer_last_identifier(js, identifier) && IsKeyword(identifier);
  }
  if (regexp) sm->next_state = JSPARSER_STATE_INT_JS_REGEXP_SLASH;
  // Appended only after the look-back, which would otherwise find this slash at -1.
  // EnterStateJsCommentAfter counts on finding it there.
  jsparser_buffer_append_chr(js, chr);
}

// A comment has ended: it counts as one space before the next token.
void EnterStateJsCommentAfter(StateMachineContext* sm, int, char, int) {
  JsParserContext* js = Owner(sm);
  // The last byte is the slash that opened the comment. After "a /" it is popped, leaving "a ";
  // after "a/" it is overwritten, also leaving "a ". The check is needed because
  // jsparser_buffer_set does not merge white space.
  if (IsJsSpace(jsparser_buffer_get(js, -2))) {
    jsparser_buffer_pop(js);
  } else {
    jsparser_buffer_set(js, -1, ' ');
  }
}

int BufferedCount(const JsParserContext* js) {
  // Adding the size handles a wrapped ring: start 5 and end 4 give (4 - 5 + 18) % 18 = 17. Equal
  // indexes mean empty, so one slot stays unused.
  return (js->buffer_end - js->buffer_start + JSPARSER_RING_BUFFER_SIZE) % JSPARSER_RING_BUFFER_SIZE;
}

// Index in the ring of position `pos` (-1 last), or -1 when there is none.
int RingIndex(const JsParserContext* js, int pos) {
  if (pos >= 0 || pos <= -JSPARSER_RING_BUFFER_SIZE || -pos > BufferedCount(js)) return -1;
  // With buffer_end at 2, position -3 maps to (2 - 3 + 18) % 18 = 17, the last slot.
  return (js->buffer_end + pos + JSPARSER_RING_BUFFER_SIZE) % JSPARSER_RING_BUFFER_SIZE;
}

}  // namespace

JsParserContext* jsparser_new() {
  JsParserContext* js = new (std::nothrow) JsParserContext();
  if (js == nullptr) return nullptr;
  const ContextMachineTables& tables = JsMachineTables();
  js->statemachine_def = statemachine_definition_new(JSPARSER_NUM_STATES);
  if (js->statemachine_def == nullptr) {
    delete js;
    return nullptr;
  }
  statemachine_definition_populate(js->statemachine_def, tables.transitions, tables.names);
  statemachine_set_in_state(js->statemachine_def, JSPARSER_STATE_INT_JS_TEXT, InStateJsText);
  statemachine_set_enter_state(js->statemachine_def, JSPARSER_STATE_INT_JS_SLASH, EnterStateJsSlash);
  statemachine_set_enter_state(js->statemachine_def, JSPARSER_STATE_INT_JS_COMMENT_AFTER, EnterStateJsCommentAfter);
  js->statemachine = statemachine_new(js->statemachine_def, js);
  if (js->statemachine == nullptr) {
    statemachine_definition_delete(js->statemachine_def);
    delete js;
    return nullptr;
  }
  jsparser_reset(js);
  return js;
}

void jsparser_delete(JsParserContext* js) {
  if (js == nullptr) return;
  statemachine_delete(js->statemachine);
  statemachine_definition_delete(js->statemachine_def);
  delete js;
}

// The destination must already have its own machine. Both indexes and the whole array are copied,
// so positions mean the same in the copy.
void jsparser_copy(JsParserContext* dst, const JsParserContext* src) {
  statemachine_copy(dst->statemachine, src->statemachine, dst->statemachine_def, dst);
  dst->buffer_start = src->buffer_start;
  dst->buffer_end = src->buffer_end;
  std::memcpy(dst->buffer, src->buffer, sizeof(dst->buffer));
}

JsParserContext* jsparser_duplicate(const JsParserContext* src) {
  JsParserContext* dst = jsparser_new();
  if (dst == nullptr) return nullptr;
  jsparser_copy(dst, src);
  return dst;
}

void jsparser_reset(JsParserContext* js) {
  js->statemachine->current_state = JSPARSER_STATE_INT_JS_TEXT;
  // Equal indexes empty the ring; the old bytes remain but can no longer be reached.
  js->buffer_start = 0;
  js->buffer_end = 0;
}

int jsparser_parse(JsParserContext* js, const char* text, int size) {
  const int state = statemachine_parse(js->statemachine, text, size);
  // The error value is returned as it is, since it is no index into the context table.
  if (state == STATE_ERROR) return STATE_ERROR;
  return JsMachineTables().contexts[state];
}

int jsparser_state(const JsParserContext* js) {
  return JsMachineTables().contexts[js->statemachine->current_state];
}

void jsparser_buffer_append_chr(JsParserContext* js, char c) {
  if (IsJsSpace(c) && IsJsSpace(jsparser_buffer_get(js, -1))) return;
  js->buffer[js->buffer_end] = c;
  js->buffer_end = (js->buffer_end + 1) % JSPARSER_RING_BUFFER_SIZE;
  // The end has caught up with the start, which would read as empty, so the oldest byte is given
  // up. With start 0 and end 17, an append moves them to 1 and 0, and the count stays 17.
  if (js->buffer_end == js->buffer_start) {
    js->buffer_start = (js->buffer_start + 1) % JSPARSER_RING_BUFFER_SIZE;
  }
}

void jsparser_buffer_append_str(JsParserContext* js, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) jsparser_buffer_append_chr(js, *p);
}

// Returning NUL for a missing position lets callers look back without checking the count first.
char jsparser_buffer_get(const JsParserContext* js, int pos) {
  const int index = RingIndex(js, pos);
  return index < 0 ? '\0' : js->buffer[index];
}

int jsparser_buffer_set(JsParserContext* js, int pos, char c) {
  const int index = RingIndex(js, pos);
  if (index < 0) return 0;
  js->buffer[index] = c;
  return 1;
}

char jsparser_buffer_pop(JsParserContext* js) {
  if (js->buffer_start == js->buffer_end) return '\0';
  js->buffer_end = (js->buffer_end - 1 + JSPARSER_RING_BUFFER_SIZE) % JSPARSER_RING_BUFFER_SIZE;
  return js->buffer[js->buffer_end];
}

bool jsparser_buffer_last_identifier(const JsParserContext* js, char* identifier) {
  const int end = IsJsSpace(jsparser_buffer_get(js, -1)) ? -2 : -1;
  int pos = end;
  while (IsIdentifierByte(jsparser_buffer_get(js, pos))) --pos;
  // For "x return " end is -2 and the scan stops at -8, so the length is 6. At most 17 bytes can
  // match, which with the NUL fills the caller's 18.
  const int length = end - pos;
  if (length < 2) {
    identifier[0] = '\0';
    return false;
  }
  for (int i = 0; i < length; ++i) identifier[i] = jsparser_buffer_get(js, pos + 1 + i);
  identifier[length] = '\0';
  return true;
}

}  // namespace tpl
}  // namespace oryx
