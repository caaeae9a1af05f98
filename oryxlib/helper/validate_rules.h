// The validator's built-in rule table: every rule name VVAValidator::AddField
// accepts, the function that tests one value text, and the parameter
// checker that turns a rule's parameter text into its parameters.
//
// Texts are GBK byte strings; lengths and character classes count bytes,
// except where the GBK two-byte rule says otherwise. Rules are pure
// functions of the value, the rule's parameters and (for the field rules)
// the data map.
//
// Patterns (the shared e-mail, mobile and URL patterns and a rule's own
// 正则匹配 pattern) match with recursion and match limits derived from the
// request coroutine's stack, so no outside value can exhaust the stack of
// the view that checks it; a match that reaches a limit is no match.
//
// Thread safety: the table and the shared patterns are built once (on first
// use, under a one-time guard) and only read afterwards; any number of
// threads may run rules at once.
#ifndef ORYX_HELPER_VALIDATE_RULES_H_
#define ORYX_HELPER_VALIDATE_RULES_H_

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace pcrecpp {
class RE;
}

namespace oryx {

class VMap;

// The recursion and match limits of one pattern match on a stack of
// `stack_bytes`: the recursion may use a quarter of the stack (PCRE's frame
// size measured at run time), the match limit is 4096 times that.
struct PatternLimits {
  int recursion;
  int match;
};
PatternLimits PatternLimitsForStack(std::size_t stack_bytes);

// A pattern compiled once with PCRE's default options and the limits of
// the request stack. Immutable; safe to match from many threads.
class RulePattern {
 public:
  explicit RulePattern(const std::string& pattern);
  ~RulePattern();
  RulePattern(const RulePattern&) = delete;
  RulePattern& operator=(const RulePattern&) = delete;

  const std::string& text() const { return text_; }
  // False when the pattern did not compile.
  bool ok() const;
  // True when the whole value matches; false for no match, a pattern that
  // did not compile, or a limit reached.
  bool FullMatch(const std::string& value) const;

 private:
  std::string text_;
  std::unique_ptr<pcrecpp::RE> re_;
};

// What a rule function receives besides the value text.
struct RuleArgs {
  const std::vector<std::string>& params;  // the checker's parts, in order
  const RulePattern* pattern;              // 正则匹配's compiled pattern, else null
  const VMap* data;                        // the data map; null for none
};

// True when the value passes.
using RuleFunction = bool (*)(const std::string& value, const RuleArgs& args);
// Fills *params from the parameter text when a rule is added; false when
// the text is not acceptable.
using ParamChecker = bool (*)(const std::string& text, std::vector<std::string>* params);

struct VValidateFunctionPair {
  RuleFunction rule;
  ParamChecker checker;  // null for a rule without parameters
};

using RuleTable = std::unordered_map<std::string, VValidateFunctionPair>;

// The 50 rule names (GBK) with their functions and checkers.
const RuleTable& ValidationRules();

// The name of the rule whose parameter is a pattern (正则匹配, GBK).
extern const char kRegexRuleName[];

// False for an empty text; else the text without leading and trailing
// blanks (TrimBlanks) as the one parameter.
bool SingleParamChecker(const std::string& text, std::vector<std::string>* params);
// False for an empty text; else the text split at every "," (empty parts
// kept), each part trimmed (TrimBlanks).
bool ListParamChecker(const std::string& text, std::vector<std::string>* params);

// 0 not a number, 1 integer, 2 decimal: an optional "-", digits, and
// optionally "." and digits ("-5", "007" integers; "3.50" decimal; "+5",
// ".5", "5.", "1e3", " 5" no numbers).
int ClassifyNumber(const std::string& text);

// A date "YYYY-M-D" (month and day of one or two digits; only the first two
// bytes of a longer day part count, so a time may follow). Year 0, month
// outside 1-12, day outside 1-31, day 31 in a short month, 30 February and
// 29 February of a year that is not a Gregorian leap year are no dates.
bool ParseDate(const std::string& text, int* year, int* month, int* day);

}  // namespace oryx

#endif  // ORYX_HELPER_VALIDATE_RULES_H_
