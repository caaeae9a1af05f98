/*
 * Checks the JavaScript parser that follows strings, regular expressions and comments, and the
 * filter that decodes HTML references. To tell a regular expression from a division, the parser
 * looks back at the last bytes of code, which it keeps in a small ring buffer. JsParserTest owns
 * one parser per test and resets it between cases, because state and buffer would otherwise leak
 * into the next case. The EntityFilter tests drive the filter alone, byte by byte.
 */
#include "oryxlib/template/engine/jsparser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "oryxlib/template/engine/context_tables.h"
#include "oryxlib/template/engine/entityfilter.h"
#include "oryxlib/template/engine/html_context_parser.h"

namespace oryx {
namespace tpl {
namespace {

class JsParserTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes the test body be skipped, so no test runs with a null parser.
  void SetUp() override { js_ = jsparser_new(); ASSERT_NE(js_, nullptr); }
  void TearDown() override { jsparser_delete(js_); }

  int Feed(const std::string& text) { return jsparser_parse(js_, text.data(), static_cast<int>(text.size())); }
  int Internal() const { return js_->statemachine->current_state; }
  std::string Buffer() const {
    std::string bytes;
    // Positions count back from the newest byte at -1, and 17 is the most the ring holds. Going
    // from -17 upwards yields the bytes in the order they came, and places not yet filled read as
    // null and are left out.
    for (int pos = -17; pos <= -1; ++pos) {
      const char c = jsparser_buffer_get(js_, pos);
      if (c != '\0') bytes.push_back(c);
    }
    return bytes;
  }

