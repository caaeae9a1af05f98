// The transport on real loopback sockets: serving, stopping (connections
// close at once, the port is free again), restarting on the same port, a
// taken port, a bad address, a view that stops its own site, handles kept
// past their request, the late end of a multipart body, and a body that
// stops arriving.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "oryxlib/core/live_objects.h"
#include "oryxlib/http/transport/transport_detail.h"
#include "oryxlib/http/transport/transport_server.h"
#include "tests/unit/http/site_dir_fixture.h"

namespace oryx {
namespace http_server {
namespace {

const char kBindFailed[] =
    "[\xB7\xFE\xCE\xF1\xC6\xF7] \xC6\xF4\xB6\xAF\xCA\xA7\xB0\xDC\xA3\xA1\xCE\xDE\xB7\xA8\xB0\xF3\xB6\xA8\xB5\xBD\xB6\xCB\xBF\xDA\xA3\xBA";
const char kStartFailed[] = "\xB7\xFE\xCE\xF1\xC6\xF7\xC6\xF4\xB6\xAF\xCA\xA7\xB0\xDC\xA1\xA3\xD4\xAD\xD2\xF2\xA3\xBA";
const char kClosed[] = "[\xB7\xFE\xCE\xF1\xC6\xF7] \xB7\xFE\xCE\xF1\xC6\xF7\xD2\xD1\xBE\xAD\xB9\xD8\xB1\xD5";

// A connected loopback socket; -1 when the connection is refused.
int Connect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// Sends `request` and reads until the server closes.
std::string Exchange(uint16_t port, const std::string& request) {
  const int fd = Connect(port);
  if (fd < 0) return "refused";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

const char kGet[] = "GET /page.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

class TransportTest : public ::testing::Test {
 protected:
  std::unique_ptr<ZNHttpServer> NewSite(test::SiteDir& dir, const std::string& port, const std::string& ip) {
    dir.WriteConfig({{"port", port}, {"ip", ip}, {"name", "T"}, {"thread-count", "3"}});
    dir.WriteFile("web/page.txt", "file body");
    auto site = std::make_unique<ZNHttpServer>();
    site->AddRef();
    EXPECT_TRUE(site->Load(dir.root().c_str(), nullptr, false));
    site->set_transport(MakeHttpTransport());
    return site;
  }
  static HttpSiteTransport* Transport(ZNHttpServer& site) {
    return static_cast<HttpSiteTransport*>(site.transport());
  }
  test::SiteDir dir_;
};

TEST_F(TransportTest, ServesStopsAtOnceAndRestartsOnTheSamePort) {
  auto site = NewSite(dir_, "0", "127.0.0.1");
  ASSERT_TRUE(site->StartSite());
  const uint16_t port = Transport(*site)->bound_port();
  ASSERT_NE(port, 0);
  EXPECT_NE(Exchange(port, kGet).find("file body"), std::string::npos);
  // "[线程数] 3": the workers started, whether or not they run yet.
  EXPECT_NE(dir_.GeneralLog().find("    [\xCF\xDF\xB3\xCC\xCA\xFD] 3\r\n"), std::string::npos) << dir_.GeneralLog();

  // A kept-alive connection that waits for its next request.
  const int idle = Connect(port);
  ASSERT_GE(idle, 0);
  const std::string keep = "GET /page.txt HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(idle, keep.data(), keep.size(), MSG_NOSIGNAL);
  char buf[4096];
  ASSERT_GT(::recv(idle, buf, sizeof buf, 0), 0);
  site->StopTransport();
  ssize_t n;
  while ((n = ::recv(idle, buf, sizeof buf, 0)) > 0) {
  }
  EXPECT_TRUE(n == 0 || errno == ECONNRESET) << "closed by the stop, not by a time-out: " << errno;
  ::close(idle);
  EXPECT_EQ(Exchange(port, kGet), "refused");
  EXPECT_NE(dir_.GeneralLog().find(kClosed), std::string::npos);

  site->Set("port", std::to_string(port));
  site->ApplySettings();
  ASSERT_TRUE(site->StartSite());
  EXPECT_EQ(Transport(*site)->bound_port(), port);
  EXPECT_NE(Exchange(port, kGet).find("file body"), std::string::npos);
  EXPECT_GE(site->RunningWorkers(), 0);
  site->StopTransport();
}

TEST_F(TransportTest, TakenPortFailsWithTheBindLine) {
  auto first = NewSite(dir_, "0", "127.0.0.1");
  ASSERT_TRUE(first->StartSite());
  const std::string port = std::to_string(Transport(*first)->bound_port());

  test::SiteDir other;
  auto second = NewSite(other, port, "127.0.0.1");
  EXPECT_FALSE(second->StartSite());
  EXPECT_EQ(Transport(*second)->last_error(), "Error binding port " + port);
  const std::string log = other.GeneralLog();
  EXPECT_NE(log.find(kBindFailed + port), std::string::npos);
  // The next line gives the system's reason.
  EXPECT_NE(log.find("Address already in use", log.find(kBindFailed + port)), std::string::npos) << log;
  first->StopTransport();
}

TEST_F(TransportTest, AddressThatIsNoAddressFailsWithItsReason) {
  auto site = NewSite(dir_, "0", "abc");
  EXPECT_FALSE(site->StartSite());
  EXPECT_FALSE(Transport(*site)->last_error().empty());
  EXPECT_NE(dir_.GeneralLog().find(kStartFailed), std::string::npos);
}

ZNHttpServer* g_stopping_site = nullptr;
bool StopOwnSite(intptr_t, intptr_t) {
  g_stopping_site->StopTransport();  // on a worker: must not wait for itself
  return true;
}

TEST_F(TransportTest, ViewStopsItsOwnSite) {
  auto site = NewSite(dir_, "0", "127.0.0.1");
  g_stopping_site = site.get();
  ASSERT_TRUE(site->RegistPathFunc(StopOwnSite, "/stop", nullptr, {}));
  ASSERT_TRUE(site->StartSite());
  const uint16_t port = Transport(*site)->bound_port();
  Exchange(port, "GET /stop HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_FALSE(site->serving());
  // The next transport replaces the stopped one once its workers are joined.
  site->Set("port", std::to_string(port));
  site->ApplySettings();
  site->set_transport(MakeHttpTransport());
  ASSERT_TRUE(site->StartSite());
  EXPECT_NE(Exchange(port, kGet).find("file body"), std::string::npos);
  site->StopTransport();
}

// A site that says when its destructor begins.
std::atomic<bool> g_site_ending{false};
struct EndingSite : ZNHttpServer {
  ~EndingSite() override { g_site_ending = true; }
};
ZNHttpServer* g_released_site = nullptr;
bool ReleaseOwnSite(intptr_t, intptr_t response) {
  g_released_site->ReleaseRef();  // the last reference, on a worker
  reinterpret_cast<IZNHTTPResponse*>(response)->WriteText("released");
  return true;
}

TEST_F(TransportTest, ViewReleasesTheLastReferenceToItsSite) {
  dir_.WriteConfig({{"port", "0"}, {"ip", "127.0.0.1"}, {"name", "T"}, {"thread-count", "3"}});
  auto* site = new EndingSite;
  site->AddRef();
  ASSERT_TRUE(site->Load(dir_.root().c_str(), nullptr, false));
  site->set_transport(MakeHttpTransport());
  g_released_site = site;
  ASSERT_TRUE(site->RegistPathFunc(ReleaseOwnSite, "/release", nullptr, {}));
  ASSERT_TRUE(site->StartSite());
  const uint16_t port = Transport(*site)->bound_port();
  Exchange(port, "GET /release HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  // The site ends on a thread of its own once its workers have left; the
  // sanitizer build sees any use of the transport after it is freed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(g_site_ending && Exchange(port, kGet) == "refused") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_TRUE(g_site_ending);
  EXPECT_EQ(Exchange(port, kGet), "refused");
}

bool ClientAddress(intptr_t request, intptr_t response) {
  auto* req = reinterpret_cast<IZNHTTPRequest*>(request);
  reinterpret_cast<IZNHTTPResponse*>(response)->WriteText("client=" + req->client_address() + ";");
  return true;
}

TEST_F(TransportTest, DualStackListenerSeesIpv4PeersAsDottedIpv4) {
  auto site = NewSite(dir_, "0", "*");
  site->Set("IPv6-enabled", "true");
  site->ApplySettings();
  ASSERT_TRUE(site->RegistPathFunc(ClientAddress, "/who", nullptr, {}));
  ASSERT_TRUE(site->StartSite());
  const uint16_t port = Transport(*site)->bound_port();
  EXPECT_NE(Exchange(port, "GET /who HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").find("client=127.0.0.1;"),
            std::string::npos);
  site->StopTransport();
}

// Reads one answer (header block and Content-Length bytes) from `fd`.
std::string ReadAnswer(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const size_t end = out.find("\r\n\r\n");
    if (end != std::string::npos) {
      const size_t at = out.find("Content-Length: ");
      const size_t length = at == std::string::npos ? 0 : std::stoul(out.substr(at + 16));
      if (out.size() >= end + 4 + length) return out;
    }
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

intptr_t g_kept[2][2];
int g_keeps = 0;
bool KeepHandles(intptr_t request, intptr_t response) {
  if (g_keeps < 2) {
    g_kept[g_keeps][0] = request;
    g_kept[g_keeps][1] = response;
  }
  ++g_keeps;
  reinterpret_cast<IZNHTTPResponse*>(response)->Write("kept");
  return true;
}

TEST_F(TransportTest, HandlesKeptFromAnEarlierRequestActAsEmpty) {
  auto site = NewSite(dir_, "0", "127.0.0.1");
  ASSERT_TRUE(site->RegistPathFunc(KeepHandles, "/keep", nullptr, {}));
  ASSERT_TRUE(site->StartSite());
  const int fd = Connect(Transport(*site)->bound_port());
  ASSERT_GE(fd, 0);
  const std::string keep = "GET /keep HTTP/1.1\r\nHost: x\r\n\r\n";
  for (int i = 0; i < 2; ++i) {
    ::send(fd, keep.data(), keep.size(), MSG_NOSIGNAL);
    EXPECT_NE(ReadAnswer(fd).find("kept"), std::string::npos);
  }
  ASSERT_EQ(g_keeps, 2);
  // The connection reused its request and response for the next request...
  EXPECT_EQ(g_kept[0][0], g_kept[1][0]);
  EXPECT_EQ(g_kept[0][1], g_kept[1][1]);
  // ... and once that request ended (just after its answer went out), a
  // handle kept from either is empty.
  auto live = [] {
    return IsLiveObject(reinterpret_cast<void*>(g_kept[0][0]), kHostObjHttpRequest) ||
           IsLiveObject(reinterpret_cast<void*>(g_kept[0][1]), kHostObjHttpResponse);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (live() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_FALSE(live());
  ::close(fd);
  site->StopTransport();
}

bool Uploaded(intptr_t, intptr_t response) {
  reinterpret_cast<IZNHTTPResponse*>(response)->Write("uploaded");
  return true;
}

TEST_F(TransportTest, BytesBehindAMultipartCloseDelimiterThatComeLateStayInTheirRequest) {
  auto site = NewSite(dir_, "0", "127.0.0.1");
  ASSERT_TRUE(site->RegistPathFunc(Uploaded, "/up", nullptr, {}));
  ASSERT_TRUE(site->StartSite());
  const uint16_t port = Transport(*site)->bound_port();
  const std::string part = "--b\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nvalue\r\n--b--";
  // After the close delimiter: its CR LF, or an epilogue, in a packet of
  // its own; the next request on the connection follows it.
  for (const std::string late : {"\r\n", "\r\nan epilogue\r\n"}) {
    SCOPED_TRACE(late);
    const int fd = Connect(port);
    ASSERT_GE(fd, 0);
    const std::string head = "POST /up HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                             "Content-Length: " + std::to_string(part.size() + late.size()) + "\r\n\r\n";
    const std::string first = head + part;
    ::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string rest = late + kGet;
    ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    EXPECT_NE(out.find("uploaded"), std::string::npos) << out;
    EXPECT_NE(out.find("file body"), std::string::npos) << out;
    EXPECT_EQ(out.find(" 400 "), std::string::npos) << out;
  }
  site->StopTransport();
}

TEST_F(TransportTest, ABodyThatStopsArrivingEndsItsRequestAfterTheConnectionTimeOut) {
  auto site = NewSite(dir_, "0", "127.0.0.1");
  site->set_transport(nullptr);
  ASSERT_TRUE(site->StartSite());
  // Idle and body reads wait 1 second; handling may take 600.
  ZNHTTPServer<PlainStream> server(site.get(), 0, 1, 600);
  server.set_bind_address("127.0.0.1");
  ASSERT_TRUE(server.Start());
  const int fd = Connect(server.bound_port());
  ASSERT_GE(fd, 0);
  const std::string head = "POST /page.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n0123456789";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  char buf[64];
  // Closed by the body time-out (the receive limit of Connect is 20 s).
  EXPECT_EQ(::recv(fd, buf, sizeof buf, 0), 0) << errno;
  ::close(fd);
  server.Stop();
  site->StopTransport();
}

}  // namespace
}  // namespace http_server
}  // namespace oryx
