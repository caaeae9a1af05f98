// A running VWebSocketServer over loopback: module threads send and list
// while the loop thread admits a client and delivers its messages.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "oryxlib/websocket/websocket_server.h"

namespace oryx::websocket {
namespace {

using Clock = std::chrono::steady_clock;

// A free loopback port (bound, then given back).
int FreePort() {
  // The value initialisation of a leaves sin_port zero, so bind lets the kernel choose a port and
  // getsockname reads back which one it was.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  // Host byte order, because RawClient applies htons to the number itself.
  return ntohs(a.sin_port);
}

// A blocking WebSocket client over a plain socket: handshake, masked text
// frames out, frames in.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A server that stays silent for ten seconds makes recv fail, so Fill returns false and the
    // test fails instead of hanging.
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    const std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    ok_ = ok_ && ::send(fd_, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size());
    while (ok_ && buffer_.find("\r\n\r\n") == std::string::npos) ok_ = Fill();
    if (ok_) {
      ok_ = buffer_.compare(0, 12, "HTTP/1.1 101") == 0;
      // Only the headers go. Frame bytes that came in the same read stay in the buffer, and
      // ReadFrame begins with them.
      buffer_.erase(0, buffer_.find("\r\n\r\n") + 4);
    }
  }
  ~RawClient() { ::close(fd_); }
  bool ok() const { return ok_; }

  bool SendText(const std::string& text) {
    // 0x81 marks a final text frame. The second byte is the mask bit plus a seven-bit length, so
    // text must be no longer than 125 bytes. "e" goes out as 0x81, 0x81, the four mask bytes, then
    // 0x65 ^ 1 = 0x64: seven bytes in all.
    std::string frame = {static_cast<char>(0x81), static_cast<char>(0x80 | text.size())};
    const char mask[4] = {1, 2, 3, 4};
    frame.append(mask, 4);
    for (size_t i = 0; i < text.size(); ++i) frame.push_back(static_cast<char>(text[i] ^ mask[i % 4]));
    return ::send(fd_, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size());
  }
  // The payload of the next frame from the server (short frames only);
  // false at the end of the stream.
  bool ReadFrame(std::string* payload) {
    while (buffer_.size() < 2) {
      if (!Fill()) return false;
    }
    // Server frames carry no mask, so the payload starts right after the two header bytes. One
    // recv may bring half a frame or several, hence the loops before and after this line and the
    // erase of just the bytes used.
    const size_t n = static_cast<unsigned char>(buffer_[1]) & 0x7F;
    while (buffer_.size() < 2 + n) {
      if (!Fill()) return false;
    }
    *payload = buffer_.substr(2, n);
    buffer_.erase(0, 2 + n);
    return true;
  }

 private:
  bool Fill() {
    char chunk[4096];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(got));
    return true;
  }
  int fd_;
  bool ok_ = false;
  std::string buffer_;
};

// The callbacks are plain function pointers and capture nothing, so they reach the test through
// these globals. They run on the loop thread while the test thread polls, hence the atomics.
std::atomic<int32_t> g_entered{0};
std::atomic<int> g_messages{0};
VWebSocketServer* g_server = nullptr;

void Entered(int32_t id) { g_entered = id; }
void Received(int32_t id, int32_t type, int32_t handle) {
  std::string text;
  g_server->WithMessage(handle, [&](const std::string& payload, int32_t) { text = payload; });
  // Counted before the echo is sent, so once the client has read the last echo the count is
  // already complete.
  ++g_messages;
  g_server->SendToClient(id, type, text.data(), text.size());
}

template <class F>
bool WaitFor(F done) {
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(WebSocketServerConcurrent, ModuleThreadsSendWhileTheLoopServes) {
  VWebSocketServer server;
  g_server = &server;
  g_entered = 0;
  g_messages = 0;
  const int port = FreePort();
  server.SetPort(port);
  server.SetOnOpen(&Entered);
  server.SetOnMessage(&Received);
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(WaitFor([&] { return server.IsRunning(); }));
  RawClient client(port);
  ASSERT_TRUE(client.ok());
  // A finished handshake on the client's side does not prove that the open callback has run, so
  // the id is waited for separately.
  ASSERT_TRUE(WaitFor([] { return g_entered != 0; }));
  const int32_t id = g_entered;
  // Done before the senders start, since a send to a channel without an entry returns false and
  // would fail their expectations.
  server.SetClientChannel(id, 3);

  constexpr int kThreads = 3, kSends = 100, kEchoes = 50;
  std::vector<std::thread> modules;
  for (int t = 0; t < kThreads; ++t) {
    modules.emplace_back([&] {
      std::vector<int32_t> out;
      for (int i = 0; i < kSends; ++i) {
        EXPECT_TRUE(server.SendToChannel(3, kWsText, "m", 1));
        server.GetClients(0, &out);
        server.SetClientProp(id, "k", std::to_string(i));
        server.FilterClients(3, "k", "1", &out);
      }
    });
  }
  for (int i = 0; i < kEchoes; ++i) ASSERT_TRUE(client.SendText("e"));
  int pushed = 0, echoed = 0;
  std::string payload;
  // 3 * 100 pushes and 50 echoes make 350 frames, interleaved in any order. The payload alone
  // tells them apart: "m" is a push, anything else counts as an echo.
  while (pushed < kThreads * kSends || echoed < kEchoes) {
    ASSERT_TRUE(client.ReadFrame(&payload)) << pushed << " pushed, " << echoed << " echoed";
    (payload == "m" ? pushed : echoed)++;
  }
  for (auto& m : modules) m.join();
  EXPECT_EQ(g_messages.load(), kEchoes);
  EXPECT_TRUE(server.Stop());
  // Stop's return is not taken as the end of the loop; IsRunning is polled until it turns false.
  ASSERT_TRUE(WaitFor([&] { return !server.IsRunning(); }));
  EXPECT_EQ(server.GetClientCount(0), 1);  // a stop reports nobody
  EXPECT_FALSE(server.Start());           // one run per object
}

}  // namespace
}  // namespace oryx::websocket
