// The context parsers' state tables, generated from one row description per
// state: the next state for every byte not listed, then the exceptions, each
// a set of bytes and its next state.
#include "oryxlib/template/engine/context_tables.h"

#include "oryxlib/template/engine/check.h"
#include "oryxlib/template/engine/htmlparser.h"
#include "oryxlib/template/engine/jsparser.h"

namespace oryx {
namespace tpl {

namespace {

// Byte classes. WS is tab, LF, CR and space (not VT or FF).
constexpr const char kWS[] = "\t\n\r ";
// The slash is in this set, so a closing tag passes from TAG_START into TAG_NAME just as an
// opening tag does, with no state of its own.
constexpr const char kNAME[] = "-./0123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
// The set of kNAME without the slash. The rows that use it list the slash separately, leading to
// TAG_SPACE.
constexpr const char kATTR[] = "-.0123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
// The single byte 0xFF. Where a row lists it, it leads back to the machine's plain text state,
// TEXT or JS_TEXT.
constexpr const char kFF[] = "\xFF";

// One override within a row. Because the set ends at NUL, byte 0 cannot be listed and takes the
// row's default in each state.
struct Exception {
  const char* bytes;  // NUL-terminated set of bytes; null ends the list
  int next;
};

struct RowDescription {
  int state;
  const char* name;
  int context;
  int other;
  // The longest rows use six entries. Unused entries are zero-initialized, so their null pointer
  // ends the list.
  Exception exceptions[7];
};

// HTML machine.
#define H(s) HTMLPARSER_STATE_INT_##s
// Trace of a="x" from TAG_SPACE: a gives ATTR, = gives VALUE, the quote gives VALUE_DQ_START, x
// gives VALUE_DQ, and the closing quote returns to TAG_SPACE. The two value _START states last for
// one byte, which tells the first position of a quoted value from later ones. No row outside the
// CDATA group leads into it, and JS_FILE and CSS_FILE are reached from no other row, so the table
// alone does not enter these from TEXT.
constexpr RowDescription kHtmlRows[] = {
    {H(TEXT), "text", HTML_TEXT, H(TEXT), {{"<", H(TAG_START)}}},
    {H(TAG_START), "tag_start", HTML_TAG, H(TEXT),
     {{"!", H(DECL_START)}, {kNAME, H(TAG_NAME)}, {"<", H(TAG_START)}, {"?", H(PI)}}},
    {H(TAG_NAME), "tag_name", HTML_TAG, STATE_ERROR,
     {{kWS, H(TAG_SPACE)}, {kNAME, H(TAG_NAME)}, {">", H(TAG_CLOSE)}, {kFF, H(TEXT)}}},
    {H(DECL_START), "declaration_start", HTML_TEXT, H(DECL_BODY),
     {{"-", H(COM_OPEN)}, {">", H(TEXT)}, {kFF, H(TEXT)}}},
    {H(DECL_BODY), "declaration_body", HTML_TEXT, H(DECL_BODY), {{">", H(TEXT)}, {kFF, H(TEXT)}}},
    {H(COM_OPEN), "comment_open", HTML_TEXT, H(TEXT), {{"-", H(COM_BODY)}}},
    {H(COM_BODY), "comment_body", HTML_COMMENT, H(COM_BODY), {{"-", H(COM_DASH)}, {kFF, H(TEXT)}}},
    {H(COM_DASH), "comment_dash", HTML_COMMENT, H(COM_BODY), {{"-", H(COM_DASH_DASH)}, {kFF, H(TEXT)}}},
    {H(COM_DASH_DASH), "comment_dash_dash", HTML_COMMENT, H(COM_BODY),
     {{"-", H(COM_DASH_DASH)}, {">", H(TEXT)}, {kFF, H(TEXT)}}},
    {H(PI), "pi", HTML_TEXT, H(PI), {{"?", H(PI_MAY_END)}, {kFF, H(TEXT)}}},
    {H(PI_MAY_END), "pi_may_end", HTML_TEXT, H(PI), {{">", H(TEXT)}, {kFF, H(TEXT)}}},
    {H(TAG_SPACE), "tag_space", HTML_TAG, STATE_ERROR,
     {{kWS, H(TAG_SPACE)}, {"/", H(TAG_SPACE)}, {kATTR, H(ATTR)}, {">", H(TAG_CLOSE)}, {kFF, H(TEXT)}}},
    {H(TAG_CLOSE), "tag_close", HTML_TEXT, H(TEXT), {{"<", H(TAG_START)}}},
    {H(ATTR), "attr", HTML_ATTR, STATE_ERROR,
     {{kWS, H(ATTR_SPACE)}, {kATTR, H(ATTR)}, {"/", H(TAG_SPACE)}, {"=", H(VALUE)}, {">", H(TAG_CLOSE)},
      {kFF, H(TEXT)}}},
    {H(ATTR_SPACE), "attr_space", HTML_ATTR, STATE_ERROR,
     {{kWS, H(ATTR_SPACE)}, {kATTR, H(ATTR)}, {"/", H(TAG_SPACE)}, {"=", H(VALUE)}, {">", H(TAG_CLOSE)},
      {kFF, H(TEXT)}}},
    {H(VALUE), "value", HTML_VALUE, H(VALUE_TEXT),
     {{kWS, H(VALUE)}, {"\"", H(VALUE_DQ_START)}, {"'", H(VALUE_Q_START)}, {">", H(TAG_CLOSE)}, {kFF, H(TEXT)}}},
    {H(VALUE_TEXT), "value_text", HTML_VALUE, H(VALUE_TEXT),
     {{kWS, H(TAG_SPACE)}, {">", H(TAG_CLOSE)}, {kFF, H(TEXT)}}},
    {H(VALUE_Q_START), "value_q_start", HTML_VALUE, H(VALUE_Q), {{"'", H(TAG_SPACE)}, {kFF, H(TEXT)}}},
    {H(VALUE_Q), "value_q", HTML_VALUE, H(VALUE_Q), {{"'", H(TAG_SPACE)}, {kFF, H(TEXT)}}},
    {H(VALUE_DQ_START), "value_dq_start", HTML_VALUE, H(VALUE_DQ), {{"\"", H(TAG_SPACE)}, {kFF, H(TEXT)}}},
    {H(VALUE_DQ), "value_dq", HTML_VALUE, H(VALUE_DQ), {{"\"", H(TAG_SPACE)}, {kFF, H(TEXT)}}},
    {H(CDATA_COMMENT_START), "cdata_comment_start", HTML_TEXT, H(CDATA_TEXT),
     {{"-", H(CDATA_COMMENT_START_DASH)}, {kFF, H(TEXT)}}},
    {H(CDATA_COMMENT_START_DASH), "cdata_comment_start_dash", HTML_TEXT, H(CDATA_TEXT),
     {{"-", H(CDATA_COMMENT_BODY)}, {kFF, H(TEXT)}}},
    {H(CDATA_COMMENT_BODY), "cdata_comment_body", HTML_TEXT, H(CDATA_COMMENT_BODY),
     {{"-", H(CDATA_COMMENT_DASH)}, {kFF, H(TEXT)}}},
    {H(CDATA_COMMENT_DASH), "cdata_comment_dash", HTML_TEXT, H(CDATA_COMMENT_BODY),
     {{"-", H(CDATA_COMMENT_DASH_DASH)}, {kFF, H(TEXT)}}},
    {H(CDATA_COMMENT_DASH_DASH), "cdata_comment_dash_dash", HTML_TEXT, H(CDATA_COMMENT_BODY),
     {{"-", H(CDATA_COMMENT_DASH_DASH)}, {">", H(CDATA_TEXT)}, {kFF, H(TEXT)}}},
    {H(CDATA_TEXT), "cdata_text", HTML_TEXT, H(CDATA_TEXT), {{"<", H(CDATA_LT)}, {kFF, H(TEXT)}}},
    {H(CDATA_LT), "cdata_lt", HTML_TEXT, H(CDATA_TEXT),
     {{"!", H(CDATA_COMMENT_START)}, {"/", H(CDATA_MAY_CLOSE)}, {kFF, H(TEXT)}}},
    {H(CDATA_MAY_CLOSE), "cdata_may_close", HTML_TEXT, H(CDATA_TEXT),
     {{kWS, H(TAG_SPACE)}, {kNAME, H(CDATA_MAY_CLOSE)}, {">", H(TEXT)}, {kFF, H(TEXT)}}},
    {H(JS_FILE), "js_file", HTML_JS_FILE, H(JS_FILE), {{kFF, H(TEXT)}}},
    {H(CSS_FILE), "css_file", HTML_CSS_FILE, H(CSS_FILE), {{kFF, H(TEXT)}}},
    // No transition or reset leads to the last two states.
    {H(NULL), "null", HTML_TEXT, H(TEXT), {}},
    {H(NULL) + 1, "null", HTML_TEXT, H(TEXT), {}},
};
#undef H

// JavaScript machine; it has no error transitions.
#define J(s) JSPARSER_STATE_INT_##s
// No row leads to JS_REGEXP_SLASH, so the table by itself does not decide that a slash opens a
// regular expression; from JS_TEXT a slash gives JS_SLASH. Inside brackets a slash stays in
// JS_REGEXP_BRACKET, so /[/]/ ends at its last slash. The _E states take the one byte after a
// backslash, which keeps an escaped quote from closing its string.
constexpr RowDescription kJsRows[] = {
    {J(JS_TEXT), "js_text", JS_TEXT, J(JS_TEXT), {{"\"", J(JS_DQ)}, {"'", J(JS_Q)}, {"/", J(JS_SLASH)}}},
    {J(JS_Q), "js_q", JS_Q, J(JS_Q), {{"'", J(JS_TEXT)}, {kFF, J(JS_TEXT)}, {"\\", J(JS_Q_E)}}},
    {J(JS_Q_E), "js_q_e", JS_Q, J(JS_Q), {{kFF, J(JS_TEXT)}}},
    {J(JS_DQ), "js_dq", JS_DQ, J(JS_DQ), {{"\"", J(JS_TEXT)}, {kFF, J(JS_TEXT)}, {"\\", J(JS_DQ_E)}}},
    {J(JS_DQ_E), "js_dq_e", JS_DQ, J(JS_DQ), {{kFF, J(JS_TEXT)}}},
    {J(JS_SLASH), "js_slash", JS_TEXT, J(JS_TEXT), {{"*", J(JS_COMMENT_ML)}, {"/", J(JS_COMMENT_LN)}}},
    {J(JS_REGEXP_SLASH), "js_regexp_slash", JS_TEXT, J(JS_REGEXP),
     {{"*", J(JS_COMMENT_ML)},
      {"/", J(JS_COMMENT_LN)},
      {"[", J(JS_REGEXP_BRACKET)},
      {"\\", J(JS_REGEXP_E)},
      {kFF, J(JS_TEXT)}}},
    {J(JS_REGEXP), "js_regexp", JS_REGEXP, J(JS_REGEXP),
     {{"/", J(JS_TEXT)}, {kFF, J(JS_TEXT)}, {"[", J(JS_REGEXP_BRACKET)}, {"\\", J(JS_REGEXP_E)}}},
    {J(JS_REGEXP_BRACKET), "js_regexp_bracket", JS_REGEXP, J(JS_REGEXP_BRACKET),
     {{"\\", J(JS_REGEXP_BRACKET_E)}, {"]", J(JS_REGEXP)}, {kFF, J(JS_TEXT)}}},
    {J(JS_REGEXP_BRACKET_E), "js_regexp_bracket_e", JS_REGEXP, J(JS_REGEXP_BRACKET), {{kFF, J(JS_TEXT)}}},
    {J(JS_REGEXP_E), "js_regexp_e", JS_REGEXP, J(JS_REGEXP), {{kFF, J(JS_TEXT)}}},
    {J(JS_COMMENT_LN), "js_comment_ln", JS_COMMENT, J(JS_COMMENT_LN),
     {{"\n", J(JS_COMMENT_AFTER)}, {kFF, J(JS_TEXT)}}},
    {J(JS_COMMENT_ML), "js_comment_ml", JS_COMMENT, J(JS_COMMENT_ML),
     {{"*", J(JS_COMMENT_ML_CLOSE)}, {kFF, J(JS_TEXT)}}},
    {J(JS_COMMENT_ML_CLOSE), "js_comment_ml_close", JS_COMMENT, J(JS_COMMENT_ML),
     {{"/", J(JS_COMMENT_AFTER)}, {kFF, J(JS_TEXT)}}},
    {J(JS_COMMENT_AFTER), "js_comment_after", JS_TEXT, J(JS_TEXT),
     {{"\"", J(JS_DQ)}, {"'", J(JS_Q)}, {"/", J(JS_SLASH)}}},
    // Unused.
    {J(JS_COMMENT_AFTER) + 1, "null", JS_TEXT, J(JS_TEXT), {}},
};
#undef J

// Expands N row descriptions into dense tables, so that a parser step is one array lookup, and
// holds the storage for them.
template <int N>
struct BuiltTables {
  StateTransitionRow transitions[N];
  const char* names[N];
  int contexts[N];
  // Refers to the arrays of this same object, so a copied BuiltTables would carry a view of the
  // original's arrays.
  ContextMachineTables view;

