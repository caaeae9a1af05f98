// The template parser: tokens, tree building, parse reports and log lines,
// the AUTOESCAPE pragma, delimiters, stripping, nesting bound.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "oryxlib/template/engine/select_section.h"
#include "oryxlib/template/engine/template_cache.h"
#include "template_test_util.h"

namespace oryx {
namespace tpl {
namespace {

using test::Gbk;
using test::Parse;
using test::Render;

// Builds the tail of an expected failure report: the tag that failed, then the section it was
// found in. For {{#a}}x{{/b}} that is Labels("b", "a"). Only the fixed labels go through Gbk; the
// names are added as given.
std::string Labels(const std::string& tag, const std::string& source) {
  return Gbk("\r\n           标签名: \"") + tag + Gbk("\"\r\n           来源名: \"") + source + "\"";
}

// The modifiers the parser gave the first variable of the template, as text.
std::string VariableModifiers(const Template& t) {
  // Only direct children of the root are searched, so a test text must keep its variable outside
  // any section.
  for (const auto& child : t.tree()->children()) {
    if (auto* v = dynamic_cast<const VariableTemplateNode*>(child.get())) {
      std::string text;
      for (const ModifierAndValue& m : v->token().modvals) text += ModifierToText(m);
      return text;
    }
  }
  // Distinct from the empty string, which stands for a variable that has no modifiers.
  return "<no variable>";
}

TEST(TemplateParser, TextAndVariableEdges) {
  TemplateDictionary dict("d");
  dict.SetValue("x", "X");
  // A delimiter tag holds for the rest of the text. After {{=<% %>=}} the old {{x}} is plain text,
  // until <%={{ }}=%> switches back.
  struct Case {
    const char* text;
    const char* output;
  } cases[] = {
      {"abc{{", "abc"},          // an open marker at the very end is dropped
      {"{{{x}}", "{X"},          // the text keeps the first brace
      {"a{{x}}b{{x}}", "aXbX"},  //
      {"{{!c}}\\\nx", "\nx"},    // only the backslash goes
      {"{{!c}}\nx", "\nx"},      // the newline stays without stripping
      {"{{=<% %>=}}<%x%>{{x}}", "X{{x}}"},
      {"{{=<% %>=}}<%={{ }}=%>{{x}}", "X"},
      {"{{x}}\\\ny", "X\\\ny"},  // the newline rule does not apply after a variable
      {"{{BI_SPACE}}{{BI_NEWLINE}}", " \n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    test::Rendered r = Render(c.text, dict);
    EXPECT_TRUE(r.parsed) << c.text;
    EXPECT_TRUE(r.expanded) << c.text;
    EXPECT_EQ(r.output, c.output) << c.text;
    // Even the dropped open marker in "abc{{" counts as a clean parse and leaves no report.
    EXPECT_EQ(r.report, "") << c.text;
  }
}

TEST(TemplateParser, NamesAreBytesUnchanged) {
  TemplateDictionary dict("d");
  // The name mixes multi-byte characters with a dot. Its value is found only if the parser looks
  // up the very bytes that SetValue was given.
  const std::string name = Gbk("_配置.site");
  dict.SetValue(name, "v");
  EXPECT_EQ(Render("{{" + name + "}}", dict).output, "v");
}

TEST(TemplateParser, UnclosedSectionStillParses) {
  test::Parsed p = Parse("{{#a}}text");
  ASSERT_NE(p.tmpl, nullptr);
  EXPECT_EQ(p.tmpl->state(), TS_READY);
  // A section left open writes a report and still yields a ready template, so a report that is not
  // empty does not prove a failed parse.
  EXPECT_EQ(p.report, Gbk("[渲染失败] 节点没有正确闭合: \"a\""));
  TemplateDictionary dict("d");
  EXPECT_EQ(Render("{{#a}}text", dict).output, "");  // hidden
  dict.ShowSection("a");
  EXPECT_EQ(Render("{{#a}}text", dict).output, "text");
  // Two open sections: one report each, innermost first.
  EXPECT_EQ(Parse("{{#a}}{{#b}}").report,
            Gbk("[渲染失败] 节点没有正确闭合: \"b\"") + Gbk("[渲染失败] 节点没有正确闭合: \"a\""));
}

TEST(TemplateParser, ReportsOfFailedParses) {
  const std::string mismatch = Gbk("[渲染失败] 闭合标签不匹配");
  struct Case {
    std::string text;
    std::string report;
  } cases[] = {
      {"{{#a}}x{{/b}}", mismatch + Labels("b", "a")},
      {"{{/b}}", mismatch + Labels("b", "__{{MAIN}}__")},
      {"{{#a}}{{#b}}{{/a}}", mismatch + Labels("a", "b")},
      {"{{=<%%>=}}", Gbk("[渲染失败] 错误的分隔符") + Labels("=<%%>=", "__{{MAIN}}__")},
      {"{{=< % >=}}", Gbk("[渲染失败] 错误的分隔符") + Labels("=< % >=", "__{{MAIN}}__")},
      {"x{{%AUTOESCAPE context=\"HTML\"}}",
       Gbk("[渲染失败] 备注标记符必须在模板顶部") + Labels("AUTOESCAPE context=\"HTML\"", "__{{MAIN}}__")},
      {"{{%AUTOESCAPE context=\"HTML\"}}{{%AUTOESCAPE context=\"HTML\"}}",
       Gbk("[渲染失败] 备注标记符必须在模板顶部") + Labels("AUTOESCAPE context=\"HTML\"", "__{{MAIN}}__")},
      // Tokenizer failures only log.
      {"{{x", ""},
      {"{{#s:h}}{{/s}}", ""},
      {"{{x:nosuch}}", ""},
      {"{{x:h=1}}", ""},
      {"{{x:H}}", ""},
      {"{{%FOO}}", ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    test::Parsed p = Parse(c.text);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.tmpl, nullptr) << c.text;
    EXPECT_EQ(p.report, c.report) << c.text;
    EXPECT_NE(log.find("1: Template : ERROR: "), std::string::npos) << c.text << "\n" << log;
  }
}

TEST(TemplateParser, LogLines) {
  struct Case {
    const char* text;
    const char* log;
  } cases[] = {
      {"{{x", "1: Template : ERROR: No ending '}}' when parsing name starting with 'x'\n"},
      {"{{#s:h}}", "1: Template : ERROR: s:hmalformed: only variables and template-includes are allowed to have "
                   "modifiers\n"},
      {"{{x:nosuch}}", "1: Template : ERROR: Unknown modifier for variable x: 'nosuch'\n"},
      // A letter with a value it does not take (or without one it needs)
      // matches no entry.
      {"{{x:h=1}}", "1: Template : ERROR: Unknown modifier for variable x: 'h'\n"},
      {"{{x:H}}", "1: Template : ERROR: Unknown modifier for variable x: 'H'\n"},
      {"{{%FOO}}", "1: Template : ERROR: In PRAGMA directive 'FOO' Error: Unrecognized pragma identifier.\n"},
      {"{{%AUTOESCAPE context=HTML}}",
       "1: Template : ERROR: In PRAGMA directive 'AUTOESCAPE context=HTML' Error: Attribute value is not enclosed in "
       "double quotes.\n"},
      {"{{%AUTOESCAPE =\"HTML\"}}",
       "1: Template : ERROR: In PRAGMA directive 'AUTOESCAPE =\"HTML\"' Error: Missing attribute name or value\n"},
      {"{{%AUTOESCAPE  context=\"HTML\"}}",
       "1: Template : ERROR: In PRAGMA directive 'AUTOESCAPE  context=\"HTML\"' Error: Unrecognized attribute name:  "
       "context\n"},
      {"{{%AUTOESCAPE context=\"HTML\"x}}",
       "1: Template : ERROR: In PRAGMA directive 'AUTOESCAPE context=\"HTML\"x' Error: Extraneous text.\n"},
      {"{{%AUTOESCAPE color=\"red\"}}",
       "1: Template : ERROR: In PRAGMA directive 'AUTOESCAPE color=\"red\"' Error: Unrecognized attribute name: "
       "color\n"},
      {"{{%AUTOESCAPE context=\"HTML}}",
       "1: Template : ERROR: In PRAGMA directive 'AUTOESCAPE context=\"HTML' Error: Attribute value not "
       "terminated.\n"},
      {"{{%AUTOESCAPE context=\"Html\"}}", "1: Template : ERROR: Invalid context in Pragma directive.\n"},
      {"{{%AUTOESCAPE context=\"HTML\" state=\"x\"}}",
       "1: Template : ERROR: Unsupported state 'x'in Pragma directive.\n"},
      {"{{#a}}", "1: Template : ERROR: File ended before all sections were closed\n"},
      {"{{#a}}{{/b}}", "1: Template : ERROR: Found end of different section than the one I am in\nFound: b\nIn: a\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    Parse(c.text);
    // The whole log must match, so the parser has to stop at the first failure. For example,
    // {{#s:h}} must not also complain about a section left open.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log) << c.text;
  }
}

TEST(TemplateParser, ConvertsQuotedNames) {
  ZNTmplOut out("utf-8", [](const std::string& text, const char* charset) {
    return std::string(charset) + "(" + text + ")";
  });
  // The caller owns the returned template, and null means that the parse failed.
  std::unique_ptr<Template> t(Template::StringToTemplate("{{#a}}{{/b}}", DO_NOT_STRIP, out));
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(out.str(), Gbk("[渲染失败] 闭合标签不匹配") + Labels("utf-8(b)", "utf-8(a)"));
}

TEST(TemplateParser, SeparatorSection) {
  // A section named after the section around it plus "_separator" is also linked to that section
  // as its separator, which is how the expansion can show it between rows.
  test::Parsed p = Parse("{{#list}}a{{#list_separator}},{{/list_separator}}{{/list}}");
  ASSERT_NE(p.tmpl, nullptr);
  const auto* list = dynamic_cast<const SectionTemplateNode*>(p.tmpl->tree()->children()[0].get());
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->separator(), nullptr);
  EXPECT_EQ(list->separator()->name_text(), "list_separator");
}

TEST(TemplateParser, AutoEscapeModifiers) {
  // The context parser reads the markup before a variable to choose its modifiers: h in plain
  // text, U=html in a quoted href, H=attribute in an unquoted title. Modifiers in the template
  // come first and what they lack is appended, so j becomes j:h. The state IN_TAG starts the parse
  // inside a tag, so that title= is read as an attribute.
  struct Case {
    const char* text;
    const char* modifiers;
  } cases[] = {
      {"{{%AUTOESCAPE context=\"HTML\"}}<p>{{v}}</p>", ":h"},
      {"{{%AUTOESCAPE context=\"HTML\"}}<a href=\"{{v}}\">", ":U=html"},
      {"{{%AUTOESCAPE context=\"HTML\"}}<a title={{v}}>", ":H=attribute"},
      {"{{%AUTOESCAPE context=\"HTML\"}}<p>{{v:h}}</p>", ":h"},          // already satisfied
      {"{{%AUTOESCAPE context=\"HTML\"}}<p>{{v:p}}</p>", ":p"},          // a safe alternative
      {"{{%AUTOESCAPE context=\"HTML\"}}<p>{{v:none}}</p>", ":none"},    // safe: unchanged
      {"{{%AUTOESCAPE context=\"HTML\"}}<p>{{v:u}}</p>", ":u"},          // u is an alternative of h
      {"{{%AUTOESCAPE context=\"HTML\"}}<p>{{v:j}}</p>", ":j:h"},        // the missing rest appended
      {"{{%AUTOESCAPE context=\"HTML\"}}<p>{{v:x-mine}}</p>", ":x-mine:h"},
      {"{{%AUTOESCAPE context=\"JAVASCRIPT\"}}var x = '{{v}}';", ":j"},
      {"{{%AUTOESCAPE context=\"javascript\"}}var x = {{v}};", ":J=number"},
      {"{{%AUTOESCAPE context=\"CSS\"}}p { color: {{v}} }", ":c"},
      {"{{%AUTOESCAPE context=\"JSON\"}}{\"a\": \"{{v}}\"}", ":j"},
      {"{{%AUTOESCAPE context=\"xml\"}}<a>{{v}}</a>", ":xml_escape"},
      {"{{%AUTOESCAPE context=\"HTML\" state=\"IN_TAG\"}} title=\"{{v}}\"", ":h"},
      {"<p>{{v}}</p>", ""},  // manual: nothing added
  };
  for (const Case& c : cases) {
    // Cases whose modifiers are completed, such as {{v:j}}, log a message. It is dropped here and
    // checked in MergeMessageForStandardModifiers.
    testing::internal::CaptureStderr();
    test::Parsed p = Parse(c.text);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(p.tmpl, nullptr) << c.text;
    EXPECT_EQ(VariableModifiers(*p.tmpl), c.modifiers) << c.text;
  }
}

TEST(TemplateParser, AutoEscapeOutputs) {
  TemplateDictionary dict("d");
  dict.SetValue("v", "<b>");
  // In a quoted href the U=html modifier replaces this value as a whole by "#", because escaping
  // would not change its scheme. The http address below is kept, and only its angle brackets are
  // escaped.
  dict.SetValue("u", "javascript:alert(1)");
  dict.SetValue("ok", "http://example.com/a?b=<c>");
  const std::string html = "{{%AUTOESCAPE context=\"HTML\"}}";
  struct Case {
    std::string text;
    std::string output;
  } cases[] = {
      {html + "<p>{{v}}</p>", "<p>&lt;b&gt;</p>"},
      {html + "<a href=\"{{u}}\">x</a>", "<a href=\"#\">x</a>"},
      {html + "<a href=\"{{ok}}\">x</a>", "<a href=\"http://example.com/a?b=&lt;c&gt;\">x</a>"},
      {html + "<p>{{BI_SPACE}}{{v}}</p>", "<p> &lt;b&gt;</p>"},
  };
  for (const Case& c : cases) {
    test::Rendered r = Render(c.text, dict);
    EXPECT_TRUE(r.parsed) << c.text;
    EXPECT_EQ(r.output, c.output) << c.text;
  }
}

TEST(TemplateParser, AutoEscapeFailures) {
  const std::string report = Gbk("[渲染失败] 无法进行特殊符号的自动转义");
  // Without quotes, a URL, style or script value fails the whole parse. An unquoted title does
  // not: AutoEscapeModifiers expects H=attribute there.
  struct Case {
    const char* text;
    const char* log;
  } cases[] = {
      {"{{%AUTOESCAPE context=\"HTML\"}}<a href={{v}}>",
       "Auto-Escape: Value of URL attribute \"href\" must be enclosed in quotes."},
      {"{{%AUTOESCAPE context=\"HTML\"}}<a style={{v}}>",
       "Auto-Escape: Value of style attribute \"style\" must be enclosed in quotes."},
      {"{{%AUTOESCAPE context=\"HTML\"}}<a onclick={{v}}>",
       "Auto-Escape: Value of javascript attribute \"onclick\" must be enclosed in quotes."},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    test::Parsed p = Parse(c.text);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.tmpl, nullptr) << c.text;
    // The report carries the general message alone, without tag or source labels; the attribute at
    // fault is named only in the log.
    EXPECT_EQ(p.report, report) << c.text;
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
  }
}

TEST(TemplateParser, MergeMessageForStandardModifiers) {
  testing::internal::CaptureStderr();
  test::Parsed p = Parse("{{%AUTOESCAPE context=\"HTML\"}}<p>{{v:j}}</p>");
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_NE(p.tmpl, nullptr);
  // The message lists three chains: the one given (:j), the one computed from the context (:h) and
  // the merged one that the token now has (:j:h).
  EXPECT_EQ(log,
            "ERROR: Token: v has missing in-template modifiers. You gave :j and we computed :h. We changed to "
            ":j:h\n");
  // A custom (unique-class) modifier gets the rest without the message.
  testing::internal::CaptureStderr();
  // Nothing in this test registers x-mine. A name that starts with x- still parses, where a plain
  // unknown name such as nosuch is an error.
  Parse("{{%AUTOESCAPE context=\"HTML\"}}<p>{{v:x-mine}}</p>");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(TemplateParser, SectionNestingIsBounded) {
  // Gives balanced text: nested(2) is {{#s}}{{#s}}x{{/s}}{{/s}}. The depth is therefore the only
  // thing that can make it fail.
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{{#s}}";
    text += "x";
    for (int i = 0; i < depth; ++i) text += "{{/s}}";
    return text;
  };
  TemplateDictionary dict("d");
  // Without this the sections would be hidden and the output empty, whether or not the nesting was
  // handled correctly.
  dict.ShowSection("s");
  // The bound is inclusive: exactly kMaxSectionDepth levels parse and expand, and one more level
  // is refused.
  test::Rendered ok = Render(nested(Template::kMaxSectionDepth), dict);
  EXPECT_TRUE(ok.parsed);
  EXPECT_EQ(ok.output, "x");

  testing::internal::CaptureStderr();
  test::Parsed deep = Parse(nested(Template::kMaxSectionDepth + 1));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(deep.tmpl, nullptr);
  // The expected text has 256 written out while the depths above come from kMaxSectionDepth, so
  // look at both when the constant changes. Both labels are "s" because the refused section and
  // the one around it share that name.
  EXPECT_EQ(deep.report, Gbk("[渲染失败] 节点嵌套超过256层") + Labels("s", "s"));

  // Far deeper text (select sections too) fails the same way, without
  // exhausting the stack.
  std::string very_deep;
  // Even steps open a select section and odd steps a plain one. None is ever closed, so the parse
  // has to end while it is still opening sections.
  for (int i = 0; i < 200000; ++i) very_deep += i % 2 ? "{{#s}}" : "{{?s}}";
  testing::internal::CaptureStderr();
  test::Parsed p = Parse(very_deep);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(p.tmpl, nullptr);
}

TEST(TemplateParser, WhitespaceStripping) {
  // STRIP_WHITESPACE trims both ends of each line and drops the newlines, so "  a  \n  b\n" gives
  // "ab". STRIP_BLANK_LINES keeps the blanks around text but removes empty lines and lines that
  // hold only a marker, newline included. The case with <% %> shows that this also works after the
  // delimiters have changed.
  struct Case {
    const char* text;
    int32_t strip;
    const char* output;
  } cases[] = {
      {"  a  \n  b\n", STRIP_WHITESPACE, "ab"},
      {"  a  \n\n  {{#s}}  \nb\n{{/s}}\n", STRIP_BLANK_LINES, "  a  \nb\n"},
      {"a\n   \nb", STRIP_BLANK_LINES, "a\nb"},
      {"a\n{{=<% %>=}}\n<%#s%>\nb\n<%/s%>\nc", STRIP_BLANK_LINES, "a\nb\nc"},
      {"a \n b", DO_NOT_STRIP, "a \n b"},
  };
  TemplateDictionary dict("d");
  dict.ShowSection("s");
  for (const Case& c : cases) {
    test::Parsed p = Parse(c.text, c.strip);
    ASSERT_NE(p.tmpl, nullptr) << c.text;
    std::string out;
    StringEmitter e(&out);
    p.tmpl->ExpandWithDataAndCache(&e, &dict, nullptr, nullptr);
    EXPECT_EQ(out, c.output) << c.text;
  }
}

TEST(TemplateParser, ArbitraryInputNeverCrashes) {
  // Mostly marker and syntax characters, so random text often forms tags. The letters a and b
  // match the section and the value set below, which lets some of those tags produce output.
  const std::string alphabet = "{}#/=?!%>:<ab \n\\\"";
  // A fixed seed gives the same texts in each run, so a failure can be repeated.
  std::mt19937 rng(20261221);
  TemplateDictionary dict("d");
  dict.ShowSection("a");
  dict.SetValue("b", "<>");
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = static_cast<int>(rng() % 40);
    for (int i = 0; i < length; ++i) text.push_back(alphabet[rng() % alphabet.size()]);
    if (round % 3 == 0) text = "{{%AUTOESCAPE context=\"HTML\"}}" + text;
    testing::internal::CaptureStderr();
    test::Rendered r = Render(text, dict);
    testing::internal::GetCapturedStderr();
    if (r.parsed) {
      // A text that does not parse is fine. One that does must also expand: the dictionary has no
      // include entries, so an include tag is hidden and cannot fail.
      EXPECT_TRUE(r.expanded) << text;
    }
  }
}

// Texts made of whole pieces of the template language (markers, tags,
// modifiers with and without values, pragmas, HTML and script fragments)
// reach deeper into the parser, the context parsers and the modifiers
// than single characters do. Expanded through a cache (so includes
// resolve, to themselves too), with and without annotation and in every
// strip mode.
TEST(TemplateParser, ArbitraryTokenSequencesNeverCrash) {
  const char* const pieces[] = {
      "{{", "}}", "{{a}}", "{{b}}", "{{#a}}", "{{/a}}", "{{#s}}", "{{/s}}", "{{a_separator}}", "{{#a_separator}}",
      "{{/a_separator}}", "{{>inc}}", "{{>self}}", "{{!c}}", "{{=<% %>=}}", "<%a%>", "<%/a%>", "{{%AUTOESCAPE",
      " context=\"HTML\"}}", " context=\"JAVASCRIPT\"}}", " context=\"CSS\"}}", " context=\"JSON\"}}",
      " context=\"XML\"}}", " state=\"IN_TAG\"}}", "{{b:h}}", "{{b:j}}", "{{b:u}}", "{{b:x-=}}", "{{b:none}}",
      "{{b:H=attribute}}", "{{b:H=url}}", "{{b:H=snippet}}", "{{b:p}}", "{{b:c}}", "{{b:url_query_escape}}",
      "{{b:json_escape}}", "{{b:javascript_escape_with_arg=number}}", "{{b:xml_escape}}", "{{b:cleanse_css}}",
      "{{BI_SPACE}}", "{{BI_NEWLINE}}", ":", "=", "<a href=\"", "<a href=", "<img src=", "<script>", "</script>",
      "<style>", "</style>", "<b onclick='", "'", "\"", ">", "<", "<!--", "-->", "&amp;", "\n", " ", "\t", "\\",
      "/*", "*/", "//", "x", "\xD5\xC5", "\xE2\x80\xA8", "\xC0",
  };
  const size_t count = sizeof(pieces) / sizeof(pieces[0]);
  const int32_t strips[] = {DO_NOT_STRIP, STRIP_BLANK_LINES, STRIP_WHITESPACE};
  std::mt19937 rng(4242);
  TemplateCache cache;
  ASSERT_TRUE(cache.StringToTemplateCache("part", "[{{a}}{{b:h}}]", DO_NOT_STRIP, nullptr));
  TemplateDictionary dict("d");
  // Markup, both kinds of quotes and a newline give the escaping modifiers something to change.
  // The next value adds a script scheme and bytes outside ASCII.
  dict.SetValue("a", "<v&'\">\n");
  dict.SetValue("b", "javascript:x\xC0\xE2\x80\xA8=1");
  dict.ShowSection("s");
  // Section a needs at least two dictionaries, as a separator is never shown after the last one.
  dict.AddSectionDictionary("a")->SetValue("b", "in");
  dict.AddSectionDictionary("a");
  dict.AddIncludeDictionary("inc")->SetFilename("part");
  // "self" is the key under which each round stores its text, so {{>self}} makes a page include
  // itself.
  dict.AddIncludeDictionary("self")->SetFilename("self");
  int expanded = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = static_cast<int>(rng() % 24);
    for (int i = 0; i < length; ++i) text += pieces[rng() % count];
    if (round % 2 == 0) text = std::string("{{%AUTOESCAPE") + pieces[20 + rng() % 6] + text;
    const int32_t strip = strips[round % 3];
    SCOPED_TRACE(text);
    testing::internal::CaptureStderr();
    // Delete removes the key for all strip modes. Without it, the text stored three rounds earlier
    // in the same mode would stay and the new one would be refused.
    cache.Delete("self");
    const bool stored = cache.StringToTemplateCache("self", text, strip, nullptr);
    std::string out;
    StringEmitter emitter(&out);
    PerExpandData ped;
    // 2, 3 and 5 share no factor, so each mix of added prefix, strip mode and annotation comes up
    // once in 30 rounds, or 100 times in all.
    if (round % 5 == 0) ped.SetAnnotateOutput("");
    // A text that fails to parse or expand is no fault in this test; the successes are counted for
    // the check after the loop.
    if (stored && cache.ExpandWithData("self", strip, &dict, &ped, &emitter)) ++expanded;
    testing::internal::GetCapturedStderr();
  }
  // If nearly all texts were refused by the parser, the loop would pass without testing the
  // expansion. This lower limit rules that out.
  EXPECT_GT(expanded, 300) << "too few texts parse and expand to reach the expansion";
}

}  // namespace
}  // namespace tpl
}  // namespace oryx

