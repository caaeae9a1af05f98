/*
 * Checks text values against named rules and holds the table from each rule name to its function
 * and parameter checker. A checker turns the rule's parameter text into a list; the rule then gets
 * the value with that list and, where it needs them, a compiled pattern or the map of data items.
 * Checkers only split and trim, so the rules test the number of parameters themselves. A rule that
 * cannot run, for want of parameters or of a number or date it needs, answers false. This holds
 * for negated rules too, so a negated rule is not the plain reverse of its partner.
 */
#include "oryxlib/helper/validate_rules.h"

#include <pcre.h>
#include <pcrecpp.h>

#include <algorithm>

#include "oryxlib/core/list_map.h"
#include "oryxlib/core/request_stack.h"
#include "oryxlib/core/util/text_util.h"

namespace oryx {

const char kRegexRuleName[] = "\xD5\xFD\xD4\xF2\xC6\xA5\xC5\xE4";  // 正则匹配

// ---- Patterns ---------------------------------------------------------------

PatternLimits PatternLimitsForStack(std::size_t stack_bytes) {
  // PCRE answers the stack its match() takes per recursion for these
  // arguments (a negative byte count).
  static const std::size_t frame = [] {
    int size = pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
    // The fallback serves a PCRE that does not answer with a negative count; it also keeps the
    // divisor below from being zero.
    return size < 0 ? static_cast<std::size_t>(-size) : std::size_t{1024};
  }();
  // A quarter of the stack goes to the match, the rest stays for the frames around it. With 8 MiB
  // and 512 bytes a frame that is 8388608 / 4 / 512 = 4096 levels. The minimum of 1 matters
  // because pcrecpp takes a limit of 0 as no limit.
  const std::size_t recursion = std::max<std::size_t>(stack_bytes / 4 / frame, 1);
  PatternLimits limits;
  limits.recursion = static_cast<int>(std::min<std::size_t>(recursion, 1u << 20));
  limits.match = limits.recursion * 4096;
  return limits;
}

RulePattern::RulePattern(const std::string& pattern) : text_(pattern) {
  const PatternLimits limits = PatternLimitsForStack(kRequestStackBytes);
  // No UTF-8 option is set, so patterns work on bytes: "." takes one half of a two-byte GBK
  // character.
  pcrecpp::RE_Options options;
  options.set_match_limit_recursion(limits.recursion);
  options.set_match_limit(limits.match);
  re_ = std::make_unique<pcrecpp::RE>(text_, options);
}

RulePattern::~RulePattern() = default;

// pcrecpp keeps the compile error as text, which stays empty when the pattern compiled.
bool RulePattern::ok() const { return re_->error().empty(); }

bool RulePattern::FullMatch(const std::string& value) const {
  // The pattern has to cover the whole value, even without "^" and "$". A match that runs into one
  // of the limits counts as no match, so a very long value can fail a pattern it would otherwise
  // fit.
  return ok() && re_->FullMatch(value);
}

namespace {

const RulePattern& EmailPattern() {
  // Compiled at the first call and then shared; the language makes this initialization run once
  // even with several threads. The same goes for the two patterns below.
  static const RulePattern p(
      R"(^\w+((-\w+)|(\.\w+))*\@[A-Za-z0-9]+((\.|-)[A-Za-z0-9]+)*\.[A-Za-z0-9]+$)");
  return p;
}
const RulePattern& MobilePattern() {
  // A 1, one digit out of 3, 4, 5, 7 and 8, then nine more: exactly 11 digits, with no blanks or
  // country prefix.
  static const RulePattern p(R"(^1[34578]\d{9}$)");
  return p;
}
const RulePattern& URLPattern() {
  static const RulePattern p(
      R"(^((http|https|ftp|file|mailto|gopher)://)(([a-zA-Z0-9\._-]+\.[a-zA-Z]{2,6})|([0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}))(:[0-9]{1,4})*(/[a-zA-Z0-9\&%_\./-~-]*)?$)");
  return p;
}

// ---- Helpers ----------------------------------------------------------------

using Params = std::vector<std::string>;

// Plain ASCII ranges, so the answer does not depend on the locale and is false for the high bytes
// of GBK text.
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// atol: leading blanks, a sign, digits; 0 when no number starts the text.
int64_t Atol(const std::string& text) { return TextToInt64(text); }
double Atof(const std::string& text) { return TextToDouble(text); }

bool IsNumber(const std::string& text) { return ClassifyNumber(text) != 0; }

// The text of the data item `name`, whatever its tag; false when the map
// lacks it.
bool DataItemText(const VMap* data, const std::string& name, std::string* out) {
  // A null map is treated like one that lacks the name.
  const VXValue* v = data ? data->Find(name) : nullptr;
  if (!v) return false;
  *out = v->ToString(0);
  return true;
}

// ---- Presence and kind ------------------------------------------------------

bool RuleRequire(const std::string& v, const RuleArgs&) { return !v.empty(); }
bool RuleNumber(const std::string& v, const RuleArgs&) { return ClassifyNumber(v) != 0; }
// Only a text with a decimal point passes: "3.0" does, "3" does not.
bool RuleDouble(const std::string& v, const RuleArgs&) { return ClassifyNumber(v) == 2; }
bool RuleBoolean(const std::string& v, const RuleArgs&) { return v == "true" || v == "false"; }

// ---- Patterns -----------------------------------------------------------------

bool RuleEmail(const std::string& v, const RuleArgs&) { return !v.empty() && EmailPattern().FullMatch(v); }
bool RuleMobile(const std::string& v, const RuleArgs&) { return !v.empty() && MobilePattern().FullMatch(v); }
bool RuleUrl(const std::string& v, const RuleArgs&) { return !v.empty() && URLPattern().FullMatch(v); }
// Matches with the pattern object handed in, not with the parameter text; a null pattern fails the
// rule, as does an empty value.
bool RuleRegexMatch(const std::string& v, const RuleArgs& a) {
  return !v.empty() && a.params.size() == 1 && a.pattern != nullptr && a.pattern->FullMatch(v);
}

// ---- Character classes ----------------------------------------------------------

enum CharKind : unsigned {
  // One bit for each kind, so that a rule can pass its allowed kinds as a sum of bits.
  kChinese = 1,
  kLetter = 2,
  kDigit = 4,
  kUnderscore = 8,
  kOther = 16,
};

// Every character of the value is of an allowed kind (the value not empty).
// With `gbk`, a byte 0x81-0xFE and the byte after it are one character,
// Chinese when it lies in the GBK ranges of Chinese characters.
bool AllOfKinds(const std::string& v, unsigned allowed, bool gbk) {
  if (v.empty()) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(v.data());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const unsigned char c = p[i];
    unsigned kind;
    if (gbk && c >= 0x81 && c <= 0xFE) {
      // Joins both bytes into one code and steps over the second: 0xD6 and 0xD0 give 0xD6D0. A
      // lead byte that ends the value gets code 0, which lies in none of the ranges and so becomes
      // kOther.
      const unsigned code = i + 1 < v.size() ? c * 256u + p[++i] : 0;
      // The gap between 0xA0FE and 0xAA40 holds GBK's symbols and punctuation: the full-width
      // comma 0xA3AC becomes kOther, while 0xD6D0 counts as Chinese.
      const bool chinese = (code >= 0xB0A1 && code <= 0xF7FE) || (code >= 0x8140 && code <= 0xA0FE) ||
                           (code >= 0xAA40 && code <= 0xFEA0);
      kind = chinese ? kChinese : kOther;
    } else if (IsLetter(c)) {
      kind = kLetter;
    } else if (IsDigit(c)) {
      kind = kDigit;
    } else if (c == '_') {
      kind = kUnderscore;
    } else {
      kind = kOther;
    }
    if ((kind & allowed) == 0) return false;
  }
  return true;
}

// Without gbk, a byte of 0x80 or above is kOther, so a two-byte character already fails at its
// lead byte, even when its trail byte is an ASCII letter.
bool RuleAlpha(const std::string& v, const RuleArgs&) { return AllOfKinds(v, kLetter, false); }
bool RuleAlphaNum(const std::string& v, const RuleArgs&) { return AllOfKinds(v, kLetter | kDigit, false); }
bool RuleAlphaDash(const std::string& v, const RuleArgs&) {
  return AllOfKinds(v, kLetter | kDigit | kUnderscore, false);
}
bool RuleChs(const std::string& v, const RuleArgs&) { return AllOfKinds(v, kChinese, true); }
bool RuleChsAlpha(const std::string& v, const RuleArgs&) { return AllOfKinds(v, kChinese | kLetter, true); }
bool RuleChsAlphaNum(const std::string& v, const RuleArgs&) {
  return AllOfKinds(v, kChinese | kLetter | kDigit, true);
}
bool RuleChsDash(const std::string& v, const RuleArgs&) {
  return AllOfKinds(v, kChinese | kLetter | kDigit | kUnderscore, true);
}

// ---- IP -------------------------------------------------------------------------

bool RuleIp(const std::string& v, const RuleArgs&) {
  if (v.empty()) return false;
  const Params parts = Split(v, ".");
  if (parts.size() != 4) return false;
  for (const std::string& part : parts) {
    // Atol would accept leading blanks and a sign, so each part is held to digits first. Leading
    // zeros pass: "010" is read as 10.
    if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return IsDigit(c); }))
      return false;
    const int64_t n = Atol(part);
    if (n < 0 || n > 255) return false;
  }
  return true;
}

