// The HTML context parser: a streaming, table-driven parser that follows an
// HTML text byte by byte and knows at every point whether the output is
// text, a tag or attribute name, an attribute value (quoted or not, of which
// kind), a comment, or the body of a script or style element. It records the
// last tag, attribute and value names and runs the JavaScript parser inside
// script elements and JavaScript attribute values (through the entity filter).
//
// Creation returns null when memory runs out. Names returned by the getters
// belong to the parser and stay valid until its next call.
//
// Thread safety: a parser belongs to one thread; tables are constant data.
#ifndef ORYX_TEMPLATE_ENGINE_HTMLPARSER_H_
#define ORYX_TEMPLATE_ENGINE_HTMLPARSER_H_

#include "oryxlib/template/engine/entityfilter.h"
#include "oryxlib/template/engine/jsparser.h"
#include "oryxlib/template/engine/statemachine.h"

namespace oryx {
namespace tpl {

// Context states (what `htmlparser_state` reports).
enum HtmlParserState {
  HTML_TEXT = 0,
  HTML_TAG = 1,
  HTML_ATTR = 2,
  HTML_VALUE = 3,
  HTML_COMMENT = 4,
  HTML_JS_FILE = 5,
  HTML_CSS_FILE = 6,
  HTML_ERROR = 7,
};

// Attribute types.
enum HtmlParserAttrType {
  ATTR_NONE = 0,
  ATTR_REGULAR = 1,
  ATTR_URI = 2,
  ATTR_JS = 3,
  ATTR_STYLE = 4,
};

// Start modes.
enum HtmlParserMode {
  MODE_HTML = 0,
  MODE_JS = 1,
  MODE_CSS = 2,
  MODE_HTML_IN_TAG = 3,
};

// Meta redirect types of a content value.
enum HtmlParserMetaRedirect {
  META_REDIRECT_NONE = 0,
  META_REDIRECT_URL_START = 1,
  META_REDIRECT_URL = 2,
};

constexpr int HTMLPARSER_MAX_STRING = kStateMachineMaxStringSize;  // 255 bytes and a NUL

struct HtmlParserContext {
  StateMachineContext* statemachine;         // owned
  StateMachineDefinition* statemachine_def;  // owned
  JsParserContext* jsparser;                 // owned
  EntityFilter* entityfilter;                // owned
  int value_index;  // bytes of the current attribute value consumed so far
  int in_js;
  char tag[HTMLPARSER_MAX_STRING];
  char attr[HTMLPARSER_MAX_STRING];
  char value[HTMLPARSER_MAX_STRING];
};

HtmlParserContext* htmlparser_new();
void htmlparser_delete(HtmlParserContext* ctx);
void htmlparser_copy(HtmlParserContext* dst, const HtmlParserContext* src);

void htmlparser_reset(HtmlParserContext* ctx);
// Resets and starts in `mode`: MODE_HTML text, MODE_JS a JavaScript file (in
// JavaScript), MODE_CSS a style sheet, MODE_HTML_IN_TAG inside a tag.
void htmlparser_reset_mode(HtmlParserContext* ctx, int mode);

// Feeds `size` bytes; returns the context state after them, or HTML_ERROR
// when a byte was not allowed (the parse stops before that byte, the state
// is kept and `htmlparser_get_error_msg` tells why).
int htmlparser_parse(HtmlParserContext* ctx, const char* text, int size);
int htmlparser_state(const HtmlParserContext* ctx);

// The current tag (lower case), null when there is none.
const char* htmlparser_tag(const HtmlParserContext* ctx);
// The current attribute name (lower case) inside an attribute, else null.
const char* htmlparser_attr(const HtmlParserContext* ctx);
// The value read so far inside an attribute value, else null.
const char* htmlparser_value(HtmlParserContext* ctx);
// Bytes of the value consumed so far inside an attribute value, else -1.
int htmlparser_value_index(const HtmlParserContext* ctx);
int htmlparser_attr_type(HtmlParserContext* ctx);

int htmlparser_in_attr(const HtmlParserContext* ctx);
int htmlparser_in_css(HtmlParserContext* ctx);
int htmlparser_in_js(const HtmlParserContext* ctx);
int htmlparser_is_attr_quoted(const HtmlParserContext* ctx);
int htmlparser_is_js_quoted(const HtmlParserContext* ctx);
int htmlparser_is_url_start(HtmlParserContext* ctx);
// Tells the parser that text was inserted at this point: an attribute value
// that had not begun counts as begun. Returns 1.
int htmlparser_insert_text(HtmlParserContext* ctx);
int htmlparser_js_state(const HtmlParserContext* ctx);

// The meta redirect type of a content value such as «5; URL=» (null gives
// META_REDIRECT_NONE).
int htmlparser_meta_redirect_type(const char* value);

int htmlparser_get_line_number(const HtmlParserContext* ctx);
void htmlparser_set_line_number(HtmlParserContext* ctx, int line);
int htmlparser_get_column_number(const HtmlParserContext* ctx);
void htmlparser_set_column_number(HtmlParserContext* ctx, int column);
// The message of the last refused byte, or null.
const char* htmlparser_get_error_msg(const HtmlParserContext* ctx);

// The internal state of the HTML machine (for tests and diagnostics).
inline int htmlparser_internal_state(const HtmlParserContext* ctx) { return ctx->statemachine->current_state; }

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_HTMLPARSER_H_