  explicit BuiltTables(const RowDescription (&rows)[N]) {
    for (int s = 0; s < N; ++s) {
      const RowDescription& row = rows[s];
      // Row order is the state number; a misplaced row would shift the table.
      ORYX_TPL_CHECK(row.state == s);
      names[s] = row.name;
      contexts[s] = row.context;
      // The default must fill all 256 columns before the exceptions overwrite single ones. The
      // HTML TEXT row ends up as TEXT everywhere except column 60, the less-than sign, which holds
      // TAG_START.
      for (int b = 0; b < 256; ++b) transitions[s][b] = row.other;
      for (const Exception& e : row.exceptions) {
        if (e.bytes == nullptr) break;
        // The cast turns 0xFF into column 255; where char is signed it would otherwise be -1 and
        // index before the row. If two sets share a byte, the later exception wins.
        for (const char* p = e.bytes; *p != '\0'; ++p) transitions[s][static_cast<unsigned char>(*p)] = e.next;
      }
    }
    view = ContextMachineTables{transitions, names, contexts, N};
  }
};

// Together with the state check in the constructor, this proves that each state number has exactly
// one row. A new state needs its row at the matching index.
static_assert(sizeof(kHtmlRows) / sizeof(kHtmlRows[0]) == HTMLPARSER_NUM_STATES, "one row per HTML state");
static_assert(sizeof(kJsRows) / sizeof(kJsRows[0]) == JSPARSER_NUM_STATES, "one row per JavaScript state");

}  // namespace

// Builds the tables on the first call; C++ runs the initialization of a local static once even
// when threads race for it. A misplaced row therefore ends the process here, not at compile time.
const ContextMachineTables& HtmlMachineTables() {
  static const BuiltTables<HTMLPARSER_NUM_STATES> tables(kHtmlRows);
  return tables.view;
}

const ContextMachineTables& JsMachineTables() {
  static const BuiltTables<JSPARSER_NUM_STATES> tables(kJsRows);
  return tables.view;
}

}  // namespace tpl
}  // namespace oryx
