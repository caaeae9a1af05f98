// A view's page on a site in edit mode: the editor page and the preview for
// admitted requests, the ordinary page for everyone else, the hook of pages
// rendered to a text, what a preview may show, and a clone that keeps the
// editor when its original goes.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "oryxlib/config/site_logs.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/data/ado/ado_pool.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/http/exports/response_commands.h"
#include "oryxlib/http/message/http_request.h"
#include "oryxlib/http/message/http_response.h"
#include "oryxlib/http/site/editor/editor_render.h"
#include "oryxlib/http/site/editor/editor_routes.h"
#include "oryxlib/template/template_manager.h"
#include "tests/support/test_database.h"
#include "tests/unit/template_editor/editor_fixture.h"

namespace oryx {
namespace test {
namespace {

using http_server::IZNHTTPRequest;
using http_server::IZNHTTPResponse;
using http_server::ZNHttpServer;

// What the render is expected to append: a script that sets the flag to false, followed by the
// content of oryx-inject.html as BeforeStart writes it.
const char kHook[] = "<script>var __ORYX_EDITOR_OPENED = false;</script><i>inject</i>";

// The view: "page.esp" rendered with title = "T".
bool PageView(intptr_t, intptr_t res) {
  // Route handlers get the request and response as integers, so the response has to be cast back
  // before use.
  auto* response = reinterpret_cast<IZNHTTPResponse*>(res);
  VMap data;
  data.Upsert("title").SetStdString("T");
  // The same call leads to the editor page, the preview or the ordinary page. The handler does not
  // choose; the request behind the response decides.
  response->Write(http_server::detail::RenderTemplate(*response, "page.esp", &data, true));
  data.Clear();
  return true;
}

class EditorRenderTest : public EditorSiteTest {
 protected:
  void BeforeStart() override {
    // The ready-made "&lt;" shows in each output whether the text was escaped a second time.
    dir_.WriteFile("tpl/page.esp", "<html><body>{{title}} &lt;</body></html>");
    dir_.WriteFile(std::string(kEditorDirOnDisk) + "/index.html",
                   "<script>var __ORYX_EDITOR_OPENED = true;</script>"
                   "file={{file}}|content={{content}}|url={{url}}|row={{row}}");
    dir_.WriteFile(std::string(kEditorDirOnDisk) + "/oryx-inject.html", "<i>inject</i>");
    ASSERT_TRUE(site_->RegistPathFunc(PageView, "/page", nullptr, {}));
  }
  // No row or column is sent here, unlike the Sync helper of the routes tests.
  Answer Sync(const std::string& tpl) {
    return Post("/@@__EDITOR__/sync" + FormQuery({{"file", Tpl("page.esp")}, {"encoding", "UTF-8"}, {"tpl", tpl}}));
  }
  // RenderToString of the site's manager for a request from `client`.
  std::string RenderToString(const std::string& name, const std::string& client) {
    // Built by hand and not served, so the peer address is whatever the test names and the Host
    // header has to be added below.
    IZNHTTPRequest request(site_.get(), client, 40000);
    request.AddHeader("Host", "localhost:8080");
    VMap data;
    data.Upsert("title").SetStdString("T");
    std::string page = site_->templates().RenderToString(&request, name, &data, "UTF-8");
    data.Clear();
    return page;
  }
};

TEST_F(EditorRenderTest, AdmittedRequestsGetTheEditorPageOthersThePage) {
  // The template's source is shown, not its result: {{title}} is still a tag inside the content.
  // Its angle brackets are escaped, while the "&lt;" it already had stays a single one.
  const Answer editor = Send("GET", "/page?x=1");
  EXPECT_EQ(editor.body, "<script>var __ORYX_EDITOR_OPENED = true;</script>file=" + Tpl("page.esp") +
                             "|content=&lt;html&gt;&lt;body&gt;{{title}} &lt;&lt;/body&gt;&lt;/html&gt;"
                             "|url=/page?__EDITOR_PREVIEW=true&x=1|row=0");
  // The raw target: an encoded query stays as sent.
  EXPECT_NE(Send("GET", "/page?q=a%26b").body.find("url=/page?__EDITOR_PREVIEW=true&q=a%26b|"),
            std::string::npos);

  // Three refusals that end in the ordinary page: a foreign peer address, a foreign Host from the
  // usual address, and that Host again with the preview parameter, which admits nobody by itself.
  const std::string page = "<html><body>T &lt;</body></html>";
  EXPECT_EQ(Send("GET", "/page", {}, "203.0.113.5").body, page);
  EXPECT_EQ(Send("GET", "/page", {{"Host", "example.com"}}).body, page);
  EXPECT_EQ(Send("GET", "/page?__EDITOR_PREVIEW=true", {{"Host", "example.com"}}).body, page);
  // The token admits from anywhere; its cookie keeps admitting.
  const Answer by_token = Send("GET", "/page?__EDITOR_TOKEN=" + editor_->token(), {}, "203.0.113.5");
  // The foreign address refused above now gets the editor page, recognised by its "file=" label.
  EXPECT_NE(by_token.body.find("file="), std::string::npos);
  EXPECT_NE(by_token.Header("Set-Cookie").find("__ORYX_EDITOR_TOKEN=" + editor_->token()), std::string::npos);
  // The cookie alone is enough: same foreign address, no token in the URL.
  EXPECT_NE(Send("GET", "/page", {{"Cookie", "__ORYX_EDITOR_TOKEN=" + editor_->token()}}, "203.0.113.5")
                .body.find("file="),
            std::string::npos);

  // Outside edit mode everyone gets the page.
  site_->SetEditMode(false);
  // The very request that got the editor page at the start, apart from its query.
  EXPECT_EQ(Send("GET", "/page").body, page);
}

TEST_F(EditorRenderTest, ThePreviewShowsTheSyncedTextAndTheEditorPageKeepsIt) {
  const std::string before = "<html><body>T &lt;</body></html>";
  // With nothing synced yet, the preview renders the file on disk.
  EXPECT_EQ(Send("GET", "/page?__EDITOR_PREVIEW=true").body, before);
  ASSERT_EQ(Sync("<body>NEW {{title}}</body>").body, "{\"result\": true }");
  // The synced text is rendered with the view's own data, hence "NEW T".
  EXPECT_EQ(Send("GET", "/page?__EDITOR_PREVIEW=true").body, "<body>NEW T</body>");
  // The editor page opens the synced source with its tag unrendered, so reloading the page does
  // not lose unsaved work.
  EXPECT_NE(Send("GET", "/page").body.find("content=&lt;body&gt;NEW {{title}}&lt;/body&gt;"), std::string::npos);
  // The file is unchanged until saved.
  EXPECT_EQ(dir_.ReadFile("tpl/page.esp"), "<html><body>{{title}} &lt;</body></html>");
}

TEST_F(EditorRenderTest, AMissingTemplateNamesItsPathInTheTemplateDirectoryOnly) {
  IZNHTTPRequest request(site_.get(), "127.0.0.1", 40000);
  // The query is part of the path set here because the log line checked below quotes the whole
  // URL.
  ASSERT_TRUE(request.SetPath("/page?x=1"));
  VMap data;
  // [模板预览] 模板文件不存在! 路径：
  const std::string preview = site_->templates().RenderPreview(&request, nullptr, "sub/none.esp", &data, "UTF-8");
  data.Clear();
  // The visitor sees the name as the view passed it, in UTF-8. The full path on disk goes to the
  // error log instead, which is written in GBK: A3 BA there is the full-width colon.
  EXPECT_EQ(preview, "[\xE6\xA8\xA1\xE6\x9D\xBF\xE9\xA2\x84\xE8\xA7\x88] "
                     "\xE6\xA8\xA1\xE6\x9D\xBF\xE6\x96\x87\xE4\xBB\xB6\xE4\xB8\x8D\xE5\xAD\x98\xE5\x9C\xA8! "
                     "\xE8\xB7\xAF\xE5\xBE\x84\xEF\xBC\x9Asub/none.esp");
  EXPECT_EQ(preview.find(dir_.root()), std::string::npos);
  EXPECT_NE(dir_.ErrorLog().find(Tpl("sub/none.esp") + " URL\xA3\xBA/page?x=1"), std::string::npos)
      << dir_.ErrorLog();
}

TEST_F(EditorRenderTest, APreviewShowsNoFileOutsideTheTemplatesAndNoSecret) {
  // A recognisable value, so that a leak into the page would be visible.
  site_->Set("ssl-password", "s3cret-pw");
  // Three probes in one text, each in its own brackets: an include by absolute path, an include
  // that climbs out of the template directory, and a configuration tag for a password.
  ASSERT_EQ(Sync("[{{>//etc/passwd}}][{{>../config.conf}}][{{_\xE9\x85\x8D\xE7\xBD\xAE.ssl-password}}]").body,
            "{\"result\": true }");  // {{_配置.ssl-password}}
  const std::string preview = Send("GET", "/page?__EDITOR_PREVIEW=true").body;
  // The two includes expand to nothing and the password to asterisks; the rest of the page is
  // still rendered.
  EXPECT_EQ(preview, "[][][******]");
  EXPECT_EQ(preview.find("root:"), std::string::npos);
  EXPECT_NE(ReadFileToString(VLogs::MakeLogFileName(dir_.Path("log"), VLogs::kErrorChannel, "", VLogs::kExtension))
                .find("/etc/passwd"),
            std::string::npos);
}

TEST_F(EditorRenderTest, APreviewRunsTheQuickSqlStatementsOfTheFile) {
  std::string why;
  std::unique_ptr<TestDatabase> db = TestDatabase::Make(DbKind::kSqlite, &why);
  // `why` carries the reason when the database cannot be made.
  ASSERT_NE(db, nullptr) << why;
  ASSERT_TRUE(db->Run("create table news (id integer, title text); insert into news values (1, 'a');"));
  auto pool = std::make_shared<ADODBPool>();
  pool->SetConnectionString(db->connection());
  pool->SetDatabaseType("sqlite");
  // Attaching the pool to the site is what lets a page rendered there reach the database.
  pool->AttachOwner(site_.get());
  // The statements sit beside the template, under its name plus ".qsql". The entry "news" is what
  // {{#@news}} loops over; the table has one row, so the result is a single "[a]".
  dir_.WriteFile("tpl/page.esp.qsql", R"({"news": {"SQL": "select title from news order by id"}})");
  // The section exists only in the unsaved text, yet it finds the statements stored for the file
  // on disk.
  ASSERT_EQ(Sync("{{#@news}}[{{title}}]{{/@news}}").body, "{\"result\": true }");
  EXPECT_EQ(Send("GET", "/page?__EDITOR_PREVIEW=true").body, "[a]");
}

TEST_F(EditorRenderTest, PagesRenderedToATextCarryTheHookOnce) {
  EXPECT_EQ(RenderToString("page.esp", "127.0.0.1"), "<html><body>T &lt;</body></html>" + std::string(kHook));
  // Not for others, not without <body, not twice.
  EXPECT_EQ(RenderToString("page.esp", "203.0.113.5"), "<html><body>T &lt;</body></html>");
  // Without <body the text is taken for a fragment, and appending scripts to it would spoil
  // whatever it is put into.
  dir_.WriteFile("tpl/bare.esp", "{{title}}");
  EXPECT_EQ(RenderToString("bare.esp", "127.0.0.1"), "T");
  // The flag's name is already in the text, so nothing is appended even though <body is present.
  dir_.WriteFile("tpl/opened.esp", "<body><script>var __ORYX_EDITOR_OPENED = true;</script>");
  EXPECT_EQ(RenderToString("opened.esp", "127.0.0.1"), "<body><script>var __ORYX_EDITOR_OPENED = true;</script>");
}

// Syncs, previews and editor pages of one template from several workers
// (the manager's calls as the routes and the render command make them):
// each answer is whole and of one text.
TEST_F(EditorRenderTest, ConcurrentSyncsPreviewsAndEditorPages) {
  // Resolved once before the threads start; its key is the one under which the preview later finds
  // the synced text.
  EditorTarget target;
  ASSERT_TRUE(ResolveEditorTarget(site_.get(), Tpl("page.esp"), &target));
  ZNTmplManager& templates = site_->templates();
  // Workers just count what went wrong. The one check on the counter runs after the joins.
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Request and data belong to one thread. Shared are the site, its template manager and the
      // editor's data.
      IZNHTTPRequest request(site_.get(), "127.0.0.1", 40000);
      request.AddHeader("Host", "localhost");
      for (int i = 0; i < 40; ++i) {
        const std::string text = "<body>" + std::to_string(t) + "-" + std::to_string(i) + "</body>";
        // Each worker syncs before it renders, so no render here can fall back to the file, which
        // begins with "<html>".
        if (!editor_->data().Sync(target.key, text, i, t)) ++bad;
        VMap data;
        data.Upsert("title").SetStdString("T");
        const std::string preview = templates.RenderPreview(&request, site_.get(), "page.esp", &data, "UTF-8");
        // The preview may show another worker's text, so its exact value cannot be compared.
        // "<body></body>" alone has 13 characters, and anything shorter would be a torn text.
        if (preview.compare(0, 6, "<body>") != 0 || preview.size() < 13) ++bad;
        const std::string page =
            RenderEditorPage(templates, &request, site_.get(), "page.esp", &data, "UTF-8", "/page");
        // The editor page must likewise open with some synced text, here in escaped form.
        if (page.find("content=&lt;body&gt;") == std::string::npos) ++bad;
        data.Clear();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(EditorRenderTest, ACloneKeepsTheEditorWhenTheOriginalGoes) {
  // Order matters: the transport is stopped, the copy is made, then the original is dropped and
  // the copy started.
  site_->StopTransport();
  ZNHttpServer* copy = site_->Clone();
  // The clone holds the same editor object, not a second one, so unsaved work stays in one place.
  ASSERT_EQ(copy->templates().GetEditorServer(), editor_);
  // Gives up the fixture's hold on the original. From here on the clone has to keep the editor
  // alive.
  site_.reset();
  ASSERT_TRUE(copy->StartSite());
  EXPECT_EQ(copy->templates().GetEditorServer(), editor_);
  // The original site is gone, so the requests are handed to the copy directly.
  http_server::test::RequestSpec spec;
  spec.method = "POST";
  spec.target = "/@@__EDITOR__/sync" + FormQuery({{"file", Tpl("page.esp")}, {"tpl", "<body>C</body>"}});
  spec.headers = {{"Host", "127.0.0.1"}};
  EXPECT_EQ(http_server::test::Serve(*copy, spec).body, "{\"result\": true }");
  spec.method = "GET";
  spec.target = "/page?__EDITOR_PREVIEW=true";
  // The text synced through the copy is previewed by the copy, which shows that its route and its
  // renderer use the same editor data.
  EXPECT_EQ(http_server::test::Serve(*copy, spec).body, "<body>C</body>");
  copy->StopTransport();
  // Clone() returned a raw pointer with a reference that is released here, after the transport has
  // stopped.
  copy->ReleaseRef();
}

}  // namespace
}  // namespace test
}  // namespace oryx