// ---- Membership -------------------------------------------------------------------

bool IsMember(const std::string& v, const Params& params) {
  // Compares bytes, not numbers: "1" is no member of a list that holds "1.0".
  return std::find(params.begin(), params.end(), v) != params.end();
}
bool RuleIn(const std::string& v, const RuleArgs& a) { return !a.params.empty() && IsMember(v, a.params); }
// An empty list fails here as well as in RuleIn.
bool RuleNotIn(const std::string& v, const RuleArgs& a) { return !a.params.empty() && !IsMember(v, a.params); }

// ---- Numeric range and length --------------------------------------------------------

bool InRange(const std::string& v, const Params& p, bool* inside) {
  // The return value tells whether the comparison could be made, and *inside is set only then; a
  // text that is no number thus fails both range rules.
  if (p.size() != 2 || !IsNumber(v) || !IsNumber(p[0]) || !IsNumber(p[1])) return false;
  const double x = Atof(v);
  *inside = Atof(p[0]) <= x && x <= Atof(p[1]);
  return true;
}
bool RuleBetween(const std::string& v, const RuleArgs& a) {
  bool inside = false;
  return InRange(v, a.params, &inside) && inside;
}
bool RuleNotBetween(const std::string& v, const RuleArgs& a) {
  bool inside = true;
  // Both ends count as inside, so "10" fails for 1 and 10. With the bounds reversed nothing is
  // inside, and every number passes.
  return InRange(v, a.params, &inside) && !inside;
}

