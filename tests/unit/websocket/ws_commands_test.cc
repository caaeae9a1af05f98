// The oryx_WS* family through the built core library, as a module calls it.
// Servers that start listen on port 0 (any free port); what a start did is
// read from the owner site's general log.
#include <string>
#include <vector>

#include "oryxlib/http/exports/server_commands.h"
#include "tests/unit/http/site_dir_fixture.h"
#include "tests/unit/runtime/edge_fixture.h"

namespace oryx::test {
namespace {

using http_server::kHostObjHttpServer;
using http_server::test::SiteDir;

constexpr uint32_t kWs = 0x2000B;  // library 2, type 11

const char kTlsStep[] = "[WebSocket] TLS\xB3\xF5\xCA\xBC\xBB\xAF\r\n";              // TLS初始化
const char kStarting[] = "[WebSocket] \xC6\xF4\xB6\xAF\xB7\xFE\xCE\xF1\xC6\xF7\r\n";  // 启动服务器

void Enter(int32_t) {}
void Leave(int32_t) {}
void Message(int32_t, int32_t, int32_t) {}

class WsCommandsTest : public EdgeTest {
 protected:
  void SetUp() override {
    EdgeTest::SetUp();
    dir_.WriteConfig({{"port", "0"}, {"ip", "127.0.0.1"}});
    On(site_, kHostObjHttpServer, "oryx_httpserverCreate");
    ASSERT_TRUE(Bool(On(site_, kHostObjHttpServer, "oryx_httpserverInit", [&](rt::Args& a) { a.Text(dir_.root()); })));
  }
  void TearDown() override {
    for (rt::Cell* cell : servers_) On(*cell, kWs, "oryx_WSRelease");
    if (site_.object() != nullptr) On(site_, kHostObjHttpServer, "oryx_httpserverRelease");
    servers_.clear();
    cells_.clear();
    EdgeTest::TearDown();
  }

  template <typename Build>
  HostArg On(rt::Cell& cell, uint32_t type, const char* name, Build build) {
    rt::Args a;
    a.Object(cell, type);
    build(a);
    return rt::Call(Cmd(name), a);
  }
  HostArg On(rt::Cell& cell, uint32_t type, const char* name) {
    return On(cell, type, name, [](rt::Args&) {});
  }
  template <typename Build>
  HostArg Ws(rt::Cell& cell, const char* name, Build build) {
    return On(cell, kWs, name, build);
  }
  HostArg Ws(rt::Cell& cell, const char* name) { return On(cell, kWs, name); }
  static bool Bool(const HostArg& r) { return r.value.i32 != 0; }

