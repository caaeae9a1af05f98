#include "oryxlib/http/transport/connection.h"

#include <algorithm>
#include <boost/asio/read.hpp>
#include <cstring>

#include "oryxlib/http/message/request_body.h"
#include "oryxlib/http/message/request_header.h"
#include "oryxlib/http/transport/transport_server.h"

namespace oryx {
namespace http_server {

namespace {

constexpr size_t kReadChunk = 16 * 1024;

void Append(boost::asio::streambuf& buffer, const char* data, size_t size) {
  if (size == 0) return;
  std::memcpy(buffer.prepare(size).data(), data, size);
  buffer.commit(size);
}

// Keeps in the request's buffer the body's bytes only (`body_bytes` of
// them) and hands everything after them back to the connection.
void SplitPipelined(IZNHTTPRequest& request, uint64_t body_bytes, std::string* carry) {
  boost::asio::streambuf& buffer = request.read_buffer();
  if (buffer.size() <= body_bytes) return;
  const char* data = static_cast<const char*>(buffer.data().data());
  const size_t keep = static_cast<size_t>(body_bytes);
  carry->assign(data + keep, buffer.size() - keep);
  std::string body(data, keep);
  buffer.consume(buffer.size());
  Append(buffer, body.data(), body.size());
}

// Appends what the socket has (at most `limit` bytes) to `buffer`. The
// socket reads into the connection's own chunk, so a request's buffer
// grows by what arrived only, not by a zero-filled chunk each time.
template <class Socket>
size_t ReadSome(Connection<Socket>& c, boost::asio::streambuf& buffer, size_t limit, boost::asio::yield_context yield,
                boost::system::error_code& ec) {
  if (c.inbox.size() < kReadChunk) c.inbox.resize(kReadChunk);
  const size_t n =
      c.socket.async_read_some(boost::asio::buffer(c.inbox.data(), std::min(limit, kReadChunk)), yield[ec]);
  if (ec) return 0;
  Append(buffer, c.inbox.data(), n);
  return n;
}

}  // namespace

const RouteHandler& FindRoute(const std::vector<RouteEntry>& routes, const RouteHandler& fallback,
                              IZNHTTPRequest& request) {
  request.set_route_path(request.path());
  std::vector<std::string> captures;
  const RouteEntry* route = ZNHttpServer::MatchRoute(routes, request.route_path(), &captures);
  if (route == nullptr) return fallback;
  request.set_route_captures(std::move(captures));
  return route->handler;
}

// One request on the connection: read, route, handle. True when the
// connection persists.
template <class Socket>
bool ReadRequest(ZNHTTPServerBase<Socket>& server, Connection<Socket>& c, boost::asio::yield_context yield) {
  ZNHttpServer* site = server.site();
  ZNHttpServer* top = site->TopSite();
  // Firewall gate; with a real-IP header the coroutine checks the address
  // it names instead, so exactly one address is counted per request.
  if (!top->typed().real_ip_header_set && !top->firewall().Check(c.peer_address)) {
    c.Close();
    return false;
  }

  auto request = std::make_shared<IZNHTTPRequest>(site, c.peer_address, c.peer_port);
  boost::asio::streambuf& buffer = request->read_buffer();
  if (!c.carry.empty()) {
    Append(buffer, c.carry.data(), c.carry.size());
    c.carry.clear();
  }

  // Header, up to the blank line, under the connection time-out.
  boost::system::error_code ec;
  RequestHeaderResult parsed = ParseRequestHeader(*request);
  if (parsed == RequestHeaderResult::kIncomplete) c.Arm(server.connection_timeout());
  while (parsed == RequestHeaderResult::kIncomplete) {
    ReadSome(c, buffer, kReadChunk, yield, ec);
    if (ec) return fail(ec, "header read");
    parsed = ParseRequestHeader(*request);
  }
  c.Disarm();
  if (parsed != RequestHeaderResult::kAccepted) {
    const int status = StatusForHeaderResult(parsed);
    if (status != 0) AnswerRefused(server, c, status, yield);
    return false;
  }
  // Keep-alive by HTTP, whatever the parser's substring test said.
  request->set_keep_alive(RequestPersists(request->version(), request->GetHeader("Connection")));

  const uint64_t body_bytes = request->has_content_length() ? request->content_length() : 0;
  SplitPipelined(*request, body_bytes, &c.carry);

  // Body.
  UploadReader uploads(request.get());
  const BodyPlan plan = ClassifyBody(*request, &uploads);
  switch (plan.action) {
    case BodyPlan::kRoute:
      break;
    case BodyPlan::kTooLarge:
      AnswerRefused(server, c, 413, yield);
      return false;
    case BodyPlan::kRead: {
      c.Arm(server.handler_timeout());
      boost::asio::async_read(c.socket, buffer, boost::asio::transfer_exactly(static_cast<size_t>(plan.missing)),
                              yield[ec]);
      c.Disarm();
      if (ec) return fail(ec, "body read");
      break;
    }
    case BodyPlan::kMultipart: {
      while (!uploads.ReadMultipartBody()) {
        const int64_t to_come = uploads.bytes_to_come();
        if (to_come <= 0) break;  // nothing more is announced: route what arrived
        c.Arm(server.handler_timeout());
        ReadSome(c, buffer, static_cast<size_t>(std::min<int64_t>(to_come, kReadChunk)), yield, ec);
        c.Disarm();
        if (ec) return fail(ec, "multipart read");
      }
      if (uploads.too_large()) {
        AnswerRefused(server, c, 413, yield);
        return false;
      }
      break;
    }
  }

  const RouteHandler& handler = FindRoute(server.routes(), server.default_handler(), *request);
  return HandleRequest(server, handler, c, request, yield);
}

template <class Socket>
void ServeConnection(ZNHTTPServerBase<Socket>& server, std::shared_ptr<Connection<Socket>> connection,
                     boost::asio::yield_context yield) {
  Connection<Socket>& c = *connection;
  struct Untracked {
    ZNHTTPServerBase<Socket>& server;
    Connection<Socket>* connection;
    ~Untracked() { server.Untrack(connection); }  // also when the stack unwinds
  } untracked{server, connection.get()};
  try {
    boost::system::error_code ec;
    if constexpr (std::is_same_v<Socket, TlsStream>) {
      c.Arm(server.connection_timeout());
      c.socket.async_handshake(boost::asio::ssl::stream_base::server, yield[ec]);
      c.Disarm();
      if (ec) return;
    }
    const Tcp::endpoint peer = c.tcp().remote_endpoint(ec);
    if (ec) return;  // the client is gone already
    c.peer_address = PeerAddressText(peer.address().to_string());
    c.peer_port = peer.port();
    if constexpr (std::is_same_v<Socket, Tcp::socket>) {
      // Responses try a direct write first (ResponseOutput::Flush); the
      // asynchronous operations do not mind the mode.
      c.socket.non_blocking(true, ec);
      if (ec) return;
    }
    while (ReadRequest(server, c, yield)) {
    }
    // Let the client read the last answer before the socket goes.
    c.tcp().shutdown(Tcp::socket::shutdown_send, ec);
  }
  ORYX_RETHROW_FORCED_UNWIND
  catch (...) {
    // A failing step ends this connection only.
  }
  c.CancelTimer();
  c.Close();
}

template void ServeConnection<Tcp::socket>(ZNHTTPServerBase<Tcp::socket>&, std::shared_ptr<Connection<Tcp::socket>>,
                                           boost::asio::yield_context);
template void ServeConnection<TlsStream>(ZNHTTPServerBase<TlsStream>&, std::shared_ptr<Connection<TlsStream>>,
                                         boost::asio::yield_context);

}  // namespace http_server
}  // namespace oryx
