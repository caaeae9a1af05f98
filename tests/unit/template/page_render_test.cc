// Page rendering: special variables, render data, rows, escaped braces,
// labels for modules, sample templates and the template command.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oryxlib/core/list_map.h"
#include "oryxlib/template/exports/template_commands.h"
#include "oryxlib/template/page_render.h"
#include "oryxlib/template/template_manager.h"
#include "tests/unit/runtime/edge_fixture.h"
#include "tests/unit/template/template_fixture.h"

namespace oryx {
namespace test {
namespace {

class RenderTest : public TemplateTest {
 protected:
  // The page of `file` (written with `text`) for a request.
  std::string Render(const std::string& file, const std::string& text, VMap* data,
                     http_server::IZNHTTPRequest* request, const std::string& charset = "GBK") {
    Write(file, text);
    return site_->templates().RenderToString(request, file, data, charset);
  }
  static void AppendMap(VList* list, VMap* map) {
    VXValue v;
    v.Reset(VSTORETYPE_MAP, map);
    list->Append(v);
  }
};

TEST_F(RenderTest, SpecialVariablesComeFromTheRequestAndTheSite) {
  Manager();
  VMap data;
  auto request = Request("id=7", "other=1");
  EXPECT_EQ(Render("p.esp", Gbk("<html><body>{{_参数.id}}|{{_COOKIES.sid}}|{{_配置.name}}</body></html>"), &data,
                   request.get()),
            "<html><body>7||Tarnix Server 1.0</body></html>");
  ASSERT_NE(data.Find(Gbk("_参数.id")), nullptr);
  EXPECT_EQ(data.Find(Gbk("_参数.id"))->ToString(), "7");
  EXPECT_EQ(data.Find("_COOKIES.sid")->ToString(), "");
  EXPECT_EQ(request->cookies()->Find("sid"), nullptr) << "reading a cookie adds none";
  EXPECT_EQ(request->params()->Find("missing"), nullptr);

  // A request with the cookie; a request without any cookie writes no key.
  auto with = Request("", "sid=abc");
  EXPECT_EQ(Render("c.esp", "{{_COOKIES.sid}}", &data, with.get()), "abc");
  VMap fresh;
  auto bare = Request();
  EXPECT_EQ(Render("c2.esp", "[{{_COOKIES.sid}}]", &fresh, bare.get()), "[]");
  EXPECT_EQ(fresh.Find("_COOKIES.sid"), nullptr);
  data.Clear();
  fresh.Clear();
}

// Every nested {{#a}} finds the three rows of "a" again, so the output
// grows threefold with each level: sixteen levels make 43 MB, twenty
// 3.4 GB. The expansion stops once its output passes the manager's limit.
TEST_F(RenderTest, ExpansionStopsOnceItsOutputPassesTheLimit) {
  Manager();
  VMap data;
  VList rows;
  for (int i = 0; i < 3; ++i) AppendMap(&rows, new VMap);
  data.Upsert("a").SetList(&rows);
  auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "{{#a}}";
    text += "x";
    for (int i = 0; i < levels; ++i) text += "{{/a}}";
    return text;
  };
  const std::string over = "[\xC4\xA3\xB0\xE5] \xCA\xE4\xB3\xF6\xB3\xAC\xB9\xFD\xC9\xCF\xCF\xDE\xA3\xBA";
  const struct {
    const char* file;
    int levels;
    size_t limit;
    std::string page;
  } cases[] = {
      {"five.esp", 5, 1 << 20, std::string(243, 'x')},
      {"sixteen.esp", 16, 1 << 20, "throw: " + over + "1048576 sixteen.esp"},
      {"dir/exact.esp", 7, 2187, std::string(2187, 'x')},
      {"dir/one-over.esp", 7, 2186, "throw: " + over + "2186 dir/one-over.esp"},
      {"unbounded.esp", 7, 0, std::string(2187, 'x')},
      {"twenty.esp", 20, 1 << 20, "throw: " + over + "1048576 twenty.esp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Write(c.file, nested(c.levels));
    site_->templates().set_max_output_size(c.limit);
    EXPECT_EQ(Page(c.file, &data), c.page);
  }
  EXPECT_EQ(ZNTmplManager().max_output_size(), size_t{64} << 20);
  data.Clear();
}

TEST_F(RenderTest, RenderDataBecomesVariablesSectionsAndRows) {
  Manager();
  auto request = Request();
  struct Case {
    const char* what;
    std::string text;
    std::string page;
  };
  VMap data;
  data.Upsert("title").SetStdString("T");
  data.Upsert("n").SetDouble(1.5);
  VList list;
  AppendMap(&list, new VMap);
  list[0].GetMapPtr()->Upsert("a").SetInt(1);
  AppendMap(&list, new VMap);
  list[1].GetMapPtr()->Upsert("a").SetInt(2);
  data.Upsert("list").SetList(&list);
  VList mixed;
  AppendMap(&mixed, new VMap);
  mixed[0].GetMapPtr()->Upsert("a").SetInt(1);
  mixed.Append(VXValue(int32_t{5}));
  AppendMap(&mixed, new VMap);
  mixed[2].GetMapPtr()->Upsert("a").SetInt(3);
  data.Upsert("mixed").SetList(&mixed);
  VXValue& user = data.Upsert("user");
  user.Reset(VSTORETYPE_MAP, new VMap);
  user.GetMapPtr()->Upsert("name").SetStdString("Li");
  const std::vector<Case> cases = {
      {"variables", "{{title}} {{n}}", "T 1.500000"},
      {"rows", Gbk("{{#list}}{{_下标}}:{{a}}/{{_奇偶行}} {{/list}}"), "1:1/1 2:2/2 "},
      {"rows count every element", Gbk("{{#mixed}}{{_下标}}={{a}} {{/mixed}}"), "1=1 3=3 "},
      {"a nested map", "{{#user}}{{name}}{{/user}}", "Li"},
      {"no row variables outside rows", Gbk("[{{_下标}}]{{#user}}[{{_下标}}]{{/user}}"), "[][]"},
  };
  int i = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(Render("d" + std::to_string(++i) + ".esp", c.text, &data, request.get()), c.page) << c.what;
  }
  EXPECT_EQ(Render("null.esp", "[{{title}}]", nullptr, request.get()), "[]") << "no data";
  list.Clear();
  mixed.Clear();
  data.Clear();
}

TEST_F(RenderTest, AUtf8SiteGetsNamesAndTextsInItsCharset) {
  MakeSite({{"encode", "UTF-8"}});
  Manager();
  auto request = Request("q=1");
  VMap data;
  VList list;
  for (int a : {1, 2}) {
    AppendMap(&list, new VMap);
    list[list.Count() - 1].GetMapPtr()->Upsert("a").SetInt(a);
  }
  data.Upsert("list").SetList(&list);
  data.Upsert(Gbk("名")).SetStdString(Gbk("李"));
  EXPECT_EQ(Render("u.esp", "{{#list}}{{_下标}}:{{a}}/{{_奇偶行}} {{/list}}{{名}}", &data, request.get(), "UTF-8"),
            "1:1/1 2:2/2 李");
  EXPECT_EQ(site_->templates().RenderToString(request.get(), "none.esp", &data, "UTF-8"),
            "模板文件不存在! 路径：none.esp")
      << "the missing text in the site's charset";
  list.Clear();
  data.Clear();
}

TEST_F(RenderTest, EscapedBracesAreUndoneInTemplatesThatHaveThem) {
  Manager();
  auto request = Request();
  VMap data;
  data.Upsert("v").SetStdString("{\\{");
  EXPECT_EQ(Render("e.esp", "{\\{x}\\} {{v}}", &data, request.get()), "{{x}} {{");
  EXPECT_EQ(Render("e2.esp", "{{v}}", &data, request.get()), "{\\{") << "a template without them";
  EXPECT_EQ(Render("e3.esp", "a}\\}b", &data, request.get()), "a}}b");
  data.Clear();
}

TEST_F(RenderTest, LabelsForModulesComeInTheirOrder) {
  Manager();
  Write("l.esp", Gbk("{{#list}}{{name}}{{/list}}{{_cookies.sid}}{{_配置.title}}{{_COOKIES.sid:h}}{{x_参数.id}}"));
  auto request = Request();
  struct Case {
    bool all, config, cookies, params;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      {false, true, false, false, {"title"}},
      {false, false, true, false, {"sid", "sid:h"}},
      {false, false, false, true, {"id"}},
      {false, true, true, true, {"title", "sid", "sid:h", "id"}},
      {true, false, false, false,
       {"_COOKIES.sid:h", "_cookies.sid", Gbk("_配置.title"), "list", "name", "x" + Gbk("_参数.id")}},
      {false, false, false, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> out{"kept"};
    const int32_t n = site_->templates().GetTemplateLabels(request.get(), "l.esp", "GBK", &out, c.all, c.config,
                                                           c.cookies, c.params);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.labels.begin(), c.labels.end());
    EXPECT_EQ(out, expected);
    EXPECT_EQ(n, static_cast<int32_t>(expected.size()));
  }
  std::vector<std::string> none;
  EXPECT_EQ(site_->templates().GetTemplateLabels(request.get(), "none.esp", "GBK", &none, true, true, true, true), 0);
}

TEST_F(RenderTest, EditorKeysAreReadAtEveryLoadFromTheEditorsText) {
  ZNTmplManager& m = Manager();
  const std::string file = Write("ed.esp", "file");
  const std::string key = kEditorKeyPrefix + file;
  bool changed = false;
  auto text = [&]() {
    TemplateRecord* r = m.Load(site_.get(), key, &changed, "GBK", nullptr, 100, true);
    tpl::EngineReaderMutexLock lock(&r->lock);
    return r->content.processed_text;
  };
  EXPECT_EQ(text(), "file");
  dir_.WriteFile("tpl/ed.esp", "edited");  // same second: still read, editor keys always are
  EXPECT_EQ(text(), "edited");
  EXPECT_TRUE(changed);
  ZNTmplManager editor;
  editor.SetEditorText(file, "unsaved {{x}}");
  m.SetEditorDataSource(&editor);
  m.SetEditorServer(site_.get());
  EXPECT_EQ(text(), "unsaved {{x}}");
  EXPECT_NE(m.FindRecord(MakeTemplateKey(key)), m.FindRecord(MakeTemplateKey(file))) << "a record of its own";
}

TEST(SampleTemplate, ShowsEveryEntry) {
  VMap map;
  map.Upsert("v").SetInt(1);
  VList list;
  VXValue row;
  row.Reset(VSTORETYPE_MAP, new VMap);
  row.GetMapPtr()->Upsert("a").SetInt(1);
  list.Append(VXValue(int32_t{7}));
  list.Append(row);
  map.Upsert("rows").SetList(&list);
  std::ostringstream out;
  BuildSampleTemplate(out, map, 0, 0);
  const std::string text = out.str();
  EXPECT_NE(text.find("{{v}}\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("{{#rows}}\r\n  {{_\xCF\xC2\xB1\xEA}} {{_\xC6\xE6\xC5\xBC\xD0\xD0}}\r\n  {{a}}\r\n{{/rows}}\r\n"),
            std::string::npos)
      << text;
  list.Clear();
  map.Clear();
}

using TemplateCommandTest = EdgeTest;

TEST_F(TemplateCommandTest, RenderTemplateRendersNothingAndIsExported) {
  HostArg result{};
  result.value.i64 = 0x1234567800000009LL;
  result.type = 77;
  HostArg args[2]{};
  oryx_tplRenderTemplate(&result, 2, args);
  EXPECT_EQ(result.value.i32, 0);
  EXPECT_EQ(result.value.i64, 0x1234567800000000LL) << "only the low 32 bits";
  EXPECT_EQ(result.type, 77u);
  EXPECT_NE(Cmd("oryx_tplRenderTemplate"), nullptr);
}

}  // namespace
}  // namespace test
}  // namespace oryx
