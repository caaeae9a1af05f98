/*
 * Follows HTML by feeding bytes to a table-driven state machine whose enter, exit and in-state
 * callbacks keep the tag, attribute and value fields up to date. htmlparser_new builds the machine
 * and hands it the context as its user pointer, which is how the callbacks find their parser
 * again. Event-handler values pass through the entity filter into the JavaScript parser, while
 * script bodies go there directly; in_js tells the callbacks when to do so. The query functions
 * combine the current machine state with the recorded names, so their answers hold just for the
 * present position in the text.
 */
#include "oryxlib/template/engine/htmlparser.h"

#include <cstring>
#include <initializer_list>
#include <new>
#include <strings.h>

#include "oryxlib/template/engine/context_tables.h"

namespace oryx {
namespace tpl {

namespace {

// Attributes whose value is a URI (exact, lower case).
const char* const kUriAttributes[] = {"action", "archive", "background", "cite",   "classid", "codebase",
                                      "data",   "dynsrc",  "href",       "longdesc", "src",    "usemap"};

bool IsHtmlSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Copies at most 255 bytes of `src` into a 256-byte field.
void CopyName(char* dst, const char* src) {
  // strncpy writes no terminator when the source has 255 bytes or more, so the last byte is set by
  // hand; longer names are cut, not refused.
  std::strncpy(dst, src, HTMLPARSER_MAX_STRING - 1);
  dst[HTMLPARSER_MAX_STRING - 1] = '\0';
}

void LowerInPlace(char* s) {
  for (; *s != '\0'; ++s) *s = AsciiLower(*s);
}

// The comparison is case-sensitive and relies on ExitAttr having lowered the name.
bool IsUriAttribute(const char* attr) {
  for (const char* name : kUriAttributes) {
    if (std::strcmp(attr, name) == 0) return true;
  }
  return false;
}

// A prefix test, not a list: "onclick" matches, and so does an unknown name such as "onfoo". An
// empty name fails on its first byte.
bool BeginsWithOn(const char* attr) { return attr[0] == 'o' && attr[1] == 'n'; }

HtmlParserContext* Owner(StateMachineContext* sm) { return static_cast<HtmlParserContext*>(sm->user); }

// Clearing the tag first makes htmlparser_tag return null while a new name is still being read.
void EnterTagName(StateMachineContext* sm, int, char, int) {
  Owner(sm)->tag[0] = '\0';
  statemachine_start_record(sm);
}

// The recorded name is lowered here because the later comparisons with "script", "style" and
// "meta" are exact. A name recorded as "/b" becomes empty, so after a closing tag there is no
// current tag.
void ExitTagName(StateMachineContext* sm, int, char, int) {
  HtmlParserContext* html = Owner(sm);
  CopyName(html->tag, statemachine_stop_record(sm));
  LowerInPlace(html->tag);
  if (html->tag[0] == '/') html->tag[0] = '\0';  // a closing tag
}

// The end of a start tag: script, style, title and textarea bodies are raw
// text; a script body is JavaScript.
void EnterTagClose(StateMachineContext* sm, int, char, int) {
  // Assigning next_state redirects the machine into raw text instead of the state the table chose.
  // Other tags leave it alone and follow the table.
  HtmlParserContext* html = Owner(sm);
  if (std::strcmp(html->tag, "script") == 0) {
    sm->next_state = HTMLPARSER_STATE_INT_CDATA_TEXT;
    // The ring buffer must not carry code over from an earlier script or attribute: when it is
    // empty, a leading '/' is taken as the start of a regular expression.
    jsparser_reset(html->jsparser);
    html->in_js = 1;
  } else if (std::strcmp(html->tag, "style") == 0 || std::strcmp(html->tag, "title") == 0 ||
             std::strcmp(html->tag, "textarea") == 0) {
    sm->next_state = HTMLPARSER_STATE_INT_CDATA_TEXT;
    html->in_js = 0;
  }
}

void EnterAttr(StateMachineContext* sm, int, char, int) {
  Owner(sm)->attr[0] = '\0';
  statemachine_start_record(sm);
}

void ExitAttr(StateMachineContext* sm, int, char, int) {
  HtmlParserContext* html = Owner(sm);
  CopyName(html->attr, statemachine_stop_record(sm));
  LowerInPlace(html->attr);
}

// Runs before any byte of the value is counted. Both the entity filter and the JavaScript parser
// are restarted for an event handler, so that an unfinished reference or string in a previous
// value cannot affect this one.
void EnterValue(StateMachineContext* sm, int, char, int) {
  HtmlParserContext* html = Owner(sm);
  html->value_index = 0;
  if (BeginsWithOn(html->attr)) {
    entityfilter_reset(html->entityfilter);
    jsparser_reset(html->jsparser);
    html->in_js = 1;
  } else {
    html->in_js = 0;
  }
}

void EnterValueContent(StateMachineContext* sm, int, char, int) {
  Owner(sm)->value[0] = '\0';
  statemachine_start_record(sm);
}

// Keeps the finished value and turns in_js off, so that what follows the value no longer counts as
// JavaScript.
void ExitValueContent(StateMachineContext* sm, int, char, int) {
  HtmlParserContext* html = Owner(sm);
  CopyName(html->value, statemachine_stop_record(sm));
  html->in_js = 0;
}

void InStateValueContent(StateMachineContext* sm, int, char chr, int) {
  HtmlParserContext* html = Owner(sm);
  // Counts bytes as written, not decoded ones: "&quot;" adds 6 to the index while the JavaScript
  // parser receives a single quote character.
  html->value_index++;
  if (html->in_js) {
    // The filter returns an empty string while a reference is incomplete, and its text lasts only
    // until the next call, so it is parsed at once.
    const char* text = entityfilter_process(html->entityfilter, chr);
    jsparser_parse(html->jsparser, text, static_cast<int>(std::strlen(text)));
  }
}

// Script bodies bypass the entity filter because HTML does not decode character references there.
// Title, textarea and style bodies come through here too, but with in_js at 0 their bytes are
// ignored.
void InStateCdata(StateMachineContext* sm, int, char chr, int) {
  HtmlParserContext* html = Owner(sm);
  if (html->in_js) jsparser_parse(html->jsparser, &chr, 1);
}

void EnterCdataMayClose(StateMachineContext* sm, int, char, int) { statemachine_start_record(sm); }

// "</name" inside raw text ends the element only when the name is the
// element's own and a '>' or white space follows.
void ExitCdataMayClose(StateMachineContext* sm, int, char chr, int) {
  // In a script, "</script>" records "/script" and leaves on '>', so the element ends and both tag
  // and in_js are cleared. With "</b>" the name differs, and next_state sends the machine back to
  // raw text with tag and in_js unchanged. The comparison ignores case because the recording is as
  // written while the tag is lower case.
  HtmlParserContext* html = Owner(sm);
  const char* closing = statemachine_stop_record(sm);
  if (closing[0] == '/' && strcasecmp(closing + 1, html->tag) == 0 && (chr == '>' || IsHtmlSpace(chr))) {
    html->tag[0] = '\0';
    html->in_js = 0;
  } else {
    sm->next_state = HTMLPARSER_STATE_INT_CDATA_TEXT;
  }
}

void RegisterCallbacks(StateMachineDefinition* def) {
  statemachine_set_enter_state(def, HTMLPARSER_STATE_INT_TAG_NAME, EnterTagName);
  statemachine_set_exit_state(def, HTMLPARSER_STATE_INT_TAG_NAME, ExitTagName);
  statemachine_set_enter_state(def, HTMLPARSER_STATE_INT_TAG_CLOSE, EnterTagClose);
  statemachine_set_enter_state(def, HTMLPARSER_STATE_INT_ATTR, EnterAttr);
  statemachine_set_exit_state(def, HTMLPARSER_STATE_INT_ATTR, ExitAttr);
  statemachine_set_enter_state(def, HTMLPARSER_STATE_INT_VALUE, EnterValue);
  // Unquoted, single-quoted and double-quoted values share the same handlers; the quoting matters
  // only to htmlparser_is_attr_quoted, which reads the state number.
  for (int s : {HTMLPARSER_STATE_INT_VALUE_TEXT, HTMLPARSER_STATE_INT_VALUE_Q, HTMLPARSER_STATE_INT_VALUE_DQ}) {
    statemachine_set_enter_state(def, s, EnterValueContent);
    statemachine_set_exit_state(def, s, ExitValueContent);
    statemachine_set_in_state(def, s, InStateValueContent);
  }
  // The loop relies on the numbering of the states: whatever lies between these two enumerators
  // receives InStateCdata. htmlparser_in_js tests the same range, so the two must change together.
  for (int s = HTMLPARSER_STATE_INT_CDATA_COMMENT_START; s <= HTMLPARSER_STATE_INT_JS_FILE; ++s) {
    statemachine_set_in_state(def, s, InStateCdata);
  }
  statemachine_set_enter_state(def, HTMLPARSER_STATE_INT_CDATA_MAY_CLOSE, EnterCdataMayClose);
  statemachine_set_exit_state(def, HTMLPARSER_STATE_INT_CDATA_MAY_CLOSE, ExitCdataMayClose);
}

// The error result is handled before the lookup and so is never used as an index into the context
// table.
int ContextOf(int internal_state) {
  if (internal_state == STATE_ERROR) return HTML_ERROR;
  return HtmlMachineTables().contexts[internal_state];
}

}  // namespace

HtmlParserContext* htmlparser_new() {
  // The parentheses zero the members, so a pointer whose creation was skipped or failed reads as
  // null in the check below.
  HtmlParserContext* html = new (std::nothrow) HtmlParserContext();
  if (html == nullptr) return nullptr;
  const ContextMachineTables& tables = HtmlMachineTables();
  html->statemachine_def = statemachine_definition_new(HTMLPARSER_NUM_STATES);
  if (html->statemachine_def != nullptr) {
    statemachine_definition_populate(html->statemachine_def, tables.transitions, tables.names);
    RegisterCallbacks(html->statemachine_def);
    html->statemachine = statemachine_new(html->statemachine_def, html);
  }
  html->jsparser = jsparser_new();
  html->entityfilter = entityfilter_new();
  // One test covers the definition too: without it the machine is never created and its pointer
  // stays null.
  if (html->statemachine == nullptr || html->jsparser == nullptr || html->entityfilter == nullptr) {
    htmlparser_delete(html);
    return nullptr;
  }
  htmlparser_reset(html);
  return html;
}

void htmlparser_delete(HtmlParserContext* ctx) {
  if (ctx == nullptr) return;
  statemachine_delete(ctx->statemachine);
  statemachine_definition_delete(ctx->statemachine_def);
  jsparser_delete(ctx->jsparser);
  entityfilter_delete(ctx->entityfilter);
  delete ctx;
}

// Copies into an already built parser; dst keeps its own machine, JavaScript parser and filter.
// The machine copy is given dst's definition and dst itself, not src's, so that callbacks act on
// the copy.
void htmlparser_copy(HtmlParserContext* dst, const HtmlParserContext* src) {
  dst->value_index = src->value_index;
  dst->in_js = src->in_js;
  std::memcpy(dst->tag, src->tag, sizeof(dst->tag));
  std::memcpy(dst->attr, src->attr, sizeof(dst->attr));
  std::memcpy(dst->value, src->value, sizeof(dst->value));
  statemachine_copy(dst->statemachine, src->statemachine, dst->statemachine_def, dst);
  jsparser_copy(dst->jsparser, src->jsparser);
  entityfilter_copy(dst->entityfilter, src->entityfilter);
}

void htmlparser_reset(HtmlParserContext* ctx) { htmlparser_reset_mode(ctx, MODE_HTML); }

// The start state is written directly into the machine, so no enter callback runs. What a callback
// would have prepared must be set here, which is why MODE_JS sets in_js itself.
void htmlparser_reset_mode(HtmlParserContext* ctx, int mode) {
  statemachine_reset(ctx->statemachine);
  ctx->in_js = 0;
  ctx->tag[0] = '\0';
  ctx->attr[0] = '\0';
  ctx->value[0] = '\0';
  jsparser_reset(ctx->jsparser);
  switch (mode) {
    case MODE_HTML:
      ctx->statemachine->current_state = HTMLPARSER_STATE_INT_TEXT;
      break;
    case MODE_JS:
      ctx->statemachine->current_state = HTMLPARSER_STATE_INT_JS_FILE;
      ctx->in_js = 1;
      break;
    case MODE_CSS:
      ctx->statemachine->current_state = HTMLPARSER_STATE_INT_CSS_FILE;
      break;
    case MODE_HTML_IN_TAG:
      // No tag name is known in this mode, so the tests for script, style or meta do not match
      // until a tag name has been read.
      ctx->statemachine->current_state = HTMLPARSER_STATE_INT_TAG_SPACE;
      break;
    default:
      break;  // not used by the engine: stays in text
  }
}

int htmlparser_parse(HtmlParserContext* ctx, const char* text, int size) {
  return ContextOf(statemachine_parse(ctx->statemachine, text, size));
}

int htmlparser_state(const HtmlParserContext* ctx) { return ContextOf(ctx->statemachine->current_state); }

const char* htmlparser_tag(const HtmlParserContext* ctx) { return ctx->tag[0] != '\0' ? ctx->tag : nullptr; }

int htmlparser_in_attr(const HtmlParserContext* ctx) {
  const int state = htmlparser_state(ctx);
  return state == HTML_ATTR || state == HTML_VALUE;
}

const char* htmlparser_attr(const HtmlParserContext* ctx) { return htmlparser_in_attr(ctx) ? ctx->attr : nullptr; }

// The value field is filled on exit from the value, so in the middle of one the text is fetched
// from the machine's recording. That write is why the context is not const here; the copy is cut
// at 255 bytes.
const char* htmlparser_value(HtmlParserContext* ctx) {
  if (htmlparser_state(ctx) != HTML_VALUE) return nullptr;
  CopyName(ctx->value, statemachine_record_buffer(ctx->statemachine));
  return ctx->value;
}

int htmlparser_value_index(const HtmlParserContext* ctx) {
  return htmlparser_state(ctx) == HTML_VALUE ? ctx->value_index : -1;
}

// For "5; URL=" the scan skips the delay, the ';', the space, the word in any case and the '=',
// then meets the end: META_REDIRECT_URL_START. "5;url=/a" has a byte left and gives
// META_REDIRECT_URL, and plain "5" stops at the missing ';' with META_REDIRECT_NONE. The delay may
// be absent.
int htmlparser_meta_redirect_type(const char* value) {
  if (value == nullptr) return META_REDIRECT_NONE;
  const char* p = value;
  while (*p != '\0' && (IsHtmlSpace(*p) || (*p >= '0' && *p <= '9'))) ++p;
  if (*p != ';') return META_REDIRECT_NONE;
  ++p;
  while (IsHtmlSpace(*p)) ++p;
  if (strncasecmp(p, "url", 3) != 0) return META_REDIRECT_NONE;
  p += 3;
  while (IsHtmlSpace(*p)) ++p;
  if (*p != '=') return META_REDIRECT_NONE;
  ++p;
  while (IsHtmlSpace(*p)) ++p;
  // An opening quote around the URL is skipped, so "0;url='" still counts as the start of the URL.
  if (*p == '"' || *p == '\'') ++p;
  return *p != '\0' ? META_REDIRECT_URL : META_REDIRECT_URL_START;
}

int htmlparser_attr_type(HtmlParserContext* ctx) {
  if (!htmlparser_in_attr(ctx)) return ATTR_NONE;
  if (BeginsWithOn(ctx->attr)) return ATTR_JS;
  if (IsUriAttribute(ctx->attr)) return ATTR_URI;
  if (std::strcmp(ctx->attr, "style") == 0) return ATTR_STYLE;
  if (std::strcmp(ctx->tag, "meta") == 0 && std::strcmp(ctx->attr, "content") == 0) {
    // The type of a meta content attribute depends on what has been read so far: it is
    // ATTR_REGULAR at "5;" and turns into ATTR_URI once "5;url=" has been consumed. Ask again at
    // each position rather than keeping an earlier answer.
    const int redirect = htmlparser_meta_redirect_type(htmlparser_value(ctx));
    if (redirect == META_REDIRECT_URL_START || redirect == META_REDIRECT_URL) return ATTR_URI;
  }
  return ATTR_REGULAR;
}

int htmlparser_in_css(HtmlParserContext* ctx) {
  if (ctx->statemachine->current_state == HTMLPARSER_STATE_INT_CSS_FILE) return 1;
  if (htmlparser_state(ctx) == HTML_VALUE && htmlparser_attr_type(ctx) == ATTR_STYLE) return 1;
  // The tag name stays "style" through the raw text body until ExitCdataMayClose clears it.
  return std::strcmp(ctx->tag, "style") == 0;
}

// The flag and the position must agree. The raw text states also serve title and textarea, where
// only in_js tells them from a script.
int htmlparser_in_js(const HtmlParserContext* ctx) {
  if (!ctx->in_js) return 0;
  const int state = ctx->statemachine->current_state;
  if (state >= HTMLPARSER_STATE_INT_CDATA_COMMENT_START && state <= HTMLPARSER_STATE_INT_JS_FILE) return 1;
  return htmlparser_state(ctx) == HTML_VALUE;
}

// Relies on the quoted value states being numbered without a gap between these two enumerators.
int htmlparser_is_attr_quoted(const HtmlParserContext* ctx) {
  const int state = ctx->statemachine->current_state;
  return state >= HTMLPARSER_STATE_INT_VALUE_Q_START && state <= HTMLPARSER_STATE_INT_VALUE_DQ;
}

int htmlparser_is_js_quoted(const HtmlParserContext* ctx) {
  // The JavaScript parser keeps its last state after a script or handler ends, so its answer
  // counts only while htmlparser_in_js holds.
  if (!htmlparser_in_js(ctx)) return 0;
  const int js_state = jsparser_state(ctx->jsparser);
  return js_state == JS_Q || js_state == JS_DQ;
}

int htmlparser_is_url_start(HtmlParserContext* ctx) {
  if (htmlparser_attr_type(ctx) != ATTR_URI) return 0;
  // In a meta content value the URL begins late: after "5;url=" the value index is 6, yet the
  // position is the start of the URL. For other URI attributes, such as href, only index 0 is the
  // start.
  if (std::strcmp(ctx->tag, "meta") == 0 &&
      htmlparser_meta_redirect_type(htmlparser_value(ctx)) == META_REDIRECT_URL_START) {
    return 1;
  }
  return ctx->value_index == 0;
}

// After `href=` the machine still waits for the value. Moving it to the unquoted value state makes
// literal text after the inserted value continue that value instead of beginning it. Other states
// need no change.
int htmlparser_insert_text(HtmlParserContext* ctx) {
  if (ctx->statemachine->current_state == HTMLPARSER_STATE_INT_VALUE) {
    statemachine_set_state(ctx->statemachine, HTMLPARSER_STATE_INT_VALUE_TEXT);
  }
  return 1;
}

// Reports the JavaScript parser's state without checking in_js, so outside JavaScript it is just
// the last state reached.
int htmlparser_js_state(const HtmlParserContext* ctx) { return jsparser_state(ctx->jsparser); }

int htmlparser_get_line_number(const HtmlParserContext* ctx) {
  return statemachine_get_line_number(ctx->statemachine);
}
void htmlparser_set_line_number(HtmlParserContext* ctx, int line) {
  statemachine_set_line_number(ctx->statemachine, line);
}
int htmlparser_get_column_number(const HtmlParserContext* ctx) {
  return statemachine_get_column_number(ctx->statemachine);
}
void htmlparser_set_column_number(HtmlParserContext* ctx, int column) {
  statemachine_set_column_number(ctx->statemachine, column);
}
const char* htmlparser_get_error_msg(const HtmlParserContext* ctx) {
  return statemachine_error_msg(ctx->statemachine);
}

}  // namespace tpl
}  // namespace oryx
