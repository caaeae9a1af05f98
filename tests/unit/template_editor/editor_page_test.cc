// The editor page's pieces: the preview URL, the angle-bracket escape, the
// variable groups and the init data.
#include "oryxlib/http/site/editor/editor_page.h"

#include <string>

#include <gtest/gtest.h>

#include "oryxlib/core/list_map.h"
#include "oryxlib/http/message/http_request.h"
#include "tests/unit/template_editor/editor_fixture.h"

namespace oryx {
namespace test {
namespace {

// GBK texts of the groups.
const char kGroupName[] = "\xB7\xD6\xD7\xE9\xC3\xFB\xB3\xC6";    // 分组名称
const char kGroupPrefix[] = "\xB7\xD6\xD7\xE9\xC7\xB0\xD7\xBA";  // 分组前缀
const char kGroupList[] = "\xB7\xD6\xD7\xE9\xC1\xD0\xB1\xED";    // 分组列表
const char kItemName[] = "\xC3\xFB\xB3\xC6";                      // 名称
const char kItemTag[] = "\xB1\xE4\xC1\xBF";                       // 变量
const char kGroups[] = "\xB1\xE4\xC1\xBF\xB1\xEA\xC7\xA9\xD7\xE9";  // 变量标签组

// The preview parameter goes in directly after the path, ahead of the query the page already had
// and ahead of any fragment. "/a?x=1#t?u" shows that a question mark behind '#' does not count as
// the start of a query, and the %-escapes show that the URL is not decoded on the way.
TEST(EditorPage, PreviewUrls) {
  const struct {
    const char* page;
    const char* preview;
  } cases[] = {
      {"/a?x=1", "/a?__EDITOR_PREVIEW=true&x=1"},
      {"/a", "/a?__EDITOR_PREVIEW=true"},
      {"/a#t", "/a?__EDITOR_PREVIEW=true#t"},
      {"/a?x=1#t?u", "/a?__EDITOR_PREVIEW=true&x=1#t?u"},
      {"/%E4%B8%AD?q=%20", "/%E4%B8%AD?__EDITOR_PREVIEW=true&q=%20"},
      {"", "?__EDITOR_PREVIEW=true"},
  };
  // The page URL is streamed into the failure text, since the loop would otherwise not tell which
  // row failed.
  for (const auto& c : cases) EXPECT_EQ(PreviewUrlFor(c.page), c.preview) << c.page;
}

// '&' and both quotes stay as they are. An entity already in the text, such as "&lt;", therefore
// comes through once and is not turned into "&amp;lt;".
TEST(EditorPage, AngleBracketsOnly) {
  std::string text = "<b>&</b> \"'";
  EscapeAngleBrackets(&text);
  EXPECT_EQ(text, "&lt;b&gt;&&lt;/b&gt; \"'");
}

// Borrowed from the list, so the pointer must not be used after groups.Clear(). The index is not
// checked here; callers rely on the list having four groups.
const VMap* GroupAt(const VList& groups, int i) { return groups[static_cast<size_t>(i)].GetMapPtr(); }

// Flattens a group into (name, tag) pairs so that a whole group can be compared in one EXPECT. The
// group must have the list key, even if its list is empty, because the result of Find is
// dereferenced unchecked.
std::vector<std::pair<std::string, std::string>> Items(const VMap* group) {
  std::vector<std::pair<std::string, std::string>> items;
  const VList* list = group->Find(kGroupList)->GetListPtr();
  for (const VXValue& v : *list) {
    items.emplace_back(v.GetMapPtr()->Find(kItemName)->ToString(), v.GetMapPtr()->Find(kItemTag)->ToString());
  }
  return items;
}

class VariableGroupsTest : public EditorSiteTest {
 protected:
  // With request data there is one parameter and one cookie, enough to give groups 0 and 3 an item
  // each. The request is destroyed on return while the tests go on reading `out`, so the groups
  // must not point into it.
  void Groups(http_server::ZNHttpServer& site, bool with_request_data, VList* out) {
    http_server::IZNHTTPRequest request(&site, "127.0.0.1", 1);
    if (with_request_data) {
      request.AddParam("id", "7", false);
      request.ParseCookies("sid=abc");
    }
    AppendVariableGroups(request, site, out);
  }
};

TEST_F(VariableGroupsTest, SiteWithoutViews) {
  VList groups;
  Groups(*site_, false, &groups);
  // An ASSERT, because GroupAt indexes the list next. The order is fixed: parameters, URLs,
  // configuration, cookies.
  ASSERT_EQ(groups.Count(), 4);
  EXPECT_EQ(GroupAt(groups, 0)->Find(kGroupPrefix)->ToString(), "_\xB2\xCE\xCA\xFD");  // _参数
  EXPECT_TRUE(Items(GroupAt(groups, 0)).empty());
  // No view: the URL group holds its empty list alone.
  EXPECT_EQ(GroupAt(groups, 1)->Count(), 1);
  // The single key counted above is the list, so the URL group without routes has no name to find.
  EXPECT_EQ(GroupAt(groups, 1)->Find(kGroupName), nullptr);
  EXPECT_TRUE(Items(GroupAt(groups, 1)).empty());
  // The configuration keys in their order.
  const auto config = Items(GroupAt(groups, 2));
  // config[0] is read below, which needs at least one item.
  ASSERT_FALSE(config.empty());
  EXPECT_EQ(config[0].first, site_->key_order()[0]);
  EXPECT_EQ(config[0].second, "{{_\xC5\xE4\xD6\xC3." + site_->key_order()[0] + "}}");
  EXPECT_TRUE(Items(GroupAt(groups, 3)).empty());
  groups.Clear();
}

// A handler is needed to register a route, but the test serves no request, so what it returns has
// no effect.
bool NoView(intptr_t, intptr_t) { return true; }

TEST_F(VariableGroupsTest, ParametersUrlsAndCookies) {
  // A second site loaded from the fixture's directory, so the routes registered here are the ones
  // that fill its URL group.
  http_server::ZNHttpServer site;
  ASSERT_TRUE(site.Load(dir_.root().c_str(), nullptr, false));
  site.RegistPathFunc(NoView, "/news/:id", "news.esp", {});
  site.RegistPathFunc(NoView, "/news", nullptr, {});
  // Registered like the two above, yet absent from the URLs expected below: a path that begins
  // with '@' is not offered as an address.
  site.RegistPathFunc(NoView, "@\xCB\xF9\xD3\xD0\xC7\xEB\xC7\xF3", nullptr, {});  // @所有请求
  VList groups;
  Groups(site, true, &groups);
  using Items_ = std::vector<std::pair<std::string, std::string>>;
  // The tag refers to the parameter by its name; the value "7" appears nowhere in the group.
  EXPECT_EQ(Items(GroupAt(groups, 0)), (Items_{{"id", "{{_\xB2\xCE\xCA\xFD.id}}"}}));
  EXPECT_EQ(GroupAt(groups, 1)->Find(kGroupName)->ToString(), "\xCD\xF8\xD6\xB7");  // 网址
  // URLs come in the order of registration, with ":id" left as the pattern it is. The tag puts a
  // variable in front of the path and the name shows the bare path.
  EXPECT_EQ(Items(GroupAt(groups, 1)), (Items_{{"/news/:id", "{{_\xC4\xA3\xBF\xE9\xC2\xB7\xBE\xB6}}/news/:id"},
                                               {"/news", "{{_\xC4\xA3\xBF\xE9\xC2\xB7\xBE\xB6}}/news"}}));
  EXPECT_EQ(Items(GroupAt(groups, 3)), (Items_{{"sid", "{{_COOKIES.sid}}"}}));
  groups.Clear();
}

TEST(EditorInitData, KeysTextsAndData) {
  EditorPageParts parts;
  parts.charset = "UTF-8";
  parts.file = "/site/tpl/\xD6\xD0.esp";   // 中.esp (GBK)
  parts.url = "/a?__EDITOR_PREVIEW=true";
  // The UTF-8 bytes E4 B8 AD must come out as the GBK bytes D6 D0 below. The "&lt;" is there to
  // show that an entity already in the text is kept.
  parts.editor_text = "<b>\xE4\xB8\xAD&lt;</b>";  // <b>中&lt;</b> (UTF-8)
  parts.source = "<i>s</i>";
  parts.sample = "{{x}}\r\n";
  parts.tpl_files = {"/a.esp", "/sub/b.esp"};
  parts.models = "{\"news\":[\"id\"]}";
  parts.row = 3;
  parts.column = 4;
  parts.check_stat = false;
  VList groups;
  VMap init;
  FillEditorInitData(parts, groups, &init);

  // The root ends in a slash and the three function paths are that root plus a word.
  EXPECT_EQ(init.Find("root")->ToString(), "/@@__EDITOR__/");
  EXPECT_EQ(init.Find("func_sync")->ToString(), "/@@__EDITOR__/sync");
  EXPECT_EQ(init.Find("func_save")->ToString(), "/@@__EDITOR__/save");
  EXPECT_EQ(init.Find("func_create_modal")->ToString(), "/@@__EDITOR__/create_modal");
  // Just the last part of parts.file, without its directories.
  EXPECT_EQ(init.Find("filename")->ToString(), "\xD6\xD0.esp");
  // Texts of the page charset enter as GBK: the render converts them once.
  EXPECT_EQ(init.Find("content")->ToString(), "&lt;b&gt;\xD6\xD0&lt;&lt;/b&gt;");
  // The same text as "content" but unescaped; both forms are handed over side by side.
  EXPECT_EQ(init.Find("editor_text")->ToString(), "<b>\xD6\xD0&lt;</b>");
  EXPECT_EQ(init.Find("source_content")->ToString(), "&lt;i&gt;s&lt;/i&gt;");
  EXPECT_EQ(init.Find("source_text")->ToString(), "<i>s</i>");
  EXPECT_EQ(init.Find("init_data")->ToString(), "{{x}}\r\n");
  EXPECT_EQ(init.Find("tpl_files")->GetListPtr()->Count(), 2);
  EXPECT_EQ(init.Find("row")->GetInt(), 3);
  EXPECT_EQ(init.Find("column")->GetInt(), 4);
  EXPECT_FALSE(init.Find("check_stat")->GetBool());
  // The key is absent, not zero, as long as has_reload_time is unset.
  EXPECT_EQ(init.Find("view_reload_time"), nullptr);
  // The groups key exists even though the list passed in is empty.
  ASSERT_NE(init.Find(kGroups), nullptr);

  VMap data;
  // "data" is itself a JSON text made from the init values, so it is parsed before its keys can be
  // checked. The variable groups are left out of it.
  ASSERT_TRUE(data.FromJSON(init.Find("data")->ToString()));
  EXPECT_EQ(data.Find("editor_text")->ToString(), "<b>\xD6\xD0&lt;</b>");
  EXPECT_EQ(data.Find("url")->ToString(), "/a?__EDITOR_PREVIEW=true");
  EXPECT_EQ(data.Find(kGroups), nullptr);
  data.Clear();
  // Emptied so that the second fill cannot pass on keys left by the first.
  init.Clear();

  parts.has_reload_time = true;
  parts.reload_time = 5;
  FillEditorInitData(parts, groups, &init);
  EXPECT_EQ(init.Find("view_reload_time")->GetInt(), 5);
  init.Clear();
}

}  // namespace
}  // namespace test
}  // namespace oryx
