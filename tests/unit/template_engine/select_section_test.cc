// Select sections: conditions, their faults and their expansion.
#include <gtest/gtest.h>

#include <string>

#include "oryxlib/template/engine/select_section.h"
#include "template_test_util.h"

namespace oryx {
namespace tpl {
namespace {

using test::Gbk;
using test::Render;

// Null and "" are different setups: null leaves the name out of the dictionary, "" sets it to an
// empty value. A plain test is false for both.
struct Values {
  const char* a;  // null: not set
  const char* b;
};

// section_a adds a section named a without giving it a value, which lets a row tell a visible
// section from a set variable. A parse failure is recorded here with the report, and the output is
// still returned for the caller's own comparison.
std::string RenderWith(const std::string& text, Values v, bool section_a = false) {
  TemplateDictionary dict("d");
  if (v.a != nullptr) dict.SetValue("a", v.a);
  if (v.b != nullptr) dict.SetValue("b", v.b);
  if (section_a) dict.AddSectionDictionary("a");
  test::Rendered r = Render(text, dict);
  EXPECT_TRUE(r.parsed) << text << "\n" << r.report;
  return r.output;
}

TEST(SelectSection, Conditions) {
  // The end tag repeats only the name, not the condition. A leading '!' inverts the finished
  // comparison: -5 >= 10 is false, so {{?!a>=10}} shows its content, and in {{?!a!=1}} the two
  // negations cancel out. Two values that are both numeric compare as numbers, so 2 < 10 holds
  // although "2" sorts after "10" as text. Anything behind a complete value, like "junk", is
  // ignored.
  struct Case {
    const char* text;
    Values values;
    bool section_a;
    const char* output;
  } cases[] = {
      {"{{?a}}x{{/a}}", {"v", nullptr}, false, "x"},
      {"{{?a}}x{{/a}}", {"", nullptr}, false, ""},
      {"{{?a}}x{{/a}}", {nullptr, nullptr}, false, ""},
      {"{{?a}}x{{/a}}", {nullptr, nullptr}, true, "x"},
      {"{{?!a}}x{{/a}}", {"v", nullptr}, false, ""},
      {"{{?!a}}x{{/a}}", {nullptr, nullptr}, false, "x"},
      {"{{?! a}}x{{/a}}", {nullptr, nullptr}, false, "x"},
      {"{{?!a}}x{{/a}}", {nullptr, nullptr}, true, ""},
      {"{{?a=\"on\"}}y{{/a}}", {"on", nullptr}, false, "y"},
      {"{{?a=\"on\"}}y{{/a}}", {"off", nullptr}, false, ""},
      {"{{?a>=10}}y{{/a}}", {"10.0", nullptr}, false, "y"},
      {"{{?a>=10}}y{{/a}}", {"-5", nullptr}, false, ""},
      {"{{?!a>=10}}y{{/a}}", {"-5", nullptr}, false, "y"},
      {"{{?a >= 10}}y{{/a}}", {"9.99", nullptr}, false, ""},
      {"{{?a<10}}y{{/a}}", {"9.99", nullptr}, false, "y"},
      {"{{?a<=1.2.3}}y{{/a}}", {"1.2", nullptr}, false, "y"},
      {"{{?a>1}}y{{/a}}", {nullptr, nullptr}, true, ""},  // a section compares as false
      {"{{?a==b}}y{{/a}}", {"2", "10"}, false, ""},       // numbers
      {"{{?a<b}}y{{/a}}", {"2", "10"}, false, "y"},
      {"{{?a==b}}y{{/a}}", {"x", "x"}, false, "y"},       // texts
      {"{{?a<b}}y{{/a}}", {"a", "b"}, false, ""},         // texts compare only for equality
      {"{{?a==b}}y{{/a}}", {"x", nullptr}, false, ""},    // no other value
      {"{{?a=1}}y{{/a}}", {"1", nullptr}, false, "y"},
      {"{{?a!=1}}y{{/a}}", {"1", nullptr}, false, ""},
      {"{{?a!=1}}y{{/a}}", {"2", nullptr}, false, "y"},
      {"{{?!a!=1}}y{{/a}}", {"1", nullptr}, false, "y"},
      {"{{?a=}}y{{/a}}", {"v", nullptr}, false, "y"},     // a plain test
      {"{{?a!}}y{{/a}}", {"v", nullptr}, false, ""},      // a negated plain test
      {"{{?a=1 junk}}y{{/a}}", {"1", nullptr}, false, "y"},
      {"{{?BI_SPACE}}y{{/BI_SPACE}}", {nullptr, nullptr}, false, "y"},       // global variables count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RenderWith(c.text, c.values, c.section_a), c.output) << c.text;
  }
}

TEST(SelectSection, FaultsFailTheParse) {
  // This general failure line follows the specific message in each faulty row, so both are
  // expected, in that order. The literals here are UTF-8 and Gbk converts them to the encoding the
  // report uses.
  const std::string report = Gbk("[渲染失败] 无法进行特殊符号的自动转义");
  // White space may surround an operator but not split it, so "! =" is a faulty symbol although
  // "!=" is valid. Quoted text allows only equality tests, must be closed and cannot contain a
  // space.
  struct Case {
    const char* text;
    const char* error;  // UTF-8
  } cases[] = {
      {"{{?a b}}x{{/a}}", "无任何条件"},
      {"{{?a=>1}}x{{/a}}", "条件符号错误"},
      {"{{?a<>1}}x{{/a}}", "条件符号错误"},
      {"{{?a===1}}x{{/a}}", "条件符号错误"},
      {"{{?a! =1}}x{{/a}}", "条件符号错误"},
      {"{{?a!b}}x{{/a}}", "条件定义错误"},
      {"{{?a>\"on\"}}x{{/a}}", "文本条件只能判断是否等于"},
      {"{{?a=\"o n\"}}x{{/a}}", "文本条件定义错误"},
      {"{{?a=\"}}x{{/a}}", "文本条件定义错误"},
  };
  for (const Case& c : cases) {
    test::Parsed p = test::Parse(c.text);
    EXPECT_EQ(p.tmpl, nullptr) << c.text;
    EXPECT_EQ(p.report, Gbk(c.error) + report) << c.text;
  }
  // A ':' cannot be written in a value: it starts a modifier.
  testing::internal::CaptureStderr();
  // The tag is cut at the colon before the condition is examined, leaving "t=12" as the name and
  // "30" as a modifier. That error goes to stderr, which is why capturing starts before the parse
  // and the report stays empty.
  test::Parsed p = test::Parse("{{?t=12:30}}x{{/t}}");
  // Fetching the captured text also ends the capture, so it can be done only once.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Unknown modifier for variable t=12: '30'"),
            std::string::npos);
  EXPECT_EQ(p.tmpl, nullptr);
  EXPECT_EQ(p.report, "");
}

TEST(SelectSection, ParsedFields) {
  // Negation is folded into one flag together with the operator: "!a!=1" is stored as a plain
  // OP_EQUAL with negate false, because the two inversions cancel. A leading minus does not make a
  // number, so "-1" is kept as a name to look up.
  struct Case {
    const char* condition;
    const char* name;
    int op;
    bool negate;
    int kind;
    const char* value;
  } cases[] = {
      {"a", "a", SelectTemplateNode::OP_NONE, false, SelectTemplateNode::VALUE_NONE, ""},
      {" !a", "a", SelectTemplateNode::OP_NONE, true, SelectTemplateNode::VALUE_NONE, ""},
      {"!a!=1", "a", SelectTemplateNode::OP_EQUAL, false, SelectTemplateNode::VALUE_NUMBER, "1"},
      {"a\t<=\t2.5", "a", SelectTemplateNode::OP_LESS_EQUAL, false, SelectTemplateNode::VALUE_NUMBER, "2.5"},
      {"a==\"x\"", "a", SelectTemplateNode::OP_EQUAL, false, SelectTemplateNode::VALUE_TEXT, "x"},
      {"a>b", "a", SelectTemplateNode::OP_GREATER, false, SelectTemplateNode::VALUE_NAME, "b"},
      {"a>-1", "a", SelectTemplateNode::OP_GREATER, false, SelectTemplateNode::VALUE_NAME, "-1"},
      {"", "", SelectTemplateNode::OP_NONE, false, SelectTemplateNode::VALUE_NONE, ""},
  };
  for (const Case& c : cases) {
    // The constructor does the parsing, so the node is complete once built. The token receives the
    // text with its length.
    SelectTemplateNode node(TemplateToken(TOKEN_SELECT, c.condition, std::strlen(c.condition)));
    // ASSERT ends the test at an invalid node, before its fields are compared.
    ASSERT_TRUE(node.valid()) << c.condition;
    EXPECT_EQ(node.condition_name(), c.name) << c.condition;
    EXPECT_EQ(node.name_text(), c.name) << c.condition;
    EXPECT_EQ(node.op(), c.op) << c.condition;
    EXPECT_EQ(node.negate(), c.negate) << c.condition;
    EXPECT_EQ(node.value_kind(), c.kind) << c.condition;
    EXPECT_EQ(node.value_text(), c.value) << c.condition;
  }
}

TEST(SelectSection, NestsAndSeparates) {
  TemplateDictionary dict("d");
  for (const char* n : {"1", "2", "3"}) dict.AddSectionDictionary("row")->SetValue("n", n);
  dict.SetValue("show", "yes");
  // For n = 1 the test 1 > 1 fails, so only rows 2 and 3 print. "show" is set on the outer
  // dictionary and is still found from inside a row.
  EXPECT_EQ(Render("{{#row}}{{?n>1}}[{{n}}{{?show}}!{{/show}}]{{/n}}{{/row}}", dict).output, "[2!][3!]");
  // A select separator is expanded without its condition.
  EXPECT_EQ(Render("{{#row}}{{n}}{{?row_separator=\"never\"}},{{/row_separator}}{{/row}}", dict).output,
            "1,2,3");
}

}  // namespace
}  // namespace tpl
}  // namespace oryx
