// The server family and the site-dependent request and response commands
// against site objects of this test program, with a transport double that
// counts its starts and stops.
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "oryxlib/core/exports/list_commands.h"
#include "oryxlib/core/exports/map_commands.h"
#include "oryxlib/http/exports/response_commands.h"
#include "oryxlib/http/exports/server_commands.h"
#include "oryxlib/http/site/site_server.h"
#include "tests/unit/http/site_dir_fixture.h"
#include "tests/unit/http_exports/in_process_fixture.h"

namespace oryx::test {
namespace {

using http_server::kHostObjHttpRequest;
using http_server::kHostObjHttpResponse;
using http_server::kHostObjHttpServer;
using http_server::ZNHttpServer;

// The counters sit outside the double because the site takes ownership of the transport. A test
// can still read them after the release that ends the site, so the log has to outlive every site
// whose double points to it.
struct TransportLog {
  int starts = 0;
  int stops = 0;
  // Set by a test at any moment; the double hands it out as the number of running workers.
  int32_t workers = 0;
};

// Opens no socket and starts no thread. Whether a start command succeeds therefore depends on the
// site's own steps, and the log shows how often the site reached for its transport.
class CountingTransport : public http_server::SiteTransport {
 public:
  explicit CountingTransport(TransportLog* log) : log_(log) {}
  bool Start(ZNHttpServer*) override {
    ++log_->starts;
    return true;
  }
  void Stop() override { ++log_->stops; }
  // Reads the log at each call, so a test may change the count while the site is running.
  int32_t RunningWorkers() const override { return log_->workers; }

 private:
  // Borrowed from the test, not freed here.
  TransportLog* log_;
};

// The address is what matters: registrations are looked up by function pointer. That is why there
// are two functions with the same body, one for each key.
bool ViewA(intptr_t, intptr_t) { return true; }

// What the initialisation function saw of its site through the commands.
std::string g_init_name;
// Runs as a site's callback and receives only an integer handle. It turns the handle into an
// object cell with one command, reads the setting "name" through that cell with another, and
// leaves the text in the global, since a void callback cannot return it to the test.
void InitFunction(intptr_t server) {
  rt::Args h;
  h.Long(server);
  HostArg r = rt::Call(oryx_gserverGetVHTTPServer, h);
  auto* cell = static_cast<HostCell*>(r.value.ptr);
  rt::Args a;
  a.ObjectCell(cell, kHostObjHttpServer).Text("name");
  HostArg name = rt::Call(oryx_httpserverGetConfigValue, a);
  g_init_name = rt::TakeText(name);
  // The cell was handed over by the first command and belongs to this function. The argument list
  // above refers to it, so it is freed after the last call that uses it.
  rt::Free(cell);
}
bool ViewB(intptr_t, intptr_t) { return true; }

// Drives sites the way a host program does: a cell stands for the host's object variable and is
// passed to the exported commands. The raw site pointers are borrowed from the cells, used to look
// at state the commands do not show.
class SiteCommandsTest : public InProcessTest {
 protected:
  // Puts the site's cell first and lets `build` append the rest, so the order of calls inside the
  // builder is the order of the command's arguments.
  template <typename Build>
  HostArg On(rt::Cell& cell, CommandFn fn, Build build) {
    rt::Args a;
    a.Object(cell, kHostObjHttpServer);
    build(a);
    return rt::Call(fn, a);
  }
  HostArg On(rt::Cell& cell, CommandFn fn) {
    return On(cell, fn, [](rt::Args&) {});
  }
  // A site made and loaded through the commands, driven by a transport
  // double.
  ZNHttpServer* NewSite(rt::Cell& cell, TransportLog* log) {
    On(cell, oryx_httpserverCreate);
    auto* site = static_cast<ZNHttpServer*>(cell.object());
    if (site == nullptr) return nullptr;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. A failed Init is reported and the site is returned all the same.
    EXPECT_TRUE(Bool(On(cell, oryx_httpserverInit, [&](rt::Args& a) { a.Text(dir_.root()); })));
    if (log) site->set_transport(std::make_unique<CountingTransport>(log));
    return site;
  }
  // The commands take functions as plain integers; the registry is later asked with the function
  // pointer itself.
  static intptr_t Address(bool (*f)(intptr_t, intptr_t)) { return reinterpret_cast<intptr_t>(f); }

