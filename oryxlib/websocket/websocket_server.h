// VWebSocketServer: a WebSocket (RFC 6455) server that module code drives
// through the oryx_WS* commands. One object listens on one port, over
// plain TCP or TLS, and runs one event-loop thread of its own; it keeps a
// table of admitted clients (numeric ids, text properties, one channel
// each), a table of channels, three module callbacks and a connection and
// a message firewall.
//
// Life: construct -> settings (port, owner, callbacks, TLS) -> Start ->
// events on the loop thread -> Stop -> destruction (Release). An object
// serves one run: its transport can be set up once, so a later Start
// fails. Destroying a running object stops it and waits for its thread; a
// server released from inside one of its own callbacks is freed when its
// thread ends.
//
// Owner: an optional site (not owned). Its general and error logs receive
// the server's lines ("[WebSocket] " + text), its `encode` charset converts
// texts of binary messages at the module edge, its top configuration gives
// the firewall settings at Start and its ssl* settings can be copied. A
// released owner is never touched: the server then acts as one without
// owner (no log lines, texts unconverted, firewall off at the next Start).
//
// Thread safety: every member may be called from any thread. The loop
// thread runs the connection handlers, firewall callbacks and module
// callbacks one at a time, with no table lock held during a module
// callback. Locks are taken in one order: channel table, client table, a
// client record.
#ifndef ORYX_WEBSOCKET_WEBSOCKET_SERVER_H_
#define ORYX_WEBSOCKET_WEBSOCKET_SERVER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "oryxlib/http/site/firewall.h"
#include "oryxlib/websocket/ws_client.h"

namespace oryx {
namespace http_server {
class ZNHttpServer;
}

namespace websocket {

namespace detail {
class ClientIdPool;
struct PreparedFrame;
class WsEndpoints;
struct ConnectionTag;
}  // namespace detail

// Library type number of a WebSocket server object handed to modules.
constexpr uint32_t kHostObjWebSocketServer = 11;

// Message types (frame opcodes).
enum : int32_t { kWsText = 1, kWsBinary = 2 };

// The TLS settings: flag 1 = serve over TLS (any other value: plain TCP),
// then the key's password and the three files (GBK paths; empty verify
// file = none).
struct WsTlsSettings {
  int32_t flag = 0;
  std::string password;
  std::string certificate_chain;
  std::string private_key;
  std::string verify_file;
};

class VWebSocketServer {
 public:
  using EnterFunc = void (*)(int32_t client);
  using ExitFunc = void (*)(int32_t client);
  using MessageFunc = void (*)(int32_t client, int32_t type, int32_t message);

  // Port 9002, not running, no owner, no callbacks, firewall off, plain.
  VWebSocketServer();
  // Stops a running loop and waits for the loop thread (unless called on
  // it, see Release), then frees the tables and the transport.
  ~VWebSocketServer();
  VWebSocketServer(const VWebSocketServer&) = delete;
  VWebSocketServer& operator=(const VWebSocketServer&) = delete;

  // Destroys `server`. Called on the server's own loop thread (from one of
  // its callbacks) it only stops the loop and silences the callbacks; the
  // object is freed when the thread ends. Null is ignored.
  static void Release(VWebSocketServer* server);

  // A new, separate server with this one's port, owner and callbacks; TLS
  // settings, tables and state are not copied. The caller owns it.
  VWebSocketServer* Clone() const;

  // --- Settings (read at Start, at each event, or at each handshake) ------
  void SetPort(int32_t port) { port_ = port; }
  int32_t GetPort() const { return port_; }
  // The owner site (null: none). Not owned; see the file comment.
  void SetOwner(http_server::ZNHttpServer* owner) { owner_ = owner; }
  http_server::ZNHttpServer* GetOwner() const { return owner_; }
  void SetOnOpen(EnterFunc f) { on_enter_ = f; }
  EnterFunc GetOnOpen() const { return on_enter_; }
  void SetOnClose(ExitFunc f) { on_exit_ = f; }
  ExitFunc GetOnClose() const { return on_exit_; }
  void SetOnMessage(MessageFunc f) { on_message_ = f; }
  MessageFunc GetOnMessage() const { return on_message_; }
  void SetTlsSettings(const WsTlsSettings& settings);
  WsTlsSettings GetTlsSettings() const;
  // The key password (the TLS context's password callback).
  std::string GetTlsPassword() const;

