/*
 * Ties one htmlparser instance to a C++ object's lifetime: created and null-checked at
 * construction, deleted at destruction.
 */
#include "oryxlib/template/engine/html_context_parser.h"

#include "oryxlib/template/engine/check.h"

namespace oryx {
namespace tpl {

HtmlContextParser::HtmlContextParser() : parser_(htmlparser_new()) { ORYX_TPL_CHECK(parser_ != NULL); }

HtmlContextParser::~HtmlContextParser() { htmlparser_delete(parser_); }

}  // namespace tpl
}  // namespace oryx