  void SetUp() override {
    InProcessTest::SetUp();
    // Written before any site exists, since Init reads it. Tests read "name" back, and "encode"
    // and "render-content-type" meet again in the content type of a rendered page.
    dir_.WriteConfig({{"port", "0"}, {"name", "Tarnix Server 1.0"}, {"encode", "UTF-8"},
                      {"render-content-type", "text/html"}});
    dir_.WriteFile("web/page.txt", "file body");
  }

  http_server::test::SiteDir dir_;
};

// Clone makes both cells share one site. The count goes from 1 to 2, the first Release takes it
// back to 1 with the site still serving, and the second ends it.
TEST_F(SiteCommandsTest, TheSecondReleaseStopsTheSite) {
  TransportLog log;
  rt::Cell a, b;
  ZNHttpServer* site = NewSite(a, &log);
  ASSERT_NE(site, nullptr);
  ASSERT_TRUE(Bool(On(a, oryx_httpserverStart)));
  EXPECT_EQ(log.starts, 1);
  // Taken as a baseline instead of assuming 0, because Start may itself have called Stop on the
  // transport.
  const int stops = log.stops;
  rt::Args clone;
  // The target cell comes first and the source second.
  clone.Object(b, kHostObjHttpServer).Object(a, kHostObjHttpServer);
  rt::Call(oryx_httpserverClone, clone);
  EXPECT_EQ(site->refs(), 2);
  On(a, oryx_httpserverRelease);
  EXPECT_EQ(log.stops, stops) << "the first Release leaves the site running";
  // `site` may be used here because cell b still holds a reference. After the next Release the
  // pointer is dead, so the checks there use the log and the cell.
  EXPECT_TRUE(site->serving());
  On(b, oryx_httpserverRelease);
  EXPECT_EQ(log.stops, stops + 1) << "the second Release stops it";
  EXPECT_EQ(b.object(), nullptr);
}

// Stop answers whether there was something to stop: false before the first start, true after the
// second. The site object outlives its Stop, which is why serving() can still be asked before the
// Release.
TEST_F(SiteCommandsTest, StartRestartsAndStopReportsWhetherItRan) {
  TransportLog log;
  rt::Cell s;
  ZNHttpServer* site = NewSite(s, &log);
  EXPECT_FALSE(Bool(On(s, oryx_httpserverStop)));
  ASSERT_TRUE(Bool(On(s, oryx_httpserverStart)));
  ASSERT_TRUE(Bool(On(s, oryx_httpserverStart)));
  EXPECT_EQ(log.starts, 2);
  // A lower bound, as the first start may have counted a stop as well.
  EXPECT_GE(log.stops, 1) << "a start of a running site stops it first";
  log.workers = 4;
  EXPECT_EQ(On(s, oryx_httpserverGetThreadCount).value.i32, 4);
  EXPECT_TRUE(Bool(On(s, oryx_httpserverStop)));
  EXPECT_FALSE(site->serving());
  On(s, oryx_httpserverRelease);
}

// The site is created but not given a directory by Init, so Start has to find the configuration by
// itself. The transport is set by hand because NewSite would have loaded the site.
TEST_F(SiteCommandsTest, StartLoadsASiteNeverLoadedFromTheCurrentDirectory) {
  TransportLog log;
  rt::Cell s;
  On(s, oryx_httpserverCreate);
  auto* site = static_cast<ZNHttpServer*>(s.object());
  site->set_transport(std::make_unique<CountingTransport>(&log));
  char before[1024];
  // The working directory belongs to the whole process, so it is saved here and put back for the
  // tests that follow.
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(::chdir(dir_.root().c_str()), 0);
  // The result is kept and checked after the directory is restored. An ASSERT between the two
  // chdir calls would leave the test with the process still in the fixture's directory.
  const bool started = Bool(On(s, oryx_httpserverStart));
  ASSERT_EQ(::chdir(before), 0);
  EXPECT_TRUE(started);
  HostArg r = On(s, oryx_httpserverGetConfigValue, [](rt::Args& a) { a.Text("name"); });
  EXPECT_EQ(rt::TakeText(r), "Tarnix Server 1.0");
  On(s, oryx_httpserverRelease);
}

TEST_F(SiteCommandsTest, TheInitFunctionReachesItsSiteThroughItsHandle) {
  TransportLog log;
  rt::Cell s;
  NewSite(s, &log);
  // Emptied so that a text left by an earlier run cannot satisfy the check below.
  g_init_name.clear();
  // Subscribed before Start, which is what calls the function. Address() does not fit here, as it
  // takes view functions returning bool.
  On(s, oryx_httpserverSubscribeInitFunc, [](rt::Args& a) { a.Long(reinterpret_cast<intptr_t>(&InitFunction)); });
  ASSERT_TRUE(Bool(On(s, oryx_httpserverStart)));
  EXPECT_EQ(g_init_name, "Tarnix Server 1.0");
  On(s, oryx_httpserverRelease);
}

// After the function come the path, the template and then the tags. Tags that are not text are
// skipped without failing the call: "t1", 3, a null text, true, "t2" leaves {"t1", "t2"}.
TEST_F(SiteCommandsTest, SubscriptionsKeepOnlyTextTagsInOrder) {
  rt::Cell s;
  ZNHttpServer* site = NewSite(s, nullptr);
  HostArg r = On(s, oryx_httpserverRegistPathFunc, [&](rt::Args& a) {
    a.Long(Address(ViewA)).Text("/user/:id").Text("user.html").Text("t1").Int(3).NullText().Bool(true).Text("t2");
  });
  EXPECT_TRUE(Bool(r));
  const http_server::HTTPFuncSubcribe* view = site->registry().FindView(ViewA);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->tags, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(view->template_path, "user.html");
  EXPECT_EQ(view->paths, (std::vector<std::string>{"/user/:id"}));

  // A refused path must leave no trace: after both failures FindView still knows nothing of ViewB.
  r = On(s, oryx_httpserverRegistPathFunc, [&](rt::Args& a) { a.Long(Address(ViewB)).Text(""); });
  EXPECT_FALSE(Bool(r)) << "an empty path";
  r = On(s, oryx_httpserverRegistPathFunc, [&](rt::Args& a) { a.Long(Address(ViewB)).NullText(); });
  EXPECT_FALSE(Bool(r)) << "a null path";
  EXPECT_EQ(site->registry().FindView(ViewB), nullptr);
  // A path alone is enough; the template path is then empty.
  r = On(s, oryx_httpserverRegistPathFunc, [&](rt::Args& a) { a.Long(Address(ViewB)).Text("/b"); });
  EXPECT_TRUE(Bool(r));
  EXPECT_EQ(site->registry().FindView(ViewB)->template_path, "") << "no template argument";

  // Global functions are counted apart from path views: ViewB already has a path here and the
  // global count is still 1. Removing it works once, and the second attempt reports false.
  r = On(s, oryx_httpserverRegistGlobalFunc,
         [&](rt::Args& a) { a.Long(Address(ViewB)).Text("admin").Int(1).Text("x"); });
  EXPECT_TRUE(Bool(r));
  EXPECT_EQ(site->registry().GlobalCount(), 1u);
  r = On(s, oryx_httpserverUnregistGlobalFunc, [&](rt::Args& a) { a.Long(Address(ViewB)); });
  EXPECT_TRUE(Bool(r));
  r = On(s, oryx_httpserverUnregistGlobalFunc, [&](rt::Args& a) { a.Long(Address(ViewB)); });
  EXPECT_FALSE(Bool(r));
  r = On(s, oryx_httpserverUnregistPathFunc, [&](rt::Args& a) { a.Long(Address(ViewA)); });
  EXPECT_TRUE(Bool(r));
  EXPECT_EQ(site->registry().FindView(ViewA), nullptr);
  On(s, oryx_httpserverRelease);
}

// A module has no workers of its own to report, so questions about threads have to be answered by
// the site it is mounted in.
TEST_F(SiteCommandsTest, AModuleReportsItsTopSitesWorkers) {
  TransportLog log;
  rt::Cell top, mod;
  NewSite(top, &log);
  // No double for the module, since it runs under the top site and is not started itself.
  NewSite(mod, nullptr);
  HostArg r = On(top, oryx_httpserverLoadMod,
                 [&](rt::Args& a) { a.Object(mod, kHostObjHttpServer).Text("shop").Text("/shop"); });
  ASSERT_TRUE(Bool(r));
  auto* module = static_cast<ZNHttpServer*>(mod.object());
  // One reference is the cell's and one the mount's.
  EXPECT_EQ(module->refs(), 2);
  ASSERT_TRUE(Bool(On(top, oryx_httpserverStart)));
  log.workers = 3;
  EXPECT_EQ(On(mod, oryx_httpserverGetThreadCount).value.i32, 3);
  // A view of the module runs on a worker of the top site, which numbered
  // itself in the top site's map.
  auto* top_site = static_cast<ZNHttpServer*>(top.object());
  // Keyed by the kernel's thread id. The test's own thread plays the worker, so a command called
  // from it is answered with number 1.
  top_site->SetWorkerNumber(static_cast<uint32_t>(::syscall(SYS_gettid)), 1);
  {
    // Built on the module although the number was stored in the top site, so the lookup has to
    // climb from one to the other.
    http_server::IZNHTTPRequest request(module, "127.0.0.1", 1);
    rt::Cell cell;
    cell.set(&request);
    rt::Args a;
    a.Object(cell, kHostObjHttpRequest).Bool(true);
    EXPECT_EQ(rt::Call(oryx_requestGetThreadID, a).value.i32, 1);
  }
  EXPECT_FALSE(Bool(On(mod, oryx_httpserverSetEditMode, [](rt::Args& a) { a.Bool(true); })));
  On(top, oryx_httpserverStop);
  EXPECT_TRUE(Bool(On(top, oryx_httpserverUnLoadMod, [](rt::Args& a) { a.Text("shop"); })));
  // Unloading gives back the mount's reference. The cell's is left, so `module` stays usable until
  // the Release below.
  EXPECT_EQ(module->refs(), 1);
  On(mod, oryx_httpserverRelease);
  On(top, oryx_httpserverRelease);
}

// The site was started without edit mode, so switching it on is refused and the mode still reads
// as off.
TEST_F(SiteCommandsTest, EditModeNeedsAnEditorOfItsOwn) {
  TransportLog log;
  rt::Cell s;
  NewSite(s, &log);
  ASSERT_TRUE(Bool(On(s, oryx_httpserverStart)));  // without edit mode
  EXPECT_FALSE(Bool(On(s, oryx_httpserverSetEditMode, [](rt::Args& a) { a.Bool(true); })));
  EXPECT_FALSE(Bool(On(s, oryx_httpserverIsEditMode)));
  On(s, oryx_httpserverRelease);
}

// Two modules with different holders: "kept" is held by its cell and the mount, "dropped" by the
// mount alone once its cell is released. Releasing the parent must end the second and set the
// first free.
TEST_F(SiteCommandsTest, ReleasingAParentLetsItsModulesGo) {
  dir_.MakeDir("module/kept");
  dir_.MakeDir("module/dropped");
  TransportLog log;
  rt::Cell top, kept, dropped;
  NewSite(top, &log);
  // Neither module gets an Init of its own. The directories made above carry the names passed to
  // LoadMod below.
  On(kept, oryx_httpserverCreate);
  On(dropped, oryx_httpserverCreate);
  for (rt::Cell* m : {&kept, &dropped}) {
    const std::string name = m == &kept ? "kept" : "dropped";
    ASSERT_TRUE(Bool(On(top, oryx_httpserverLoadMod,
                        [&](rt::Args& a) { a.Object(*m, kHostObjHttpServer).Text(name).Text("/" + name); })));
  }
  ASSERT_TRUE(Bool(On(top, oryx_httpserverStart)));  // the modules are set up inside the parent
  // Saved before the Release, which empties the cell. From here on it serves as an address to ask
  // about and is not dereferenced by the test.
  void* dropped_site = dropped.object();
  On(dropped, oryx_httpserverRelease);  // only the mount holds it now
  const int stops = log.stops;
  On(top, oryx_httpserverRelease);
  EXPECT_GT(log.stops, stops) << "the parent stopped";
  // A cell that still carries the address of the site that is gone. The command is expected to
  // answer false for it.
  rt::Cell stale;
  stale.set(dropped_site);
  EXPECT_FALSE(Bool(On(stale, oryx_httpserverUpdateConfig))) << "it went with its parent";
  // The module the module kept is a site of its own again.
  EXPECT_FALSE(Bool(On(kept, oryx_httpserverIsModuleServer)));
  // No result to check; the point is that the module can still do its work once its parent no
  // longer exists.
  On(kept, oryx_httpserverWriteLog, [](rt::Args& a) { a.Text("after the parent"); });
  EXPECT_EQ(On(kept, oryx_httpserverGetThreadCount).value.i32, 0);
  On(kept, oryx_httpserverRelease);
}

// A request handled by a site object: the commands that read the site.
class SiteRequestTest : public SiteCommandsTest {
 protected:
  // No double, because these tests call commands on a site that is loaded but not started. A fatal
  // failure here makes gtest skip the test body, so the tests can rely on site_.
  void SetUp() override {
    SiteCommandsTest::SetUp();
    site_ = NewSite(server_, nullptr);
    ASSERT_NE(site_, nullptr);
  }
  // Takes things down against the order of building: the response refers to the request and the
  // site, the request to the site. Releasing the site first would leave both with a dead pointer.
  void TearDown() override {
    response_.reset();
    request_.reset();
    On(server_, oryx_httpserverRelease);
    SiteCommandsTest::TearDown();
  }
  // Builds a GET by hand instead of parsing bytes, and replaces the pair of an earlier call. A
  // target that SetPath refuses leaves this helper early, before the response is made.
  void MakeSiteRequest(const std::string& target) {
    request_.reset(new http_server::IZNHTTPRequest(site_, "127.0.0.1", 5000));
    request_->set_method("GET");
    request_->set_version("1.1");
    ASSERT_TRUE(request_->SetPath(target));
    response_.reset(new http_server::IZNHTTPResponse(&out_, site_));
    response_->set_request(request_.get());
    // The cells hold bare pointers and have to be set anew for each pair.
    req_.set(request_.get());
    res_.set(response_.get());
  }
  // Reads one text entry through the map command. The cell stays the caller's to free.
  std::string MapText(HostCell* cell, const std::string& key) {
    rt::Args a;
    a.ObjectCell(cell, kHostObjMap).Text(key);
    HostArg r = rt::Call(oryx_mapGetString, a);
    return rt::TakeText(r);
  }