  // --- Running ---------------------------------------------------------------
  // Sets up the firewall from the owner's settings, the transport (TLS when
  // the flag is 1), listens on the port (IPv6 and IPv4; IPv4 alone where
  // IPv6 cannot be opened), accepts and starts the loop thread. False when
  // running (only "启动服务器" is logged) or when a step fails ("启动失败：" +
  // reason in the error log). Running turns true once the thread runs.
  bool Start();
  // Ends the loop (connections stay open and in the tables, no on_exit).
  // False when not running.
  bool Stop();
  bool IsRunning() const;
  // Only the loop thread calls this.
  void SetRunning(bool running);

  // --- Clients and channels (ids and channels are int32; an absent id is
  // one the client table does not hold) ----------------------------------
  void AddClient(const ConnectionHandle& connection, int32_t id);
  void RemoveClient(int32_t id);
  bool IsClientOnline(int32_t id) const;
  // 0 for an absent id.
  int32_t GetClientChannel(int32_t id) const;
  // Moves the client: out of its old channel's set, into the new one's
  // (created when missing; 0 = no channel). False for an absent id.
  bool SetClientChannel(int32_t id, int32_t channel);
  // "" for an absent id or property.
  std::string GetClientProp(int32_t id, const std::string& name) const;
  bool SetClientProp(int32_t id, const std::string& name, const std::string& value);
  // Channel 0: every client; else the channel's members. No order.
  int32_t GetClients(int32_t channel, std::vector<int32_t>* out) const;
  // As GetClients, only clients whose property `name` equals `value`.
  int32_t FilterClients(int32_t channel, const std::string& name, const std::string& value,
                        std::vector<int32_t>* out) const;
  // Channels with an entry (with `only_with_clients`, a non-empty one).
  int32_t GetChannels(std::vector<int32_t>* out, bool only_with_clients) const;
  int32_t GetClientCount(int32_t channel) const;
  // False for 0; else whether the channel has an entry, empty or not.
  bool IsChannelExists(int32_t channel) const;
  // Closes with 1000 "Close"; false for an absent id or a refused close
  // (error line "关闭客户端失败：...").
  bool CloseClient(int32_t id);
  // False for 0. Else closes every member (1000 "Close"), empties the set
  // and, with `clear`, erases the entry; true.
  bool CloseChannel(int32_t channel, bool clear);
  // Sends one message of opcode `type`. False when the transport refuses
  // it (error line "发送失败：...").
  bool SendOnConnection(const ConnectionHandle& connection, int32_t id, int32_t type, const void* bytes,
                        size_t length);
  bool SendToClient(int32_t id, int32_t type, const void* bytes, size_t length);
  // True when there was at least one target and every send succeeded;
  // every target gets its send whatever the others did.
  bool SendToChannel(int32_t channel, int32_t type, const void* bytes, size_t length);

  // --- Owner services ----------------------------------------------------------
  // "[WebSocket] " + text as an information / error line of a live owner;
  // false without one (nothing written).
  bool LogInfo(const std::string& text);
  bool LogError(const std::string& text);
  // The live owner's `encode` charset into *charset; false without owner.
  bool OwnerCharset(std::string* charset) const;
  // The live owner's TLS settings (ssl as flag 1 or 0, ssl-password,
  // ssl-cert, ssl-key, ssl-verify) into *out; false without owner.
  bool OwnerTlsSettings(WsTlsSettings* out) const;

  // --- The message being delivered -------------------------------------------
  // Runs fn with the payload and opcode of the message named by `handle`
  // while its on_message call lasts; false (fn not run) for any other
  // handle, 0 included.
  bool WithMessage(int32_t handle,
                   const std::function<void(const std::string& payload, int32_t opcode)>& fn) const;

  // The client IP of an address text: "a.b.c.d:port" -> "a.b.c.d",
  // "[v6]:port" -> "v6"; else the text before its first ":", or the whole
  // text without one.
  static std::string StripPort(const std::string& address);

