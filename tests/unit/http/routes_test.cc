// Route patterns, the view registry, dispatch through global functions and
// views, the page cache, module mounts and route order.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oryxlib/core/list_map.h"
#include "oryxlib/http/site/view_registry.h"
#include "tests/unit/http/site_server_fixture.h"

namespace oryx {
namespace http_server {
namespace {

using test::Answer;
using test::Get;
using test::RequestSpec;
using test::Serve;

// ---- Patterns ------------------------------------------------------------

TEST(RoutePatternTest, ViewPathsTranslateAsDocumented) {
  // A colon starts a name that runs up to the next slash or semicolon, and the semicolon itself is
  // dropped: "/a/:x;b" gives the name x and the pattern "/a/(.*?)b". A dot does not end a name,
  // hence "name.html". A colon without a name disappears. Dots in plain text are escaped, but a
  // plus is not, and paths with groups of their own pass unchanged.
  struct Case {
    const char* path;
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"/user/:id", "/user/(.*?)", {"id"}},
      {"/user/:id/edit", "/user/(.*?)/edit", {"id"}},
      {"/a/:x;b", "/a/(.*?)b", {"x"}},
      {"/static/*", "/static/(.*?)", {"*"}},
      {"/index.html", "/index\\.html", {}},
      {"/page/:name.html", "/page/(.*?)", {"name.html"}},
      {"/x:", "/x", {}},
      {"/a.b", "/a\\.b", {}},
      {"/a+b", "/a+b", {}},
      {"^/api/(\\d+)$", "^/api/(\\d+)$", {}},
      {"/g/(\\w+)", "/g/(\\w+)", {}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    EXPECT_EQ(CompileRoutePattern(c.path, &names), c.pattern) << c.path;
    EXPECT_EQ(names, c.names) << c.path;
  }
}

TEST(RoutePatternTest, PatternsMatchTheWholePath) {
  // The groups are lazy, but the whole path has to match, so ":id" stretches over slashes and
  // takes "42/x" from "/user/42/x". The plus keeps its meaning as a quantifier, which is why
  // "/a+b" accepts "/aaab".
  struct Case {
    const char* path;
    const char* request;
    bool match;
    std::vector<std::string> groups;
  } cases[] = {
      {"/user/:id", "/user/42", true, {"42"}},
      {"/user/:id", "/user/42/x", true, {"42/x"}},
      {"/user/:id", "/users/42", false, {}},
      {"/user/:id", "/x/user/42", false, {}},
      {"/files/*", "/files/x/y.txt", true, {"x/y.txt"}},
      {"/files/*", "/file", false, {}},
      {"/page/:name.html", "/page/about.html", true, {"about.html"}},
      {"/a.b", "/a.b", true, {}},
      {"/a.b", "/aXb", false, {}},
      {"/a+b", "/aaab", true, {}},
      {"^/api/(\\d+)$", "/api/17", true, {"17"}},
      {"^/api/(\\d+)$", "/api/17/more", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    RoutePattern pattern;
    ASSERT_TRUE(pattern.Compile(CompileRoutePattern(c.path, &names), nullptr)) << c.path;
    std::vector<std::string> groups;
    EXPECT_EQ(pattern.Match(c.request, &groups), c.match) << c.path << " " << c.request;
    // Groups are compared only after a match; a failed one promises nothing about them.
    if (c.match) {
      EXPECT_EQ(groups, c.groups) << c.path << " " << c.request;
    }
  }
  RoutePattern broken;
  std::string error;
  EXPECT_FALSE(broken.Compile("/a(", &error));
  EXPECT_FALSE(error.empty());
  // A pattern that failed to compile matches nothing, not even its own text, and null is accepted
  // when no captures are wanted.
  EXPECT_FALSE(broken.Match("/a(", nullptr));
}

// ---- Registry ------------------------------------------------------------

std::vector<std::string> g_trace;
// Views and globals are plain functions without an object, so the tests steer and observe them
// through these variables.
bool g_allow_admin = true;

bool ViewA(intptr_t, intptr_t) { g_trace.push_back("viewA"); return true; }
bool ViewB(intptr_t, intptr_t) { g_trace.push_back("viewB"); return true; }
bool GlobalOne(intptr_t, intptr_t) { g_trace.push_back("g1"); return true; }
bool GlobalTwo(intptr_t, intptr_t) { g_trace.push_back("g2"); return true; }
// Writes its own answer before it returns false, because no view runs after that to fill the
// response.
bool GlobalAdmin(intptr_t, intptr_t res) {
  g_trace.push_back("admin");
  if (!g_allow_admin) {
    auto* response = reinterpret_cast<IZNHTTPResponse*>(res);
    response->SetStatus(403);
    response->Write("denied");
  }
  return g_allow_admin;
}
bool GlobalAudit(intptr_t, intptr_t) { g_trace.push_back("audit"); return true; }

TEST(ViewRegistryTest, SubscriptionsKeepPathsTagsAndTheFirstTemplate) {
  ViewRegistryRecord registry;
  EXPECT_TRUE(registry.RegistPathFunc(ViewA, "/a", "a.esp", {"x"}));
  // Registering the same function again merges into its record: a path already known is not
  // repeated, new tags are added, and the first template stays.
  EXPECT_TRUE(registry.RegistPathFunc(ViewA, "/a", "other.esp", {"x", "y"}));
  EXPECT_TRUE(registry.RegistPathFunc(ViewA, "/a2", nullptr, {}));
  EXPECT_FALSE(registry.RegistPathFunc(nullptr, "/n", nullptr, {}));
  const HTTPFuncSubcribe* record = registry.FindView(ViewA);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->paths, (std::vector<std::string>{"/a", "/a2"}));
  EXPECT_EQ(record->tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(record->template_path, "a.esp");
  ASSERT_TRUE(record->tag_list);
  EXPECT_EQ(record->tag_list->Count(), 2);

  EXPECT_FALSE(registry.RegistGlobalFunc(nullptr, {}));
  EXPECT_FALSE(registry.UnregistGlobalFunc(GlobalOne));
  EXPECT_TRUE(registry.RegistGlobalFunc(GlobalOne, {"old"}));
  // A second registration of the same global keeps a single entry, so one removal is enough.
  EXPECT_TRUE(registry.RegistGlobalFunc(GlobalOne, {"new"}));
  EXPECT_EQ(registry.GlobalCount(), 1u);
  EXPECT_TRUE(registry.UnregistGlobalFunc(GlobalOne));
  EXPECT_FALSE(registry.UnregistPathFunc(ViewB));
  // One call removes the view with both of its paths.
  EXPECT_TRUE(registry.UnregistPathFunc(ViewA));
  EXPECT_EQ(registry.ViewCount(), 0u);
}

class RoutesTest : public test::SiteTest {
 protected:
  void SetUp() override {
    // These variables outlive a test, so calls and refusals from an earlier one would leak into
    // the next.
    g_trace.clear();
    g_allow_admin = true;
  }
};

TEST_F(RoutesTest, DispatchRunsUntaggedGlobalsThenTaggedThenTheView) {
  LoadSite({});
  ASSERT_TRUE(site_->RegistGlobalFunc(GlobalOne, {}));
  ASSERT_TRUE(site_->RegistGlobalFunc(GlobalAdmin, {"admin"}));
  ASSERT_TRUE(site_->RegistGlobalFunc(GlobalTwo, {}));
  ASSERT_TRUE(site_->RegistGlobalFunc(GlobalAudit, {"audit", "admin"}));
  // The tag "admin" selects GlobalAdmin and GlobalAudit, and the tag "audit" selects GlobalAudit
  // again. GlobalTwo was registered after GlobalAdmin but runs before it, because it has no tag.
  ASSERT_TRUE(site_->RegistPathFunc(ViewA, "/admin/:page", nullptr, {"admin", "audit"}));
  ASSERT_TRUE(site_->RegistPathFunc(ViewB, "/plain", nullptr, {}));
  Start();

  const Answer ok = Get(*site_, "/admin/users");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.Header("Vary"), "Accept-Encoding");  // gzip is on by default
  // Audit carries both of the view's tags and runs once per tag.
  EXPECT_EQ(g_trace, (std::vector<std::string>{"g1", "g2", "admin", "audit", "audit", "viewA"}));

  g_trace.clear();
  Get(*site_, "/plain");
  EXPECT_EQ(g_trace, (std::vector<std::string>{"g1", "g2", "viewB"}));

  // A global that says no ends the request; what it wrote is sent.
  g_trace.clear();
  g_allow_admin = false;
  const Answer denied = Get(*site_, "/admin/users");
  // Neither the audit global nor the view appears, since the refusal stops everything after it.
  EXPECT_EQ(g_trace, (std::vector<std::string>{"g1", "g2", "admin"}));
  EXPECT_EQ(denied.status, 403);
  EXPECT_EQ(denied.body, "denied");
}

bool EchoParams(intptr_t req, intptr_t res) {
  auto* request = reinterpret_cast<IZNHTTPRequest*>(req);
  auto* response = reinterpret_cast<IZNHTTPResponse*>(res);
  // A parameter that was not captured reads as an empty string, so one view can show both names.
  response->Write("id=" + request->GetParam("id") + ";star=" + request->GetParam("*"));
  return true;
}

TEST_F(RoutesTest, CapturesBecomeParametersUnderTheirNames) {
  LoadSite({});
  ASSERT_TRUE(site_->RegistPathFunc(EchoParams, "/user/:id", nullptr, {}));
  ASSERT_TRUE(site_->RegistPathFunc(EchoParams, "/files/*", nullptr, {}));
  Start();
  EXPECT_EQ(Get(*site_, "/user/42").body, "id=42;star=");
  EXPECT_EQ(Get(*site_, "/user/42/x").body, "id=42/x;star=");
  EXPECT_EQ(Get(*site_, "/files/x/y.txt").body, "id=;star=x/y.txt");
  EXPECT_EQ(Get(*site_, "/users/1").status, 404);
}

// The number in the body tells a fresh answer from a cached one: it grows only when the view
// really runs.
int g_view_calls = 0;
bool CountedPage(intptr_t req, intptr_t res) {
  ++g_view_calls;
  auto* request = reinterpret_cast<IZNHTTPRequest*>(req);
  auto* response = reinterpret_cast<IZNHTTPResponse*>(res);
  response->SetContentType("text/plain");
  response->Write("page " + std::to_string(g_view_calls));
  // Lets a request ask for an answer that carries a cookie, to compare with the plain ones.
  if (request->GetParam("cookie") == "1") response->AddCookie("c=1", "", "", "", false);
  return true;
}

TEST_F(RoutesTest, PageCacheAnswersAfterTheGlobalsAndStoresPlainAnswersOnly) {
  LoadSite({});
  g_view_calls = 0;
  ASSERT_TRUE(site_->RegistGlobalFunc(GlobalAdmin, {"admin"}));
  ASSERT_TRUE(site_->RegistPathFunc(CountedPage, "/cached", nullptr, {"admin"}));
  Start();
  ASSERT_TRUE(site_->page_cache().CreateLocal(0, 1 << 20));
  // Caching is switched on for this view alone, and after the start, so the setting is read while
  // requests are served.
  site_->registry().ViewsInOrder()[0]->page_cache_time = 10;

  EXPECT_EQ(Get(*site_, "/cached").body, "page 1");
  const Answer cached = Get(*site_, "/cached");
  // The same number again means the view did not run; the content type has to come back from the
  // cache along with the body.
  EXPECT_EQ(cached.body, "page 1");
  EXPECT_EQ(cached.Header("Content-Type"), "text/plain");
  EXPECT_EQ(g_view_calls, 1);
  EXPECT_EQ(Get(*site_, "/cached?q=2").body, "page 2");  // another key

  // The access check still runs for a cached page.
  g_allow_admin = false;
  // Without that check a refused visitor would get the stored "page 1".
  EXPECT_EQ(Get(*site_, "/cached").status, 403);
  g_allow_admin = true;

  RequestSpec post;
  post.method = "POST";
  post.target = "/cached";
  // A POST neither takes the stored page nor leaves one behind: the view runs both times, giving 3
  // and then 4.
  EXPECT_EQ(Serve(*site_, post).body, "page 3");
  EXPECT_EQ(Serve(*site_, post).body, "page 4");

  // An answer that sets a cookie is not shared.
  EXPECT_EQ(Get(*site_, "/cached?cookie=1").body, "page 5");
  // Had the first answer been stored, this would read "page 5" again.
  EXPECT_EQ(Get(*site_, "/cached?cookie=1").body, "page 6");
}

// ---- Modules -----------------------------------------------------------------

bool ShopView(intptr_t req, intptr_t res) {
  // Shows the path as the module sees it, below its mount, next to the capture: "/shop/a/b" gives
  // "shop:/a/b:a/b".
  auto* request = reinterpret_cast<IZNHTTPRequest*>(req);
  reinterpret_cast<IZNHTTPResponse*>(res)->Write("shop:" + request->route_path() + ":" +
                                                 request->GetParam("*"));
  return true;
}
bool RootView(intptr_t, intptr_t res) {
  reinterpret_cast<IZNHTTPResponse*>(res)->Write("root");
  return true;
}
bool ThrowingView(intptr_t, intptr_t) { throw std::runtime_error("module broke"); }

TEST_F(RoutesTest, AModuleAtShopAnswersItsOwnPathsOnly) {
  LoadSite({});
  dir_.MakeDir("module/shop");
  ZNHttpServer shop;
  shop.AddRef();
  ASSERT_TRUE(shop.RegistPathFunc(ThrowingView, "/boom", nullptr, {}));
  ASSERT_TRUE(shop.RegistPathFunc(ShopView, "/*", nullptr, {}));
  ASSERT_TRUE(shop.RegistPathFunc(ShopView, "/", nullptr, {}));
  ASSERT_TRUE(site_->MountModule(&shop, "/shop", "shop", kModuleMounted));
  ASSERT_TRUE(site_->RegistPathFunc(RootView, "/shopping", nullptr, {}));
  Start();

  // With or without the trailing slash, the module sees "/" and the capture is empty.
  EXPECT_EQ(Get(*site_, "/shop").body, "shop:/:");
  EXPECT_EQ(Get(*site_, "/shop/").body, "shop:/:");
  EXPECT_EQ(Get(*site_, "/shop/a/b").body, "shop:/a/b:a/b");
  // The mount ends at a slash or at the end of the path, so names that merely begin with "shop"
  // stay with the site.
  EXPECT_EQ(Get(*site_, "/shopping").body, "root");
  EXPECT_EQ(Get(*site_, "/shopx").status, 404);

  // An exception in the module is logged and answered with the bare 500
  // page, as a site view's: its text stays in the log.
  const Answer boom = Get(*site_, "/shop/boom");
  EXPECT_EQ(boom.status, 500);
  EXPECT_EQ(boom.body.find("module broke"), std::string::npos) << boom.body;
  EXPECT_NE(boom.body.find("Internal Server Error"), std::string::npos) << boom.body;
  EXPECT_NE(dir_.GeneralLog().find("[\xCA\xD3\xCD\xBC\xBA\xAF\xCA\xFD] module broke"), std::string::npos);

  // The module writes into the top-level site's logs and sessions.
  EXPECT_EQ(shop.logs_in_use(), site_->logs_in_use());
  EXPECT_EQ(shop.session_pool_in_use(), site_->session_pool_in_use());
  // Serving stops before the unmount, and the unmount comes before the local module goes out of
  // scope, so the site is not left with a pointer to it.
  site_->StopTransport();
  EXPECT_EQ(site_->UnmountModule("shop"), &shop);
}

TEST_F(RoutesTest, MountPathsAreEscapedAndRoutesKeepMountThenSubscriptionOrder) {
  LoadSite({});
  dir_.MakeDir("module/api");
  ZNHttpServer api;
  ASSERT_TRUE(api.RegistPathFunc(ShopView, "/*", nullptr, {}));
  ASSERT_TRUE(site_->RegistPathFunc(RootView, "/v1.0/:x", nullptr, {}));
  ASSERT_TRUE(site_->RegistPathFunc(RootView, "/b", nullptr, {}));
  ASSERT_TRUE(site_->RegistPathFunc(EchoParams, "/a", nullptr, {}));
  ASSERT_TRUE(site_->MountModule(&api, "/v1.0", "api", kModuleMounted));
  Start();

  const auto& entries = site_->route_map().entries();
  ASSERT_EQ(entries.size(), 4u);
  // The mount's pattern accepts the bare path or a slash with anything behind it. Its dot is
  // escaped, which is why "/v1x0/x" finds no route.
  EXPECT_EQ(entries[0].first, "/v1\\.0(|/(.*?))");
  EXPECT_EQ(entries[1].first, "/v1\\.0/(.*?)");
  // "/b" stays ahead of "/a" because it was subscribed first; the routes are not sorted by name.
  EXPECT_EQ(entries[2].first, "/b");
  EXPECT_EQ(entries[3].first, "/a");
  // The mount comes first, so it answers below its path.
  EXPECT_EQ(Get(*site_, "/v1.0/x").body, "shop:/x:x");
  EXPECT_EQ(Get(*site_, "/v1x0/x").status, 404);
  site_->StopTransport();
  site_->UnmountModule("api");
}

TEST_F(RoutesTest, AModuleAtTheRootSeesPathsAsReceived) {
  LoadSite({});
  dir_.MakeDir("module/all");
  ZNHttpServer all;
  ASSERT_TRUE(all.RegistPathFunc(ShopView, "/*", nullptr, {}));
  ASSERT_TRUE(site_->MountModule(&all, "/", "all", kModuleMounted));
  Start();
  ASSERT_EQ(site_->route_map().entries().size(), 1u);
  // A mount at "/" adds no prefix, so only the optional rest remains, and the module's path equals
  // the requested one.
  EXPECT_EQ(site_->route_map().entries()[0].first, "(|/(.*?))");
  EXPECT_EQ(Get(*site_, "/x/y").body, "shop:/x/y:x/y");
  EXPECT_EQ(Get(*site_, "/").body, "shop:/:");
  site_->StopTransport();
  site_->UnmountModule("all");
}

const char kSpecialUnknown[] = "@abc";

TEST_F(RoutesTest, SpecialViewsAndRegistrationWhileServing) {
  LoadSite({});
  ASSERT_TRUE(site_->RegistPathFunc(RootView, kNotFoundViewPath, nullptr, {}));
  // Registering an unknown name that starts with "@" succeeds; the complaint appears in the log
  // once the site has started, and the start goes on.
  ASSERT_TRUE(site_->RegistPathFunc(ViewB, kSpecialUnknown, nullptr, {}));
  ASSERT_TRUE(site_->RegistPathFunc(ViewB, "@", nullptr, {}));
  Start();
  EXPECT_EQ(site_->not_found_view(), &RootView);
  const std::string log = dir_.GeneralLog();
  // [视图] 视图路径变量不存在。变量名：@abc, and the line for "@" alone.
  const std::string line =
      "[\xCA\xD3\xCD\xBC] \xCA\xD3\xCD\xBC\xC2\xB7\xBE\xB6\xB1\xE4\xC1\xBF\xB2\xBB\xB4\xE6\xD4\xDA\xA1\xA3"
      "\xB1\xE4\xC1\xBF\xC3\xFB\xA3\xBA";
  EXPECT_NE(log.find(line + "@abc"), std::string::npos);
  // The line end is part of the search, because the entry for "@abc" would otherwise satisfy it
  // too.
  EXPECT_NE(log.find(line + "@\r\n"), std::string::npos);

  const Answer missing = Get(*site_, "/nothing-here");
  // The view only writes a body, so the status stays 404 although RootView sets none.
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "root");

  // No registration while the site serves.
  EXPECT_FALSE(site_->RegistPathFunc(ViewA, "/late", nullptr, {}));
  EXPECT_FALSE(site_->RegistGlobalFunc(GlobalOne, {}));
  EXPECT_FALSE(site_->UnregistPathFunc(RootView));
  ZNHttpServer other;
  EXPECT_FALSE(site_->MountModule(&other, "/o", "o", kModuleMounted));
  site_->StopTransport();
  EXPECT_TRUE(site_->RegistPathFunc(ViewA, "/late", nullptr, {}));
}

}  // namespace
}  // namespace http_server
}  // namespace oryx
