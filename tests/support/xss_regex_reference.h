// The XSS filter's seven removal patterns run by a backtracking
// regular-expression engine (Boost.Regex in Perl syntax), the way the
// filter once ran them: the reference the linear passes are checked and
// measured against. Header only; the user links Boost.Regex.
#ifndef ORYX_TESTS_SUPPORT_XSS_REGEX_REFERENCE_H_
#define ORYX_TESTS_SUPPORT_XSS_REGEX_REFERENCE_H_

#include <boost/regex.hpp>

#include <exception>
#include <string>
#include <vector>

#include "oryxlib/helper/xss_patterns.h"

namespace oryx::test {

inline std::vector<boost::regex> XssReferencePatterns() {
  std::string names;
  for (std::size_t i = 0; i < kXssEventNameCount; ++i) names += (i ? "|" : "") + std::string(kXssEventNames[i]);
  const std::string texts[] = {
      R"(<(no)?script[^>]*>.*?</(no)?script>)",
      R"(eval\((.*?)\))",
      R"(expression\((.*?)\))",
      R"((javascript:|vbscript:|view-source:)*)",
      R"(<("[^"]*"|'[^']*'|[^'">])*>)",
      R"((window\.location|window\.|\.location|document\.cookie|document\.|alert\(.*?\)|window\.open\()*)",
      R"(<+\s*\w*\s*()" + names + R"()+\s*=+)",
  };
  std::vector<boost::regex> patterns;
  for (const std::string& text : texts) patterns.emplace_back(text, boost::regex::perl);
  return patterns;
}

// The text with every pattern's matches removed in turn; false when the
// engine gave up on it (too complex or too long).
inline bool XssReferenceRemove(const std::string& text, std::string* out) {
  static const std::vector<boost::regex> patterns = XssReferencePatterns();
  *out = text;
  try {
    for (const boost::regex& pattern : patterns) {
      *out = boost::regex_replace(*out, pattern, "", boost::regex_constants::format_literal);
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace oryx::test

#endif  // ORYX_TESTS_SUPPORT_XSS_REGEX_REFERENCE_H_
