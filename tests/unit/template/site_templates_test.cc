// The site's use of its template manager: the render and label commands on
// a started site, and directory listings rendered through a template.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oryxlib/core/command.h"
#include "oryxlib/http/exports/response_commands.h"
#include "oryxlib/http/message/http_response.h"
#include "runtime/host_args.h"
#include "runtime/host_heap.h"
#include "tests/unit/http/site_server_fixture.h"
#include "tests/unit/template/template_fixture.h"

namespace oryx {
namespace test {
namespace {

// Calls the label and render commands through host argument lists and checks what they return,
// what the response holds and what the site logs; the last test fetches a directory listing from a
// started site instead. MakeResponse ties a new request to a new response and puts the response in
// cell_. OnResponse passes that cell as the first argument, so MakeResponse has to run before it.
class SiteTemplatesTest : public TemplateTest {
 protected:
  void SetUp() override {
    TemplateTest::SetUp();
    oryx_ProcessNotifyLib(1, reinterpret_cast<intptr_t>(&rt::RuntimeNotify), 0);
  }
  // A response (and its request) for the site; the cell holds the response.
  void MakeResponse(const std::string& query = "") {
    request_ = Request(query);
    response_ = std::make_unique<http_server::IZNHTTPResponse>(&out_, site_.get());
    response_->set_request(request_.get());
    cell_.set(response_.get());
  }
  template <typename Build>
  HostArg OnResponse(CommandFn fn, Build build) {
    rt::Args a;
    a.Object(cell_, http_server::kHostObjHttpResponse);
    build(a);
    return rt::Call(fn, a);
  }

  // Members are destroyed in reverse order, so the response goes before the buffer and the request
  // whose pointers it was given.
  std::unique_ptr<http_server::IZNHTTPRequest> request_;
  std::stringbuf out_;
  std::unique_ptr<http_server::IZNHTTPResponse> response_;
  rt::Cell cell_;
};

TEST_F(SiteTemplatesTest, TheLabelCommandGivesTheLabelKinds) {
  Manager();
  Write("l.esp", Gbk("{{#list}}{{name}}{{/list}}{{_cookies.sid}}{{_配置.title}}{{_COOKIES.sid:h}}{{_参数.id}}"));
  MakeResponse();
  struct Case {
    bool all, config, cookies, params;
    std::vector<std::string> labels;
  };
  // Single groups give names without their prefix, config before params, and the prefix matches in
  // either case: _cookies.sid and _COOKIES.sid:h both count as cookies. The full list keeps the
  // prefixes in byte order, so capital C sorts before small c and GBK bytes after both.
  const std::vector<Case> cases = {
      {false, false, true, false, {"sid", "sid:h"}},
      {false, true, false, true, {"title", "id"}},
      {true, false, false, false,
       {"_COOKIES.sid:h", "_cookies.sid", Gbk("_参数.id"), Gbk("_配置.title"), "list", "name"}},
      {false, false, false, false, {}},
  };
  for (const Case& c : cases) {
    HostArg r = OnResponse(oryx_httpresponseGetTPLLabels, [&](rt::Args& a) {
      a.Text("l.esp").Bool(c.all).Bool(c.config).Bool(c.cookies).Bool(c.params);
    });
    EXPECT_EQ(rt::TakeTextArray(r), c.labels);
  }
  // A template that does not parse has no labels to give.
  Write("bad.esp", "{{/x}}");
  HostArg r = OnResponse(oryx_httpresponseGetTPLLabels,
                         [&](rt::Args& a) { a.Text("bad.esp").Bool(true).Bool(true).Bool(true).Bool(true); });
  EXPECT_TRUE(rt::TakeTextArray(r).empty());
}

TEST_F(SiteTemplatesTest, RenderCommandsWriteThePageOrTheReport) {
  Manager();
  Write("p.esp", Gbk("<p>{{_参数.id}} {{_服务器名称}}</p>"));
  Write("bad.esp", "{{/x}}");
  MakeResponse("id=7");
  HostArg r = OnResponse(oryx_httpresponseRender, [](rt::Args& a) { a.Omitted().Text("p.esp"); });
  EXPECT_EQ(r.value.i32, 1);
  EXPECT_EQ(response_->body(), "<p>7 Tarnix Server 1.0</p>");

  MakeResponse();
  // A template that never parsed reports the same text at each render, so the text taken here can
  // be compared with the page of the next command.
  HostArg text = OnResponse(oryx_httpresponseRenderToString, [](rt::Args& a) { a.Omitted().Text("bad.esp"); });
  const std::string report = rt::TakeText(text);
  EXPECT_FALSE(report.empty());
  r = OnResponse(oryx_httpresponseRender, [](rt::Args& a) { a.Omitted().Text("bad.esp"); });
  EXPECT_EQ(r.value.i32, 0);
  EXPECT_EQ(response_->status(), 500);
  const std::string head = report.substr(0, report.find('"'));  // the page escapes the quotes
  EXPECT_EQ(response_->body().find("<pre>" + head), 0u) << response_->body();
}

TEST_F(SiteTemplatesTest, OutputOverTheLimitAnswers500WithTheErrorLogged) {
  // The page would have 16 bytes against a limit of 10, and the logged line names the limit and
  // the file.
  Manager().set_max_output_size(10);
  Write("long.esp", "0123456789ABCDEF");
  MakeResponse();
  HostArg r = OnResponse(oryx_httpresponseRender, [](rt::Args& a) { a.Omitted().Text("long.esp"); });
  EXPECT_EQ(r.value.i32, 0);
  EXPECT_EQ(response_->status(), 500);
  // The literal is split before 10 because a hex escape takes every hex digit that follows, and
  // \xBA10 would be read as one number.
  const std::string line =
      "[\xC4\xA3\xB0\xE5] \xCA\xE4\xB3\xF6\xB3\xAC\xB9\xFD\xC9\xCF\xCF\xDE\xA3\xBA" "10 long.esp";
  EXPECT_EQ(response_->body(), "<pre>" + line + "</pre>");
  EXPECT_EQ(site_->Errors(), std::vector<std::string>{line});
}

TEST_F(SiteTemplatesTest, DirectoryListingsRenderThroughTheirTemplate) {
  dir_.WriteFile("tpl/list.esp", "");
  MakeSite({{"access-file-list", "true"}, {"tpl-file-list", dir_.Path("tpl/list.esp")}});
  ASSERT_TRUE(site_->typed().access_file_list);
  Write("list.esp", Gbk("<ul>{{#文件列表}}<li>{{名称}}</li>{{/文件列表}}</ul>{{当前目录路径}}"));
  dir_.WriteFile("web/docs/a.txt", "a");
  dir_.WriteFile("web/docs/b&c.txt", "b");
  ASSERT_TRUE(site_->StartSite());
  http_server::test::Answer a = http_server::test::Get(*site_, "/docs/");
  EXPECT_EQ(a.status, 200);
  // The ampersand in b&c.txt has to come out escaped, while the path keeps its closing slash.
  EXPECT_EQ(a.body, "<ul><li>a.txt</li><li>b&amp;c.txt</li></ul>/docs/");
  site_->StopTransport();
}

}  // namespace
}  // namespace test
}  // namespace oryx
