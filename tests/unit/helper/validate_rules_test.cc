// The validator's rule table, through the exported validator family: one
// item "v" with one rule, checked against a map that holds "v".
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "oryxlib/helper/validate_rules.h"
#include "tests/unit/helper/helper_fixture.h"

namespace oryx::test {
namespace {

// Rule names (GBK).
const char kRequire[] = "\xB1\xD8\xD0\xEB\xB4\xE6\xD4\xDA";                  // 必须存在
// The bytes are written as escapes because this source is UTF-8 while the commands take GBK; plain
// characters would give other bytes, and rule names match byte for byte.
const char kNumber[] = "\xCA\xFD\xD6\xB5";                                  // 数值
const char kDouble[] = "\xD0\xA1\xCA\xFD";                                  // 小数
const char kBoolean[] = "\xC2\xDF\xBC\xAD";                                 // 逻辑
const char kEmail[] = "\xD3\xCA\xCF\xE4";                                   // 邮箱
const char kAlpha[] = "\xD7\xD6\xC4\xB8";                                   // 字母
// Starts with the four bytes of kAlpha, as kLengthMax does with those of kLength, so a lookup that
// stopped at a matching prefix would pick the wrong rule.
const char kAlphaDash[] = "\xD7\xD6\xC4\xB8\xCA\xFD\xD7\xD6\xCF\xC2\xBB\xAE\xCF\xDF";  // 字母数字下划线
const char kChs[] = "\xBA\xBA\xD7\xD6";                                     // 汉字
const char kChsDash[] = "\xBA\xBA\xD7\xD6\xD7\xD6\xC4\xB8\xCA\xFD\xD7\xD6\xCF\xC2\xBB\xAE\xCF\xDF";  // 汉字字母数字下划线
const char kIn[] = "\xB4\xE6\xD4\xDA\xCF\xEE";                              // 存在项
const char kNotIn[] = "\xB2\xBB\xB4\xE6\xD4\xDA\xCF\xEE";                   // 不存在项
const char kBetween[] = "\xC7\xF8\xBC\xE4";                                 // 区间
const char kNotBetween[] = "\xB2\xBB\xD4\xDA\xC7\xF8\xBC\xE4";              // 不在区间
const char kLength[] = "\xB3\xA4\xB6\xC8";                                  // 长度
const char kLengthMax[] = "\xB3\xA4\xB6\xC8\xD7\xEE\xB4\xF3";               // 长度最大
const char kLengthMin[] = "\xB3\xA4\xB6\xC8\xD7\xEE\xD0\xA1";               // 长度最小
const char kDate[] = "\xC8\xD5\xC6\xDA";                                    // 日期
const char kDateAfter[] = "\xC8\xD5\xC6\xDA\xB4\xF3\xD3\xDA";               // 日期大于
const char kDateRange[] = "\xC8\xD5\xC6\xDA\xB7\xB6\xCE\xA7";               // 日期范围
const char kEquals[] = "\xB5\xC8\xD3\xDA";                                  // 等于
const char kGreater[] = "\xB4\xF3\xD3\xDA";                                 // 大于
const char kFieldEquals[] = "\xD7\xD6\xB6\xCE\xB5\xC8\xD3\xDA";             // 字段等于
const char kFieldLess[] = "\xD7\xD6\xB6\xCE\xD0\xA1\xD3\xDA";               // 字段小于
const char kRegex[] = "\xD5\xFD\xD4\xF2\xC6\xA5\xC5\xE4";                   // 正则匹配
const char kHasChar[] = "\xB0\xFC\xBA\xAC\xC8\xCE\xD2\xE2\xD7\xD6\xB7\xFB";  // 包含任意字符
const char kNoChar[] = "\xB2\xBB\xB0\xFC\xBA\xAC\xC8\xCE\xD2\xE2\xD7\xD6\xB7\xFB";  // 不包含任意字符
const char kHasString[] = "\xB0\xFC\xBA\xAC\xC8\xCE\xD2\xE2\xD7\xD6\xB7\xFB\xB4\xAE";  // 包含任意字符串
const char kNoString[] = "\xB2\xBB\xB0\xFC\xBA\xAC\xC8\xCE\xD2\xE2\xD7\xD6\xB7\xFB\xB4\xAE";  // 不包含任意字符串
const char kMobile[] = "\xCA\xD6\xBB\xFA\xBA\xC5";                           // 手机号

const char kZhong[] = "\xD6\xD0";   // 中 (GB2312)
const char kWen[] = "\xCE\xC4";     // 文
const char kComma[] = "\xA3\xAC";   // ， (full-width, outside the Chinese ranges)

// Each call of Passes builds its own validator and map, so no rule or value carries over from one
// table row to the next.
class RuleCommands : public HelperTest {
 protected:
  // The value of "v" passes the rule added with the parameter text.
  bool Passes(const std::string& rule, const std::string& params, const std::string& value,
              const std::string& other = std::string()) {
    ValidatorHandle v;
    // A refused rule is reported here, apart from the check's result. Even "(" as a pattern is
    // accepted at this point and fails only when checked.
    EXPECT_TRUE(AddField(v, "v", rule, params, "bad")) << rule << " " << params;
    MapHandle data;
    SetString(data, "v", value);
    // An empty other leaves "pwd" out of the map altogether, which is how the missing-field case
    // is made.
    if (!other.empty()) SetString(data, "pwd", other);
    // The empty scene name runs the items outside any scene, and those are checked when present.
    // "v" is set even for an empty value, so "require empty" does reach its rule.
    return Check(v, &data, "", nullptr);
  }
};

struct RuleCase {
  const char* name;
  const char* rule;
  // Split at commas with blanks trimmed for list rules, so "a, b ,c" holds "b"; a pattern has its
  // outer blanks trimmed too. An empty part counts: "x," lists "x" and "", which is why kNotIn
  // refuses an empty value.
  std::string params;
  // Lengths count bytes: one Chinese character is two bytes and so fits "2,4".
  std::string value;
  // A negated rule is not simply the opposite of its pair: "abc" is no number and fails both
  // kBetween and kNotBetween for "1,10".
  bool passes;
};

TEST_F(RuleCommands, Table) {
  // Two numbers compare as numbers, so "1.0" equals "1" and "5.0" satisfies "<=" 5, while "abc"
  // against ">" 5 fails instead of comparing as text. A number needs digits on both sides of its
  // point and takes no plus sign, exponent or grouping. A date is read from the front and may have
  // a tail, but its day must exist in that month.
  const RuleCase cases[] = {
      {"require empty", kRequire, "", "", false},
      {"require x", kRequire, "", "x", true},
      {"number 0", kNumber, "", "0", true},
      {"number -12", kNumber, "", "-12", true},
      {"number 3.14", kNumber, "", "3.14", true},
      {"number lone -", kNumber, "", "-", false},
      {"number 1.", kNumber, "", "1.", false},
      {"number .5", kNumber, "", ".5", false},
      {"number 1,000", kNumber, "", "1,000", false},
      {"number 1e5", kNumber, "", "1e5", false},
      {"number +5", kNumber, "", "+5", false},
      {"number blank 5", kNumber, "", " 5", false},
      {"number 1.2.3", kNumber, "", "1.2.3", false},
      {"double 12", kDouble, "", "12", false},
      {"double 12.0", kDouble, "", "12.0", true},
      {"boolean true", kBoolean, "", "true", true},
      {"boolean True", kBoolean, "", "True", false},
      {"email", kEmail, "", "john.smith-jones@mail.example.com", true},
      {"email no at", kEmail, "", "john.example.com", false},
      {"alpha", kAlpha, "", "abcXYZ", true},
      {"alpha digit", kAlpha, "", "abc1", false},
      {"alphadash", kAlphaDash, "", "a_1", true},
      {"alphadash dash", kAlphaDash, "", "a-1", false},
      {"chs", kChs, "", std::string(kZhong) + kWen, true},
      {"chs letter", kChs, "", std::string(kZhong) + "a", false},
      {"chs digit", kChs, "", std::string(kZhong) + "1", false},
      {"chs full-width comma", kChs, "", std::string(kZhong) + kComma, false},
      {"chs lone lead byte", kChs, "", std::string(kZhong) + "\xD6", false},
      {"chsdash", kChsDash, "", std::string(kZhong) + "a_1" + kWen, true},
      {"ip zeros", "IP", "", "0.0.0.0", true},
      {"ip top", "IP", "", "255.255.255.255", true},
      {"ip leading zero", "IP", "", "010.0.0.1", true},
      {"ip 256", "IP", "", "256.1.1.1", false},
      {"ip three", "IP", "", "1.2.3", false},
      {"ip trailing dot", "IP", "", "1.2.3.4.", false},
      {"ip negative", "IP", "", "1.2.3.-4", false},
      {"in b", kIn, "a, b ,c", "b", true},
      {"in d", kIn, "a, b ,c", "d", false},
      {"in empty value", kIn, "a,b", "", false},
      {"notin empty value with empty part", kNotIn, "x,", "", false},
      {"notin y", kNotIn, "x,", "y", true},
      {"between 1", kBetween, "1,10", "1", true},
      {"between 10", kBetween, "1,10", "10", true},
      {"between 5.5", kBetween, "1,10", "5.5", true},
      {"between 0.99", kBetween, "1,10", "0.99", false},
      {"between 11", kBetween, "1,10", "11", false},
      {"between abc", kBetween, "1,10", "abc", false},
      {"between one parameter", kBetween, "1", "1", false},
      {"notbetween abc", kNotBetween, "1,10", "abc", false},
      {"notbetween 11", kNotBetween, "1,10", "11", true},
      {"length ab", kLength, "2,4", "ab", true},
      {"length abcd", kLength, "2,4", "abcd", true},
      {"length one Chinese character", kLength, "2,4", kZhong, true},
      {"length a", kLength, "2,4", "a", false},
      {"lengthmax 0 empty", kLengthMax, "0", "", true},
      {"lengthmax 0 a", kLengthMax, "0", "a", false},
      {"lengthmin 3", kLengthMin, "3", "abc", true},
      {"date leap", kDate, "", "2016-02-29", true},
      {"date short fields", kDate, "", "2017-2-5", true},
      {"date 29 Feb 2017", kDate, "", "2017-02-29", false},
      {"date 31 April", kDate, "", "2017-04-31", false},
      {"date month 13", kDate, "", "2017-13-01", false},
      {"date two-digit year", kDate, "", "17-01-01", false},
      {"date year 0", kDate, "", "0000-01-01", false},
      {"date with a tail", kDate, "", "2017-08-15xyz", true},
      {"date with a time", kDate, "", "2017-08-15 10:20:30", true},
      // Gregorian leap years: 1900 has no 29 February, 2000 has.
      {"date 29 Feb 1900", kDate, "", "1900-02-29", false},
      {"date 29 Feb 2000", kDate, "", "2000-02-29", true},
      {"date 30 Feb", kDate, "", "2016-02-30", false},
      {"dateafter later", kDateAfter, "2017-01-01", "2017-01-02", true},
      {"dateafter same", kDateAfter, "2017-01-01", "2017-01-01", false},
      {"daterange low bound", kDateRange, "2017-01-01,2017-12-31", "2017-01-01", true},
      {"daterange high bound", kDateRange, "2017-01-01,2017-12-31", "2017-12-31", true},
      {"daterange outside", kDateRange, "2017-01-01,2017-12-31", "2018-01-01", false},
      {"equals numbers", kEquals, "1", "1.0", true},
      {"equals texts", kEquals, "a", "a", true},
      {"equals other text", kEquals, "a", "b", false},
      {"= alias", "=", "1", "1", true},
      {"== alias", "==", "x", "x", true},
      {"!= equal", "!=", "abc", "abc", false},
      {"!= other", "!=", "abc", "abd", true},
      {"greater", kGreater, "5", "6", true},
      {"> text", ">", "5", "abc", false},
      {"<= equal", "<=", "5", "5.0", true},
      {"contains char", kHasChar, "xyz", "ay", true},
      {"contains Chinese char", kHasChar, std::string("a") + kWen, std::string(kZhong) + kWen, true},
      {"contains char none", kHasChar, "xyz", "abc", false},
      {"not contains char", kNoChar, "xyz", "abc", true},
      {"not contains char found", kNoChar, "xyz", "abz", false},
      {"contains string", kHasString, "foo,bar", "a bar b", true},
      {"contains string none", kHasString, "foo,bar", "baz", false},
      {"contains string empty part", kHasString, "a,", "zzz", true},
      {"not contains string", kNoString, "foo,bar", "baz", true},
      {"not contains string found", kNoString, "foo,bar", "food", false},
      {"mobile 13", kMobile, "", "13812345678", true},
      {"mobile 18", kMobile, "", "18812345678", true},
      {"mobile 12", kMobile, "", "12812345678", false},
      {"mobile ten digits", kMobile, "", "1381234567", false},
      {"mobile plus", kMobile, "", "+13812345678", false},
      {"url", "URL", "", "http://www.example.com/a/b.html", true},
      {"url ip and port", "URL", "", "https://10.0.0.1:8080/x", true},
      {"url no scheme", "URL", "", "www.example.com", false},
      {"regex", kRegex, "[a-z]+\\d", "abc1", true},
      {"regex full match only", kRegex, "[a-z]+\\d", "abc1x", false},
      {"regex trimmed", kRegex, "  a+  ", "aaa", true},
      {"regex that does not compile", kRegex, "(", "(", false},
      {"regex empty value", kRegex, ".*", "", false},
  };
  for (const RuleCase& c : cases) {
    EXPECT_EQ(Passes(c.rule, c.params, c.value), c.passes) << c.name;
  }
}

TEST_F(RuleCommands, FieldRules) {
  EXPECT_FALSE(Passes(kFieldEquals, "pwd", "secret"));  // no item pwd
  EXPECT_TRUE(Passes(kFieldEquals, "pwd", "secret", "secret"));
  EXPECT_FALSE(Passes(kFieldEquals, "pwd", "secret", "other"));
  EXPECT_TRUE(Passes(kFieldEquals, "pwd", "1", "1.0"));  // numbers
  // The value of "v" stands on the left: 1 < 2 passes.
  EXPECT_TRUE(Passes(kFieldLess, "pwd", "1", "2"));
  EXPECT_FALSE(Passes(kFieldLess, "pwd", "1", "abc"));
}

TEST_F(RuleCommands, ValuesOfOtherTagsAreCheckedAsTheirText) {
  ValidatorHandle v;
  ASSERT_TRUE(AddField(v, "d", kDouble, "", "not a decimal"));
  ASSERT_TRUE(AddField(v, "b", kBoolean, "", "not a bool"));
  MapHandle data;
  // The six decimals are what let this pass: kDouble wants a fraction, and a text of "2" would be
  // refused like "12" in the table.
  On(data, "oryx_mapSetDouble", [](rt::Args& a) { a.Text("d").Double(2.5); });  // "2.500000"
  On(data, "oryx_mapSetBool", [](rt::Args& a) { a.Text("b").Bool(false); });    // "false"
  EXPECT_TRUE(Check(v, &data, "", nullptr));
}

TEST_F(RuleCommands, CheckersRefuseAnEmptyParameterText) {
  // These rules need a parameter, so its absence shows when the rule is added. A wrong count does
  // not: kBetween with the single "1" is added and then fails in the check.
  for (const char* rule : {kIn, kBetween, kLengthMax, kRegex, kEquals}) {
    ValidatorHandle v;
    EXPECT_FALSE(AddField(v, "v", rule, "", "m")) << rule;
  }
}

// The check of a long value runs on a stack the size of the request
// coroutine's, as inside a view.
struct StackRun {
  // Input and output travel in one struct because a thread's start routine takes a single pointer.
  // It lives on the caller's stack, so the caller must join the thread before it returns.
  std::function<bool()> check;
  // Starts as true, the answer the caller treats as a failure, so a pass needs a check that ran
  // and returned false.
  bool result = true;
};

bool RunOnRequestSizedStack(std::function<bool()> check) {
  StackRun run{std::move(check)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Has to be set before pthread_create reads the attributes; 512 * 1024 is also the larger stack
  // in the PatternLimits test.
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t thread;
  EXPECT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  auto* r = static_cast<StackRun*>(p);
                  r->result = r->check();
                  return nullptr;
                },
                &run),
            0);
  // The join orders the thread's write of result before the read below and keeps run alive until
  // the thread is done with it.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return run.result;
}

