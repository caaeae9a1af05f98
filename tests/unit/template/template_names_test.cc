// Template keys, name resolution and the pre-scan (includes and labels).
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oryxlib/template/template_manager.h"
#include "oryxlib/template/template_prescan.h"
#include "tests/unit/template/template_fixture.h"

namespace oryx {
namespace test {
namespace {

TEST(TemplateKey, EscapesTheNineteenBytesAndUnderscoreOneToOne) {
  struct Case {
    std::string path, key;
  };
  const std::vector<Case> cases = {
      {"/t/a.esp", "_2Ft_2Fa_2Eesp"},
      {"a-b.esp", "a_2Db_2Eesp"},
      {"a_b.esp", "a_5Fb_2Eesp"},
      {" #&()*+,-./:<>[\\]`~", "_20_23_26_28_29_2A_2B_2C_2D_2E_2F_3A_3C_3E_5B_5C_5D_60_7E"},
      {"x\x01\x7F\xC4\xA3y", "x\x01\x7F\xC4\xA3y"},  // control and GBK bytes stay
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeTemplateKey(c.path), c.key) << c.path;
  // Paths that differ only in the escaped bytes keep apart.
  std::set<std::string> keys;
  for (const char* p : {"a-b.esp", "a_b.esp", "a.b.esp", "a b.esp", "a_2Db.esp", "a/b.esp"}) keys.insert(MakeTemplateKey(p));
  EXPECT_EQ(keys.size(), 6u);
  EXPECT_EQ(QuickSQLPathFor("/t/a.esp"), "/t/a.esp.qsql");
}

class ResolvePathTest : public TemplateTest {};

TEST_F(ResolvePathTest, CallersStayInsideAndIncludesFollowTheirIncluder) {
  ZNTmplManager& m = Manager();
  const std::string root = tpl_;
  struct Case {
    std::string name;
    std::string includer;
    std::string path;
    bool inside;
  };
  const std::vector<Case> cases = {
      // Callers: relative to the template directory, "/" too.
      {"a.esp", "", root + "/a.esp", true},
      {"  sub/a.esp\t", "", root + "/sub/a.esp", true},
      {"/c.esp", "", root + "/c.esp", true},
      {"", "", "", false},
      {"  ", "", "", false},
      // A path already inside the directory is not joined twice.
      {root + "/sub/b.esp", "", root + "/sub/b.esp", true},
      // "//" and the editor prefix do not stand for a caller.
      {"//etc/passwd", "", root + "/etc/passwd", true},
      {"<:editor>/etc/passwd", "", root + "/<:editor>/etc/passwd", true},
      // Outside: counts as missing.
      {"../../config.conf", "", PathFormat(root + "/../../config.conf"), false},
      {"/../x.esp", "", PathFormat(root + "/../x.esp"), false},
      {"sub/../../x.esp", "", PathFormat(root + "/../x.esp"), false},
      // Includes: next to the includer, "/" from the directory.
      {"c.esp", root + "/sub/a.esp", root + "/sub/c.esp", true},
      {"/c.esp", root + "/sub/a.esp", root + "/c.esp", true},
      {"\\c.esp", root + "/sub/a.esp", root + "/c.esp", true},
      {"../c.esp", root + "/sub/a.esp", root + "/c.esp", true},
      {"../../c.esp", root + "/sub/a.esp", PathFormat(root + "/../c.esp"), false},
      {"c.esp", "<:editor>" + root + "/sub/a.esp", root + "/sub/c.esp", true},
      // Includes written "//" (the drive form of other systems) or as an
      // editor key stand as they are.
      {"//t/c.esp", root + "/a.esp", "/t/c.esp", true},
      {"<:editor>/t/c.esp", root + "/a.esp", "<:editor>/t/c.esp", true},
      // Relative to an includer outside the directory: missing.
      {"d.esp", "/t/c.esp", "/t/d.esp", false},
  };
  for (const Case& c : cases) {
    bool inside = !c.inside;
    EXPECT_EQ(m.ResolvePath(c.name, c.includer, &inside), c.path) << c.name << " from " << c.includer;
    EXPECT_EQ(inside, c.inside) << c.name << " from " << c.includer;
  }
}

TEST(ResolvePathNoRoot, EveryCallerNameIsMissingWithoutADirectory) {
  ZNTmplManager m;
  bool inside = true;
  EXPECT_EQ(m.ResolvePath("a.esp", "", &inside), "/a.esp");
  EXPECT_FALSE(inside);
}

// The pre-scan with includes served from a table.
struct Scan {
  std::string out;
  std::set<std::string> labels;
  std::vector<std::string> asked;
};

Scan RunScan(const std::string& text, const std::string& charset,
             const std::map<std::string, std::pair<std::string, std::set<std::string>>>& files = {}) {
  Scan s;
  s.out = PreScanTemplate(
      text, charset,
      [&](const std::string& name, std::string* out, std::set<std::string>* labels) {
        s.asked.push_back(name);
        auto it = files.find(name);
        if (it == files.end()) return false;
        *out = it->second.first;
        labels->insert(it->second.second.begin(), it->second.second.end());
        return true;
      },
      &s.labels);
  return s;
}

TEST(PreScan, InlinesIncludesAndCollectsLabels) {
  const std::map<std::string, std::pair<std::string, std::set<std::string>>> files = {
      {"b.esp", {"B", {"inner"}}}};
  struct Case {
    std::string text;
    std::string out;
    std::set<std::string> labels;
  };
  const std::vector<Case> cases = {
      {"x{{>b.esp}}y", "x B y", {"inner"}},
      {"x{{> b.esp }}y", "x B y", {"inner"}},
      {"x{{>\tb.esp\n}}y", "x B y", {"inner"}},
      {"x", "x", {}},
      {"a{{>b.esp}}\n", "a B \n", {"inner"}},
      {"a{{>none.esp}}b", "ab", {}},  // an include that cannot be had disappears
      {"{{#list}}{{name}}{{/list}}", "{{#list}}{{name}}{{/list}}", {"list", "name"}},
      {"{{name:h}} {{?n>3}}{{/n}} {{! see below}}", "{{name:h}} {{?n>3}}{{/n}} {{! see below}}",
       {"name:h", "n>3", "n", "see"}},
      {"{{%AUTOESCAPE context=x}}", "{{%AUTOESCAPE context=x}}", {"%AUTOESCAPE"}},
      {"{{_cookies.sid}}{{a=b}}", "{{_cookies.sid}}{{a=b}}", {"_cookies.sid", "a"}},
      // Only a tag's name is scanned as a name.
      {"{{#s x {{>b.esp}}}}", "{{#s x  B }}", {"s", "inner"}},
      {"{{x{{>b.esp}}}}", "{{x{{>b.esp}}}}", {"x{{>b.esp"}},
      // Blanks and markers without a name.
      {"{{ }}{{}}{{#}}{{!?}}", "{{ }}{{}}{{#}}{{!?}}", {}},
      // An include tag without its end keeps the rest of the text.
      {"a{{>b.esp", "a{{>b.esp", {}},
      {"a{{>b.esp }", "a B {{>b.esp }", {"inner"}},
      // "{\{" is not a tag.
      {"{\\{x}\\}", "{\\{x}\\}", {}},
  };
  for (const Case& c : cases) {
    Scan s = RunScan(c.text, "GBK", files);
    EXPECT_EQ(s.out, c.out) << c.text;
    EXPECT_EQ(s.labels, c.labels) << c.text;
  }
}

TEST(PreScan, LeadBytesAreSkippedOnlyInDoubleByteCharsets) {
  const std::map<std::string, std::pair<std::string, std::set<std::string>>> files = {{"b", {"B", {}}}};
  // GBK «脅» is 0xC3 0x7B: its trail byte "{" starts nothing in GBK.
  const std::string gbk_brace = "\xC3{";
  EXPECT_EQ(RunScan(gbk_brace + "{>b}}", "GBK", files).out, gbk_brace + "{>b}}");
  EXPECT_EQ(RunScan(gbk_brace + "{>b}}", "gb18030", files).out, gbk_brace + "{>b}}");
  // BIG5 trail bytes may be "{" too.
  EXPECT_EQ(RunScan("\xA4{{>b}}", "BIG5", files).out, "\xA4{{>b}}");
  EXPECT_EQ(RunScan("\xA4{{{>b}}", "BIG5", files).out, "\xA4{ B ");
  // UTF-8: after «名» (three bytes) a "{" starts a tag, as after any odd
  // number of CJK characters.
  const std::string ming = "\xE5\x90\x8D";
  EXPECT_EQ(RunScan(ming + "{{>b}}", "UTF-8", files).out, ming + " B ");
  EXPECT_EQ(RunScan(ming + ming + ming + "{{>b}}", "utf-8", files).out, ming + ming + ming + " B ");
  EXPECT_EQ(RunScan(ming + "{{v}}", "UTF-8").labels, (std::set<std::string>{"v"}));
  // In GBK a four-character text before an include is copied unchanged.
  const std::string four = Gbk("模板名称");
  EXPECT_EQ(RunScan(four + "{{>b}}" + four, "GBK", files).out, four + " B " + four);
}

TEST(PreScan, LabelsAreConvertedFromThePageCharset) {
  const std::string utf8_name = "\xE5\x90\x8D";  // 名
  Scan s = RunScan("{{" + utf8_name + "}}{{_\xE5\x8F\x82\xE6\x95\xB0.id}}", "UTF-8");
  EXPECT_EQ(s.labels, (std::set<std::string>{Gbk("名"), Gbk("_参数.id")}));
  const std::string gbk_name = Gbk("名");
  EXPECT_EQ(RunScan("{{" + gbk_name + "}}", "GBK").labels, (std::set<std::string>{gbk_name}));
  EXPECT_TRUE(IsDoubleByteCharset("gb2312"));
  EXPECT_TRUE(IsDoubleByteCharset("Big5-HKSCS"));
  EXPECT_FALSE(IsDoubleByteCharset("UTF-8"));
  EXPECT_FALSE(IsDoubleByteCharset(""));
}

}  // namespace
}  // namespace test
}  // namespace oryx
