// Emitters, per-expand data, bounded formatting, the parse-report stream and
// the path and word utilities.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "oryxlib/template/engine/per_expand_data.h"
#include "oryxlib/template/engine/port_format.h"
#include "oryxlib/template/engine/template_emitter.h"
#include "oryxlib/template/engine/template_path.h"
#include "oryxlib/template/engine/tmpl_out.h"

namespace oryx {
namespace tpl {
namespace {

TEST(StringEmitter, AppendsEveryFormAfterExistingBytes) {
  std::string out = "old:";
  StringEmitter emitter(&out);
  // Calling through the base pointer exercises the interface that modifiers write to, not just the
  // concrete class.
  ExpandEmitter* e = &emitter;
  // The explicit length of 4 carries the NUL through. The total is 4 old bytes plus 4, 2, 2 and 1,
  // which makes 13.
  e->Emit("ab\0c", 4);
  e->Emit("de");
  e->Emit(std::string("fg"));
  e->Emit('h');
  EXPECT_EQ(out, std::string("old:ab\0cdefgh", 13));
}

TEST(PerExpandData, EmptyAndModifierData) {
  PerExpandData data;
  EXPECT_FALSE(data.annotate());
  EXPECT_EQ(data.annotate_path(), nullptr);
  EXPECT_EQ(data.template_expansion_modifier(), nullptr);
  EXPECT_EQ(data.custom_annotator(), nullptr);
  EXPECT_EQ(data.LookupForModifiers("key"), nullptr);
  EXPECT_FALSE(data.has_modifier_data());  // a lookup does not create the map

  // Two pointers to equal texts are one key; the second value wins.
  char key1[] = "key";
  char key2[] = "key";
  int v1 = 1, v2 = 2;
  data.InsertForModifiers(key1, &v1);
  data.InsertForModifiers(key2, &v2);
  EXPECT_TRUE(data.has_modifier_data());
  // The lookup returns the very pointer that was inserted, so the object behind it must outlive
  // its use.
  EXPECT_EQ(data.LookupForModifiers("key"), &v2);
  EXPECT_EQ(data.LookupForModifiers("other"), nullptr);

  // One call both turns annotation on and stores the path.
  data.SetAnnotateOutput("/site/");
  EXPECT_TRUE(data.annotate());
  EXPECT_STREQ(data.annotate_path(), "/site/");
}

TEST(PortSnprintf, TruncatesAndTerminates) {
  // Truncation returns -1, unlike standard snprintf, which returns the length it would have
  // needed. The size includes the NUL: with 10, nine characters fit and a tenth is cut.
  struct Case {
    size_t size;
    const char* text;
    int result;
    const char* written;
  } cases[] = {
      {10, "01234567890123456789", -1, "012345678"},  // 9 bytes and a NUL
      {10, "012345678", 9, "012345678"},              // exactly fits
      {10, "0123456789", -1, "012345678"},
      {1, "abc", -1, ""},
      {32, "", 0, ""},
  };
  for (const Case& c : cases) {
    char buffer[40];
    // The fill makes any write past the given size visible. The buffer is larger than the biggest
    // size in the table, so buffer[c.size] can be read for each row.
    std::memset(buffer, 'X', sizeof(buffer));
    EXPECT_EQ(port_snprintf(buffer, c.size, "%s", c.text), c.result) << c.text;
    EXPECT_STREQ(buffer, c.written) << c.text;
    EXPECT_EQ(buffer[c.size], 'X') << "wrote past the buffer: " << c.text;
  }
  char untouched[4] = {'X', 'X', 'X', 'X'};
  // With size 0 nothing is written, not even a terminator.
  EXPECT_EQ(port_snprintf(untouched, 0, "%d", 12345), -1);
  EXPECT_EQ(untouched[0], 'X');
}

TEST(ZNTmplOut, ConvertsNamesOnlyWithCharsetAndConverter) {
  // Despite its name this puts the charset in front of the text, so the result shows that the
  // converter ran and which charset it received.
  auto upper = [](const std::string& text, const char* charset) { return std::string(charset) + ":" + text; };
  EXPECT_EQ(ZNTmplOut("utf-8", nullptr).ConvertText("name"), "name");
  EXPECT_EQ(ZNTmplOut(nullptr, upper).ConvertText("name"), "name");
  EXPECT_EQ(ZNTmplOut("utf-8", upper).ConvertText("name"), "utf-8:name");

  ZNTmplOut out("gbk", nullptr);
  // Successive statements append to the same text, so both reports appear in the final string.
  out << "first report " << 1 << "\n";
  out << "second report " << 2.5 << "\n";
  EXPECT_EQ(out.str(), "first report 1\nsecond report 2.5\n");
}

TEST(TemplatePath, BaseNameAndSlashes) {
  EXPECT_TRUE(IsSlash('/'));
  EXPECT_FALSE(IsSlash('\\'));  // a GBK trail byte, never a separator
  // The name is whatever follows the last slash, so a path ending in a slash has an empty base
  // name.
  EXPECT_EQ(PathBaseName("a/b/c.tpl"), "c.tpl");
  EXPECT_EQ(PathBaseName("c.tpl"), "c.tpl");
  EXPECT_EQ(PathBaseName("a/b/"), "");
  EXPECT_EQ(PathBaseName("\xB1\\x.tpl"), "\xB1\\x.tpl");
  EXPECT_TRUE(EndsWithSlash("a/"));
  EXPECT_FALSE(EndsWithSlash(""));
  EXPECT_FALSE(EndsWithSlash("a"));
}

TEST(TemplatePath, WholeWords) {
  // A match must not touch a letter on either side, while '_', '-', '.', ':' and '#' count as
  // boundaries. The search goes on after a rejected hit: in "jsjs.js" the first two fail and the
  // last one counts. Case matters, and an empty word is not found.
  struct Case {
    const char* text;
    const char* word;
    bool found;
  } cases[] = {
      {"main_js.tpl", "js", true}, {"js", "js", true},       {"json.tpl", "js", false},
      {"ajs.tpl", "js", false},    {"a.js", "js", true},     {"x:css#y", "css", true},
      {"", "js", false},           {"js", "", false},        {"j", "js", false},
      {"JS.tpl", "js", false},     {"jsjs.js", "js", true},  {"ajs-js", "js", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ContainsWholeWord(c.text, c.word), c.found) << c.text << " / " << c.word;
}

TEST(TemplatePath, AbsoluteTrailingAndJoin) {
  EXPECT_TRUE(IsAbsolutePath("/x"));
  EXPECT_FALSE(IsAbsolutePath("D:/x"));  // drive letters mean nothing here
  EXPECT_FALSE(IsAbsolutePath("x/y"));
  EXPECT_FALSE(IsAbsolutePath(""));

  std::string path = "a/";
  EnsureTrailingSlash(&path);
  EXPECT_EQ(path, "a/");
  // An empty path stays empty; adding a slash would turn it into the root directory.
  path = "";
  EnsureTrailingSlash(&path);
  EXPECT_EQ(path, "");
  path = "a";
  EnsureTrailingSlash(&path);
  EXPECT_EQ(path, "a/");

  struct Case {
    const char* first;
    const char* second;
    const char* joined;
  } cases[] = {
      {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"a", "/b", "/b"}, {"", "b", "b"},
      {"a", "", "a"},    {"a/./", "../b", "a/./../b"},  // nothing is resolved
  };
  // An absolute second part replaces the first entirely, and an empty part leaves the other
  // unchanged, without an added slash.
  for (const Case& c : cases) EXPECT_EQ(JoinTemplatePath(c.first, c.second), c.joined) << c.first << "+" << c.second;
}

}  // namespace
}  // namespace tpl
}  // namespace oryx