TEST_F(RuleCommands, PathologicalValuesFailWithoutExhaustingTheStack) {
  std::string dashes;
  // 800 rounds give 1600 bytes without an "@", so no address can match and the matcher is left to
  // try its ways of splitting the run.
  for (int i = 0; i < 800; ++i) dashes += "a-";
  std::string long_value;
  while (long_value.size() < 100 * 1024) long_value += "a-";
  // The loop ends at 102400 bytes, 51200 repeats of "a-"; this last letter makes 102401.
  long_value += "a";
  struct Case {
    const char* name;
    const char* rule;
    // Neither site pattern can match: the first needs a "b" the value lacks, the second an "x"
    // after the end of the text. Their nested repeats can take a matcher deep before it can say
    // so.
    std::string params, value;
  } cases[] = {
      {"email of 800 a-", kEmail, "", dashes},
      {"email of 100 KB", kEmail, "", long_value},
      {"site pattern of 100 KB", kRegex, "(a-?)+b", long_value},
      {"nested repeats of 100 KB", kRegex, "(\\w+-?)+$x", long_value},
  };
  for (const Case& c : cases) {
    ValidatorHandle v;
    ASSERT_TRUE(AddField(v, "v", c.rule, c.params, "bad")) << c.name;
    MapHandle data;
    SetString(data, "v", c.value);
    // A matcher that recursed once per repeat could overrun 512 KiB here and end the whole test
    // process. The result must be a plain false, as for an ordinary mismatch.
    EXPECT_FALSE(RunOnRequestSizedStack([&] { return Check(v, &data, "", nullptr); })) << c.name;
  }
}

