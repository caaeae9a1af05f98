// The JavaScript context parser: a 15-state machine over a ring buffer of
// the last 17 significant bytes, which follows strings, comments and regular
// expressions and tells a regular expression from a division.
//
// Creation returns null when memory runs out. Thread safety: a parser belongs
// to one thread.
#ifndef ORYX_TEMPLATE_ENGINE_JSPARSER_H_
#define ORYX_TEMPLATE_ENGINE_JSPARSER_H_

#include "oryxlib/template/engine/statemachine.h"

namespace oryx {
namespace tpl {

// JavaScript context states (what `jsparser_state` reports).
enum JsParserState {
  JS_TEXT = 0,
  JS_Q = 1,  // in a single-quoted string
  JS_DQ = 2,  // in a double-quoted string
  JS_REGEXP = 3,
  JS_COMMENT = 4,
};

constexpr int JSPARSER_RING_BUFFER_SIZE = 18;  // holds at most 17 bytes

struct JsParserContext {
  StateMachineContext* statemachine;            // owned
  StateMachineDefinition* statemachine_def;     // owned
  int buffer_start;
  int buffer_end;
  char buffer[JSPARSER_RING_BUFFER_SIZE];
};

JsParserContext* jsparser_new();
void jsparser_delete(JsParserContext* js);
void jsparser_copy(JsParserContext* dst, const JsParserContext* src);
JsParserContext* jsparser_duplicate(const JsParserContext* src);
// Back to code (js_text) with an empty ring buffer.
void jsparser_reset(JsParserContext* js);
// Feeds `size` bytes; returns the JavaScript context state after them.
int jsparser_parse(JsParserContext* js, const char* text, int size);
int jsparser_state(const JsParserContext* js);

// Ring buffer. Positions count back from the end: -1 is the last byte.
// Appends a byte; a whitespace byte after a whitespace byte is dropped; when
// full, the oldest byte goes.
void jsparser_buffer_append_chr(JsParserContext* js, char c);
void jsparser_buffer_append_str(JsParserContext* js, const char* text);
// The byte at `pos` (-1, -2, ...), or 0 when there is none there.
char jsparser_buffer_get(const JsParserContext* js, int pos);
// Replaces the byte at `pos`; 0 when there is none there, else 1.
int jsparser_buffer_set(JsParserContext* js, int pos, char c);
// Removes and returns the last byte; 0 on an empty buffer.
char jsparser_buffer_pop(JsParserContext* js);
// The identifier that ends the buffer (before one trailing whitespace byte)
// copied into `identifier` (room for 18 bytes); false when there is none or
// it is a single byte.
bool jsparser_buffer_last_identifier(const JsParserContext* js, char* identifier);

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_JSPARSER_H_