  rt::Cell server_;
  // Borrowed from server_, whose reference TearDown releases.
  ZNHttpServer* site_ = nullptr;
};

TEST_F(SiteRequestTest, SettingsMappingAndWorkerNumber) {
  MakeSiteRequest("/a");
  EXPECT_EQ(RequestText(oryx_httprequestGetConfigValue, "name"), "Tarnix Server 1.0");
  EXPECT_NE(RequestText(oryx_httprequestGetConfigToString).find("[name] Tarnix Server 1.0"), std::string::npos);
  // Compared by address: the command must yield the site's own mapping, not a copy. The same holds
  // for the server's command and for the validator below.
  HostArg r = OnRequest(oryx_requestGetObjectMapping);
  EXPECT_EQ(rt::TakeObject(r), &site_->object_mapping());
  const uint32_t tid = static_cast<uint32_t>(::syscall(SYS_gettid));
  site_->SetWorkerNumber(tid, 2);
  EXPECT_EQ(OnRequest(oryx_requestGetThreadID, [](rt::Args& a) { a.Bool(true); }).value.i32, 2);
  HostArg m = On(server_, oryx_httpserverGetObjectMapping);
  EXPECT_EQ(rt::TakeObject(m), &site_->object_mapping());
  HostArg v = On(server_, oryx_httpserverGetValidate);
  EXPECT_EQ(rt::TakeObject(v), &site_->validator());
}

TEST_F(SiteRequestTest, TagsOfTheMatchedView) {
  // After the path and the template, "admin" and "shop" are the tags, hence the count of 2 further
  // down.
  On(server_, oryx_httpserverRegistPathFunc,
     [&](rt::Args& a) { a.Long(Address(ViewA)).Text("/v").Text("v.html").Text("admin").Text("shop"); });
  const http_server::HTTPFuncSubcribe* view = site_->registry().FindView(ViewA);
  ASSERT_NE(view, nullptr);
  MakeSiteRequest("/v");
  // No routing runs in this test, so the match is set by hand. Both objects need it: the tags are
  // asked of the request, the template path of the response.
  request_->set_subscription(view);
  response_->set_subscription(view);
  HostArg r = OnRequest(oryx_httprequestGetTagsList);
  // The cell is the test's to free, while the list in it belongs to the registry.
  auto* cell = static_cast<HostCell*>(r.value.ptr);
  {
    rt::Args a;
    a.ObjectCell(cell, kHostObjList);
    EXPECT_EQ(rt::Call(oryx_listCount, a).value.i32, 2);
    rt::Call(oryx_listRelease, a);  // the registry's list: nothing is freed
  }
  rt::Free(cell);
  // The list still has both tags, which shows that the release above went without effect on the
  // registry.
  EXPECT_EQ(view->tag_list->Count(), 2);
  EXPECT_TRUE(Bool(OnRequest(oryx_httprequestContainsTag, [](rt::Args& a) { a.Text("shop"); })));
  // Tags are compared with case.
  EXPECT_FALSE(Bool(OnRequest(oryx_httprequestContainsTag, [](rt::Args& a) { a.Text("Shop"); })));
  HostArg t = OnResponse(oryx_httpresponseGetTemplatePath);
  EXPECT_EQ(rt::TakeText(t), "v.html");
}

// Render takes the template as its second argument, with the first left out. It joins
// "render-content-type" and "encode" into one content type and puts site values into the request's
// attributes.
TEST_F(SiteRequestTest, RenderFillsTheAttributesAndTheContentType) {
  MakeSiteRequest("/r");
  HostArg r = OnResponse(oryx_httpresponseRender, [](rt::Args& a) { a.Omitted().Text("page.html"); });
  EXPECT_TRUE(Bool(r));
  EXPECT_EQ(response_->GetContentType(), "text/html; charset=UTF-8") << "the site's render-content-type";
  EXPECT_NE(response_->body().find("page.html"), std::string::npos) << "the manager's text is the page";
  HostArg attrs = OnRequest(oryx_httprequestAttrs);
  auto* cell = static_cast<HostCell*>(attrs.value.ptr);
  // The keys are compared byte for byte, so they are written as escapes and do not depend on the
  // encoding of the source.
  EXPECT_EQ(MapText(cell, "_\xb7\xfe\xce\xf1\xc6\xf7\xc3\xfb\xb3\xc6"), "Tarnix Server 1.0");
  EXPECT_EQ(MapText(cell, "_\xc4\xa3\xbf\xe9\xc2\xb7\xbe\xb6"), "");
  rt::Free(cell);

  // The page comes back as the command's result here, so the returned text is what is checked.
  HostArg text = OnResponse(oryx_httpresponseRenderToString, [](rt::Args& a) { a.Omitted().Text("p2.html"); });
  EXPECT_NE(rt::TakeText(text).find("p2.html"), std::string::npos);
}

TEST_F(SiteRequestTest, SendFileAnswersFromTheWebRoot) {
  MakeSiteRequest("/f");
  HostArg r = OnResponse(oryx_responseSendFile, [](rt::Args& a) { a.Text("page.txt"); });
  EXPECT_TRUE(Bool(r));
  // Moves the answer into the output buffer, which is what the next lines read.
  response_->flush();
  std::ostringstream os;
  os << &out_;
  EXPECT_NE(os.str().find("file body"), std::string::npos) << os.str();
  // A new pair, so that the refusals below do not act on a response that has already been flushed.
  MakeSiteRequest("/f");
  // A path that climbs out of the web root is refused, and so is an empty one.
  r = OnResponse(oryx_responseSendFile, [](rt::Args& a) { a.Text("../outside.txt"); });
  EXPECT_FALSE(Bool(r));
  r = OnResponse(oryx_responseSendFile, [](rt::Args& a) { a.Text(""); });
  EXPECT_FALSE(Bool(r));
}

}  // namespace
}  // namespace oryx::test

