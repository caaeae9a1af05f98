// Expansion of parsed templates: sections and separators, includes through
// a cache, modifier chains, failures that do not stop the walk.
#include <gtest/gtest.h>

#include <string>

#include "oryxlib/template/engine/template_cache.h"
#include "template_test_util.h"

namespace oryx {
namespace tpl {
namespace {

using test::Render;

TEST(TemplateExpand, SectionsRepeatPerDictionaryWithSeparator) {
  // The separator is shown for each dictionary but the last, using that row's own values. Rows a
  // and b therefore give "<a,a>" and "<b,b>", while c closes as "<c>".
  TemplateDictionary dict("d");
  for (const char* n : {"a", "b", "c"}) dict.AddSectionDictionary("list")->SetValue("n", n);
  test::Rendered r = Render("[{{#list}}<{{n}}{{#list_separator}},{{n}}{{/list_separator}}>{{/list}}]", dict);
  EXPECT_TRUE(r.expanded);
  EXPECT_EQ(r.output, "[<a,a><b,b><c>]");
  // Shown without dictionaries of its own: once with the given dictionary.
  TemplateDictionary shown("d");
  shown.SetValue("n", "top");
  shown.ShowSection("s");
  EXPECT_EQ(Render("{{#s}}{{n}}{{/s}}", shown).output, "top");
  // Hidden: nothing.
  EXPECT_EQ(Render("a{{#s}}{{n}}{{/s}}b", TemplateDictionary("e")).output, "ab");
}

TEST(TemplateExpand, ModifierChains) {
  TemplateDictionary dict("d");
  dict.SetValue("v", "<a href='x'>");
  // Modifiers run from left to right, each on the output of the one before, so their order changes
  // the result. With h:j the "<" becomes "&lt;" and then "\x26lt;"; with j:h it becomes "\x3c", in
  // which h finds nothing left to escape.
  struct Case {
    const char* text;
    const char* output;
  } cases[] = {
      {"{{v}}", "<a href='x'>"},
      {"{{v:h}}", "&lt;a href=&#39;x&#39;&gt;"},
      {"{{v:h:j}}", "\\x26lt;a href\\x3d\\x26#39;x\\x26#39;\\x26gt;"},
      {"{{v:j:h}}", "\\x3ca href\\x3d\\x27x\\x27\\x3e"},
      {"{{v:u:h:none}}", "%3Ca+href%3D%27x%27%3E"},
      {"{{v:html_escape_with_arg=attribute}}", "_a_href=_x__"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.text, dict).output, c.output) << c.text;
}

TEST(TemplateExpand, NotReadyTemplateEmitsNothing) {
  ZNTmplOut out(nullptr, nullptr);
  testing::internal::CaptureStderr();
  // The constructor tries to read the file at once and leaves TS_ERROR behind, so the capture has
  // to start before it.
  Template missing("/nonexistent/dir/page.tpl", DO_NOT_STRIP, nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(missing.state(), TS_ERROR);
  // Text already in the emitter's string shows that both expand calls give up before they emit or
  // clear anything.
  std::string text = "kept";
  StringEmitter e(&text);
  TemplateDictionary dict("d");
  EXPECT_FALSE(missing.ExpandWithDataAndCache(&e, &dict, nullptr, nullptr));
  EXPECT_FALSE(missing.ExpandLocked(&e, &dict, nullptr, nullptr));
  EXPECT_EQ(text, "kept");
}

class IncludeTest : public ::testing::Test {
 protected:
  std::string Expand(const std::string& page, const TemplateDictionary& dict, bool* ok = nullptr) {
    // A stored key refuses a second text, and tests call this helper several times with different
    // pages, so the old page has to go first. On the first call there is nothing to delete and the
    // result is ignored.
    cache_.Delete("page");
    EXPECT_TRUE(cache_.StringToTemplateCache("page", page, DO_NOT_STRIP, nullptr));
    std::string out;
    StringEmitter e(&out);
    testing::internal::CaptureStderr();
    const bool result = cache_.ExpandWithData("page", DO_NOT_STRIP, &dict, nullptr, &e);
    // Holds the messages of the latest call only, so a test must check them before it expands
    // another page.
    log_ = testing::internal::GetCapturedStderr();
    if (ok != nullptr) *ok = result;
    return out;
  }
  TemplateCache cache_;
  std::string log_;
};

TEST_F(IncludeTest, IncludeDictionariesAndFileNames) {
  ASSERT_TRUE(cache_.StringToTemplateCache("part", "(part {{x}}{{top}})", DO_NOT_STRIP, nullptr));
  TemplateDictionary dict("d");
  dict.SetValue("top", "T");
  TemplateDictionary* first = dict.AddIncludeDictionary("inc");
  first->SetFilename("part");
  first->SetValue("x", "1");
  dict.AddIncludeDictionary("inc")->SetValue("x", "2");  // no file name: skipped
  bool ok = false;
  // {{x}} comes from the include dictionary, but {{top}} is empty: an include does not see values
  // set on the dictionary that holds it.
  EXPECT_EQ(Expand("a{{>inc}}b", dict, &ok), "a(part 1)b");
  EXPECT_TRUE(ok);
  // Hidden include: nothing.
  EXPECT_EQ(Expand("a{{>other}}b", dict, &ok), "ab");
  EXPECT_TRUE(ok);
}

TEST_F(IncludeTest, ModifiedAndIndentedIncludes) {
  ASSERT_TRUE(cache_.StringToTemplateCache("part", "<x>\nline2\n", DO_NOT_STRIP, nullptr));
  TemplateDictionary dict("d");
  dict.AddIncludeDictionary("inc")->SetFilename("part");
  // The modifier works on the whole expanded text of the include. Here h escapes the brackets and
  // also turns both newlines into spaces.
  EXPECT_EQ(Expand("{{>inc:h}}", dict), "&lt;x&gt; line2 ");
  // Blanks that stand alone before an include on its line are repeated after each newline of the
  // included text. The last newline counts too, which is why "b" ends up behind two spaces.
  EXPECT_EQ(Expand("a\n  {{>inc}}b", dict), "a\n  <x>\n  line2\n  b");
  EXPECT_EQ(Expand("\t{{>inc}}", dict), "\t<x>\n\tline2\n\t");  // at the start of the template
  EXPECT_EQ(Expand("x {{>inc}}", dict), "x <x>\nline2\n");      // text before it on the line
}

TEST_F(IncludeTest, MissingIncludeFailsButRendersTheRest) {
  TemplateDictionary dict("d");
  dict.AddIncludeDictionary("inc")->SetFilename("/nonexistent/part.tpl");
  bool ok = true;
  // The failed include emits nothing and the walk goes on to "b"; only the false result and the
  // log tell that something is lacking.
  EXPECT_EQ(Expand("a{{>inc}}b", dict, &ok), "ab");
  EXPECT_FALSE(ok);
  EXPECT_NE(log_.find("ERROR: Failed to load included template: \"/nonexistent/part.tpl\"\n"), std::string::npos)
      << log_;
}

TEST_F(IncludeTest, IncludeWithoutDictionaryUsesTheGivenOne) {
  // A shown include has no dictionary list of its own only when another
  // dictionary of the chain has it: a section dictionary sees its parent's.
  ASSERT_TRUE(cache_.StringToTemplateCache("part", "[{{v}}]", DO_NOT_STRIP, nullptr));
  TemplateDictionary dict("d");
  TemplateDictionary* inc = dict.AddIncludeDictionary("inc");
  inc->SetFilename("part");
  inc->SetValue("v", "inc");
  dict.AddSectionDictionary("s");
  EXPECT_EQ(Expand("{{#s}}{{>inc}}{{/s}}", dict), "[inc]");
}

}  // namespace
}  // namespace tpl
}  // namespace oryx