  // --- Connection handlers (the transport calls them on the loop thread)
  // Gives the connection its client id when it has none yet: a counter of
  // the server, never 0, skipping ids in use.
  void NameConnection(detail::ConnectionTag& tag);
  void OnOpen(const ConnectionHandle& connection, detail::ConnectionTag& tag);
  void OnClose(const ConnectionHandle& connection, detail::ConnectionTag& tag);
  void OnMessage(const ConnectionHandle& connection, detail::ConnectionTag& tag, int32_t opcode,
                 const std::string& payload);

  // Firewall callbacks (owner = the server); each returns true.
  static bool OnConnBlocked(void* server, http_server::VFWBlock* record, const std::string& key);
  static bool OnConnReleased(void* server, http_server::VFWBlock* record, const std::string& key);
  static bool OnRequestBlocked(void* server, http_server::VFWBlock* record, const std::string& key);
  static bool OnRequestReleased(void* server, http_server::VFWBlock* record, const std::string& key);

 private:
  void IoThreadMain();
  void SetupFirewall();
  bool OnLoopThread() const;
  // Closes with code 1000 and a GBK reason (sent in UTF-8). False when
  // the transport refuses, with its reason in *error ("" when unknown).
  bool CloseConnection(const ConnectionHandle& connection, const std::string& reason, std::string* error);
  // A message's frame, or why it cannot be made (with what the error line
  // names of it).
  struct Frame {
    std::shared_ptr<const detail::PreparedFrame> frame;
    std::error_code made;
    int32_t type = 0;
    size_t length = 0;
  };
  static Frame MakeFrame(int32_t type, const void* bytes, size_t length);
  // Sends a frame; a refusal (or a frame that could not be made) writes
  // the "发送失败：" line and gives false.
  bool SendFrame(const ConnectionHandle& connection, int32_t id, const Frame& frame);
  // Closes a client's connection with 1000 "Close"; a refusal is logged.
  bool CloseRecord(const VWSClient& client, int32_t id);
  // The clients of a channel (0: all), those whose property *name equals
  // *value when name is given.
  int32_t ListClients(int32_t channel, const std::string* name, const std::string* value,
                      std::vector<int32_t>* out) const;
  // "[防火墙] 关闭客户端失败：" + error, or its unknown-cause form with the id.
  void LogFirewallCloseFailure(const std::string& error, int32_t id);
  // A module callback, guarded: an exception that escapes it is logged.
  template <class F>
  void RunCallback(F&& call);

  std::atomic<int32_t> port_{9002};
  std::atomic<http_server::ZNHttpServer*> owner_{nullptr};
  std::atomic<EnterFunc> on_enter_{nullptr};
  std::atomic<ExitFunc> on_exit_{nullptr};
  std::atomic<MessageFunc> on_message_{nullptr};

  bool running_ = false;                // guarded by clients_lock_
  mutable std::shared_mutex clients_lock_;
  mutable std::shared_mutex channels_lock_;
  std::unordered_map<int32_t, VWSClient> clients_;
  std::unordered_map<int32_t, std::unordered_set<int32_t>> channels_;

  std::atomic<bool> firewall_active_{false};
  http_server::FirewallMonitor conn_monitor_;
  http_server::FirewallMonitor request_monitor_;

  mutable std::mutex tls_lock_;  // guards tls_
  WsTlsSettings tls_;

  // Client ids of live connections (shared with the connections, which
  // give their id back when they are freed).
  std::shared_ptr<detail::ClientIdPool> ids_;

  // The message being delivered: its handle and payload.
  mutable std::mutex message_lock_;
  int32_t message_handle_ = 0;
  int32_t last_message_handle_ = 0;
  const std::string* message_payload_ = nullptr;
  int32_t message_opcode_ = 0;

  std::mutex start_lock_;  // one Start at a time
  std::unique_ptr<detail::WsEndpoints> endpoints_;
  std::thread thread_;
  std::atomic<std::thread::id> thread_id_{};
  std::atomic<bool> released_{false};      // callbacks silenced
  std::atomic<bool> free_at_end_{false};   // released on its own thread
};

}  // namespace websocket
}  // namespace oryx

#endif  // ORYX_WEBSOCKET_WEBSOCKET_SERVER_H_