namespace oryx {
namespace tpl {
namespace {

TEST(TemplateParser, TopSectionIsKnownByIdentity) {
  testing::internal::CaptureStderr();
  // The changed delimiters are needed to write this name, since a {{ }} tag would end at the }}
  // inside it. A comparison by name would take the tag for the end of the root section, so the
  // parser must refuse it although both labels read the same.
  test::Parsed p = Parse("a{{=<% %>=}}<%/__{{MAIN}}__%>b");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(p.tmpl, nullptr);
  EXPECT_EQ(p.report, Gbk("[渲染失败] 闭合标签不匹配") + Labels("__{{MAIN}}__", "__{{MAIN}}__"));
}

// A template made from a site file's text carries the file's name: its log
// line and its report give the file and the line of the failure, the
// tokenizer's failures included (they write no report of their own).
TEST(TemplateParser, NamedTextTemplatesGiveFileAndLine) {
  const std::string name = "/site/tpl/page.esp";
  const std::string file_line = Gbk("[渲染文件] ") + name + "\r\n";
  const std::string line_label = "\r\n           " + Gbk("行号") + ": ";
  struct Case {
    const char* what;
    std::string text;
    bool parses;
    std::string report;  // after the file line
    std::string log;     // the start of the log line
  } cases[] = {
      {"no end marker on line 3", "a\nb\nc {{x\n", false,
       Gbk("[渲染失败] ") + "No ending '}}' when parsing name starting with 'x\n'" + line_label + "3",
       "3: Template " + name + ": ERROR: No ending"},
      {"unknown modifier on line 2", "a\n{{x:nosuch}}", false,
       Gbk("[渲染失败] ") + "Unknown modifier for variable x: 'nosuch'" + line_label + "2",
       "2: Template " + name + ": ERROR: Unknown modifier"},
      {"mismatched end on line 2", "{{#a}}\n{{/b}}", false,
       Gbk("[渲染失败] 闭合标签不匹配") + Labels("b", "a") + line_label + "2",
       "2: Template " + name + ": ERROR: Found end of different section"},
      // An open section closes at the end; the warning names where it opened.
      {"section left open from line 2", "a\nb {{#open}}\nc\nd\n", true,
       Gbk("[渲染失败] 节点没有正确闭合: \"open\"") + line_label + "2",
       "2: Template " + name + ": ERROR: File ended before all sections were closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZNTmplOut out(nullptr, nullptr);
    testing::internal::CaptureStderr();
    std::unique_ptr<Template> t(Template::StringToTemplate(c.text, DO_NOT_STRIP, out, name));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(t != nullptr, c.parses);
    // The file line comes first and is written even when the template parses, as in the case of
    // the section left open.
    EXPECT_EQ(out.str(), file_line + c.report);
    EXPECT_EQ(log.compare(0, c.log.size(), c.log), 0) << log;
  }
}

TEST(TemplateParser, FileTemplatesNameTheirFileInReportsAndLogs) {
  // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not a
  // string literal.
  char pattern[] = "/tmp/oryx-tplfile-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string file = dir + "/main_js.tpl";
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fputs("{{%AUTOESCAPE context=\"HTML\"}}{{#a}}{{/b}}", f);
    std::fclose(f);
  }
  // The capture covers both the constructor and the reload. The log may hold messages from each,
  // which is why the checks below search it instead of comparing it whole.
  testing::internal::CaptureStderr();
  Template t(file, DO_NOT_STRIP, nullptr);  // its own report stream is discarded
  ZNTmplOut out(nullptr, nullptr);
  EXPECT_FALSE(t.ReloadIfChangedLocked(out));  // no tree yet: read again, into `out`
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(t.state(), TS_ERROR);
  EXPECT_EQ(t.resolved_filename(), file);
  // The report names the file but ends after the labels; the line number appears only in the log.
  EXPECT_EQ(out.str(), Gbk("[渲染文件] ") + file + "\r\n" + Gbk("[渲染失败] 闭合标签不匹配") + Labels("b", "a"));
  EXPECT_NE(log.find("1: Template " + file + ": ERROR: Found end of different section"), std::string::npos) << log;
  EXPECT_NE(log.find("WARNING: Template filename " + file +
                     " indicates javascript but given TemplateContext was not TC_JS."),
            std::string::npos)
      << log;
  // The file has to go first, because rmdir removes only an empty directory.
  std::remove(file.c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace tpl
}  // namespace oryx
