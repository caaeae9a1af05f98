// A site served over loopback by the core library, built, subscribed,
// started and released only through the server family; its view uses the
// request and response families on the engine's own request objects.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "oryxlib/http/message/http_request.h"
#include "oryxlib/http/message/http_response.h"
#include "oryxlib/http/exports/server_commands.h"
#include "tests/unit/http/site_dir_fixture.h"
#include "tests/unit/runtime/edge_fixture.h"

namespace oryx::test {
namespace {

using http_server::kHostObjHttpRequest;
using http_server::kHostObjHttpResponse;
using http_server::kHostObjHttpServer;

// A free loopback port at the time of asking.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero initialisation leaves sin_port at 0, which asks the system to choose a port. getsockname
  // then reads the choice back, in network byte order.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Connects to the port; -1 when nothing listens.
int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{20, 0};  // a safety net against a server that never answers
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends one request and reads until the server closes.
std::string Exchange(int port, const std::string& request) {
  int fd = Connect(port);
  // A readable marker in place of an empty string, so a failed check prints why there was no
  // answer.
  if (fd < 0) return "<refused>";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // recv gives 0 only once the server closes, so requests passed here should carry "Connection:
  // close". Without it the loop would wait for the receive timeout set in Connect.
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

// What the module's view saw, written on a worker thread.
struct Seen {
  // Guards the fields below, which a worker writes and the test thread reads. The starting values,
  // such as worker -1, fail the checks if the view never ran.
  std::mutex mu;
  std::string param;
  std::string method;
  bool objects = false;
  int32_t worker = -1;
} g_seen;

HostArg ByRef(HostCell** variable, uint32_t word) {
  // The record carries the address of the variable and not the cell in it, so the command can
  // store a new cell there.
  HostArg a{};
  a.type = word;
  a.value.ptr = variable;
  return a;
}

// The module's view functions, written the way a module writes them.
bool EchoView(intptr_t request, intptr_t response) {
  // Both variables start null, so there is no old cell for the command to replace.
  HostCell* req = nullptr;
  HostCell* res = nullptr;
  rt::Args objects;
  // The engine hands a view two integers. This command turns them into object cells, which the
  // request and response commands take as their first argument.
  objects.Long(request).Long(response).Raw(ByRef(&req, kHostObjHttpRequest)).Raw(ByRef(&res, kHostObjHttpResponse));
  const bool ok = rt::Call(Core().Command("oryx_gserverGetVHTTPServerObjects"), objects).value.i32 != 0;
  rt::Args p;
  p.ObjectCell(req, kHostObjHttpRequest).Text("a");
  HostArg param = rt::Call(Core().Command("oryx_httprequestGetParam"), p);
  const std::string value = rt::TakeText(param);
  rt::Args m;
  m.ObjectCell(req, kHostObjHttpRequest);
  HostArg method = rt::Call(Core().Command("oryx_httprequestGetMethod"), m);
  rt::Args t;
  t.ObjectCell(req, kHostObjHttpRequest).Bool(true);
  const int32_t worker = rt::Call(Core().Command("oryx_requestGetThreadID"), t).value.i32;
  {
    // The lock covers the copying only and is gone before the response is written.
    std::lock_guard<std::mutex> lock(g_seen.mu);
    g_seen.objects = ok;
    g_seen.param = value;
    g_seen.method = rt::TakeText(method);
    g_seen.worker = worker;
  }
  rt::Args w;
  // The texts are joined in argument order, so a value of "2" gives the body "a=2".
  w.ObjectCell(res, kHostObjHttpResponse).Text("a=").Text(value);
  rt::Call(Core().Command("oryx_httpresponseWriteText"), w);

  rt::Args store;
  store.Text("k").Text("v");
  // The result is a cell that holds a new map with the single pair k=v. The view owns both the map
  // and the cell.
  HostArg map = rt::Call(Core().Command("oryx_globalCreateStoreMap"), store);
  auto* cookies = static_cast<HostCell*>(map.value.ptr);
  rt::Args c;
  // The omitted argument is the domain. It keeps its place so that "/" is read as the path.
  c.ObjectCell(res, kHostObjHttpResponse).ObjectCell(cookies, kHostObjMap).Omitted().Text("/");
  rt::Call(Core().Command("oryx_httpresponseAddCookie"), c);
  rt::Args rel;
  // The map is released through its cell before the cell itself is freed; the other way round, the
  // release would read freed memory.
  rel.ObjectCell(cookies, kHostObjMap);
  rt::Call(Core().Command("oryx_mapRelease"), rel);
  rt::Free(cookies);
  // Frees the two cells only. The request and response they point to belong to the engine, which
  // still has to send the response after the view returns.
  rt::Free(req);
  rt::Free(res);
  return true;
}

bool GoView(intptr_t request, intptr_t response) {
  HostCell* res = nullptr;
  rt::Args objects;
  // The request variable is omitted because a redirect needs the response alone, so there is only
  // one cell to free.
  objects.Long(request).Long(response).Omitted().Raw(ByRef(&res, kHostObjHttpResponse));
  rt::Call(Core().Command("oryx_gserverGetVHTTPServerObjects"), objects);
  rt::Args r;
  // The flag asks for a permanent redirect, which is why the test expects status 301.
  r.ObjectCell(res, kHostObjHttpResponse).Text("/login").Bool(true);
  rt::Call(Core().Command("oryx_httpresponseSendRedirect"), r);
  rt::Free(res);
  return true;
}

class ServedSiteTest : public EdgeTest {
 protected:
  template <typename Build>
  HostArg On(rt::Cell& cell, const char* name, Build build) {
    // The server handle goes in first, and build appends whatever the named command takes after
    // it.
    rt::Args a;
    a.Object(cell, kHostObjHttpServer);
    build(a);
    return rt::Call(Cmd(name), a);
  }
  HostArg On(rt::Cell& cell, const char* name) {
    return On(cell, name, [](rt::Args&) {});
  }
  static bool Bool(const HostArg& r) { return r.value.i32 != 0; }

  http_server::test::SiteDir dir_;
};

TEST_F(ServedSiteTest, AModuleServesThroughTheCommandsAndTheSecondReleaseCloses) {
  const int port = FreePort();
  // The file names port 1 and SetConfig below replaces it with the free port before Start. If the
  // file's value won, the exchanges would not reach the site. Two threads set the upper bound for
  // the worker checks.
  dir_.WriteConfig({{"port", "1"}, {"ip", "127.0.0.1"}, {"thread-count", "2"}});
  rt::Cell a, b;
  On(a, "oryx_httpserverCreate");
  ASSERT_TRUE(Bool(On(a, "oryx_httpserverInit", [&](rt::Args& x) { x.Text(dir_.root()); })));
  ASSERT_TRUE(Bool(On(a, "oryx_httpserverSetConfig", [&](rt::Args& x) { x.Text("port").Text(std::to_string(port)); })));
  ASSERT_TRUE(Bool(On(a, "oryx_httpserverRegistPathFunc",
                      [](rt::Args& x) { x.Long(reinterpret_cast<intptr_t>(&EchoView)).Text("/echo"); })));
  ASSERT_TRUE(Bool(On(a, "oryx_httpserverRegistPathFunc",
                      [](rt::Args& x) { x.Long(reinterpret_cast<intptr_t>(&GoView)).Text("/go"); })));
  ASSERT_TRUE(Bool(On(a, "oryx_httpserverStart")));

  // The parameter appears twice and the last value wins, so both the body and g_seen.param must
  // show 2.
  const std::string echo = Exchange(port, "GET /echo?a=1&a=2 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(echo.rfind("HTTP/1.1 200", 0), 0u) << echo;
  // The blank line ends the headers, so this pins the start of the body and not just some place in
  // the reply.
  EXPECT_NE(echo.find("\r\n\r\na=2"), std::string::npos) << echo;
  EXPECT_NE(echo.find("Set-Cookie: k=v; path=/"), std::string::npos) << echo;
  {
    std::lock_guard<std::mutex> lock(g_seen.mu);
    EXPECT_TRUE(g_seen.objects);
    EXPECT_EQ(g_seen.param, "2");
    EXPECT_EQ(g_seen.method, "GET");
    EXPECT_GE(g_seen.worker, 1) << "a worker of the site ran the view";
    EXPECT_LE(g_seen.worker, 2);
  }
  // Counts the workers that are in their loop. The second may not have got there yet, so both 1
  // and 2 are right.
  const int32_t running = On(a, "oryx_httpserverGetThreadCount").value.i32;
  EXPECT_GE(running, 1) << "the worker that answered is in its loop";
  EXPECT_LE(running, 2);
  const std::string go = Exchange(port, "GET /go HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(go.rfind("HTTP/1.1 301", 0), 0u) << go;
  EXPECT_NE(go.find("Location: /login"), std::string::npos) << go;

  rt::Args clone;
  // The target comes first and the source second. Afterwards a and b refer to the same server and
  // two releases are due.
  clone.Object(b, kHostObjHttpServer).Object(a, kHostObjHttpServer);
  rt::Call(Cmd("oryx_httpserverClone"), clone);
  On(a, "oryx_httpserverRelease");
  // A plain connect is enough to show that the port is open, so nothing is sent before the socket
  // is closed.
  int fd = Connect(port);
  EXPECT_GE(fd, 0) << "the first Release leaves the site listening";
  if (fd >= 0) ::close(fd);
  On(b, "oryx_httpserverRelease");
  EXPECT_EQ(Connect(port), -1) << "the second Release closed the port";
}

}  // namespace
}  // namespace oryx::test
