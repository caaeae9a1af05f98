// The site object: the start-up Setup and its log lines, status pages,
// the init function, modules, Clone, sessions through the whole site and
// the transport seam.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oryxlib/http/site/session_pool.h"
#include "tests/unit/http/site_server_fixture.h"

namespace oryx {
namespace http_server {
namespace {

using test::Answer;
using test::Get;
using test::RequestSpec;
using test::Serve;

// Runs a whole site inside the test process and checks what a start leaves behind: log lines,
// answers, session files, mounted modules and copies made by Clone. LoadSite writes the
// configuration and creates the server, so routes, init functions, modules and transports are set
// after it and before the Start that is to see them. Log checks read the file through the fixture,
// which converts it to GBK; Messages then strips time and level, and InOrder looks for the
// expected messages as a subsequence. Answers come from Serve and Get, which dispatch requests
// without a socket.
const std::string kRule(63, '=');
// 绑定IP: / 绑定端口:
const char kBannerIp[] = "=    \xB0\xF3\xB6\xA8IP: ";
// Just the label: tests append the configured value, because InOrder compares whole messages and
// not prefixes.
const char kBannerPort[] = "=    \xB0\xF3\xB6\xA8\xB6\xCB\xBF\xDA: ";
const char kFirewallOff[] = "[\xCD\xF8\xD5\xBE\xB7\xC0\xBB\xF0\xC7\xBD] \xCE\xB4\xBF\xAA\xC6\xF4\xB7\xC0\xBB\xF0\xC7\xBD";
const char kModulesStart[] = "[\xC4\xA3\xBF\xE9] \xBF\xAA\xCA\xBC\xBC\xD3\xD4\xD8\xCF\xC2\xBC\xB6\xC4\xA3\xBF\xE9";
const char kModulesDone[] = "[\xC4\xA3\xBF\xE9] \xCD\xEA\xB3\xC9\xCF\xC2\xBC\xB6\xC4\xA3\xBF\xE9\xBC\xD3\xD4\xD8";
const char kInitRun[] = "[\xC4\xA3\xBF\xE9] \xD6\xB4\xD0\xD0\xC4\xA3\xBF\xE9\xB3\xF5\xCA\xBC\xBB\xAF\xBA\xAF\xCA\xFD";
const char kInitOk[] =
    "[\xC4\xA3\xBF\xE9] \xC4\xA3\xBF\xE9\xB3\xF5\xCA\xBC\xBB\xAF\xB7\xBD\xB7\xA8\xD6\xB4\xD0\xD0\xB3\xC9\xB9\xA6";
const char kViewsStart[] = "[\xC4\xA3\xBF\xE9] \xBF\xAA\xCA\xBC\xBC\xD3\xD4\xD8\xCA\xD3\xCD\xBC";
const char kViewsDone[] = "[\xC4\xA3\xBF\xE9] \xCD\xEA\xB3\xC9\xCA\xD3\xCD\xBC\xBC\xD3\xD4\xD8";
const char kSessionsDone[] = "[Session\xCF\xB5\xCD\xB3] Session\xCF\xB5\xCD\xB3\xB3\xF5\xCA\xBC\xBB\xAF\xCD\xEA\xB3\xC9";

// The messages of the general log, in order ("<time> [<level>] <message>").
std::vector<std::string> Messages(const std::string& log) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < log.size()) {
    size_t end = log.find("\r\n", pos);
    // A last line without CRLF still counts: it runs to the end of the log, and pos then lands
    // past the end and stops the loop.
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(pos, end - pos);
    // The first "] " closes the level, so brackets inside the message survive: "<time> [<level>]
    // [x] y" gives "[x] y".
    const size_t level = line.find("] ");
    // A line without that mark is kept whole, so a blank line becomes an empty string and indexes
    // still match the lines of the log.
    out.push_back(level == std::string::npos ? line : line.substr(level + 2));
    pos = end + 2;
  }
  return out;
}

// True when `expected` appear in this order (others may lie between).
::testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  // One cursor serves all expected messages and never moves back, which is what makes the check
  // one of order and not just of presence.
  size_t at = 0;
  for (const std::string& e : expected) {
    while (at < lines.size() && lines[at] != e) ++at;
    if (at == lines.size()) return ::testing::AssertionFailure() << "missing or out of order: " << e;
    // Steps past the match, so a message expected twice, like the rule around the banner, must be
    // in the log twice.
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// Views get request and response as integers holding pointers. The function's address also serves
// as the key for FindView in the clone test.
bool PageView(intptr_t, intptr_t res) {
  reinterpret_cast<IZNHTTPResponse*>(res)->Write("page");
  return true;
}

class SiteServerTest : public test::SiteTest {};

TEST_F(SiteServerTest, SetupWritesTheBannerAndStatusLinesInOrder) {
  LoadSite({{"ip", "127.0.0.1"}, {"port", "8088"}, {"page-404", "/missing.html"}, {"page-403", "/no.html"}});
  // Registered before the start, since the expected view line for /page is written while the start
  // loads the views.
  ASSERT_TRUE(site_->RegistPathFunc(PageView, "/page", nullptr, {}));
  Start();
  const std::vector<std::string> lines = Messages(dir_.GeneralLog());
  EXPECT_TRUE(InOrder(lines, {kRule, kBannerIp + std::string("127.0.0.1"), kBannerPort + std::string("8088"), kRule,
                              kSessionsDone, kFirewallOff,
                              // [模板] [状态模板] 加载状态(403)模板: /no.html, then 404
                              "[\xC4\xA3\xB0\xE5] [\xD7\xB4\xCC\xAC\xC4\xA3\xB0\xE5] \xBC\xD3\xD4\xD8\xD7\xB4\xCC\xAC(403)"
                              "\xC4\xA3\xB0\xE5: /no.html",
                              "[\xC4\xA3\xB0\xE5] [\xD7\xB4\xCC\xAC\xC4\xA3\xB0\xE5] \xBC\xD3\xD4\xD8\xD7\xB4\xCC\xAC(404)"
                              "\xC4\xA3\xB0\xE5: /missing.html",
                              kModulesStart, kModulesDone, kInitRun, kInitOk, kViewsStart,
                              "[\xCA\xD3\xCD\xBC] /page", kViewsDone}));
  // The status page applies: the missing file answers with 404, the view
  // path mapped to 403 is still served under that status.
  EXPECT_EQ(Get(*site_, "/missing.html").status, 404);
  EXPECT_EQ(site_->status_pages().at("/no.html"), 403);
}

TEST_F(SiteServerTest, FirewallLinesWhenItIsOn) {
  LoadSite({{"fireware-opend", "true"}, {"fireware-check-time", "10"}, {"fireware-max-connected-times", "50"},
            {"fireware-blacking-time", "60"}, {"fireware-skip-inner-ip", "true"}});
  Start();
  const std::string tag = "[\xCD\xF8\xD5\xBE\xB7\xC0\xBB\xF0\xC7\xBD] ";
  // The three numbers differ on purpose of the check: 10, 50 and 60 come from the check time, the
  // connection limit and the blocking time, so two settings mixed up would fail here.
  EXPECT_TRUE(InOrder(Messages(dir_.GeneralLog()),
                      {tag + "\xD5\xFD\xD4\xDA\xB3\xF5\xCA\xBC\xBB\xAF\xB7\xC0\xBB\xF0\xC7\xBD\xCF\xB5\xCD\xB3",
                       tag + "[\xBC\xE0\xBF\xD8\xD6\xDC\xC6\xDA] 10\xC3\xEB",
                       tag + "[\xD7\xEE\xB4\xF3\xB7\xC3\xCE\xCA\xB4\xCE\xCA\xFD] 50\xB4\xCE",
                       tag + "[\xC3\xE6\xB1\xDA\xB7\xB4\xCA\xA1\xCA\xB1\xBC\xE4] 60\xC3\xEB",
                       tag + "[\xCA\xC7\xB7\xF1\xBA\xF6\xC2\xD4\xC4\xDA\xCD\xF8] \xBA\xF6\xC2\xD4\xC4\xDA\xCD\xF8IP"}));
  // The handler takes the site as an argument, so it can be called directly, with no need to drive
  // an address over the limit first.
  EXPECT_TRUE(ZNHttpServer::OnFirewallBlock(site_.get(), "10.1.1.1"));
  EXPECT_NE(dir_.GeneralLog().find("(IP:10.1.1.1)"), std::string::npos);
}

TEST_F(SiteServerTest, CacheLinesAtStart) {
  const std::string tag = "[\xBB\xBA\xB4\xE6] ";  // [缓存]
  // Each case pairs settings with the messages they must produce. In the second, a maximum file
  // size of 2 is expected in the log as 2048, that is 2 * 1024.
  struct Case {
    std::map<std::string, std::string> settings;
    std::vector<std::string> lines;
  } cases[] = {
      {{{"static-cache-enabled", "false"}},
       {tag + "\xB7\xFE\xCE\xF1\xC6\xF7\xCE\xB4\xBF\xAA\xC6\xF4\xBE\xB2\xCC\xAC\xBB\xBA\xB4\xE6",  // static off
        tag + "\xB7\xFE\xCE\xF1\xC6\xF7\xCE\xB4\xBF\xAA\xC6\xF4\xB6\xAF\xCC\xAC\xBB\xBA\xB4\xE6"}},  // page off
      {{{"static-cache-enabled", "true"}, {"static-cache-time", "30"}, {"static-cache-file-max-size", "2"},
        {"cache-enabled", "true"}},
       {tag + "\xBC\xD3\xD4\xD8\xB7\xFE\xCE\xF1\xC6\xF7\xBE\xB2\xCC\xAC\xBB\xBA\xB4\xE6\xC9\xE8\xD6\xC3 "
              "[\xCA\xB1\xBC\xE4] 30\xC3\xEB [\xB3\xDF\xB4\xE7]2048",
        tag + "\xBE\xB2\xCC\xAC\xBB\xBA\xB4\xE6\xB3\xF5\xCA\xBC\xBB\xAF\xB3\xC9\xB9\xA6",
        tag + "\xBC\xD3\xD4\xD8\xB7\xFE\xCE\xF1\xC6\xF7\xBB\xBA\xB4\xE6\xB6\xAF\xCC\xAC\xC9\xE8\xD6\xC3"}},
  };
  for (const auto& c : cases) {
    // Replaces the server but keeps the directory, where config.conf is overwritten; the previous
    // round must therefore have stopped its transport.
    LoadSite(c.settings);
    Start();
    // The number of settings tells which case failed: 1 for the first, 4 for the second.
    EXPECT_TRUE(InOrder(Messages(dir_.GeneralLog()), c.lines)) << c.settings.size();
    site_->StopTransport();
  }
}

// Global because GoodInit receives nothing but the server handle; the test resets it before use,
// so an earlier run in the same process cannot add to the count.
int g_init_calls = 0;
void GoodInit(intptr_t server) {
  ++g_init_calls;
  EXPECT_NE(server, 0);
}
// The exception's text must turn up at the end of the logged error line.
void BadInit(intptr_t) { throw std::runtime_error("no database"); }

TEST_F(SiteServerTest, InitFunctionSuccessAndFailureLines) {
  LoadSite({});
  g_init_calls = 0;
  site_->set_init_func(GoodInit);
  Start();
  EXPECT_EQ(g_init_calls, 1);
  EXPECT_TRUE(InOrder(Messages(dir_.GeneralLog()), {kInitRun, kInitOk}));

  site_->StopTransport();
  // Replaces the init function on the same site, so the log now holds the messages of both starts.
  site_->set_init_func(BadInit);
  Start();
  const std::vector<std::string> lines = Messages(dir_.GeneralLog());
  // The last run: the error line and no success line after it.
  size_t last_run = 0;
  // Keeps the last match, because the first start wrote the same line and its success message
  // would otherwise be examined.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == kInitRun) last_run = i;
  }
  ASSERT_LT(last_run + 1, lines.size());
  EXPECT_EQ(lines[last_run + 1],
            "[\xB3\xF5\xCA\xBC\xBB\xAF\xB7\xFE\xCE\xF1\xC6\xF7\xCA\xA7\xB0\xDC] \xCE\xDE\xB7\xA8\xD6\xB4\xD0\xD0"
            "\xB7\xFE\xCE\xF1\xC6\xF7\xB3\xF5\xCA\xBC\xBB\xAF\xBA\xAF\xCA\xFD\xA3\xBAno database");
  // The views follow the error directly: a throwing init function is logged but does not stop the
  // start, which is also why Start passes above.
  EXPECT_EQ(lines[last_run + 2], kViewsStart);
}

TEST_F(SiteServerTest, ModulesShareTheParentsLogsAndSessions) {
  LoadSite({});
  dir_.MakeDir("module/a");
  dir_.MakeDir("module/b");
  // The modules live on the stack while site_ belongs to the fixture and outlives them, hence the
  // unmounting at the end of the test.
  ZNHttpServer a;
  ZNHttpServer b;
  ASSERT_TRUE(a.RegistPathFunc(PageView, "/x", nullptr, {}));
  ASSERT_TRUE(site_->MountModule(&a, "/a", "a", kModuleMounted));
  ASSERT_TRUE(site_->MountModule(&b, "/b", "b", kModuleMounted));
  Start();
  for (ZNHttpServer* m : {&a, &b}) {
    // Comparing pointers shows that the modules use the parent's very objects and not equal
    // copies.
    EXPECT_EQ(m->logs_in_use(), site_->logs_in_use());
    EXPECT_EQ(m->Sessions(), site_->Sessions());
    EXPECT_EQ(m->TopSite(), site_.get());
  }
  // [模块] 正在加载模块[a] 路径：/a
  EXPECT_NE(dir_.GeneralLog().find("[\xC4\xA3\xBF\xE9] \xD5\xFD\xD4\xDA\xBC\xD3\xD4\xD8\xC4\xA3\xBF\xE9[a] "
                                   "\xC2\xB7\xBE\xB6\xA3\xBA/a"),
            std::string::npos);
  // The module registered "/x" and is mounted at "/a", so the parent reaches its view under the
  // joined path.
  EXPECT_EQ(Get(*site_, "/a/x").body, "page");
  site_->StopTransport();
  site_->UnmountModule("a");
  site_->UnmountModule("b");
}

// A validator file that does not parse would leave the site with no checks
// at all: the start fails with the parser's reason and position, for the
// site's own file and for a mounted module's.
class ValidatorFileTest : public SiteServerTest {
 protected:
  // Breaks the validator file of the site or of a module mounted at "/a", then checks that the
  // start fails and that both logs tell why.
  void ExpectTheStartFails(bool in_module) {
    LoadSite({});
    ZNHttpServer module;
    const std::string conf = in_module ? "module/a/conf" : "conf";
    if (in_module) {
      // Gives the module a conf directory of its own, so its validator file is
      // module/a/conf/validate.json. It is written before MountModule is called.
      dir_.WriteFile("module/a/config.conf", "conf: ./conf\n");
      ASSERT_TRUE(site_->MountModule(&module, "/a", "a", kModuleMounted));
    }
    // {"字段": {"email": [  - cut off
    dir_.WriteFile(conf + "/validate.json", "{\"\xD7\xD6\xB6\xCE\": {\"email\": [");
    // Calls StartSite directly, since the fixture's Start asserts success.
    EXPECT_FALSE(site_->StartSite());
    const std::string file = dir_.Path(conf + "/validate.json");
    const std::vector<std::string> info = Messages(dir_.GeneralLog());
    // [验证器] 加载失败! / 加载成功
    EXPECT_TRUE(InOrder(info, {"[\xD1\xE9\xD6\xA4\xC6\xF7] \xBC\xD3\xD4\xD8\xCA\xA7\xB0\xDC!"}));
    EXPECT_FALSE(InOrder(info, {"[\xD1\xE9\xD6\xA4\xC6\xF7] \xBC\xD3\xD4\xD8\xB3\xC9\xB9\xA6"}));
    // Blank lines at the end of the log come back from Messages as empty strings and would spoil
    // the count of two below.
    std::vector<std::string> errors = Messages(dir_.ErrorLog());
    while (!errors.empty() && errors.back().empty()) errors.pop_back();
    ASSERT_EQ(errors.size(), 2u) << dir_.ErrorLog();
    // The tag contains no space, so everything after the first one is the reason: file, position
    // and the parser's text.
    const std::string reason = errors[0].substr(errors[0].find(' ') + 1);
    EXPECT_EQ(errors[0], "[\xD1\xE9\xD6\xA4\xC6\xF7] " + reason);
    EXPECT_EQ(reason.compare(0, file.size() + 16, file + " Line 1, Column "), 0) << reason;
    // 16 of the 20 are the position text; more than four characters must follow it, more than a
    // short column number alone would fill.
    EXPECT_GT(reason.size(), file.size() + 20) << "the parser's reason follows the position";
    // 服务器启动失败。原因：
    EXPECT_EQ(errors[1], "\xB7\xFE\xCE\xF1\xC6\xF7\xC6\xF4\xB6\xAF\xCA\xA7\xB0\xDC\xA1\xA3\xD4\xAD\xD2\xF2\xA3\xBA" + reason);
    if (in_module) site_->UnmountModule("a");
  }
};

TEST_F(ValidatorFileTest, OneThatDoesNotParseStopsTheSitesStart) { ExpectTheStartFails(false); }
TEST_F(ValidatorFileTest, OneThatDoesNotParseStopsTheStartOfItsModulesSite) { ExpectTheStartFails(true); }

TEST_F(ValidatorFileTest, AMendedFileStarts) {
  LoadSite({});
  // Well-formed JSON but an array, so it gets past the parser and fails on the check of the top
  // level instead.
  dir_.WriteFile("conf/validate.json", "[1]");
  EXPECT_FALSE(site_->StartSite());
  EXPECT_NE(dir_.ErrorLog().find("validate.json the top level is no object"), std::string::npos) << dir_.ErrorLog();
  // The same site object starts again without a new LoadSite, so the file must be read at each
  // start.
  dir_.WriteFile("conf/validate.json", "{}");
  Start();
  site_->StopTransport();
}

bool CountVisits(intptr_t req, intptr_t res) {
  auto* request = reinterpret_cast<IZNHTTPRequest*>(req);
  // atoi gives 0 for text that is no number, so a session without "n" counts its first visit as 1.
  const int n = std::atoi(request->GetSessionValue("n").c_str()) + 1;
  request->SetSessionValue("n", std::to_string(n));
  reinterpret_cast<IZNHTTPResponse*>(res)->Write(std::to_string(n));
  return true;
}

// Takes the value between the first '=' and the first ';': for "NAME=abc; Path=/" these are at 4
// and 8, so substr(5, 3) gives "abc". With no ';' the length wraps to a huge value and substr
// takes the rest; with no header the result is empty.
std::string CookieId(const Answer& a) {
  const std::string c = a.Header("Set-Cookie");
  const size_t eq = c.find('=');
  const size_t semi = c.find(';');
  return eq == std::string::npos ? std::string() : c.substr(eq + 1, semi - eq - 1);
}

TEST_F(SiteServerTest, SessionsSurviveARestartOfTheSite) {
  LoadSite({{"session-memory-max-size", "0"}});
  ASSERT_TRUE(site_->RegistPathFunc(CountVisits, "/count", nullptr, {}));
  Start();

  // A forged cookie gets a new id and a new cookie.
  RequestSpec spec;
  spec.target = "/count";
  // The id has the proper form, so it is replaced for being unknown and not for its shape.
  spec.headers.emplace_back("Cookie", "VXOXSESSID=11111111-2222-4333-8444-555555555555");
  const Answer first = Serve(*site_, spec);
  EXPECT_EQ(first.body, "1");
  const std::string id = CookieId(first);
  // Asserted, because the path below is cut from the id's first two characters.
  ASSERT_TRUE(IsSessionIdForm(id)) << first.Header("Set-Cookie");
  EXPECT_NE(id, "11111111-2222-4333-8444-555555555555");
  EXPECT_TRUE(PathIsFile(dir_.Path("temp/sessions/" + id.substr(0, 2) + "/" + id + ".oxsess")));

  // Assigns the whole list, so the forged cookie is not sent along with the issued one.
  spec.headers = {{"Cookie", "VXOXSESSID=" + id}};
  const Answer second = Serve(*site_, spec);
  EXPECT_EQ(second.body, "2");
  EXPECT_FALSE(second.HasHeader("Set-Cookie"));

  // A new start replaces the cache; the session comes back from its file.
  site_->StopTransport();
  Start();
  // A 3 proves that the 2 of the second request reached the file; a lost session would start again
  // at 1.
  EXPECT_EQ(Serve(*site_, spec).body, "3");
}

// Counts stops in an int owned by the test, because the last count is read after the site and its
// transport are gone.
class FakeTransport : public SiteTransport {
 public:
  explicit FakeTransport(int* stops) : stops_(stops) {}
  bool Start(ZNHttpServer* site) override {
    started = site;
    return true;
  }
  void Stop() override { ++*stops_; }
  ZNHttpServer* started = nullptr;

