// Route patterns matched by comparison (plain text) or refused by their
// leading text must answer exactly as Boost.Regex does: a table of
// patterns against a table of paths, compared with regex_match.
#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include <string>
#include <vector>

#include "oryxlib/http/site/view_registry.h"

namespace oryx {
namespace http_server {
namespace {

// Runs each pattern against each path and takes Boost's answer as the truth, so a shortcut in the
// matcher cannot change which route answers.
TEST(RoutePatternTest, MatchesAsTheRegularExpressionDoes) {
  const std::vector<std::string> patterns = {
      "/text", "/page\\.html", "/a\\-b\\/c", "", "/", "/status/(.*?)", "/user/(.*?)/post/(.*?)",
      "/shop(|/(.*?))", "/a|/b", "/ab?c", "/ab*c", "/ab+c", "/ab{2}c", "(?i)/CaSe", "/x(?i)Y", "^/anchored$",
      "/dot.any", "/[ab]c", "/[]x]|/q", "/\\d+", "/tail\\", "/(", "\xD6\xD0/\xCE\xC4",  // GBK bytes
      "/\\Qa.b\\E", "/esc\\.(.*?)|/other",
  };
  const std::vector<std::string> paths = {
      "", "/", "/text", "/text/", "/TEXT", "/page.html", "/pagexhtml", "/a-b/c", "/status/", "/status/404",
      "/user/1/post/2", "/shop", "/shop/", "/shop/a/b", "/shopping", "/a", "/b", "/ac", "/abc", "/abbc",
      "/case", "/CASE", "/xy", "/xY", "/XY", "/anchored", "/dotxany", "/ac", "/bc", "/xc", "/]c", "/q", "/123",
      "/tail\\", "\xD6\xD0/\xCE\xC4", "/a.b", "/esc.x", "/other",
  };
  for (const std::string& p : patterns) {
    RoutePattern pattern;
    std::string error;
    boost::regex expected;
    bool compiles = true;
    try {
      expected.assign(p, boost::regex::perl);
    } catch (const std::exception&) {
      compiles = false;
    }
    // Compile must refuse exactly the patterns that Boost refuses, for example "/(" with its open
    // group.
    EXPECT_EQ(pattern.Compile(p, &error), compiles) << p;
    for (const std::string& path : paths) {
      std::vector<std::string> captures;
      boost::smatch m;
      // A pattern that failed to compile is still tried and must match no path.
      const bool matches = compiles && boost::regex_match(path, m, expected);
      ASSERT_EQ(pattern.Match(path, &captures), matches) << "pattern " << p << " path " << path;
      if (!matches) continue;
      std::vector<std::string> groups;
      // Group 0 is the whole match and is skipped. A group that took no part counts as an empty
      // string, which keeps the positions fixed: "/shop(|/(.*?))" on "/shop" yields two empty
      // captures.
      for (size_t i = 1; i < m.size(); ++i) groups.push_back(m[i].matched ? m[i].str() : std::string());
      EXPECT_EQ(captures, groups) << "pattern " << p << " path " << path;
    }
  }
}

// Escaped punctuation still counts as plain text, so "/page\\.html" is compared as "/page.html". A
// class such as "\\d" or a quantifier needs the regular expression.
TEST(RoutePatternTest, PlainTextNeedsNoRegularExpression) {
  struct Case {
    const char* pattern;
    bool literal;
  } cases[] = {
      {"/text", true}, {"/page\\.html", true}, {"/a\\-b", true}, {"/status/(.*?)", false},
      {"/ab?c", false}, {"/\\d", false},
  };
  for (const Case& c : cases) {
    RoutePattern pattern;
    std::string error;
    ASSERT_TRUE(pattern.Compile(c.pattern, &error));
    EXPECT_EQ(pattern.literal(), c.literal) << c.pattern;
  }
}

}  // namespace
}  // namespace http_server
}  // namespace oryx