bool RuleLength(const std::string& v, const RuleArgs& a) {
  // Counts bytes, so a two-byte GBK character adds 2: three Chinese characters have length 6. An
  // empty value has length 0 and is not refused as such.
  const int64_t n = static_cast<int64_t>(v.size());
  return a.params.size() == 2 && Atol(a.params[0]) <= n && n <= Atol(a.params[1]);
}
bool RuleLengthMax(const std::string& v, const RuleArgs& a) {
  return a.params.size() == 1 && static_cast<int64_t>(v.size()) <= Atol(a.params[0]);
}
bool RuleLengthMin(const std::string& v, const RuleArgs& a) {
  return a.params.size() == 1 && static_cast<int64_t>(v.size()) >= Atol(a.params[0]);
}

// ---- Dates ------------------------------------------------------------------------------

// A date as one comparable number; false when the text is no date.
bool DateKey(const std::string& text, int64_t* key) {
  // Month and day stay below 100, so the keys sort as the dates do: 2024-03-15 gives (2024 * 100 +
  // 3) * 100 + 15 = 20240315.
  int y = 0, m = 0, d = 0;
  if (!ParseDate(text, &y, &m, &d)) return false;
  *key = (static_cast<int64_t>(y) * 100 + m) * 100 + d;
  return true;
}