 private:
  int* stops_;
};

TEST_F(SiteServerTest, TransportSeamAndRelease) {
  LoadSite({});
  int stops = 0;
  auto transport = std::make_unique<FakeTransport>(&stops);
  // Kept to look at the transport after the site has taken ownership; it is valid while the site
  // holds that transport.
  FakeTransport* t = transport.get();
  site_->set_transport(std::move(transport));
  Start();
  EXPECT_EQ(t->started, site_.get());
  EXPECT_TRUE(site_->serving());
  // A restart stops the running transport first.
  Start();
  EXPECT_EQ(stops, 1);

  // A released site stops its transport before it goes.
  ZNHttpServer* released = site_.release();
  // LoadSite's AddRef made the count 1, so this brings it to 0. site_ gave the pointer up first,
  // so the fixture does not delete the server again.
  EXPECT_EQ(released->ReleaseRef(), 0);
  EXPECT_EQ(stops, 2);
}

TEST_F(SiteServerTest, CloneHasItsOwnLogsAndNoRoutes) {
  LoadSite({});
  // The tag gives the record a tag_list, which the copy is compared on below.
  ASSERT_TRUE(site_->RegistPathFunc(PageView, "/page", nullptr, {"t"}));
  Start();
  site_->StopTransport();
  ZNHttpServer* copy = site_->Clone();
  EXPECT_EQ(copy->refs(), 1);
  // The route tables start empty, yet the registry record is copied; the copy's own StartSite
  // turns it into a route, so "/page" is served at the end.
  EXPECT_EQ(copy->route_map().size(), 0u);
  EXPECT_TRUE(copy->compiled_routes().empty());
  EXPECT_NE(copy->logs(), site_->logs());
  // The category prefix carries the object's address, which keeps the two sites' log categories
  // apart.
  EXPECT_NE(copy->logs()->CategoryPrefix().find(std::to_string(reinterpret_cast<uintptr_t>(copy)) + "_"),
            std::string::npos);
  const HTTPFuncSubcribe* record = copy->registry().FindView(PageView);
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(record->tag_list);
  // Different pointers: the copy has its own tag list and does not share the original's.
  EXPECT_NE(record->tag_list, site_->registry().FindView(PageView)->tag_list);
  ASSERT_TRUE(copy->StartSite());
  EXPECT_EQ(Get(*copy, "/page").body, "page");
  copy->StopTransport();
  copy->ReleaseRef();
}

TEST_F(SiteServerTest, LoadHandsTheObjectMappingDirectoryToTheCentre) {
  // Written before LoadSite because loading reads the directory. The model is found as "user", the
  // file's name without its extension.
  dir_.WriteFile("conf/object_mapping/user.conf", "id: int << [ID]\nname: text\n");
  LoadSite({});
  EXPECT_EQ(site_->object_mapping().root_dir(), site_->ObjectMappingDir());
  EXPECT_FALSE(site_->object_mapping().root_dir().empty());
  EXPECT_EQ(site_->object_mapping().ModelCount(), 1u);
  EXPECT_NE(site_->object_mapping().FindModel("user"), nullptr);
  // The cast converts the server to its logging base, so that both sides are pointers of the same
  // type.
  EXPECT_EQ(site_->object_mapping().log(), static_cast<VServerLog*>(site_.get()));
}

TEST_F(SiteServerTest, ConfigurationWarningsReachTheGeneralLogAtStart) {
  LoadSite({{"prot", "8081"}, {"thread-count", "lots"}});
  // Set after loading, as WriteConfig creates the default web directory; ApplySettings then makes
  // the changed value take effect before the start.
  site_->Set("web", dir_.Path("nowhere"));
  site_->ApplySettings();
  Start();
  const std::string tag = "[\xC5\xE4\xD6\xC3] ";  // [配置]
  // The bad number falls back to 0, and 0 in turn to the minimum of 2 threads; the message must
  // report both steps.
  EXPECT_TRUE(InOrder(Messages(dir_.GeneralLog()),
                      {tag + "unknown key \"prot\": did you mean \"port\"?",
                       tag + "thread-count: \"lots\" is not a number; 0 is used: 2 worker threads, the fewest that run",
                       tag + "the web directory does not exist: " + dir_.Path("nowhere") +
                           " (every static file answers 404)"}));
}

TEST_F(SiteServerTest, StartRemovesUploadsLeftInTheTempDirectory) {
  // A name of 32 hex digits with an extension is removed, while keep.txt in the same directory
  // stays: the start does not simply empty it.
  const std::string left = "temp/0123456789abcdef0123456789abcdef.png";
  dir_.WriteFile(left, "half an upload");
  dir_.WriteFile("temp/keep.txt", "mine");
  LoadSite({});
  Start();
  EXPECT_FALSE(PathFileExists(dir_.Path(left)));
  EXPECT_TRUE(PathFileExists(dir_.Path("temp/keep.txt")));
}

TEST_F(SiteServerTest, CloneOwnsCopiesOfItsMembers) {
  LoadSite({});
  site_->firewall().Init(nullptr, false, 10, 1, 60, nullptr, nullptr);
  // Enters the address in the original's table before cloning. The copy then refuses it on its
  // very first call, which a fresh table would not do.
  EXPECT_TRUE(site_->firewall().Check("8.8.8.8"));
  ZNHttpServer* copy = site_->Clone();
  // Needed before the comparison below, which a null cache in the copy would pass as well.
  ASSERT_NE(copy->static_cache(), nullptr);
  EXPECT_NE(copy->static_cache(), site_->static_cache());
  EXPECT_NE(&copy->firewall(), &site_->firewall());
  EXPECT_FALSE(copy->firewall().Check("8.8.8.8"));  // the table was copied
  EXPECT_NE(&copy->page_cache(), &site_->page_cache());
  EXPECT_NE(&copy->object_mapping(), &site_->object_mapping());
  copy->ReleaseRef();
}

}  // namespace
}  // namespace http_server
}  // namespace oryx
