// HTML coding and the XSS filter, through the helper family.
#include <string>

#include "tests/unit/helper/helper_fixture.h"

namespace oryx::test {
namespace {

// Passes text through three exported helper commands and compares the result byte for byte: one
// encodes HTML special characters, one decodes them, and one clears scripts and tags by mode. A
// wrapper packs its arguments in the order the command reads them and hands back a std::string.
// That type cannot tell a null result from empty text, so the null checks go through Call and look
// at the raw pointer.
class FilterCommands : public HelperTest {
 protected:
  std::string Xss(const std::string& text, int32_t mode) {
    return CallText("oryx_globalhelperXSSClear", [&](rt::Args& a) { a.Text(text).Int(mode); });
  }
  std::string Encode(const std::string& text) {
    return CallText("oryx_globalhelperHtmlspecialcharsEncode", [&](rt::Args& a) { a.Text(text); });
  }
  std::string Decode(const std::string& text) {
    return CallText("oryx_globalhelperHtmlspecialcharsDecode", [&](rt::Args& a) { a.Text(text); });
  }
};

TEST_F(FilterCommands, HtmlSpecialChars) {
  struct Case {
    std::string in, encoded;
  } encode[] = {
      {"<a href='x'>Tom & Jerry</a>", "&lt;a href=&apos;x&apos;&gt;Tom &amp; Jerry&lt;/a&gt;"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"\xD6\xD0\xCE\xC4&", "\xD6\xD0\xCE\xC4&amp;"},  // GBK bytes copied
      {"&amp;", "&amp;amp;"},
  };
  for (const Case& c : encode) EXPECT_EQ(Encode(c.in), c.encoded) << c.in;
  // Decoding is a single pass: "&amp;lt;" becomes "&lt;" and stops there, not "<". Names that the
  // encoder does not write, such as "&nbsp;" and "&#39;", stay as they are, as does "&lt" with no
  // closing ";".
  struct DecodeCase {
    std::string in, decoded;
  } decode[] = {
      {"&lt;b&gt; &amp;amp; &nbsp; &#39; &lt", "<b> &amp; &nbsp; &#39; &lt"},
      {"&quot;&apos;", "\"'"},
      {"a;b&&lt;", "a;b&<"},          // a lone ";", then "&" ended by another "&"
      {"&toolongname;&lt;", "&toolongname;<"},
      {"&amp;lt;", "&lt;"},
  };
  for (const DecodeCase& c : decode) EXPECT_EQ(Decode(c.in), c.decoded) << c.in;
  EXPECT_EQ(Call("oryx_globalhelperHtmlspecialcharsEncode", [](rt::Args& a) { a.NullText(); }).value.ptr, nullptr);
}

TEST_F(FilterCommands, XssModes) {
  struct Case {
    const char* name;
    std::string in;
    // Mode 0 only escapes, and leaves the apostrophe that the plain encoder turns into "&apos;".
    int32_t mode;
    std::string out;
  } cases[] = {
      {"mode 0 keeps the apostrophe", "'a'&<b>", 0, "'a'&amp;&lt;b&gt;"},
      {"mode 0", "a&b<c", 0, "a&amp;b&lt;c"},
      {"mode 0 quotes", "\"q\"", 0, "&quot;q&quot;"},
      {"script block", "hi<script>alert(1)</script> there", 1, "hi there"},
      {"tags", "<b>bold</b>", 1, "bold"},
      {"script schemes", "javascript:javascript:go()", 1, "go()"},
      {"upper-case script: only the tags go", "<SCRIPT>x</SCRIPT>", 1, "x"},
      {"script block over lines", "a\nb<script>x\ny</script>c", 1, "a\nbc"},
      {"eval call", "x=eval(a)+1", 1, "x=+1"},
      {"document reference", "document.title", 1, "title"},
      {"quoted attribute with >", "<a title=\"1>2\">t</a>", 1, "t"},
      // An unclosed tag opening passes the seven patterns; no "<" survives.
      {"unclosed tag with a handler", "<img src=x onerror=prompt(1)//", 1, "&lt;img src=x onerror=prompt(1)//"},
      {"lone <", "1 < 2", 1, "1 &lt; 2"},
      {"lone >", "2 > 1", 1, "2 &gt; 1"},
      {"mode 2 unchanged", "<b>", 2, "<b>"},
      {"mode -1 unchanged", "<b>", -1, "<b>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Xss(c.in, c.mode), c.out) << c.name;
  // Empty text gives a null pointer in mode 2 as well, which otherwise returns its input
  // unchanged.
  for (int32_t mode : {0, 1, 2}) {
    EXPECT_EQ(Call("oryx_globalhelperXSSClear", [&](rt::Args& a) { a.Text("").Int(mode); }).value.ptr, nullptr);
  }
}

TEST_F(FilterCommands, XssOfHugeUnclosedScriptsReturnsEscapedText) {
  std::string text;
  while (text.size() < 1024 * 1024) text += "<script";
  const std::string out = Xss(text, 1);
  EXPECT_EQ(out.find('<'), std::string::npos);
  // The first 14 bytes are "&lt;script" (10) and the next "&lt;" (4), so the second opening was
  // escaped in place and nothing between was dropped.
  EXPECT_EQ(out.substr(0, 14), "&lt;script&lt;");
}

}  // namespace
}  // namespace oryx::test