bool RuleDate(const std::string& v, const RuleArgs&) {
  int64_t key;
  return DateKey(v, &key);
}
bool RuleDateAfter(const std::string& v, const RuleArgs& a) {
  int64_t x, p;
  // Strict, as in RuleDateBefore: the same day passes neither. A time behind the day is not part
  // of the key.
  return !v.empty() && a.params.size() == 1 && DateKey(v, &x) && DateKey(a.params[0], &p) && x > p;
}
bool RuleDateBefore(const std::string& v, const RuleArgs& a) {
  int64_t x, p;
  return !v.empty() && a.params.size() == 1 && DateKey(v, &x) && DateKey(a.params[0], &p) && x < p;
}
bool RuleDateRange(const std::string& v, const RuleArgs& a) {
  int64_t x, lo, hi;
  // Unlike the two rules above, both ends belong to the range.
  return !v.empty() && a.params.size() == 2 && DateKey(v, &x) && DateKey(a.params[0], &lo) &&
         DateKey(a.params[1], &hi) && lo <= x && x <= hi;
}

// ---- Comparisons --------------------------------------------------------------------------

// Equality of two texts: as numbers when both are numbers, else as bytes.
bool SameValue(const std::string& a, const std::string& b) {
  // "1.0" equals "1" and "007" equals "7", but "+1" is no number here and equals only "+1".
  if (IsNumber(a) && IsNumber(b)) return Atof(a) == Atof(b);
  return a == b;
}

enum class Order { kGreater, kGreaterEqual, kLess, kLessEqual };

// Both must be numbers.
bool Ordered(const std::string& a, const std::string& b, Order order) {
  // A text that is no number fails all four orders, so "not greater" must not be read as "less or
  // equal".
  if (!IsNumber(a) || !IsNumber(b)) return false;
  const double x = Atof(a), y = Atof(b);
  switch (order) {
    case Order::kGreater: return x > y;
    case Order::kGreaterEqual: return x >= y;
    case Order::kLess: return x < y;
    case Order::kLessEqual: return x <= y;
  }
  return false;
}

// An empty value fails every rule built on this, the not-equal ones included.
bool OneParam(const std::string& v, const RuleArgs& a) { return !v.empty() && a.params.size() == 1; }

bool RuleEquals(const std::string& v, const RuleArgs& a) { return OneParam(v, a) && SameValue(v, a.params[0]); }
bool RuleNotEquals(const std::string& v, const RuleArgs& a) { return OneParam(v, a) && !SameValue(v, a.params[0]); }
// The order is a template argument so that each one becomes a function of its own with the common
// rule signature, which the table can hold.
template <Order order>
bool RuleCompare(const std::string& v, const RuleArgs& a) {
  return OneParam(v, a) && Ordered(v, a.params[0], order);
}

// The other data item's text; false when the rule cannot run.
bool OtherField(const std::string& v, const RuleArgs& a, std::string* other) {
  // The parameter is the name of another data item, not a value. When that item is missing, both
  // the equal and the not-equal rule fail.
  return OneParam(v, a) && DataItemText(a.data, a.params[0], other);
}
bool RuleFieldEquals(const std::string& v, const RuleArgs& a) {
  std::string other;
  return OtherField(v, a, &other) && SameValue(v, other);
}
bool RuleFieldNotEquals(const std::string& v, const RuleArgs& a) {
  std::string other;
  return OtherField(v, a, &other) && !SameValue(v, other);
}
template <Order order>
bool RuleFieldCompare(const std::string& v, const RuleArgs& a) {
  std::string other;
  return OtherField(v, a, &other) && Ordered(v, other, order);
}

// ---- Containment ----------------------------------------------------------------------------

