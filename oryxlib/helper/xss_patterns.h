// The removal passes of the XSS filter's mode 1: seven patterns applied one
// after the other, each to the result of the one before, every match of a
// pattern removed (leftmost first, without overlap, the first alternative
// that leads to a match winning, ".*?" stopping at the nearest place where
// the rest matches; "." matches any byte, "\s" and "\w" are ASCII):
//   1. <(no)?script[^>]*>.*?</(no)?script>
//   2. eval\((.*?)\)
//   3. expression\((.*?)\)
//   4. (javascript:|vbscript:|view-source:)*
//   5. <("[^"]*"|'[^']*'|[^'">])*>
//   6. (window\.location|window\.|\.location|document\.cookie|document\.|
//       alert\(.*?\)|window\.open\()*
//   7. <+\s*\w*\s*(EVENT NAMES)+\s*=+   (the 79 names of kXssEventNames)
// Each pass is a scan of its own over tables built from its input, so a
// pass takes time in proportion to the text whatever the text holds (no
// backtracking matcher that could give up).
//
// Thread safety: the name table is built during static initialisation and
// only read afterwards; the function may run on any thread at once.
#ifndef ORYX_HELPER_XSS_PATTERNS_H_
#define ORYX_HELPER_XSS_PATTERNS_H_

#include <cstddef>
#include <string>

namespace oryx {

// The event-handler names of pattern 7, in the pattern's order ("onerror="
// with its "=", and "onerroupdate", "onmousout", "onbeforeeditocus" and
// "onresizend" as they have always been spelled).
extern const char* const kXssEventNames[];
extern const std::size_t kXssEventNameCount;

// The text with the seven patterns' matches removed, pass after pass.
std::string RemoveXssPatterns(const std::string& text);

// Builds the name table of pattern 7; runs during static initialisation,
// later calls do nothing.
void BuildXSSPatterns();

}  // namespace oryx

#endif  // ORYX_HELPER_XSS_PATTERNS_H_
