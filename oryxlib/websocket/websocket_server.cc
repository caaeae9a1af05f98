// The server's life: settings, owner services, Start and Stop, the loop
// thread, the connection handlers and the firewall. The client and channel
// tables, sends and closes are in ws_tables.cc.
#include "oryxlib/websocket/websocket_server.h"

#include <exception>
#include <utility>

#include "oryxlib/core/live_objects.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/text_util.h"
#include "oryxlib/http/exports/server_commands.h"
#include "oryxlib/http/site/site_server.h"
#include "oryxlib/websocket/ws_endpoints.h"
#include "oryxlib/websocket/ws_texts.h"

namespace oryx {
namespace websocket {

using http_server::VFWBlock;
using http_server::VHTTPServerSettings;
using http_server::ZNHttpServer;

namespace {

// Runs f(site) while `owner` is a live site; false (f not run) otherwise.
template <class F>
bool WithOwner(ZNHttpServer* owner, F&& f) {
  // The null test comes first, so HandleOf is not called without an owner; the site is
  // dereferenced only inside the lambda, once the lookup has found it live.
  return owner != nullptr &&
         WithLiveObject(ZNHttpServer::HandleOf(owner), http_server::kHostObjHttpServer, [&] { f(*owner); });
}

// The failure text of an exception; "" when it carries none.
std::string WhatOf(const std::exception& e) { return e.what() ? e.what() : ""; }

// Used when building failure lines, so that each ends in some reason even if the exception had no
// text.
std::string OrUnknown(const std::string& what) { return what.empty() ? std::string(text::kUnknownError) : what; }

}  // namespace

VWebSocketServer::VWebSocketServer()
    : ids_(std::make_shared<detail::ClientIdPool>()), endpoints_(std::make_unique<detail::WsEndpoints>(this)) {
  // Messages are counted per connection ("ip:port"), not per IP.
  request_monitor_.CountKeysAsGiven(true);
}

VWebSocketServer::~VWebSocketServer() {
  // Set before the loop is stopped, so handlers still running while it winds down skip the module
  // callbacks.
  released_ = true;
  endpoints_->Stop();
  // Not joinable when no Start succeeded, or when IoThreadMain detached the thread before deleting
  // the server; in the second case a join would be the thread waiting for itself.
  if (thread_.joinable()) thread_.join();
  // The transport goes first: freeing it frees the connections.
  endpoints_.reset();
}

void VWebSocketServer::Release(VWebSocketServer* server) {
  if (server == nullptr) return;
  if (server->OnLoopThread()) {
    // The thread cannot wait for itself: it frees the server as it ends.
    server->released_ = true;
    // IoThreadMain reads this flag after its loop has ended, so the object outlives the callback
    // that asked for its release.
    server->free_at_end_ = true;
    server->endpoints_->Stop();
    return;
  }
  // The destructor joins the loop thread, so this call blocks until a handler in progress has
  // returned.
  delete server;
}

VWebSocketServer* VWebSocketServer::Clone() const {
  auto* copy = new VWebSocketServer;
  // These five settings are atomics and need no lock.
  copy->port_ = port_.load();
  copy->owner_ = owner_.load();
  copy->on_enter_ = on_enter_.load();
  copy->on_exit_ = on_exit_.load();
  copy->on_message_ = on_message_.load();
  return copy;
}

void VWebSocketServer::SetTlsSettings(const WsTlsSettings& settings) {
  // The struct is replaced as a whole under the lock, so a handshake reading it through
  // GetTlsSettings gets one matching set of password and files.
  std::lock_guard<std::mutex> hold(tls_lock_);
  tls_ = settings;
}

WsTlsSettings VWebSocketServer::GetTlsSettings() const {
  std::lock_guard<std::mutex> hold(tls_lock_);
  return tls_;
}

std::string VWebSocketServer::GetTlsPassword() const {
  std::lock_guard<std::mutex> hold(tls_lock_);
  return tls_.password;
}

// ---- Owner services ----------------------------------------------------------

bool VWebSocketServer::LogInfo(const std::string& line) {
  // Stays false when the owner is null or released, because the lambda then does not run.
  bool written = false;
  WithOwner(owner_.load(), [&](ZNHttpServer& site) { written = site.WriteInfo(text::kLogPrefix + line); });
  return written;
}

bool VWebSocketServer::LogError(const std::string& line) {
  bool written = false;
  WithOwner(owner_.load(), [&](ZNHttpServer& site) {
    // The qualified name selects the WriteError of VHTTPServerConfig even if ZNHttpServer has a
    // member of the same name.
    written = site.VHTTPServerConfig::WriteError(text::kLogPrefix + line);
  });
  return written;
}

bool VWebSocketServer::OwnerCharset(std::string* charset) const {
  // On false, *charset keeps the value the caller gave it.
  return WithOwner(owner_.load(), [&](ZNHttpServer& site) { *charset = site.Encode(); });
}

bool VWebSocketServer::OwnerTlsSettings(WsTlsSettings* out) const {
  return WithOwner(owner_.load(), [&](ZNHttpServer& site) {
    const VHTTPServerSettings& t = site.typed();
    // Start compares the flag with exactly 1, so the owner's switch is mapped to 1 or 0.
    out->flag = t.ssl ? 1 : 0;
    out->password = t.ssl_password;
    out->certificate_chain = t.ssl_cert;
    out->private_key = t.ssl_key;
    out->verify_file = t.ssl_verify;
  });
}

// ---- Running -------------------------------------------------------------------

bool VWebSocketServer::IsRunning() const {
  std::shared_lock<std::shared_mutex> hold(clients_lock_);
  return running_;
}

void VWebSocketServer::SetRunning(bool running) {
  std::unique_lock<std::shared_mutex> hold(clients_lock_);
  running_ = running;
}

// Until IoThreadMain stores its id, thread_id_ holds the default id, which matches no running
// thread, so the answer is false before the first run.
bool VWebSocketServer::OnLoopThread() const { return thread_id_.load() == std::this_thread::get_id(); }

void VWebSocketServer::SetupFirewall() {
  // Cleared first, so that each early return below leaves the firewall off.
  firewall_active_ = false;
  ZNHttpServer* owner = owner_.load();
  if (owner == nullptr) return;
  // The settings of the owner's top configuration: its own once started,
  // its parent's while it is mounted; none before either.
  VHTTPServerSettings settings;
  bool have_settings = false;
  ZNHttpServer* parent = nullptr;
  if (!WithOwner(owner, [&](ZNHttpServer& site) {
        // A site that is its own parent is the top configuration, and its settings are used
        // directly.
        if (site.parent() == &site) {
          settings = site.typed();
          have_settings = true;
        } else if (site.parent() != nullptr) {
          // The parent is only noted here and read below under a live check of its own, so the two
          // checks are not nested.
          parent = dynamic_cast<ZNHttpServer*>(site.parent());
        }
      })) {
    return;  // released: as without owner
  }
  if (!have_settings && parent != nullptr) {
    // A parent released in the meantime leaves have_settings false, which ends in the firewall
    // being off.
    have_settings = WithOwner(parent, [&](ZNHttpServer& site) { settings = site.typed(); });
  }
  if (!have_settings || !settings.ws_firewall_on) {
    LogInfo(text::kFwOff);
    return;
  }
  LogInfo(text::kFwInit);
  LogInfo(text::kFwConnPeriod + FormatInt(settings.ws_conn_period) + text::kSeconds);
  LogInfo(text::kFwConnLimit + FormatInt(settings.ws_conn_limit) + text::kTimes);
  LogInfo(text::kFwReqPeriod + FormatInt(settings.ws_req_period) + text::kSeconds);
  LogInfo(text::kFwReqLimit + FormatInt(settings.ws_req_limit) + text::kTimes);
  LogInfo(text::kFwBlockTime + FormatInt(settings.ws_block_time) + text::kSeconds);
  LogInfo(std::string(text::kFwSkipInner) +
          (settings.ws_firewall_skip_inner ? text::kSkipInner : text::kKeepInner));
  // The two monitors count different keys: this one the bare IP, the request monitor the full
  // "ip:port". They share the block time and the skip-inner setting.
  conn_monitor_.Init(this, settings.ws_firewall_skip_inner, settings.ws_conn_period, settings.ws_conn_limit,
                     settings.ws_block_time, &VWebSocketServer::OnConnBlocked, &VWebSocketServer::OnConnReleased);
  request_monitor_.Init(this, settings.ws_firewall_skip_inner, settings.ws_req_period, settings.ws_req_limit,
                        settings.ws_block_time, &VWebSocketServer::OnRequestBlocked,
                        &VWebSocketServer::OnRequestReleased);
  // Turned on only after both Init calls, since the handlers call Check as soon as they see it
  // true.
  firewall_active_ = true;
  LogInfo(text::kFwReady);
}

bool VWebSocketServer::Start() {
  LogInfo(text::kStarting);
  if (IsRunning()) return false;
  // Held until Start returns. A second Start that passed the running test too early waits here and
  // then fails in Open, which throws once the transport is set up, so thread_ is never assigned
  // over a live thread.
  std::lock_guard<std::mutex> hold(start_lock_);
  try {
    LogInfo(text::kInitialising);
    SetupFirewall();
    const bool tls = GetTlsSettings().flag == 1;
    // Reports failure by throwing; the handlers below turn that into an error line and false, and
    // no thread is created.
    endpoints_->Open(tls, static_cast<uint16_t>(port_.load()));
  } catch (const std::exception& e) {
    LogError(text::kStartFailed + OrUnknown(WhatOf(e)));
    return false;
  } catch (...) {
    LogError(std::string(text::kStartFailed) + text::kUnknownError);
    return false;
  }
  LogInfo(text::kStarted);
  // The thread waits for start_lock_, so it sees thread_ assigned.
  thread_ = std::thread([this] { IoThreadMain(); });
  return true;
}

// Only asks the loop to end and does not wait for it: IsRunning turns false later, when
// IoThreadMain has left Run.
bool VWebSocketServer::Stop() {
  if (!IsRunning()) return false;
  try {
    endpoints_->Stop();
  } catch (const std::exception& e) {
    LogError(text::kStopFailed + OrUnknown(WhatOf(e)));
    return false;
  }
  return true;
}

void VWebSocketServer::IoThreadMain() {
  { std::lock_guard<std::mutex> hold(start_lock_); }
  // Stored before any handler can run, so a Release made inside the first callback already
  // recognises the loop thread.
  thread_id_ = std::this_thread::get_id();
  SetRunning(true);
  // A handler's exception is logged and the loop goes on: the server keeps
  // serving.
  for (;;) {
    try {
      endpoints_->Run();
      break;
    } catch (const std::exception& e) {
      LogError(text::kRunFailed + OrUnknown(WhatOf(e)));
    } catch (...) {
      LogError(std::string(text::kRunFailed) + text::kUnknownError);
    }
    // After an exception the loop is entered again only if no stop took effect in the meantime.
    if (endpoints_->stopped()) break;
  }
  SetRunning(false);
  if (free_at_end_) {
    // Detached before the delete because the destructor joins a joinable thread, which here would
    // be the current one. No member may be touched after the delete.
    thread_.detach();
    delete this;
  }
}

// ---- Connection handlers ---------------------------------------------------------

std::string VWebSocketServer::StripPort(const std::string& address) {
  // For "[::1]:5000" the closing bracket is at index 4, so substr(1, 3) gives "::1".
  if (!address.empty() && address[0] == '[') {
    const size_t close = address.find(']');
    if (close != std::string::npos) return address.substr(1, close - 1);
  }
  const size_t colon = address.find(':');
  return colon == std::string::npos ? address : address.substr(0, colon);
}

void VWebSocketServer::NameConnection(detail::ConnectionTag& tag) {
  // With TLS both the TLS-init and the pre-init handler call this; the first call draws the id and
  // the second keeps it.
  if (tag.client_id != 0) return;
  tag.id_pool = ids_;
  tag.client_id = ids_->Take();
}

// Keeping exceptions in here lets the callers finish their work: OnClose still removes the client
// and OnMessage still clears the current message.
template <class F>
void VWebSocketServer::RunCallback(F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    LogError(text::kRunFailed + OrUnknown(WhatOf(e)));
  } catch (...) {
    LogError(std::string(text::kRunFailed) + text::kUnknownError);
  }
}

void VWebSocketServer::LogFirewallCloseFailure(const std::string& error, int32_t id) {
  if (error.empty()) {
    LogError(std::string(text::kFwPrefix) + text::kCloseFailed + text::kUnknownCause + text::kClientTag +
             FormatInt(id));
  } else {
    LogError(std::string(text::kFwPrefix) + text::kCloseFailed + error);
  }
}

void VWebSocketServer::OnOpen(const ConnectionHandle& connection, detail::ConnectionTag& tag) {
  const int32_t id = tag.client_id;
  // The port is stripped so that all connections from one host count towards the same limit.
  if (firewall_active_ && !conn_monitor_.Check(StripPort(tag.address))) {
    // Tells OnClose that this connection was never added to the table and never announced, so it
    // gets no exit callback.
    tag.refused = true;
    std::string error;
    if (!CloseConnection(connection, text::kOverConnLimit, &error)) LogFirewallCloseFailure(error, id);
    return;
  }
  // Added before the enter callback, so the module can already send to the client or set its
  // properties there.
  AddClient(connection, id);
  EnterFunc enter = on_enter_.load();
  if (enter != nullptr && !released_) RunCallback([&] { enter(id); });
}

void VWebSocketServer::OnClose(const ConnectionHandle&, detail::ConnectionTag& tag) {
  if (firewall_active_ && tag.refused) return;
  const int32_t id = tag.client_id;
  ExitFunc leave = on_exit_.load();
  // Runs before RemoveClient, so the exit callback can still read the client's channel and
  // properties.
  if (leave != nullptr && !released_) RunCallback([&] { leave(id); });
  RemoveClient(id);
}

void VWebSocketServer::OnMessage(const ConnectionHandle& connection, detail::ConnectionTag& tag, int32_t opcode,
                                 const std::string& payload) {
  const int32_t id = tag.client_id;
  if (firewall_active_ && !request_monitor_.Check(tag.address)) {
    std::string error;
    // A message over the limit is dropped once its close has been accepted.
    if (CloseConnection(connection, text::kOverReqLimit, &error)) return;
    LogFirewallCloseFailure(error, id);
  }
  MessageFunc deliver = on_message_.load();
  if (deliver == nullptr || released_) return;
  int32_t handle;
  {
    std::lock_guard<std::mutex> hold(message_lock_);
    // Handles run from 1 to INT32_MAX and then start again at 1; 0 is kept to mean that no message
    // is being delivered.
    last_message_handle_ = last_message_handle_ == INT32_MAX ? 1 : last_message_handle_ + 1;
    handle = message_handle_ = last_message_handle_;
    // Borrowed, not copied: the payload belongs to the caller and is valid only until this handler
    // returns, which is why the pointer is cleared after the callback.
    message_payload_ = &payload;
    message_opcode_ = opcode;
  }
  // message_lock_ is not held here, because the callback reads its message through WithMessage,
  // which takes the same non-recursive mutex.
  RunCallback([&] { deliver(id, opcode, handle); });
  std::lock_guard<std::mutex> hold(message_lock_);
  message_handle_ = 0;
  message_payload_ = nullptr;
}

bool VWebSocketServer::WithMessage(
    int32_t handle, const std::function<void(const std::string& payload, int32_t opcode)>& fn) const {
  // Held while fn runs, so OnMessage cannot finish and let the payload go during a read on another
  // thread. For the same reason fn must not call WithMessage on this server again.
  std::lock_guard<std::mutex> hold(message_lock_);
  if (handle == 0 || handle != message_handle_ || message_payload_ == nullptr) return false;
  fn(*message_payload_, message_opcode_);
  return true;
}

// ---- Firewall callbacks --------------------------------------------------------------

bool VWebSocketServer::OnConnBlocked(void* server, VFWBlock*, const std::string& key) {
  // The untyped pointer is the server that SetupFirewall passed to Init.
  static_cast<VWebSocketServer*>(server)->LogInfo(text::kFwUser + key + text::kFwConnBlocked);
  return true;
}

bool VWebSocketServer::OnConnReleased(void* server, VFWBlock*, const std::string& key) {
  static_cast<VWebSocketServer*>(server)->LogInfo(text::kFwUser + key + text::kFwConnReleased);
  return true;
}

bool VWebSocketServer::OnRequestBlocked(void* server, VFWBlock*, const std::string& key) {
  auto* self = static_cast<VWebSocketServer*>(server);
  const std::string ip = StripPort(key);
  self->conn_monitor_.Blacklist(ip);
  self->LogInfo(text::kFwUser + ip + text::kFwReqBlocked);
  return true;
}

// Writes no log line and leaves the entry OnRequestBlocked made in conn_monitor_ as it is.
bool VWebSocketServer::OnRequestReleased(void*, VFWBlock*, const std::string&) { return true; }

}  // namespace websocket
}  // namespace oryx
