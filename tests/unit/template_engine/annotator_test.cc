// Annotation of expansions and the whole-template modifier.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "oryxlib/template/engine/annotator.h"
#include "oryxlib/template/engine/template_cache.h"
#include "oryxlib/template/engine/template_modifiers.h"
#include "template_test_util.h"

namespace oryx {
namespace tpl {
namespace {

using test::Render;

// Turns annotation on and hands the pointer back, so it can be written inside the Render call. The
// setting stays in `ped`: later calls in a test pass &ped alone and are still annotated.
PerExpandData* Annotating(PerExpandData* ped, const char* path = "") {
  ped->SetAnnotateOutput(path);
  return ped;
}

// Markers nest from the outside in: file, main section, then sections and variables. The file name
// is empty because these templates are rendered from strings.
TEST(Annotator, VariablesSectionsAndTheFile) {
  TemplateDictionary dict("d");
  dict.SetValue("name", "Li");
  PerExpandData ped;
  // The short modifier "h" is reported under its full name, html_escape.
  EXPECT_EQ(Render("{{name:h}}", dict, Annotating(&ped)).output,
            "{{#FILE=}}{{#SEC=__{{MAIN}}__}}{{#VAR=name:html_escape}}Li{{/VAR}}{{/SEC}}{{/FILE}}");

  // Two dictionaries for one section name make it expand twice, and each pass gets its own pair of
  // markers.
  dict.AddSectionDictionary("s");
  dict.AddSectionDictionary("s");
  EXPECT_EQ(Render("{{#s}}x{{/s}}", dict, &ped).output,
            "{{#FILE=}}{{#SEC=__{{MAIN}}__}}{{#SEC=s}}x{{/SEC}}{{#SEC=s}}x{{/SEC}}{{/SEC}}{{/FILE}}");
  // A select section writes only an opening variable marker.
  EXPECT_EQ(Render("{{?name}}y{{/name}}", dict, &ped).output,
            "{{#FILE=}}{{#SEC=__{{MAIN}}__}}{{#VAR=name}}{{#SEC=name}}y{{/SEC}}{{/SEC}}{{/FILE}}");
  // Unregistered custom modifiers are marked.
  EXPECT_EQ(Render("{{name:x-what}}", dict, &ped).output,
            "{{#FILE=}}{{#SEC=__{{MAIN}}__}}{{#VAR=name:x-what<not registered>}}Li{{/VAR}}{{/SEC}}{{/FILE}}");
}

// Setting an annotator does not switch annotation on. Without SetAnnotateOutput it stays unused.
TEST(Annotator, OffMeansNoMarkers) {
  TemplateDictionary dict("d");
  dict.SetValue("name", "Li");
  TextTemplateAnnotator custom;
  PerExpandData ped;
  ped.SetAnnotator(&custom);
  EXPECT_EQ(Render("{{name:h}}", dict, &ped).output, "Li");
}

// Replaces the variable markers and inherits the rest, so the test can see both kinds in one
// output.
class Brackets : public TextTemplateAnnotator {
 public:
  void EmitOpenVariable(ExpandEmitter* out, const std::string& value) override { out->Emit("[" + value + ":"); }
  void EmitCloseVariable(ExpandEmitter* out) override { out->Emit("]"); }
};

TEST(Annotator, CallerAnnotatorIsUsed) {
  TemplateDictionary dict("d");
  dict.SetValue("name", "Li");
  Brackets brackets;
  PerExpandData ped;
  ped.SetAnnotator(&brackets);
  // "[name:Li]" comes from the two overrides; the file and section markers around it keep the
  // standard form.
  EXPECT_EQ(Render("a{{name}}", dict, Annotating(&ped)).output,
            "{{#FILE=}}{{#SEC=__{{MAIN}}__}}a[name:Li]{{/SEC}}{{/FILE}}");
}

TEST(Annotator, FileNamesAndIncludes) {
  // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
  char pattern[] = "/tmp/oryx-annot-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string sub = dir + "/templates";
  mkdir(sub.c_str(), 0700);
  const std::string page = sub + "/a.esp";
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // cache reads it.
  std::ofstream(page) << "p{{>inc}}{{>gone}}";
  const std::string part = sub + "/b.esp";
  std::ofstream(part) << "q";

  TemplateCache cache;
  TemplateDictionary dict("d");
  TemplateDictionary* inc = dict.AddIncludeDictionary("inc");
  inc->SetFilename(part);
  // No such file is made: this include has to fail while the one before it succeeds.
  dict.AddIncludeDictionary("gone")->SetFilename(sub + "/missing.esp");
  PerExpandData ped;
  std::string out;
  StringEmitter e(&out);
  // Keeps what the failed include may write to stderr out of the test's own output.
  testing::internal::CaptureStderr();
  // The result is false because of the missing include, yet the output is still written to its
  // end.
  EXPECT_FALSE(cache.ExpandWithData(page, DO_NOT_STRIP, &dict, Annotating(&ped, "templates/"), &e));
  testing::internal::GetCapturedStderr();
  // File markers begin at "templates/", which keeps the random directory name out of them.
  // MISSING_FILE shows the path in full, so it has to be put together here.
  EXPECT_EQ(out,
            "{{#FILE=templates/a.esp}}{{#SEC=__{{MAIN}}__}}p"
            "{{#INC=inc}}{{#FILE=templates/b.esp}}{{#SEC=__{{MAIN}}__}}q{{/SEC}}{{/FILE}}{{/INC}}"
            "{{#INC=gone}}{{MISSING_FILE=" +
                sub + "/missing.esp}}{{/INC}}{{/SEC}}{{/FILE}}");
  // The name is cut at the place where the given path occurs, and returned whole if it does not
  // occur.
  EXPECT_EQ(AnnotationFileName("d:/site/templates/a.esp", "templates/"), "templates/a.esp");
  EXPECT_EQ(AnnotationFileName("d:/site/a.esp", "templates/"), "d:/site/a.esp");
  // rmdir takes empty directories only, so files go first, then the inner directory, then the
  // outer.
  unlink(page.c_str());
  unlink(part.c_str());
  rmdir(sub.c_str());
  rmdir(dir.c_str());
}

TEST(Annotator, IndentedIncludeCarriesABareColon) {
  TemplateCache cache;
  // The include stands alone on a line behind two spaces. That indentation reaches the annotation
  // as a modifier without a name, leaving the colon with nothing after it.
  ASSERT_TRUE(cache.StringToTemplateCache("page", "x\n  {{>inc}}", DO_NOT_STRIP, nullptr));
  ASSERT_TRUE(cache.StringToTemplateCache("part", "q", DO_NOT_STRIP, nullptr));
  TemplateDictionary dict("d");
  // "part" is the key under which the string was cached above, not a file on disk.
  dict.AddIncludeDictionary("inc")->SetFilename("part");
  PerExpandData ped;
  std::string out;
  StringEmitter e(&out);
  EXPECT_TRUE(cache.ExpandWithData("page", DO_NOT_STRIP, &dict, Annotating(&ped), &e));
  EXPECT_NE(out.find("{{#INC=inc:}}"), std::string::npos) << out;
}

TEST(WholeTemplateModifier, PostProcessesEveryTemplate) {
  TemplateDictionary dict("d");
  dict.SetValue("v", "<b>");
  PerExpandData ped;
  // The modifier runs on the expanded text, not on single values. The template's own <p> is
  // escaped along with the value, and the value just once, since {{v}} has no modifier.
  ped.SetTemplateExpansionModifier(&html_escape);
  EXPECT_EQ(Render("<p>{{v}}</p>", dict, &ped).output, "&lt;p&gt;&lt;b&gt;&lt;/p&gt;");
}

}  // namespace
}  // namespace tpl
}  // namespace oryx
