// HtmlContextParser: the auto-escape context parser that the template parser
// owns while it parses a template in the HTML, JavaScript or CSS context.
// It is fed the template's literal text in order and asked, at every
// variable, what kind of output that position is (see htmlparser.h).
//
// Thread safety: an instance belongs to the one thread that parses its
// template.
#ifndef ORYX_TEMPLATE_ENGINE_HTML_CONTEXT_PARSER_H_
#define ORYX_TEMPLATE_ENGINE_HTML_CONTEXT_PARSER_H_

#include <string>

#include "oryxlib/template/engine/htmlparser.h"

namespace oryx {
namespace tpl {

class HtmlContextParser {
 public:
  // Starts in MODE_HTML. Ends the process ("Check failed: parser_ != NULL")
  // when memory runs out.
  HtmlContextParser();
  ~HtmlContextParser();
  HtmlContextParser(const HtmlContextParser&) = delete;
  HtmlContextParser& operator=(const HtmlContextParser&) = delete;

  // Feeds text; returns the context state after it (HTML_ERROR when a byte
  // was refused: the rest of that text is not parsed, the state is kept).
  int Parse(const std::string& text) { return Parse(text.data(), static_cast<int>(text.size())); }
  int Parse(const char* text, int length) { return htmlparser_parse(parser_, text, length); }

  // Resets and starts in a mode (MODE_HTML, MODE_JS, MODE_CSS, MODE_HTML_IN_TAG).
  void ResetMode(int mode) { htmlparser_reset_mode(parser_, mode); }

  int state() const { return htmlparser_state(parser_); }
  int AttributeType() const { return htmlparser_attr_type(parser_); }
  // The current attribute name, null outside an attribute.
  const char* attribute() const { return htmlparser_attr(parser_); }
  // The current tag name, null when there is none.
  const char* tag() const { return htmlparser_tag(parser_); }
  // The attribute value read so far, null outside a value.
  const char* value() const { return htmlparser_value(parser_); }
  int ValueIndex() const { return htmlparser_value_index(parser_); }
  bool InCss() const { return htmlparser_in_css(parser_) != 0; }
  bool InJavascript() const { return htmlparser_in_js(parser_) != 0; }
  bool IsAttributeQuoted() const { return htmlparser_is_attr_quoted(parser_) != 0; }
  bool IsJavascriptQuoted() const { return htmlparser_is_js_quoted(parser_) != 0; }
  bool IsUrlStart() const { return htmlparser_is_url_start(parser_) != 0; }
  // Tells the parser that text was inserted here (a value not yet begun
  // counts as begun). Always true.
  bool InsertText() { return htmlparser_insert_text(parser_) != 0; }
  // The message of the last refused byte, or null.
  const char* ErrorMessage() const { return htmlparser_get_error_msg(parser_); }

  // The underlying parser, for diagnostics and tests.
  HtmlParserContext* raw() const { return parser_; }

 private:
  HtmlParserContext* parser_;
};

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_HTML_CONTEXT_PARSER_H_