// True when some character of the value occurs in `set`: a byte of 0x80 or
// above and the byte after it count as one two-byte character.
bool HasCharOf(const std::string& v, const std::string& set) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (static_cast<unsigned char>(v[i]) >= 0x80 && i + 1 < v.size()) {
      if (set.find(v.substr(i, 2)) != std::string::npos) return true;
      // Skips the trail byte, which may be an ASCII value such as 0x5C; tested alone, it would
      // pass for a backslash.
      ++i;
    } else if (set.find(v[i]) != std::string::npos) {
      return true;
    }
  }
  return false;
}
bool HasStringOf(const std::string& v, const Params& params) {
  // One hit is enough. An empty parameter is found in every value, so it makes the containing rule
  // pass and the negated one fail.
  return std::any_of(params.begin(), params.end(),
                     [&v](const std::string& p) { return v.find(p) != std::string::npos; });
}

bool Containable(const std::string& v, const RuleArgs& a) { return !v.empty() && !a.params.empty(); }
bool RuleContainsChar(const std::string& v, const RuleArgs& a) {
  // The whole parameter is one set of characters. Its checker does not split, so a comma can be in
  // the set.
  return Containable(v, a) && HasCharOf(v, a.params[0]);
}
bool RuleNotContainsChar(const std::string& v, const RuleArgs& a) {
  return Containable(v, a) && !HasCharOf(v, a.params[0]);
}
bool RuleContainsString(const std::string& v, const RuleArgs& a) {
  return Containable(v, a) && HasStringOf(v, a.params);
}
bool RuleNotContainsString(const std::string& v, const RuleArgs& a) {
  return Containable(v, a) && !HasStringOf(v, a.params);
}

// ---- The table ------------------------------------------------------------------------------