TEST(PatternLimits, FollowTheStackSize) {
  const PatternLimits big = PatternLimitsForStack(512 * 1024);
  const PatternLimits small = PatternLimitsForStack(128 * 1024);
  // With the next line this puts the limit between 101 and 999 frames, enough for real values and
  // short of what fills the stack.
  EXPECT_GT(big.recursion, 100);   // legitimate addresses need well under 100
  EXPECT_LT(big.recursion, 1000);  // 1000 frames already fill 512 KiB
  EXPECT_LT(small.recursion, big.recursion);
  // Tied to the recursion limit by a fixed factor: the bounds above allow from 101 * 4096 = 413696
  // to 999 * 4096 = 4091904.
  EXPECT_EQ(big.match, big.recursion * 4096);
  EXPECT_GE(PatternLimitsForStack(0).recursion, 1);
}

TEST(ParseDate, FieldsAndNumbers) {
  // Zeros that no expected field equals, so the values below must have been written by the call.
  int y = 0, m = 0, d = 0;
  ASSERT_TRUE(ParseDate("2017-08-15 10:20:30", &y, &m, &d));
  EXPECT_EQ(y, 2017);
  EXPECT_EQ(m, 8);
  EXPECT_EQ(d, 15);
  EXPECT_FALSE(ParseDate("2017--01", &y, &m, &d));
  EXPECT_FALSE(ParseDate("2017-01", &y, &m, &d));
  // The result is 1 for a whole number, 2 for one with a fraction and 0 for text that is no
  // number. Leading zeros and a minus sign do not change the class.
  EXPECT_EQ(ClassifyNumber("007"), 1);
  EXPECT_EQ(ClassifyNumber("-0"), 1);
  EXPECT_EQ(ClassifyNumber("3.500000"), 2);
  EXPECT_EQ(ClassifyNumber("-0.5"), 2);
  EXPECT_EQ(ClassifyNumber(""), 0);
}

}  // namespace
}  // namespace oryx::test
