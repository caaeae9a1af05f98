// The transport of a VWebSocketServer (inside the engine only): websocketpp
// server endpoints over TCP and over TLS on Boost.Asio, the data the server
// keeps in every transport connection, and the pool of client ids.
//
// Only one endpoint of a server is ever set up (Open); every close and send
// goes to that one, whatever the TLS flag says later, because a connection
// handle only names a connection of the endpoint that made it.
//
// Thread safety: Open, Run and the destructor are called by the server's
// Start, loop thread and destruction; Stop, Close and Send from any thread.
#ifndef ORYX_WEBSOCKET_WS_ENDPOINTS_H_
#define ORYX_WEBSOCKET_WS_ENDPOINTS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_set>

#include "oryxlib/websocket/ws_client.h"

namespace oryx {
namespace websocket {

class VWebSocketServer;

namespace detail {

// Client ids: a counter, never 0, that skips the ids of live connections.
class ClientIdPool {
 public:
  // `last` is the id taken last (tests start near the top).
  explicit ClientIdPool(int32_t last = 0) : last_(last) {}
  int32_t Take();
  void Give(int32_t id);
  size_t InUse() const;

 private:
  mutable std::mutex lock_;
  int32_t last_;
  std::unordered_set<int32_t> in_use_;
};

// One data frame ready for the wire, made once and shared by every
// connection it goes to (a broadcast copies nothing per client).
struct PreparedFrame;
using FramePtr = std::shared_ptr<const PreparedFrame>;

// What the server keeps in each transport connection (its base class):
// the client id (0 until named; given back to the pool when the connection
// is freed), the refused mark, the peer's address text ("a.b.c.d:port",
// v4-mapped peers in dotted form, or "[v6]:port"; set once connected) and
// whether the peer frames as RFC 6455 does (a handshake with a version;
// the old drafts' peers get frames made for them).
struct ConnectionTag {
  ConnectionTag() = default;
  ConnectionTag(const ConnectionTag&) = delete;
  ConnectionTag& operator=(const ConnectionTag&) = delete;
  ~ConnectionTag() {
    if (id_pool && client_id != 0) id_pool->Give(client_id);
  }

  int32_t client_id = 0;
  bool refused = false;
  bool rfc6455_framing = false;
  std::string address;
  std::shared_ptr<ClientIdPool> id_pool;
};

class WsEndpoints {
 public:
  explicit WsEndpoints(VWebSocketServer* server);
  ~WsEndpoints();
  WsEndpoints(const WsEndpoints&) = delete;
  WsEndpoints& operator=(const WsEndpoints&) = delete;

  // Start's transport steps on one endpoint (TLS when `tls`): its event
  // loop, the handlers (with the server's info lines), listening on `port`
  // and accepting. Throws std::runtime_error with the reason; an endpoint
  // that was set up once fails every later call.
  void Open(bool tls, uint16_t port);
  // Runs the loop until Stop; an exception of a handler propagates and the
  // loop may be run again.
  void Run();
  // Ends Run (at once, or as soon as it begins). No effect before Open.
  void Stop();
  bool stopped() const;

  // The frame of one unfragmented message (server frames are not masked):
  // opcode 1 (UTF-8 text) or 2. The refusal (another opcode, a text that
  // is no UTF-8) as an error code, *frame then null.
  static std::error_code MakeFrame(int32_t opcode, const void* bytes, size_t length, FramePtr* frame);

  // Close (code, UTF-8 reason) and send on the open endpoint; the
  // transport's refusal as an error code.
  std::error_code Close(const ConnectionHandle& connection, uint16_t code, const std::string& reason);
  std::error_code Send(const ConnectionHandle& connection, const FramePtr& frame);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace detail
}  // namespace websocket
}  // namespace oryx

#endif  // ORYX_WEBSOCKET_WS_ENDPOINTS_H_
