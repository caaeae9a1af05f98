#include "oryxlib/websocket/ws_endpoints.h"

#include <openssl/ssl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/ssl/context.hpp>
#include <stdexcept>
#include <websocketpp/config/asio.hpp>
#include <websocketpp/server.hpp>

#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/text_util.h"
#include "oryxlib/websocket/websocket_server.h"
#include "oryxlib/websocket/ws_texts.h"

namespace oryx {
namespace websocket {
namespace detail {

// ---- ClientIdPool -------------------------------------------------------------

int32_t ClientIdPool::Take() {
  std::lock_guard<std::mutex> hold(lock_);
  for (;;) {
    last_ = last_ == INT32_MAX ? 1 : last_ + 1;
    if (in_use_.insert(last_).second) return last_;
  }
}

void ClientIdPool::Give(int32_t id) {
  std::lock_guard<std::mutex> hold(lock_);
  in_use_.erase(id);
}

size_t ClientIdPool::InUse() const {
  std::lock_guard<std::mutex> hold(lock_);
  return in_use_.size();
}

namespace {

namespace asio = boost::asio;
using Tcp = asio::ip::tcp;

// Endpoint configurations: the connection carries the server's tag, the
// library's own logs are compiled out; everything else (a message limit of
// 32,000,000 bytes, the 426 answer to a request that is no handshake, the
// time-outs) stays at the library's defaults.
//
// One loop thread runs every handler, so the transport needs no strands;
// module threads only queue sends and closes, which the connections' own
// locks guard and which the loop then writes. A 16 KiB message with its
// header is read in one go.
template <class Base>
struct ServerConfig : Base {
  typedef ConnectionTag connection_base;
  static const websocketpp::log::level elog_level = websocketpp::log::elevel::none;
  static const websocketpp::log::level alog_level = websocketpp::log::alevel::none;
  static const size_t connection_read_buffer_size = 32768;
  struct transport_config : Base::transport_config {
    static const bool enable_multithreading = false;
  };
  typedef websocketpp::transport::asio::endpoint<transport_config> transport_type;
};
using PlainConfig = ServerConfig<websocketpp::config::asio>;
using TlsConfig = ServerConfig<websocketpp::config::asio_tls>;

using PlainServer = websocketpp::server<PlainConfig>;
using Message = websocketpp::config::asio::message_type;
using TlsServer = websocketpp::server<TlsConfig>;
using TlsContext = std::shared_ptr<asio::ssl::context>;

// The peer's address text; a v4-mapped peer in dotted form.
std::string AddressText(const Tcp::endpoint& peer) {
  asio::ip::address a = peer.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  const std::string port = std::to_string(peer.port());
  if (a.is_v6()) return "[" + a.to_string() + "]:" + port;
  return a.to_string() + ":" + port;
}

// The TLS context of one connection, from the stored settings: a server
// context, TLS 1.2 at least, options by name, the password callback always
// installed (an encrypted key never waits on a terminal), then the files.
// A failing step ends the set-up and is logged; the context is returned as
// far as it got.
TlsContext MakeTlsContext(VWebSocketServer* server, int32_t client_id) {
  server->LogInfo(std::string(text::kTlsBegin) + FormatInt(client_id));
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  try {
    context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                         asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    context->set_password_callback(
        [server](std::size_t, asio::ssl::context::password_purpose) { return server->GetTlsPassword(); });
    const WsTlsSettings tls = server->GetTlsSettings();
    context->use_certificate_chain_file(FsName(tls.certificate_chain));
    context->use_private_key_file(FsName(tls.private_key), asio::ssl::context::pem);
    if (!tls.verify_file.empty()) context->load_verify_file(FsName(tls.verify_file));
    server->LogInfo(text::kTlsReady);
  } catch (const std::exception& e) {
    server->LogError(std::string(text::kTlsFailed) + e.what());
  }
  return context;
}

// A listening failure's own words: websocketpp reports every socket error
// as "Underlying Transport Error", so the bind is tried once more here.
std::string ListenFailure(const Tcp::endpoint& where, const std::error_code& ec) {
  asio::io_context io;
  Tcp::acceptor probe(io);
  boost::system::error_code bec;
  probe.open(where.protocol(), bec);
  if (!bec) probe.set_option(Tcp::acceptor::reuse_address(true), bec);
  if (!bec && where.address().is_v6()) probe.set_option(asio::ip::v6_only(false), bec);
  if (!bec) probe.bind(where, bec);
  if (!bec) probe.listen(asio::socket_base::max_listen_connections, bec);
  return bec ? bec.message() : ec.message();
}

// True when an IPv6 socket can be opened here.
bool CanOpenV6() {
  asio::io_context io;
  Tcp::socket probe(io);
  boost::system::error_code ec;
  probe.open(Tcp::v6(), ec);
  return !ec;
}

// The header of a final, unmasked frame (RFC 6455 5.2): the length in 7
// bits, or 126 and 16 bits, or 127 and 64 bits, network order. Made here
// because the library's helper keeps an unguarded static that module
// threads would race on.
std::string FrameHeader(int32_t opcode, uint64_t length) {
  std::string header(1, static_cast<char>(0x80 | (opcode & 0x0F)));
  int bytes = 0;
  if (length < 126) {
    header.push_back(static_cast<char>(length));
  } else if (length <= 0xFFFF) {
    header.push_back(126);
    bytes = 2;
  } else {
    header.push_back(127);
    bytes = 8;
  }
  for (int i = bytes - 1; i >= 0; --i) header.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  return header;
}

// The peer's framing, known once the handshake is read.
template <class Connection>
void NoteFraming(Connection& con) {
  con.rfc6455_framing = !con.get_request_header("Sec-WebSocket-Version").empty();
}

}  // namespace

struct PreparedFrame {
  std::shared_ptr<Message> message;
};

struct WsEndpoints::Impl {
  explicit Impl(VWebSocketServer* s) : server(s) {}