namespace oryx::test {
namespace {

// The runtime yields no cell: the command's new object must not be left
// behind (the sanitizer build's leak check and the ledger see it).
TEST_F(SiteCommandsTest, NoCellFromTheRuntimeLeavesNoObjectBehind) {
  MakeRequest("GET /x HTTP/1.1\r\n\r\n");
  // Gives the two upload commands something to return; the field name "f" is also the text
  // argument passed to each command below.
  request_->AddUploadResult(0, "f", "a.txt", site_.temp + "/u");
  rt::Cell server;
  NewSite(server, nullptr);
  struct Case {
    const char* label;
    CommandFn fn;
    // Null for the global commands, which take no object in front of their arguments.
    rt::Cell* object;
    uint32_t word;
  };
  const std::vector<Case> cases = {
      {"all files", oryx_httprequestGetAllFiles, &req_, kHostObjHttpRequest},
      {"upload data", oryx_httprequestGetUploadFileData, &req_, kHostObjHttpRequest},
      {"cookies (none: a new map)", oryx_httprequestGetCookies, &req_, kHostObjHttpRequest},
      {"tags (none: a new list)", oryx_httprequestGetTagsList, &req_, kHostObjHttpRequest},
      {"clone to", oryx_httpserverCloneTo, &server, kHostObjHttpServer},
      {"store map", oryx_globalCreateStoreMap, nullptr, 0},
      {"store list", oryx_globalCreateStoreList, nullptr, 0},
  };
  for (const Case& c : cases) {
    rt::Args a;
    if (c.object) a.Object(*c.object, c.word);
    a.Text("f").Int(1);
    // Switched on after the arguments are built and off right after the call, so that the failure
    // hits the command alone and not the test's own set-up or the next case.
    rt::FailAllocationAfter(1);
    HostArg r = rt::Call(c.fn, a);
    rt::FailAllocationAfter(0);
    // This checks the missing result; the leak itself is left to the checks named above.
    EXPECT_EQ(r.value.ptr, nullptr) << c.label;
  }
  On(server, oryx_httpserverRelease);
}

}  // namespace
}  // namespace oryx::test