RuleTable BuildRuleTable() {
  // A null checker marks a rule that takes no parameters. The list checker does not limit the
  // number of items; rules such as RuleBetween test for exactly two.
  const ParamChecker none = nullptr;
  const ParamChecker single = SingleParamChecker;
  const ParamChecker list = ListParamChecker;
  struct Entry {
    const char* name;
    RuleFunction rule;
    ParamChecker checker;
  };
  // The names are spelled as GBK bytes in escapes, so the keys do not change with the encoding of
  // the source. Several names may share one rule, as "=" and "==" do.
  const Entry entries[] = {
      {"\xB1\xD8\xD0\xEB\xB4\xE6\xD4\xDA", RuleRequire, none},  // 必须存在
      {"\xCA\xFD\xD6\xB5", RuleNumber, none},                  // 数值
      {"\xD0\xA1\xCA\xFD", RuleDouble, none},                  // 小数
      {"\xC2\xDF\xBC\xAD", RuleBoolean, none},                 // 逻辑
      {"\xD3\xCA\xCF\xE4", RuleEmail, none},                   // 邮箱
      {"URL", RuleUrl, none},
      {"\xD7\xD6\xC4\xB8", RuleAlpha, none},                                              // 字母
      {"\xD7\xD6\xC4\xB8\xCA\xFD\xD7\xD6", RuleAlphaNum, none},                           // 字母数字
      {"\xD7\xD6\xC4\xB8\xCA\xFD\xD7\xD6\xCF\xC2\xBB\xAE\xCF\xDF", RuleAlphaDash, none},  // 字母数字下划线
      {"\xBA\xBA\xD7\xD6", RuleChs, none},                                                // 汉字
      {"\xBA\xBA\xD7\xD6\xD7\xD6\xC4\xB8", RuleChsAlpha, none},                           // 汉字字母
      {"\xBA\xBA\xD7\xD6\xD7\xD6\xC4\xB8\xCA\xFD\xD7\xD6", RuleChsAlphaNum, none},        // 汉字字母数字
      {"\xBA\xBA\xD7\xD6\xD7\xD6\xC4\xB8\xCA\xFD\xD7\xD6\xCF\xC2\xBB\xAE\xCF\xDF", RuleChsDash,
       none},  // 汉字字母数字下划线
      {"IP", RuleIp, none},
      {"\xB4\xE6\xD4\xDA\xCF\xEE", RuleIn, list},                      // 存在项
      {"\xB2\xBB\xB4\xE6\xD4\xDA\xCF\xEE", RuleNotIn, list},           // 不存在项
      {"\xC7\xF8\xBC\xE4", RuleBetween, list},                         // 区间
      {"\xB2\xBB\xD4\xDA\xC7\xF8\xBC\xE4", RuleNotBetween, list},      // 不在区间
      {"\xB3\xA4\xB6\xC8", RuleLength, list},                          // 长度
      {"\xB3\xA4\xB6\xC8\xD7\xEE\xB4\xF3", RuleLengthMax, single},     // 长度最大
      {"\xB3\xA4\xB6\xC8\xD7\xEE\xD0\xA1", RuleLengthMin, single},     // 长度最小
      {"\xC8\xD5\xC6\xDA", RuleDate, none},                            // 日期
      {"\xC8\xD5\xC6\xDA\xB4\xF3\xD3\xDA", RuleDateAfter, single},     // 日期大于
      {"\xC8\xD5\xC6\xDA\xD0\xA1\xD3\xDA", RuleDateBefore, single},    // 日期小于
      {"\xC8\xD5\xC6\xDA\xB7\xB6\xCE\xA7", RuleDateRange, list},       // 日期范围
      {"\xB5\xC8\xD3\xDA", RuleEquals, single},                        // 等于
      {"=", RuleEquals, single},
      {"==", RuleEquals, single},
      {"\xB2\xBB\xB5\xC8\xD3\xDA", RuleNotEquals, single},  // 不等于
      {"!=", RuleNotEquals, single},
      {"\xB4\xF3\xD3\xDA", RuleCompare<Order::kGreater>, single},  // 大于
      {">", RuleCompare<Order::kGreater>, single},
      {"\xB4\xF3\xD3\xDA\xB5\xC8\xD3\xDA", RuleCompare<Order::kGreaterEqual>, single},  // 大于等于
      {">=", RuleCompare<Order::kGreaterEqual>, single},
      {"\xD0\xA1\xD3\xDA", RuleCompare<Order::kLess>, single},  // 小于
      {"<", RuleCompare<Order::kLess>, single},
      {"\xD0\xA1\xD3\xDA\xB5\xC8\xD3\xDA", RuleCompare<Order::kLessEqual>, single},  // 小于等于
      {"<=", RuleCompare<Order::kLessEqual>, single},
      {"\xD7\xD6\xB6\xCE\xB5\xC8\xD3\xDA", RuleFieldEquals, single},          // 字段等于
      {"\xD7\xD6\xB6\xCE\xB2\xBB\xB5\xC8\xD3\xDA", RuleFieldNotEquals, single},  // 字段不等于
      {"\xD7\xD6\xB6\xCE\xB4\xF3\xD3\xDA", RuleFieldCompare<Order::kGreater>, single},  // 字段大于
      {"\xD7\xD6\xB6\xCE\xB4\xF3\xD3\xDA\xB5\xC8\xD3\xDA", RuleFieldCompare<Order::kGreaterEqual>,
       single},                                                                        // 字段大于等于
      {"\xD7\xD6\xB6\xCE\xD0\xA1\xD3\xDA", RuleFieldCompare<Order::kLess>, single},  // 字段小于
      {"\xD7\xD6\xB6\xCE\xD0\xA1\xD3\xDA\xB5\xC8\xD3\xDA", RuleFieldCompare<Order::kLessEqual>,
       single},                                   // 字段小于等于
      {kRegexRuleName, RuleRegexMatch, single},  // 正则匹配
      {"\xB0\xFC\xBA\xAC\xC8\xCE\xD2\xE2\xD7\xD6\xB7\xFB", RuleContainsChar, single},         // 包含任意字符
      {"\xB2\xBB\xB0\xFC\xBA\xAC\xC8\xCE\xD2\xE2\xD7\xD6\xB7\xFB", RuleNotContainsChar, single},  // 不包含任意字符
      {"\xB0\xFC\xBA\xAC\xC8\xCE\xD2\xE2\xD7\xD6\xB7\xFB\xB4\xAE", RuleContainsString, list},  // 包含任意字符串
      {"\xB2\xBB\xB0\xFC\xBA\xAC\xC8\xCE\xD2\xE2\xD7\xD6\xB7\xFB\xB4\xAE", RuleNotContainsString,
       list},                                       // 不包含任意字符串
      {"\xCA\xD6\xBB\xFA\xBA\xC5", RuleMobile, none},  // 手机号
  };
  RuleTable table;
  for (const Entry& e : entries) table.emplace(e.name, VValidateFunctionPair{e.rule, e.checker});
  return table;
}

}  // namespace

