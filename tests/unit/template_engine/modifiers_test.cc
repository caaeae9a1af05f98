/*
 * Runs the template modifiers over fixed inputs and compares the exact bytes that come out. Tables
 * of input and expected output go through CheckTable, which calls Modified for each row; Modified
 * collects what the modifier emits in a fresh string, so no row or test depends on another. The
 * UTF-8 decoder is called directly instead, because its cursor movement matters as much as its
 * result. Expected values are literal bytes, so a change in hex case or in the choice of escape
 * form fails a row.
 */
#include "oryxlib/template/engine/template_modifiers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oryx {
namespace tpl {
namespace {

// Input goes in as pointer and length, so a NUL inside it reaches the modifier. The third argument
// is null for every call made here, so a modifier that starts to depend on it would break these
// tests.
std::string Modified(const TemplateModifier& m, const std::string& in, const std::string& arg = "") {
  std::string out;
  StringEmitter emitter(&out);
  m.Modify(in.data(), in.size(), nullptr, &emitter, arg);
  return out;
}

// Both sides are std::string because some rows contain NUL bytes. Such a row must be built with an
// explicit length, since a bare literal would end at its first NUL.
struct EscapeCase {
  std::string in;
  std::string out;
};

// EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The name is part of the
// message because several modifiers share the same inputs.
void CheckTable(const char* name, const TemplateModifier& m, const std::vector<EscapeCase>& cases) {
  for (const EscapeCase& c : cases) EXPECT_EQ(Modified(m, c.in), c.out) << name << " of \"" << c.in << "\"";
}

TEST(Escapers, Html) {
  // Each of tab, LF, VT, FF and CR turns into one space, while NUL and bytes from 0x80 up pass
  // unchanged.
  CheckTable("html_escape", html_escape,
             {{"a<\"'>&", "a&lt;&quot;&#39;&gt;&amp;"},
              {"a\tb\nc\vd\fe\rf", "a b c d e f"},
              {"\xB0\xA1<", "\xB0\xA1&lt;"},
              {std::string("a\0b", 3), std::string("a\0b", 3)},
              {"", ""}});
  // The same five characters are replaced as in html_escape, but tab, CR and LF survive, so
  // preformatted text keeps its layout.
  CheckTable("pre_escape", pre_escape, {{"a<\"'>&", "a&lt;&quot;&#39;&gt;&amp;"}, {"a\tb\r\nc", "a\tb\r\nc"}});
}

TEST(Escapers, Xml) {
  // Control bytes other than tab, LF and CR become one space each, NUL included; 0x7F is kept.
  CheckTable("xml_escape", xml_escape,
             {{"\x01x\x0By\x0C", " x y "},
              {"\t\n\r\x7F", "\t\n\r\x7F"},
              {std::string("\0\x1F\x0E", 3), "   "},
              {"<&>\"'", "&lt;&amp;&gt;&quot;&#39;"},
              {"\xE4\xB8\xAD", "\xE4\xB8\xAD"}});
}

TEST(Escapers, Snippet) {
  // An accepted tag left open is closed at the end, innermost first: "<i><b><em>" gains
  // "</em></b></i>". Opening a tag that is already open, or closing one that is not, is escaped as
  // text. An ampersand stays as it is except before '{'.
  CheckTable("snippet_escape", snippet_escape,
             {{"<b>x", "<b>x</b>"},
              {"<b><b>", "<b>&lt;b&gt;</b>"},
              {"</i>", "&lt;/i&gt;"},
              {"<span dir=rtl>a<i>b", "<span dir=rtl>a<i>b</i></span>"},
              {"<span dir=ltr>a</span>", "<span dir=ltr>a</span>"},
              {"<span dir=xyz>", "&lt;span dir=xyz&gt;"},
              {"a &{x}", "a &amp;{x}"},
              {"a & b", "a & b"},
              {"a&", "a&"},
              {"<B>", "&lt;B&gt;"},
              {"<em>a<b>b</em>c", "<em>a<b>b</em>c</b>"},  // closing removes from the middle
              {"<i><b><em>", "<i><b><em></em></b></i>"},
              {"a<br>b<wbr>c", "a<br>b<wbr>c"},
              {"<b", "&lt;b"},
              {"x\ty\"'>", "x y&quot;&#39;&gt;"},
              {"<", "&lt;"}});
}

TEST(Escapers, CleanseAttributeAndCss) {
  // An equals sign is replaced only at either end: "=a b=" gives "_a_b_" but "a=b" is kept.
  // Replacement works by byte, so one two-byte character yields two underscores.
  CheckTable("cleanse_attribute", cleanse_attribute,
             {{"=a b=", "_a_b_"}, {"a=b", "a=b"}, {"\xB0\xA1", "__"}, {"Aa-._:9", "Aa-._:9"}, {"=", "_"},
              {"\"onclick", "_onclick"}});
  // Unwanted bytes are dropped here, not replaced, so the output can be shorter than the input.
  CheckTable("cleanse_css", cleanse_css,
             {{"expression(alert(1))", "expressionalert1"}, {"#fff !important", "#fff !important"},
              {"a;b:c{}\xB0", "abc"}, {"10%, -1.5_x", "10%, -1.5_x"}});
}

TEST(Escapers, CssUrl) {
  CheckTable("css_url_escape", css_url_escape,
             {{"\n\r\"'()*<>\\", "%0A%0D%22%27%28%29%2A%3C%3E%5C"}, {"a b/c?d", "a b/c?d"}});
}

TEST(Escapers, UrlQuery) {
  // A space becomes '+', so a literal plus has to become %2B to stay distinguishable.
  CheckTable("url_query_escape", url_query_escape,
             {{"a b&c~", "a+b%26c~"},
              {"!()*,-./09AZ_az~", "!()*,-./09AZ_az~"},
              {"\xE4=?#%+", "%E4%3D%3F%23%25%2B"},
              {std::string("\0\xFF", 2), "%00%FF"}});
}

TEST(Escapers, Json) {
  CheckTable("json_escape", json_escape,
             {{"</a>", "\\u003C\\/a\\u003E"},
              {"\b\t\n\f\r\"\\&", "\\b\\t\\n\\f\\r\\\"\\\\\\u0026"},
              {"\xE4\xB8\xAD\x7F", "\xE4\xB8\xAD\x7F"}});
}

TEST(Escapers, JsonEscapesEveryControlByte) {
  // Every byte below 0x20 comes out as an escape, never raw.
  for (int b = 0; b < 0x20; ++b) {
    const std::string out = Modified(json_escape, std::string(1, static_cast<char>(b)));
    // ASSERT is needed because out[0] is read next. Two bytes is the shortest form, such as \n;
    // bytes without a short form take six.
    ASSERT_GE(out.size(), 2u) << b;
    EXPECT_EQ(out[0], '\\') << b;
    // The cast matters where char is signed: a byte from 0x80 up would otherwise compare as
    // negative.
    for (char c : out) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << b;
  }
  EXPECT_EQ(Modified(json_escape, "\x0B"), "\\u000B");
  EXPECT_EQ(Modified(json_escape, std::string("a\0b", 3)), "a\\u0000b");
  EXPECT_EQ(Modified(json_escape, "\x1F"), "\\u001F");
}

TEST(Escapers, Javascript) {
  // U+2028 and U+2029 are escaped because JavaScript treats them as line terminators. Literals
  // such as "\xC3" "A" are split because A is a hex digit and would otherwise be read as part of
  // the escape.
  CheckTable("javascript_escape", javascript_escape,
             {{"</a>", "\\x3c/a\\x3e"},
              {"\"&'=\\", "\\x22\\x26\\x27\\x3d\\\\"},
              {std::string("\0\b\t\n\v\f\r", 7), "\\x00\\b\\t\\n\\x0b\\f\\r"},
              {"\xE2\x80\xA8", "\\u2028"},
              {"\xE2\x80\xA9" "A", "\\u2029A"},
              {"\xC3" "A", "\xC3" "A"},           // a broken sequence passes byte by byte
              {"\xE2\x80", "\xE2\x80"},           // a cut sequence too
              {"\xC3\xA9<", "\xC3\xA9\\x3c"},     // a whole sequence is kept as it was
              {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
              {"\xB0\xA1'", "\xB0\xA1\\x27"}});
}

TEST(Escapers, DecodeUtf8) {
  // A cut or broken two- or three-byte sequence gives 0xFFFD and advances one byte, so decoding
  // resumes at the very next byte. A four-byte lead or a lone trail byte comes back as its own
  // value, also advancing by one. For E2 80 A8 the payload bits 2, 0 and 0x28 combine to 0x2028.
  struct Case {
    std::string bytes;
    uint32_t code_point;
    size_t advance;
  } cases[] = {
      {"A", 'A', 1},           {"\xC3\xA9", 0xE9, 2},   {"\xE2\x80\xA8", 0x2028, 3}, {"\xC3", 0xFFFD, 1},
      {"\xC3" "A", 0xFFFD, 1}, {"\xE2\x80", 0xFFFD, 1}, {"\xF0\x9F", 0xF0, 1},       {"\xA9", 0xA9, 1},
  };
  for (const Case& c : cases) {
    const char* cursor = c.bytes.data();
    // The call moves the cursor, so the advance can be checked only afterwards, and each row needs
    // its own cursor.
    EXPECT_EQ(DecodeUtf8(&cursor, c.bytes.data() + c.bytes.size()), c.code_point) << c.bytes;
    EXPECT_EQ(static_cast<size_t>(cursor - c.bytes.data()), c.advance) << c.bytes;
  }
}

TEST(Escapers, JavascriptNumber) {
  // Text is either kept whole or replaced whole by null. Decimal text is judged by its characters,
  // not its grammar, so a lone "+" passes; "0x" needs at least one hex digit after it, and true
  // and false must match exactly.
  CheckTable("javascript_number", javascript_number,
             {{"", ""},           {"0x1F", "0x1F"},   {"0XaB", "0XaB"}, {"1e-5", "1e-5"},      {"+", "+"},
              {"-1.5E3", "-1.5E3"}, {"0x", "null"},   {"0xZZ", "null"}, {"1,5", "null"},       {"alert(1)", "null"},
              {"true", "true"},   {"false", "false"}, {"TRUE", "null"}, {"true ", "null"},     {"12", "12"}});
}

TEST(Escapers, ValidateUrl) {
  CheckTable("url_html_escape", url_html_escape,
             {{"javascript:alert(1)", "#"},
              {"http://host/a<b", "http://host/a&lt;b"},
              {"http://", "#"},
              {"/x:y", "/x:y"},
              {"HTTPS://h", "HTTPS://h"},
              {"https://", "#"},
              {"ftp://f", "ftp://f"},
              {"mailto:x", "#"},
              {"rel/path?a=\"", "rel/path?a=&quot;"}});
  CheckTable("img_src_html_escape", img_src_html_escape,
             {{"javascript:x", "/images/cleardot.gif"}, {"http://", "/images/cleardot.gif"}, {"a.gif", "a.gif"}});
  // An accepted URL gets the escaping of its own context: the quote becomes \x27 here, and the
  // parenthesis becomes %28 in the CSS variant.
  CheckTable("url_javascript_escape", url_javascript_escape, {{"vbscript:x", "#"}, {"http://a/'", "http://a/\\x27"}});
  CheckTable("url_css_escape", url_css_escape, {{"data:x", "#"}, {"http://a/(", "http://a/%28"}});
  CheckTable("img_src_javascript_escape", img_src_javascript_escape, {{"x:y", "/images/cleardot.gif"}});
  CheckTable("img_src_css_escape", img_src_css_escape, {{"x:y", "/images/cleardot.gif"}});
  // The tag's own argument never reaches the chained modifier.
  EXPECT_EQ(Modified(url_html_escape, "a\nb", "=junk"), "a b");
}

TEST(Escapers, NullAndPrefixLine) {
  EXPECT_EQ(Modified(null_modifier, std::string("a\0<", 3)), std::string("a\0<", 3));
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\nb\rc", "a\r\n  b\r  c"},
      {"a\nb\n", "a\n  b\n  "},
      {"a\n\rb", "a\n  \r  b"},
      {"\r\r", "\r  \r  "},
      {"no break", "no break"},
      {"", ""},
  };
  // The argument is inserted after each line break, even a final one, but not before the first
  // line. CR LF counts as one break, while LF CR counts as two and gets two prefixes.
  for (const Case& c : cases) EXPECT_EQ(Modified(prefix_line, c.in, "  "), c.out);
  EXPECT_TRUE(html_escape.MayModify(nullptr, ""));
}

}  // namespace
}  // namespace tpl
}  // namespace oryx