  JsParserContext* js_ = nullptr;
};

// What precedes the slash decides. After an operand, as in "a++ /" or "a[0] /", it divides; after
// an operator, an opening bracket, a keyword or nothing, it starts a regular expression. Only the
// last identifier is looked at, so "foo.in /c" counts as the keyword in.
TEST_F(JsParserTest, RegexpVersusDivision) {
  struct Case {
    const char* code;  // ends right after the '/' in question plus one byte
    bool regexp;
  } cases[] = {
      {"a = b / c", false},  {"a = /c", true},     {"return /c", true},  {"a++ / c", false},
      {"x = a + /c", true},  {"x /c", false},      {"/c", true},         {"(/c", true},
      {"a-- / c", false},    {"x = -/c", true},    {"typeof /c", true},  {"returns /c", false},
      {"1 / c", false},      {"a[0] / c", false},  {"x) / c", false},    {"if(/c", true},
      {"x = y;/c", true},    {"in /c", true},      {"foo.in /c", true},  {"a]/c", false},
  };
  for (const Case& c : cases) {
    jsparser_reset(js_);
    const int state = Feed(c.code);
    EXPECT_EQ(state, c.regexp ? JS_REGEXP : JS_TEXT) << c.code;
  }
}

TEST_F(JsParserTest, EveryKeywordBeforeASlashStartsARegexp) {
  const char* keywords[] = {
      "abstract", "break",   "case",      "catch",        "class",  "const",  "continue", "debugger", "default",
      "delete",   "do",      "else",      "enum",         "eval",   "export", "extends",  "field",    "final",
      "finally",  "for",     "function",  "goto",         "if",     "implements", "import", "in",     "instanceof",
      "native",   "new",     "package",   "private",      "protected", "public", "return", "static",  "switch",
      "synchronized", "throw", "throws",  "transient",    "try",    "typeof", "var",      "void",     "volatile",
      "while",    "with"};
  for (const char* keyword : keywords) {
    jsparser_reset(js_);
    EXPECT_EQ(Feed(std::string(keyword) + " /x"), JS_REGEXP) << keyword;
    jsparser_reset(js_);
    // With one more letter the word is a plain identifier and the slash divides, so keywords have
    // to match as whole words.
    EXPECT_EQ(Feed(std::string(keyword) + "z /x"), JS_TEXT) << keyword;
  }
}

// An escaped quote or slash does not end its literal, nor does a slash inside a regular
// expression's character class: "/a[/]" is still open and "/a[/]/" is closed. A 0xFF byte returns
// to JS_TEXT, so the quote after it in the last case opens a string.
TEST_F(JsParserTest, StringsRegexpsAndComments) {
  struct Case {
    const char* code;
    int state;
  } cases[] = {
      {"'a", JS_Q},           {"'a\\'", JS_Q},          {"'a'", JS_TEXT},        {"\"a", JS_DQ},
      {"\"a\\\"", JS_DQ},     {"\"a\" + '", JS_Q},      {"/a[/]", JS_REGEXP},    {"/a[/]/", JS_TEXT},
      {"/a\\/", JS_REGEXP},   {"/a/ '", JS_Q},          {"// x '", JS_COMMENT},  {"// x\n'", JS_Q},
      {"/* '", JS_COMMENT},   {"/* * / '", JS_COMMENT}, {"/* */ '", JS_Q},       {"x = '\xFF", JS_TEXT},
      {"/a\xFF", JS_TEXT},    {"/* \xFF'", JS_Q},
  };
  for (const Case& c : cases) {
    jsparser_reset(js_);
    EXPECT_EQ(Feed(c.code), c.state) << c.code;
    EXPECT_EQ(jsparser_state(js_), c.state) << c.code;
  }
}

TEST_F(JsParserTest, CommentCountsAsOneSpace) {
  Feed("a /* c */ b");
  EXPECT_EQ(Buffer(), "a b");
  jsparser_reset(js_);
  // The comment leaves a space even where the code had none; without it the two names would run
  // together as "ab".
  Feed("a/*c*/b");
  EXPECT_EQ(Buffer(), "a b");
  jsparser_reset(js_);
  Feed("a // c\nb");
  EXPECT_EQ(Buffer(), "a b");
  // After a comment, a slash follows the token before it.
  jsparser_reset(js_);
  EXPECT_EQ(Feed("return /* c */ /x"), JS_REGEXP);
  jsparser_reset(js_);
  EXPECT_EQ(Feed("a /* c */ / x"), JS_TEXT);
}

TEST_F(JsParserTest, RingBuffer) {
  // On an empty ring, reading and popping give a null byte and setting returns 0, so nothing is
  // written.
  EXPECT_EQ(jsparser_buffer_get(js_, -1), '\0');
  EXPECT_EQ(jsparser_buffer_pop(js_), '\0');
  EXPECT_EQ(jsparser_buffer_set(js_, -1, 'x'), 0);
  jsparser_buffer_append_str(js_, "ab  \t c");
  EXPECT_EQ(Buffer(), "ab c");  // repeated whitespace collapses to the first
  EXPECT_EQ(jsparser_buffer_get(js_, -4), 'a');
  EXPECT_EQ(jsparser_buffer_get(js_, -5), '\0');
  EXPECT_EQ(jsparser_buffer_set(js_, -2, '_'), 1);
  EXPECT_EQ(Buffer(), "ab_c");
  EXPECT_EQ(jsparser_buffer_pop(js_), 'c');
  EXPECT_EQ(Buffer(), "ab_");

  jsparser_reset(js_);
  jsparser_buffer_append_str(js_, "0123456789abcdefghij");  // 20 bytes: the oldest 3 go
  EXPECT_EQ(Buffer(), "3456789abcdefghij");
  EXPECT_EQ(jsparser_buffer_get(js_, -17), '3');
  EXPECT_EQ(jsparser_buffer_get(js_, -18), '\0');

  // The array has to take 17 identifier bytes and the terminating null, the longest result, which
  // the last case below reaches.
  char identifier[JSPARSER_RING_BUFFER_SIZE];
  jsparser_reset(js_);
  // The trailing space is skipped before the identifier is collected.
  jsparser_buffer_append_str(js_, "x = foo_$1 ");
  EXPECT_TRUE(jsparser_buffer_last_identifier(js_, identifier));
  EXPECT_STREQ(identifier, "foo_$1");
  jsparser_reset(js_);
  jsparser_buffer_append_str(js_, "(a");
  EXPECT_FALSE(jsparser_buffer_last_identifier(js_, identifier));  // one byte is no identifier
  jsparser_reset(js_);
  // Of 21 letters the ring keeps the last 17, so the identifier silently loses its first four.
  jsparser_buffer_append_str(js_, "abcdefghijklmnopqrstu");  // fills the whole ring
  EXPECT_TRUE(jsparser_buffer_last_identifier(js_, identifier));
  EXPECT_STREQ(identifier, "efghijklmnopqrstu");
}

// The filter returns an empty text while a reference is pending and the result once it ends.
// Numbers are cut to one byte, so 321 gives 65, the letter A. In "&lt x" the space ends the
// reference and is swallowed. Unknown names come out unchanged.
TEST(EntityFilter, DecodesReferences) {
  struct Case {
    const char* input;
    std::string output;
  } cases[] = {
      {"a&lt;b", "a<b"},        {"&GT;", ">"},             {"&quot;", "\""},          {"&amp;", "&"},
      {"&apos;", "'"},          {"&#39;", "'"},            {"&#x27;", "'"},           {"&#X41;", "A"},
      {"&#321;", "A"},          {"&#0;", ""},              {"&bogus;", "&bogus;"},    {"&lt x", "<x"},
      {"&#;", "&#;"},           {"&#xZ;", "&#xZ;"},        {"&abcdefgh;", "&abcdefgh;"},
      {"&abcdefghij;", "&abcdefghij;"},  // given up after 8 bytes; the rest passes as text
      {"&abcdefgh", "&abcdefgh"},
  };
  for (const Case& c : cases) {
    EntityFilter* f = entityfilter_new();
    ASSERT_NE(f, nullptr);
    std::string out;
    for (const char* p = c.input; *p != '\0'; ++p) out += entityfilter_process(f, *p);
    EXPECT_EQ(out, c.output) << c.input;
    entityfilter_delete(f);
  }
}

TEST(EntityFilter, ResetLeavesAnEntity) {
  EntityFilter* f = entityfilter_new();
  entityfilter_process(f, '&');
  entityfilter_process(f, 'l');
  entityfilter_reset(f);
  // Had the reset not dropped the pending "&l", this byte would be held back as part of "&lt".
  EXPECT_STREQ(entityfilter_process(f, 't'), "t");
  entityfilter_delete(f);
}

}  // namespace
}  // namespace tpl
}  // namespace oryx
