/*
 * Feeds snippets of HTML, JavaScript and CSS to the context parser and checks the context it
 * reports at the byte where the text stops. Most tests parse once through Fed; the others keep an
 * HtmlContextParser and feed it piece by piece, since its state carries over from one Parse call
 * to the next. Where state() is too coarse, the tests pass raw() to the htmlparser_ functions and
 * compare internal states. The later tests cover forbidden bytes, split feeding, copying and
 * pseudo-random input.
 */
#include "oryxlib/template/engine/htmlparser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "oryxlib/template/engine/context_tables.h"
#include "oryxlib/template/engine/html_context_parser.h"

namespace oryx {
namespace tpl {
namespace {

// A parser fed `text` in one go (split feeding is checked separately).
struct Fed {
  explicit Fed(const std::string& text, int mode = MODE_HTML) {
    // The mode has to be set before parsing, because it decides the state in which the first byte
    // is read. The return value is kept apart from the parser so that a test can compare the two.
    parser.ResetMode(mode);
    result = parser.Parse(text);
  }
  HtmlContextParser parser;
  int result;
};

// Streaming a null const char* is undefined, and the redirect table below has a null value, so
// failure messages go through this helper.
std::string OrEmpty(const char* s) { return s ? s : "(null)"; }

// The expected state is the one after the last byte. "<a href" is still HTML_ATTR because the name
// could go on, while the space in "<a href=x " ends the unquoted value and leads back to HTML_TAG.
TEST(HtmlParser, ContextStatesOfText) {
  struct Case {
    const char* text;
    int state;
  } cases[] = {
      {"", HTML_TEXT},
      {"hello", HTML_TEXT},
      {"<", HTML_TAG},
      {"<a", HTML_TAG},
      {"<a ", HTML_TAG},
      {"<a href", HTML_ATTR},
      {"<a href ", HTML_ATTR},
      {"<a href=", HTML_VALUE},
      {"<a href=x", HTML_VALUE},
      {"<a href=x ", HTML_TAG},
      {"<a href='x'", HTML_TAG},
      {"<a href=\"x\">", HTML_TEXT},
      {"<!-- c", HTML_COMMENT},
      {"<!-- c -->", HTML_TEXT},
      {"<!DOCTYPE html>", HTML_TEXT},
      {"<?xml x?>", HTML_TEXT},
      {"<br/>", HTML_TEXT},
      {"<a/b>", HTML_TEXT},
      {"a < b", HTML_TEXT},  // '<' and a space is text again
  };
  for (const Case& c : cases) {
    Fed fed(c.text);
    EXPECT_EQ(fed.parser.state(), c.state) << c.text;
    // Without an error, Parse returns the same state that state() reports afterwards.
    EXPECT_EQ(fed.result, c.state) << c.text;
  }
}

// Follows one attribute value from the '=' to the closing quote with a single parser, so each
// block of checks depends on the bytes fed before it.
TEST(HtmlParser, UrlAttributeValueStart) {
  HtmlContextParser p;
  p.Parse("<a href=");
  EXPECT_EQ(p.state(), HTML_VALUE);
  EXPECT_STREQ(p.attribute(), "href");
  EXPECT_EQ(p.AttributeType(), ATTR_URI);
  EXPECT_FALSE(p.IsAttributeQuoted());
  // The value counts as open right after '=', with no byte in it yet; -1 is kept for being outside
  // a value.
  EXPECT_EQ(p.ValueIndex(), 0);
  EXPECT_TRUE(p.IsUrlStart());
  p.Parse("\"");
  EXPECT_TRUE(p.IsAttributeQuoted());
  // The opening quote is not part of the value, so the next byte is still the first of the URL.
  EXPECT_TRUE(p.IsUrlStart());
  p.Parse("/x");
  // "/x" adds two bytes, which moves the index from 0 to 2 and ends the URL start.
  EXPECT_EQ(p.ValueIndex(), 2);
  EXPECT_FALSE(p.IsUrlStart());
  EXPECT_STREQ(p.value(), "/x");
  p.Parse("\"");
  EXPECT_EQ(p.state(), HTML_TAG);
  // The closing quote drops the value and the attribute name together, so both pointers are null
  // and must not be read as strings after this point.
  EXPECT_EQ(p.ValueIndex(), -1);
  EXPECT_EQ(p.value(), nullptr);
  EXPECT_EQ(p.attribute(), nullptr);
}

TEST(HtmlParser, NamesAreLowerCased) {
  Fed fed("<A HREF=");
  EXPECT_STREQ(fed.parser.tag(), "a");
  EXPECT_STREQ(fed.parser.attribute(), "href");
  Fed closing("<b>x</B>");
  EXPECT_EQ(closing.parser.tag(), nullptr);  // a closing tag leaves no tag
}

// The type follows from the whole attribute name, so data is a URI but datafld is not. For the
// content attribute of meta it also follows from the value read so far: "5; URL='" makes it a URI,
// "5; x=" leaves it regular.
TEST(HtmlParser, AttributeTypes) {
  struct Case {
    const char* text;
    int type;
  } cases[] = {
      {"<a title=", ATTR_REGULAR},        {"<a onclick=", ATTR_JS},
      {"<a ONMOUSEOVER='", ATTR_JS},      {"<img src=", ATTR_URI},
      {"<form action=\"", ATTR_URI},      {"<p style=", ATTR_STYLE},
      {"<a data=", ATTR_URI},             {"<a datafld=", ATTR_REGULAR},
      {"<a", ATTR_NONE},                  {"text", ATTR_NONE},
      {"<meta content=", ATTR_REGULAR},   {"<meta content=\"5; URL='", ATTR_URI},
      {"<meta content=\"5;url=http", ATTR_URI}, {"<meta content=\"5; x=", ATTR_REGULAR},
  };
  for (const Case& c : cases) {
    Fed fed(c.text);
    EXPECT_EQ(fed.parser.AttributeType(), c.type) << c.text;
  }
}

TEST(HtmlParser, MetaRefreshUrlStart) {
  HtmlContextParser p;
  p.Parse("<meta http-equiv=refresh content=\"5; URL='");
  EXPECT_EQ(p.AttributeType(), ATTR_URI);
  EXPECT_TRUE(p.IsUrlStart());
  p.Parse("h");
  EXPECT_EQ(p.AttributeType(), ATTR_URI);
  EXPECT_FALSE(p.IsUrlStart());

  // Calls the classifier on bare values. The seconds may be missing, as in ";url='", but the
  // semicolon may not, as "5 url=x" shows. "5;url=" is a URL start, and one byte more, as in
  // "0;URL=x", makes it META_REDIRECT_URL. Null is accepted and gives META_REDIRECT_NONE.
  struct Case {
    const char* value;
    int type;
  } cases[] = {
      {nullptr, META_REDIRECT_NONE},       {"5", META_REDIRECT_NONE},
      {"5;url=", META_REDIRECT_URL_START}, {" 10 ; URL = \"", META_REDIRECT_URL_START},
      {"0;URL=x", META_REDIRECT_URL},      {"5;uri=x", META_REDIRECT_NONE},
      {"5 url=x", META_REDIRECT_NONE},     {";url='", META_REDIRECT_URL_START},
  };
  for (const Case& c : cases) EXPECT_EQ(htmlparser_meta_redirect_type(c.value), c.type) << OrEmpty(c.value);
}

TEST(HtmlParser, ScriptBodyIsJavascript) {
  {
    Fed fed("<script>var s='");
    EXPECT_TRUE(fed.parser.InJavascript());
    EXPECT_TRUE(fed.parser.IsJavascriptQuoted());
    // A script body also reports HTML_TEXT, so state() alone cannot tell it from page text;
    // callers have to ask InJavascript() as well.
    EXPECT_EQ(fed.parser.state(), HTML_TEXT);
  }
  {
    HtmlContextParser p;
    p.Parse("<script>var s=1;");
    EXPECT_TRUE(p.InJavascript());
    EXPECT_FALSE(p.IsJavascriptQuoted());
    p.Parse("</script>");
    EXPECT_FALSE(p.InJavascript());
    EXPECT_EQ(p.state(), HTML_TEXT);
    // Since state() is HTML_TEXT both inside and outside a script, the internal state is what
    // proves that the parser really left it.
    EXPECT_EQ(htmlparser_internal_state(p.raw()), HTMLPARSER_STATE_INT_TEXT);
  }
}

// In "<script>a</script" the parser is still in JavaScript, because the next byte may make the
// name longer, as in "</scriptx>". Only '>' or white space after the full name ends the body. A
// "<b>" inside textarea opens no tag for the same reason.
TEST(HtmlParser, OnlyTheElementsOwnClosingTagEndsRawText) {
  struct Case {
    const char* text;
    bool in_js;
    int internal;
  } cases[] = {
      {"<script>a</b>", true, HTMLPARSER_STATE_INT_CDATA_TEXT},
      {"<script>a</scriptx>", true, HTMLPARSER_STATE_INT_CDATA_TEXT},
      {"<script>a</SCRIPT >", false, HTMLPARSER_STATE_INT_TAG_CLOSE},
      {"<script>a</script>", false, HTMLPARSER_STATE_INT_TEXT},
      {"<script>a</script", true, HTMLPARSER_STATE_INT_CDATA_MAY_CLOSE},
      {"<script>a<!-- x", true, HTMLPARSER_STATE_INT_CDATA_COMMENT_BODY},
      {"<textarea><b>", false, HTMLPARSER_STATE_INT_CDATA_TEXT},
      {"<title>a</title>", false, HTMLPARSER_STATE_INT_TEXT},
  };
  for (const Case& c : cases) {
    Fed fed(c.text);
    EXPECT_EQ(fed.parser.InJavascript(), c.in_js) << c.text;
    EXPECT_EQ(htmlparser_internal_state(fed.parser.raw()), c.internal) << c.text;
  }
  Fed closed("<script>a</SCRIPT x");
  EXPECT_EQ(closed.parser.state(), HTML_ATTR);  // the space leads into the closing tag's attributes
  EXPECT_EQ(closed.parser.tag(), nullptr);
  EXPECT_FALSE(closed.parser.InJavascript());
}

TEST(HtmlParser, CssContexts) {
  EXPECT_TRUE(Fed("<style>p {").parser.InCss());
  EXPECT_TRUE(Fed("<p style=\"color:").parser.InCss());
  EXPECT_FALSE(Fed("<p title=\"color:").parser.InCss());
  EXPECT_FALSE(Fed("<style>p {}</style>").parser.InCss());
  EXPECT_TRUE(Fed("a {", MODE_CSS).parser.InCss());
  EXPECT_EQ(Fed("a {", MODE_CSS).parser.state(), HTML_CSS_FILE);
}

// References in an event handler are decoded before the JavaScript parser sees them, so they can
// open and close strings. In "f(&quot;x&quot;" the first opens a string and the second closes it,
// which leaves the code unquoted.
TEST(HtmlParser, EntitiesInJavascriptAttributes) {
  struct Case {
    const char* text;
    bool js_quoted;
  } cases[] = {
      {"<a onclick=\"f(&quot;", true},   // the filter turns &quot; into a double quote
      {"<a onclick=\"f(&#39;", true},    {"<a onclick=\"f(&#x27;", true},
      {"<a onclick=\"f(&#X27;", true},   {"<a onclick=\"f(&QUOT;", true},
      {"<a onclick=\"f(&#0;", false},    {"<a onclick=\"f(&bogus;", false},
      {"<a onclick=\"f(&quot;x&quot;", false},
      {"<a onclick=\"f('", true},        {"<a onclick=\"f(", false},
  };
  for (const Case& c : cases) {
    Fed fed(c.text);
    EXPECT_TRUE(fed.parser.InJavascript()) << c.text;
    EXPECT_EQ(fed.parser.IsJavascriptQuoted(), c.js_quoted) << c.text;
  }
  // Leaving the value leaves JavaScript.
  EXPECT_FALSE(Fed("<a onclick=\"f()\" ").parser.InJavascript());
}

// An error stops the parse at the offending byte without changing the state, so a later Parse call
// goes on from there.
TEST(HtmlParser, ForbiddenByteStopsAndKeepsTheState) {
  HtmlContextParser p;
  EXPECT_EQ(p.Parse("<a\""), HTML_ERROR);
  EXPECT_STREQ(p.ErrorMessage(), "Unexpected character '\"' in state 'tag_name'");
  EXPECT_EQ(p.state(), HTML_TAG);
  EXPECT_EQ(htmlparser_internal_state(p.raw()), HTMLPARSER_STATE_INT_TAG_NAME);
  EXPECT_EQ(p.Parse(">"), HTML_TEXT);  // the tag completes
  // A parse that succeeds clears the message of the earlier error.
  EXPECT_EQ(p.ErrorMessage(), nullptr);
  EXPECT_STREQ(htmlparser_tag(p.raw()), "a");

  HtmlContextParser q;
  EXPECT_EQ(q.Parse("<a b<"), HTML_ERROR);
  EXPECT_STREQ(q.ErrorMessage(), "Unexpected character '<' in state 'attr'");
  EXPECT_EQ(q.state(), HTML_ATTR);

  HtmlContextParser r;
  EXPECT_EQ(r.Parse("<a \x01"), HTML_ERROR);
  // A byte that cannot be printed appears in the message as a hex escape.
  EXPECT_STREQ(r.ErrorMessage(), "Unexpected character '\\x01' in state 'tag_space'");
  // A negative size is refused before any byte is read, with a message that names no character or
  // state.
  EXPECT_EQ(htmlparser_parse(r.raw(), "x", -1), HTML_ERROR);
  EXPECT_STREQ(r.ErrorMessage(), "Negative size in statemachine_parse().");
}

// The prefixes stop the parser inside tags, comments, attribute values and script bodies. From
// each of them a single 0xFF byte has to lead back to plain text.
TEST(HtmlParser, ByteFFReturnsToText) {
  const char* prefixes[] = {"<",         "<a",         "<!",         "<!x",        "<!-",        "<!--",
                            "<!-- -",    "<!-- --",    "<?",         "<??",        "<a ",        "<a b",
                            "<a b ",     "<a b=",      "<a b=c",     "<a b='",     "<a b='c",    "<a b=\"",
                            "<a b=\"c",  "<script><!", "<script><!-", "<script><!--", "<script><!-- -",
                            "<script><!-- --", "<script>", "<script><"};
  for (const char* prefix : prefixes) {
    Fed fed(std::string(prefix) + "\xFF");
    EXPECT_EQ(htmlparser_internal_state(fed.parser.raw()), HTMLPARSER_STATE_INT_TEXT) << prefix;
  }
  EXPECT_EQ(htmlparser_internal_state(Fed("x\xFF", MODE_JS).parser.raw()), HTMLPARSER_STATE_INT_TEXT);
  // The one exception: leaving a possible closing tag of raw text on any
  // byte but '>' or white space goes back to the raw text.
  EXPECT_EQ(htmlparser_internal_state(Fed("<script></\xFF").parser.raw()), HTMLPARSER_STATE_INT_CDATA_TEXT);
  EXPECT_EQ(htmlparser_internal_state(Fed("x\xFF", MODE_CSS).parser.raw()), HTMLPARSER_STATE_INT_TEXT);
}

TEST(HtmlParser, Modes) {
  // This mode starts as if a tag were already open, so "class=" is read as an attribute and not as
  // text.
  Fed in_tag("class=", MODE_HTML_IN_TAG);
  EXPECT_EQ(in_tag.parser.state(), HTML_VALUE);
  EXPECT_STREQ(in_tag.parser.attribute(), "class");

  HtmlContextParser js;
  js.ResetMode(MODE_JS);
  EXPECT_TRUE(js.InJavascript());
  EXPECT_EQ(js.state(), HTML_JS_FILE);
  js.Parse("var x = '");
  EXPECT_TRUE(js.IsJavascriptQuoted());
  // The reset happens in the middle of a JavaScript string, which shows that nothing of the old
  // context survives it.
  js.ResetMode(MODE_HTML);
  EXPECT_FALSE(js.InJavascript());
  EXPECT_EQ(js.state(), HTML_TEXT);
}

// InsertText tells the parser that something will be put at this point although no bytes are fed.
// The unquoted value thereby counts as begun, and so the following space ends it.
TEST(HtmlParser, InsertTextBeginsAValue) {
  HtmlContextParser p;
  p.Parse("<a href=");
  EXPECT_TRUE(p.InsertText());
  EXPECT_EQ(htmlparser_internal_state(p.raw()), HTMLPARSER_STATE_INT_VALUE_TEXT);
  EXPECT_EQ(p.state(), HTML_VALUE);
  p.Parse(" ");
  EXPECT_EQ(p.state(), HTML_TAG);  // the unquoted value ended
  HtmlContextParser text;
  EXPECT_TRUE(text.InsertText());
  EXPECT_EQ(text.state(), HTML_TEXT);
}

TEST(HtmlParser, SplitFeedingGivesTheSameState) {
  const std::string text =
      "<html><a href=\"/x?q=1\" onclick='f(&quot;a&quot;)'>t</a><script>var r = /a/; x = a / b;</script>"
      "<style>p { color: red }</style><!-- c --><meta content=\"0; url=";
  Fed whole(text);
  // The cut runs from 0 to text.size() inclusive, so either half may be empty, and it also falls
  // inside "&quot;", "</script>" and "-->".
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    HtmlContextParser p;
    p.Parse(text.substr(0, cut));
    p.Parse(text.substr(cut));
    ASSERT_EQ(htmlparser_internal_state(p.raw()), htmlparser_internal_state(whole.parser.raw())) << cut;
    ASSERT_EQ(p.AttributeType(), whole.parser.AttributeType()) << cut;
    ASSERT_EQ(p.IsUrlStart(), whole.parser.IsUrlStart()) << cut;
  }
  // The text ends in "0; url=", so the comparisons above include a parser that stands at the start
  // of a URL.
  EXPECT_TRUE(whole.parser.IsUrlStart());
}

TEST(HtmlParser, LongNamesAreCutTo255Bytes) {
  const std::string name(400, 'n');
  Fed fed("<" + name + " " + name + "=");
  EXPECT_EQ(std::string(fed.parser.tag()), std::string(255, 'n'));
  EXPECT_EQ(std::string(fed.parser.attribute()), std::string(255, 'n'));
}

TEST(HtmlParser, CopyDuplicatesTheWholeState) {
  // The lengths in the parse calls below are counted by hand and have to match their literals: 17
  // bytes end with the opening quote, 11 bytes begin with the closing one.
  HtmlParserContext* src = htmlparser_new();
  HtmlParserContext* dst = htmlparser_new();
  ASSERT_NE(src, nullptr);
  htmlparser_parse(src, "<script>var s = \"", 17);
  htmlparser_copy(dst, src);
  EXPECT_TRUE(htmlparser_in_js(dst));
  EXPECT_TRUE(htmlparser_is_js_quoted(dst));
  htmlparser_parse(dst, "\";</script>", 11);
  EXPECT_FALSE(htmlparser_in_js(dst));
  EXPECT_TRUE(htmlparser_is_js_quoted(src));  // the source is untouched
  htmlparser_delete(src);
  htmlparser_delete(dst);
}

TEST(HtmlParser, ArbitraryBytesKeepTheParserConsistent) {
  // Deterministic pseudo-random input, biased towards markup bytes.
  const char alphabet[] = "<>/=\"' \t\nabsciptyle-!?&;#x0\xFF\x80";
  uint32_t seed = 12345;
  auto next = [&seed] {
    // Unsigned arithmetic wraps by definition, so the fixed seed gives the same bytes on every
    // platform and a failure can be repeated.
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int round = 0; round < 200; ++round) {
    HtmlContextParser p;
    p.ResetMode(static_cast<int>(next() % 4));
    for (int chunk = 0; chunk < 20; ++chunk) {
      std::string text;
      // A chunk has 0 to 11 bytes, so empty input is fed too.
      const int n = static_cast<int>(next() % 12);
      // The size less one leaves out the literal's terminating null byte.
      for (int i = 0; i < n; ++i) text.push_back(alphabet[next() % (sizeof(alphabet) - 1)]);
      p.Parse(text);
      const int state = p.state();
      // The result of Parse is ignored because errors are expected here. Even after one, state()
      // has to stay within the real states.
      ASSERT_GE(state, HTML_TEXT);
      ASSERT_LE(state, HTML_CSS_FILE);
      if (p.attribute() != nullptr) {
        ASSERT_LT(std::strlen(p.attribute()), 256u);
      }
      if (p.value() != nullptr) {
        ASSERT_LT(std::strlen(p.value()), 256u);
      }
      // Only the calls matter, not their answers: they have to cope with whatever state the random
      // bytes led to.
      p.IsUrlStart();
      p.InCss();
      p.IsJavascriptQuoted();
    }
  }
}

}  // namespace
}  // namespace tpl
}  // namespace oryx