const RuleTable& ValidationRules() {
  // Built at the first call and shared by all callers from then on.
  static const RuleTable table = BuildRuleTable();
  return table;
}

// ---- Checkers and parsers ----------------------------------------------------------------------

bool SingleParamChecker(const std::string& text, std::vector<std::string>* params) {
  if (text.empty()) return false;
  // Appends without clearing what the list holds. The text is kept whole, commas included, so a
  // pattern such as "a{1,3}" stays one parameter.
  params->push_back(TrimBlanks(text));
  return true;
}

bool ListParamChecker(const std::string& text, std::vector<std::string>* params) {
  if (text.empty()) return false;
  // Each part is trimmed by itself: "1, 10" gives "1" and "10".
  for (const std::string& part : Split(text, ",")) params->push_back(TrimBlanks(part));
  return true;
}

int ClassifyNumber(const std::string& text) {
  if (text.empty()) return 0;
  // The states say what may come next. "-3.14" goes to kDigitNeeded at "-", to kInDigits at "3",
  // back to kDigitNeeded at "." and ends in kInDigits, giving 2. "+5", ".5", "1e3" and texts with
  // blanks give 0.
  enum { kStart, kDigitNeeded, kInDigits } state = kStart;
  bool decimal = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = text[i];
    switch (state) {
      case kStart:
        if (c == '-') {
          state = kDigitNeeded;
        } else if (IsDigit(c)) {
          state = kInDigits;
        } else {
          return 0;
        }
        break;
      case kDigitNeeded:
        if (!IsDigit(c)) return 0;
        state = kInDigits;
        break;
      case kInDigits:
        if (IsDigit(c)) break;
        // Refuses any other byte, a second point, and a point that ends the text, such as "5.".
        if (c != '.' || decimal || i + 1 == text.size()) return 0;
        decimal = true;
        state = kDigitNeeded;
        break;
    }
  }
  // Only a lone "-" gets here in this state, since a closing point was refused above.
  if (state == kDigitNeeded) return 0;
  return decimal ? 2 : 1;
}

bool ParseDate(const std::string& text, int* year, int* month, int* day) {
  if (text.empty()) return false;
  const std::vector<std::string> parts = Split(text, "-");
  // Parts after the third are not looked at.
  if (parts.size() < 3) return false;
  // The year needs four characters, while month and day may have one digit: "2024-3-5" is
  // accepted. An empty month passes this line but reads as 0 and fails the range test below.
  if (parts[0].size() != 4 || parts[1].size() > 2 || parts[2].empty()) return false;
  const int64_t y = Atol(parts[0]);
  const int64_t m = Atol(parts[1]);
  // Only the first two characters of the third part are read, so a time may follow: "15 10:30"
  // gives 15 and "5 10:30" gives 5.
  const int64_t d = Atol(parts[2].size() <= 2 ? parts[2] : parts[2].substr(0, 2));
  if (y == 0 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  // April, June, September and November have 30 days.
  if (d == 31 && (m == 4 || m == 6 || m == 9 || m == 11)) return false;
  if (m == 2) {
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not. The outputs are written only
    // after this last test, so a refused text leaves them untouched.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d == 30 || d == 31 || (d == 29 && !leap)) return false;
  }
  *year = static_cast<int>(y);
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
  return true;
}

}  // namespace oryx