  // Runs fn on the open endpoint; `none` when none is open.
  template <class R, class F>
  R OnOpened(R none, F fn) {
    if (!opened.load(std::memory_order_acquire)) return none;
    return use_tls ? fn(tls) : fn(plain);
  }

  template <class Endpoint>
  void Open(Endpoint& ep, uint16_t port);

  VWebSocketServer* server;
  PlainServer plain;
  TlsServer tls;
  bool use_tls = false;
  std::atomic<bool> opened{false};
  std::atomic<bool> stop_requested{false};
};

template <class Endpoint>
void WsEndpoints::Impl::Open(Endpoint& ep, uint16_t port) {
  using Handle = websocketpp::connection_hdl;
  ep.clear_access_channels(websocketpp::log::alevel::all);
  ep.clear_error_channels(websocketpp::log::elevel::all);
  std::error_code ec;
  ep.init_asio(ec);
  if (ec) throw std::runtime_error(ec.message());
  opened.store(true, std::memory_order_release);
  if (stop_requested.load()) ep.stop();
  ep.set_reuse_addr(true);

  // Once connected: the peer's address and no delay for small frames (the
  // socket is not open yet when the socket-init handler runs).
  ep.set_tcp_pre_init_handler([this, &ep](Handle h) {
    std::error_code cec;
    auto con = ep.get_con_from_hdl(h, cec);
    if (!con) return;
    server->NameConnection(*con);
    boost::system::error_code bec;
    auto& socket = con->get_raw_socket();
    const Tcp::endpoint peer = socket.remote_endpoint(bec);
    if (!bec) con->address = AddressText(peer);
    socket.set_option(Tcp::no_delay(true), bec);
  });

  server->LogInfo(text::kBindOpen);
  ep.set_open_handler([this, &ep](Handle h) {
    std::error_code cec;
    if (auto con = ep.get_con_from_hdl(h, cec)) {
      NoteFraming(*con);
      server->OnOpen(h, *con);
    }
  });
  server->LogInfo(text::kBindClose);
  ep.set_close_handler([this, &ep](Handle h) {
    std::error_code cec;
    if (auto con = ep.get_con_from_hdl(h, cec)) server->OnClose(h, *con);
  });
  server->LogInfo(text::kBindMessage);
  ep.set_message_handler([this, &ep](Handle h, typename Endpoint::message_ptr msg) {
    std::error_code cec;
    if (auto con = ep.get_con_from_hdl(h, cec)) {
      server->OnMessage(h, *con, static_cast<int32_t>(msg->get_opcode()), msg->get_payload());
    }
  });
  if constexpr (std::is_same_v<Endpoint, TlsServer>) {
    server->LogInfo(text::kBindTls);
    ep.set_tls_init_handler([this, &ep](Handle h) {
      std::error_code cec;
      auto con = ep.get_con_from_hdl(h, cec);
      int32_t id = 0;
      if (con) {
        server->NameConnection(*con);
        id = con->client_id;
      }
      return MakeTlsContext(server, id);
    });
  }

  server->LogInfo(std::string(text::kListening) + FormatInt(port));
  const bool v6 = CanOpenV6();
  const Tcp::endpoint where(v6 ? Tcp::v6() : Tcp::v4(), port);
  if (v6) {
    ep.set_tcp_pre_bind_handler([](std::shared_ptr<Tcp::acceptor> acceptor) {
      boost::system::error_code bec;
      acceptor->set_option(asio::ip::v6_only(false), bec);
      return std::error_code();
    });
  }
  ep.listen(where, ec);
  if (ec) throw std::runtime_error(ListenFailure(where, ec));
  server->LogInfo(text::kAccepting);
  ep.start_accept(ec);
  if (ec) throw std::runtime_error(ec.message());
}

WsEndpoints::WsEndpoints(VWebSocketServer* server) : impl_(std::make_unique<Impl>(server)) {}

WsEndpoints::~WsEndpoints() = default;

void WsEndpoints::Open(bool tls, uint16_t port) {
  if (impl_->opened.load()) {
    // The endpoint's loop can be set up once.
    throw std::runtime_error(std::error_code(websocketpp::error::make_error_code(websocketpp::error::invalid_state))
                                 .message());
  }
  impl_->use_tls = tls;
  if (tls) {
    impl_->Open(impl_->tls, port);
  } else {
    impl_->Open(impl_->plain, port);
  }
}

void WsEndpoints::Run() {
  impl_->OnOpened(0, [](auto& ep) {
    ep.run();
    return 0;
  });
}

void WsEndpoints::Stop() {
  impl_->stop_requested.store(true);
  impl_->OnOpened(0, [](auto& ep) {
    ep.stop();
    return 0;
  });
}

bool WsEndpoints::stopped() const {
  Impl& impl = *impl_;
  return impl.OnOpened(true, [](auto& ep) { return ep.stopped(); });
}

std::error_code WsEndpoints::Close(const ConnectionHandle& connection, uint16_t code, const std::string& reason) {
  return impl_->OnOpened(websocketpp::error::make_error_code(websocketpp::error::bad_connection), [&](auto& ep) {
    std::error_code ec;
    ep.close(connection, code, reason, ec);
    return ec;
  });
}

std::error_code WsEndpoints::MakeFrame(int32_t opcode, const void* bytes, size_t length, FramePtr* frame) {
  frame->reset();
  // Only text and binary data frames: the library would also frame the
  // reserved opcodes and a lone continuation.
  if (opcode != kWsText && opcode != kWsBinary) {
    return websocketpp::processor::error::make_error_code(websocketpp::processor::error::invalid_opcode);
  }
  const auto op = static_cast<websocketpp::frame::opcode::value>(opcode);
  auto message = std::make_shared<Message>(nullptr, op, length);
  message->set_payload(bytes, length);
  if (opcode == kWsText && !websocketpp::utf8_validator::validate(message->get_payload())) {
    return websocketpp::processor::error::make_error_code(websocketpp::processor::error::invalid_payload);
  }
  message->set_header(FrameHeader(opcode, length));
  message->set_prepared(true);
  *frame = std::make_shared<const PreparedFrame>(PreparedFrame{std::move(message)});
  return std::error_code();
}

std::error_code WsEndpoints::Send(const ConnectionHandle& connection, const FramePtr& frame) {
  return impl_->OnOpened(websocketpp::error::make_error_code(websocketpp::error::bad_connection), [&](auto& ep) {
    std::error_code ec;
    auto con = ep.get_con_from_hdl(connection, ec);
    if (!con) return ec;
    const Message& m = *frame->message;
    if (!con->rfc6455_framing) return con->send(m.get_payload(), m.get_opcode());
    return con->send(frame->message);
  });
}

}  // namespace detail
}  // namespace websocket
}  // namespace oryx
