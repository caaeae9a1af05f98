// HTML special characters in both directions and the XSS filter, for the
// helper commands. Every function works byte by byte on GBK texts: none of
// the bytes they look for ("&", ";", the quotes, "<", ">") is ever the
// second byte of a GBK character. Nothing is converted between charsets.
//
// Thread safety: every function may run on any thread at once.
#ifndef ORYX_HELPER_TEXT_FILTERS_H_
#define ORYX_HELPER_TEXT_FILTERS_H_

#include <cstdint>
#include <string>

namespace oryx {

// "&" -> "&amp;", '"' -> "&quot;", "'" -> "&apos;", "<" -> "&lt;",
// ">" -> "&gt;"; every other byte copied.
std::string HtmlSpecialCharsEncodeText(const std::string& text);

// One pass from left to right: each of "&amp;", "&apos;", "&quot;",
// "&lt;", "&gt;" becomes its character; every other "&...;" ("&nbsp;",
// "&#39;"), an "&" never closed by ";" and a lone ";" stay as written. A
// replaced character is never combined with what follows ("&amp;lt;" ->
// "&lt;").
std::string HtmlSpecialCharsDecodeText(const std::string& text);

// The XSS filter. An empty text comes back as it is.
//   mode 0: "&" -> "&amp;", '"' -> "&quot;", "<" -> "&lt;", ">" -> "&gt;"
//           (the apostrophe stays);
//   mode 1: the seven XSS patterns (script blocks, eval and expression
//           calls, script URL schemes, complete tags, window and document
//           references with alert calls, tag openings with event-handler
//           attributes; see xss_patterns.h) remove every match in turn,
//           in time linear in the text; then every "<" and ">" left
//           becomes "&lt;" and "&gt;", so no tag survives;
//   any other mode: the text unchanged.
std::string XSSClearText(const std::string& text, int32_t mode);

}  // namespace oryx

#endif  // ORYX_HELPER_TEXT_FILTERS_H_