  // A new server in a cell released at the end of the test.
  rt::Cell& NewServer() {
    cells_.emplace_back(std::make_unique<rt::Cell>());
    rt::Cell& cell = *cells_.back();
    Ws(cell, "oryx_WSCreator");
    servers_.push_back(&cell);
    return cell;
  }
  // Init with the owner site (or an empty cell), port 0 and the callbacks.
  void InitWith(rt::Cell& server, rt::Cell* site) {
    Ws(server, "oryx_WSInit", [&](rt::Args& a) {
      a.Object(site ? *site : empty_site_, kHostObjHttpServer)
          .Int(0)
          .Long(reinterpret_cast<intptr_t>(&Enter))
          .Long(reinterpret_cast<intptr_t>(&Leave))
          .Long(reinterpret_cast<intptr_t>(&Message));
    });
  }
  // What the owner's general log gained while `f` ran.
  template <class F>
  std::string LogOf(F f) {
    const size_t before = dir_.GeneralLog().size();
    f();
    return dir_.GeneralLog().substr(before);
  }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  SiteDir dir_;
  rt::Cell site_;
  rt::Cell empty_site_;
  std::vector<std::unique_ptr<rt::Cell>> cells_;
  std::vector<rt::Cell*> servers_;
};

TEST_F(WsCommandsTest, NewServerAnswersEveryQueryEmpty) {
  rt::Cell& s = NewServer();
  EXPECT_EQ(Ws(s, "oryx_WSGetPort").value.i32, 9002);
  EXPECT_FALSE(Bool(Ws(s, "oryx_WSIsServerRunning")));
  EXPECT_FALSE(Bool(Ws(s, "oryx_WSStop")));
  // Arrays of 0 elements, not null results.
  for (const char* listing : {"oryx_WSGetClients", "oryx_WSGetChannels", "oryx_WSFilterClients"}) {
    HostArg r = Ws(s, listing, [](rt::Args& a) { a.Int(0); });
    EXPECT_NE(r.value.ptr, nullptr) << listing;
    EXPECT_TRUE(rt::TakeIntArray(r).empty()) << listing;
  }
  struct Query {
    const char* command;
    int32_t arg;
  } falses[] = {{"oryx_WSIsClientOnline", 0}, {"oryx_WSIsChannelExists", 0}, {"oryx_WSCloseChannel", 0},
                {"oryx_WSCloseClient", 1},    {"oryx_WSSetChannel", 1},     {"oryx_WSIsClientOnline", 1}};
  for (const Query& q : falses) EXPECT_FALSE(Bool(Ws(s, q.command, [&](rt::Args& a) { a.Int(q.arg); }))) << q.command;
  EXPECT_EQ(Ws(s, "oryx_WSGetClientCount", [](rt::Args& a) { a.Int(0); }).value.i32, 0);
  EXPECT_EQ(Ws(s, "oryx_WSGetChannel", [](rt::Args& a) { a.Int(1); }).value.i32, 0);
  for (const char* reader : {"oryx_WSGetMessageText", "oryx_WSGetMessageData"}) {
    EXPECT_EQ(Ws(s, reader, [](rt::Args& a) { a.Int(0); }).value.ptr, nullptr) << reader;
    EXPECT_EQ(Ws(s, reader, [](rt::Args& a) { a.Int(7); }).value.ptr, nullptr) << reader;
  }
  EXPECT_EQ(Ws(s, "oryx_WSGetProp", [](rt::Args& a) { a.Int(1).Text("name"); }).value.ptr, nullptr);
  EXPECT_FALSE(Bool(Ws(s, "oryx_WSSendTextToChannel", [](rt::Args& a) { a.Int(0).Text("x"); })));
  EXPECT_FALSE(Bool(Ws(s, "oryx_WSSendDataTo", [](rt::Args& a) { a.Int(1).Bytes("x"); })));
  Ws(s, "oryx_WSSetPort", [](rt::Args& a) { a.Int(9100); });
  EXPECT_EQ(Ws(s, "oryx_WSGetPort").value.i32, 9100);
}

TEST_F(WsCommandsTest, ReleasedCellsAndForeignObjectsActAsNoServer) {
  rt::Cell& s = NewServer();
  rt::Cell copy;
  copy.set(s.object());
  Ws(s, "oryx_WSRelease");
  EXPECT_EQ(s.object(), nullptr);
  EXPECT_EQ(Ws(copy, "oryx_WSGetPort").value.i32, 0);  // stale
  EXPECT_FALSE(Bool(Ws(copy, "oryx_WSStart")));
  Ws(copy, "oryx_WSRelease");  // nothing to free twice
  // A site object is no WebSocket server.
  EXPECT_EQ(Ws(site_, "oryx_WSGetPort").value.i32, 0);
  EXPECT_FALSE(Bool(Ws(site_, "oryx_WSStart")));
}

TEST_F(WsCommandsTest, InitChangesOnlyWhatItIsGiven) {
  // Only the callbacks: owner and port stay.
  rt::Cell& kept = NewServer();
  InitWith(kept, &site_);
  Ws(kept, "oryx_WSInit", [](rt::Args& a) {
    a.Omitted().Omitted().Long(reinterpret_cast<intptr_t>(&Enter)).Long(0).Long(0);
  });
  EXPECT_EQ(Ws(kept, "oryx_WSGetPort").value.i32, 0);
  const std::string log = LogOf([&] { EXPECT_TRUE(Bool(Ws(kept, "oryx_WSStart"))); });
  EXPECT_EQ(Count(log, kStarting), 1u) << log;

  // An empty site cell clears the owner: nothing is logged.
  rt::Cell& cleared = NewServer();
  InitWith(cleared, &site_);
  InitWith(cleared, nullptr);
  EXPECT_EQ(LogOf([&] { EXPECT_TRUE(Bool(Ws(cleared, "oryx_WSStart"))); }), "");
}

TEST_F(WsCommandsTest, TlsSettingsFromArgumentsOrTheOwnerAndAPlainClone) {
  const std::string cert = dir_.Path("conf/none.pem");
  // Without use of the site's settings, the arguments decide.
  rt::Cell& tls = NewServer();
  InitWith(tls, &site_);
  Ws(tls, "oryx_WSSInit", [&](rt::Args& a) { a.Bool(false).Bool(true).Text(cert).Text(cert); });
  cells_.emplace_back(std::make_unique<rt::Cell>());
  rt::Cell& clone = *cells_.back();
  Ws(clone, "oryx_WSClone", [&](rt::Args& a) { a.Object(tls, kWs); });
  servers_.push_back(&clone);
  EXPECT_EQ(Ws(clone, "oryx_WSGetPort").value.i32, 0);
  EXPECT_NE(LogOf([&] { EXPECT_TRUE(Bool(Ws(tls, "oryx_WSStart"))); }).find(kTlsStep), std::string::npos);
  // The clone has the owner (its start is logged) but plain TCP.
  const std::string clone_log = LogOf([&] { EXPECT_TRUE(Bool(Ws(clone, "oryx_WSStart"))); });
  EXPECT_EQ(Count(clone_log, kStarting), 1u);
  EXPECT_EQ(clone_log.find(kTlsStep), std::string::npos) << clone_log;

  // With use of the site's settings, the owner's ssl (off here) wins over
  // the arguments.
  rt::Cell& site_plain = NewServer();
  InitWith(site_plain, &site_);
  Ws(site_plain, "oryx_WSSInit", [&](rt::Args& a) { a.Bool(true).Bool(true).Text(cert).Text(cert); });
  EXPECT_EQ(LogOf([&] { EXPECT_TRUE(Bool(Ws(site_plain, "oryx_WSStart"))); }).find(kTlsStep), std::string::npos);
  // The owner's ssl on.
  On(site_, kHostObjHttpServer, "oryx_httpserverSetConfig", [](rt::Args& a) { a.Text("ssl").Text("true"); });
  On(site_, kHostObjHttpServer, "oryx_httpserverUpdateConfig");
  rt::Cell& site_tls = NewServer();
  InitWith(site_tls, &site_);
  Ws(site_tls, "oryx_WSSInit", [](rt::Args& a) { a.Bool(true).Bool(false); });
  EXPECT_NE(LogOf([&] { EXPECT_TRUE(Bool(Ws(site_tls, "oryx_WSStart"))); }).find(kTlsStep), std::string::npos);
}

TEST_F(WsCommandsTest, AReleasedOwnerIsNeverTouched) {
  rt::Cell& s = NewServer();
  InitWith(s, &site_);
  On(site_, kHostObjHttpServer, "oryx_httpserverRelease");
  const std::string log = dir_.GeneralLog();
  // Use of the site's TLS settings falls back to the arguments: plain.
  Ws(s, "oryx_WSSInit", [](rt::Args& a) { a.Bool(true); });
  EXPECT_TRUE(Bool(Ws(s, "oryx_WSStart")));
  EXPECT_EQ(dir_.GeneralLog(), log);
}

}  // namespace
}  // namespace oryx::test
